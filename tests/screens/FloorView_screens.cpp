#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "support/ManualClock.h"
#include "viewblocks/floor/FloorView.h"
#include "viewblocks/panels/OfficeConversationCard.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The floor host of a small office: five agents working, idle and asleep, Dana's question on a
// card beside her; and the same office grown to three floors, shown at 200 % on its second.
class FloorViewScreens : public test::StoreTest {
protected:
    FloorViewScreens()
    {
        store->hooks.schedule = [] {};
        for (const QString& name : {u"Mira"_s, u"Theo"_s, u"Ines"_s, u"Kwame"_s})
            hire(name);
        screens::pinDeskIDs(*store, {&director, &worker});
    }

    void hire(const QString& name)
    {
        Desk desk;
        desk.officeID = office;
        desk.name = name;
        desk.role = u"Research"_s;
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
    }

    FloorViewInputs inputs(const QHash<QString, QString>& statuses) const
    {
        FloorViewInputs inputs;
        inputs.name = u"Harbour"_s;
        inputs.companyName = u"Harbour & Quill"_s;
        for (const Desk& desk : store->state().desks)
            if (desk.officeID == office)
                inputs.agents.append(desk);
        inputs.status = [statuses](const Desk& desk) { return statuses.value(desk.name, u"Idle"_s); };
        inputs.color = [](const Desk&) { return QColor(Qt::green); };
        inputs.activity = [](const Desk& desk) {
            return desk.name == u"Mira"_s ? u"Drafting the launch notes"_s : QString();
        };
        inputs.animated = false;
        inputs.showWorkActivity = true;
        inputs.interactionHint = u"Click a character to chat"_s;
        inputs.style = OfficeStyle::executive;
        inputs.furnishing = OfficeFurnishing::defaultFor(OfficeStyle::executive);
        inputs.furnish = [] {};
        inputs.open = [](const Desk&) {};
        return inputs;
    }

    test::ManualClock clock{Date{800000000}};
};

TEST_F(FloorViewScreens, ACardByItsAgent)
{
    const QUuid launch = addJob(JobStatus::done, [](Job& job) {
        job.title = u"Plan the spring launch"_s;
        job.question = u"Which week should the launch move to? The venue is free in both."_s;
        job.questionOptions = QList<QString>{u"The week after the conference"_s, u"Keep the date"_s};
    });
    std::optional<OfficeConversationItem> item;
    for (const OfficeConversationItem& pending : OfficeConversationItem::pending(*store, office, {}, Date::now()))
        if (pending.job.id == launch)
            item = pending;
    ASSERT_TRUE(item);

    FloorViewInputs shown = inputs({{u"Mira"_s, u"Working"_s}, {u"Theo"_s, u"Working"_s}, {u"Kwame"_s, u"Sleeping"_s}});
    shown.conversationAgentID = worker;
    shown.conversation = new OfficeConversationCard(*store, *item, 1, true, {}, {}, {});
    shown.conversationMargins = OfficeConversationCard::shadowMargins();
    FloorView view(shown);
    view.resize(1180, 780);
    view.show();
    screens::settle();
    screens::save(view, u"floor-host-card"_s);
}

TEST_F(FloorViewScreens, ThreeFloorsZoomedIn)
{
    for (int n = 1; n <= 12; ++n)
        hire(u"Agent %1"_s.arg(n));
    FloorViewInputs shown = inputs({{u"Agent 7"_s, u"Working"_s}, {u"Agent 8"_s, u"Working"_s}});
    shown.furnishing->density = OfficeSpaceDensity::spacious;
    FloorView view(shown);
    view.resize(1180, 780);
    view.show();
    screens::settle();
    view.findChild<QAbstractButton*>(u"floor02"_s)->click();
    for (int press = 0; press < 4; ++press)
        view.findChild<QAbstractButton*>(u"zoomIn"_s)->click();
    screens::save(view, u"floor-host-zoomed"_s);
}

} // namespace
} // namespace lnh
