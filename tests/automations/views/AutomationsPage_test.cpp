#include "automations/views/AutomationsView.h"

#include "automations/AutomationPlanner.h"
#include "automations/views/AutomationEditor.h"
#include "platform/BootTimer.h"
#include "runtime/OfficeRuntime.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/FakeSystemPower.h"
#include "support/Fixtures.h"
#include "support/ManualClock.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include "window/office/OfficeView.h"

#include <QCoreApplication>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The Automations page as the office window shows it, over the fixture's office: the director and
// Dana.
class AutomationsPageTest : public test::StoreTest {
protected:
    AutomationsPageTest()
    {
        store->hooks.schedule = [] {};
        store->editState([](OfficeState& state) { state.onboardingRequired.reset(); });
        view = std::make_unique<OfficeView>(*store);
        view->resize(1280, 800);
        view->show();
        test::settle();
    }

    void show(const QUuid& officeID)
    {
        view->state().selectedOffice = officeID;
        view->state().page = OfficePage{OfficePage::Kind::automations};
        view->changed();
        test::settle();
    }

    AutomationsView* page() const { return view->page() ? view->page()->findChild<AutomationsView*>() : nullptr; }

    OfficeAutomation automation(const QUuid& officeID, const QString& title) const
    {
        OfficeAutomation made;
        made.officeID = officeID;
        made.agentID = worker;
        made.title = title;
        made.prompt = u"Check the inbox."_s;
        made.timing = AutomationTiming::daily(9, 0);
        made.timeZoneID = u"Europe/Berlin"_s;
        made.enabled = true;
        made.createdAt = clock.date();
        return made;
    }

    QUuid addOffice(const QString& driver)
    {
        Office added;
        added.name = u"Other"_s;
        added.driver = driver;
        store->editState([&](OfficeState& state) { state.offices.append(added); });
        return added.id;
    }

    QStringList titles() const
    {
        QStringList shown;
        for (const OfficeAutomation& item : page()->items())
            shown.append(item.title);
        return shown;
    }

    test::ManualClock clock;
    std::unique_ptr<OfficeView> view;
};

TEST_F(AutomationsPageTest, TheWindowShowsTheOfficesAutomationsAndFollowsTheDocument)
{
    const QUuid other = addOffice(Office::localDriver);
    store->editState([&](OfficeState& state) {
        state.automations = QList<OfficeAutomation>{automation(office, u"Ours"_s), automation(other, u"Theirs"_s)};
    });
    show(office);
    EXPECT_TRUE(view->pageRoute().shows(OfficePage::Kind::automations));
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(titles(), QStringList{u"Ours"_s});
    EXPECT_EQ(page()->rows().size(), 1);
    // Directors first.
    ASSERT_EQ(page()->localAgents().size(), 2);
    EXPECT_EQ(page()->localAgents().first().id, director);

    store->editState([&](OfficeState& state) { state.automations->append(automation(office, u"Added"_s)); });
    test::settle();
    EXPECT_EQ(titles(), (QStringList{u"Ours"_s, u"Added"_s}));
    EXPECT_EQ(page()->rows().size(), 2);
}

TEST_F(AutomationsPageTest, AnotherOfficeGetsAFreshPage)
{
    const QUuid other = addOffice(Office::localDriver);
    show(office);
    page()->makeDraft();
    ASSERT_NE(page()->editor(), nullptr);
    const QPointer<AutomationsView> before = page();
    const QPointer<AutomationEditor> sheet = page()->editor();

    show(other);
    EXPECT_TRUE(before.isNull());
    EXPECT_TRUE(sheet.isNull());
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->office().id, other);
    EXPECT_EQ(page()->editor(), nullptr);
    EXPECT_EQ(page()->editing(), std::nullopt);
}

TEST_F(AutomationsPageTest, ARemoteOfficesPageIsTheRemoteCard)
{
    const QUuid remote = addOffice(u"openclaw"_s);
    store->editState([&](OfficeState& state) {
        state.automations = QList<OfficeAutomation>{automation(remote, u"Theirs"_s)};
    });
    show(remote);
    EXPECT_TRUE(view->pageRoute().shows(OfficePage::Kind::automations));
    ASSERT_NE(page(), nullptr);
    EXPECT_NE(page()->findChild<QWidget*>(u"remoteCard"_s), nullptr);
    EXPECT_TRUE(page()->rows().isEmpty());
    EXPECT_EQ(page()->newButton(), nullptr);
}

// The owner's road from the page to the work queue: the editor saves through the window's action
// into the store, and the runtime's next tick at the due time queues the job.
TEST_F(AutomationsPageTest, AnAutomationSavedOnThePageQueuesItsJobAtTheRuntimesNextTick)
{
    ManualBootTimers timers;
    test::FakeSystemPower power;
    store->editState([](OfficeState& state) { test::markCompanySetUp(state); });
    store->setSystemPower(&power);
    store->hooks.refreshProviders = [] {};
    OfficeRuntime runtime(store.get(), &power);
    int scheduled = 0;
    store->hooks.schedule = [&scheduled] { ++scheduled; };
    runtime.start();
    timers.fire(std::chrono::milliseconds(0));

    // 08:59 UTC; the automation is daily at 09:00 UTC.
    const Date nine = Date::fromDateTime(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    clock.set(nine.addingSeconds(-60));
    show(office);
    page()->makeDraft();
    AutomationEditor* editor = page()->editor();
    ASSERT_NE(editor, nullptr);
    editor->nameField()->setText(u"Morning digest"_s);
    editor->assignmentField()->setPlainText(u"Summarise what came in overnight."_s);
    editor->zoneField()->setText(u"UTC"_s);
    ASSERT_EQ(editor->validationIssue(), std::nullopt);
    editor->primaryButton()->click();
    test::settle();
    ASSERT_TRUE(store->state().automations);
    ASSERT_EQ(store->state().automations->size(), 1);
    const OfficeAutomation saved = store->state().automations->first();
    EXPECT_EQ(saved.agentID, director);
    EXPECT_TRUE(store->state().jobs.isEmpty()) << "saving never dispatches";

    clock.set(nine.addingSeconds(3));
    ASSERT_EQ(timers.fire(OfficeRuntime::interval), 1);
    QList<Job> queued;
    for (const Job& job : store->state().jobs) {
        if (job.automationID == saved.id)
            queued << job;
    }
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first().status, JobStatus::queued);
    EXPECT_EQ(queued.first().deskID, director);
    EXPECT_EQ(queued.first().title, u"Morning digest"_s);
    const AutomationOccurrence due{saved.id, nine};
    EXPECT_EQ(queued.first().automationOccurrenceKey, due.key());
    EXPECT_GT(scheduled, 0);
    // The page shows the delivery.
    test::settle();
    ASSERT_EQ(page()->rows().size(), 1);
}

} // namespace
} // namespace lnh
