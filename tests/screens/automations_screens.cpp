#include "automations/views/AutomationEditor.h"
#include "automations/views/AutomationsView.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/ManualClock.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

AutomationSave accept()
{
    return [](const OfficeAutomation&) -> QCoro::Task<std::expected<void, AutomationFailure>> { co_return {}; };
}

AutomationRemove acceptRemove()
{
    return [](const QUuid&) -> QCoro::Task<std::expected<void, AutomationFailure>> { co_return {}; };
}

// The automations of the gallery's office "Studio" (tests/fixtures/ui/office.json): a morning
// briefing for the director, a weekly review for Theo that is switched off, an hourly inbox check
// and a one-time follow-up that has been delivered.
class AutomationScreens : public ::testing::Test {
protected:
    AutomationScreens() { store = screens::galleryOffice(dir.path()); }

    // The gallery's Studio is paused; the page of a running office is the usual one.
    Office office(const QUuid& id) const
    {
        Office shown = *store->state().office(id);
        shown.paused = false;
        return shown;
    }

    QList<Desk> agents(const QUuid& officeID) const
    {
        QList<Desk> directors;
        QList<Desk> others;
        for (const Desk& desk : store->state().desks) {
            if (desk.officeID == officeID && !desk.archived.value_or(false))
                (desk.isCoordinator() ? directors : others).append(desk);
        }
        return directors + others;
    }

    QList<OfficeAutomation> schedules() const
    {
        const QList<Desk> team = agents(studio);
        const QUuid lead = team.first().id;
        const QUuid second = team.size() > 1 ? team[1].id : lead;
        const Date now = clock.date();
        const auto made = [&](const QString& title, const QString& prompt, QUuid agent, AutomationTiming timing, double age) {
            OfficeAutomation a;
            a.officeID = studio;
            a.agentID = agent;
            a.title = title;
            a.prompt = prompt;
            a.timing = timing;
            a.timeZoneID = u"Europe/London"_s;
            a.enabled = true;
            a.createdAt = now.addingSeconds(-age);
            return a;
        };
        OfficeAutomation briefing = made(u"Morning project briefing"_s,
                                         u"Read the open projects and yesterday's results, then write a short briefing "
                                         u"with what needs my decision today and what is at risk this week."_s,
                                         lead, AutomationTiming::daily(8, 30), 9 * 86400);
        briefing.lastRunAt = now.addingSeconds(-2 * 3600);
        OfficeAutomation review = made(u"Weekly supplier review"_s, u"Compare this week's supplier quotes with last week's."_s,
                                       second, AutomationTiming::weekly(6, 16, 0), 7 * 86400);
        review.enabled = false;
        OfficeAutomation inbox = made(u"Inbox sweep"_s, u"Sort new messages into tasks and answer what can be answered."_s,
                                      second, AutomationTiming::interval(90, now.addingSeconds(-86400)), 3 * 86400);
        inbox.missedRunPolicy = AutomationMissedRunPolicy::runOnce;
        OfficeAutomation followUp = made(u"Follow up with the printer"_s, u"Ask whether the proofs have shipped."_s, lead,
                                         AutomationTiming::once(now.addingSeconds(26 * 3600)), 86400);
        return {briefing, review, inbox, followUp};
    }

    void showPage(const Office& shown, const QList<OfficeAutomation>& list, const QString& name,
                  QList<Desk> team = {}, bool useTeam = true)
    {
        if (useTeam)
            team = agents(shown.id);
        AutomationsView view(shown, team, list, accept(), acceptRemove(), store.get());
        view.setPalette(office::darkPalette(view.palette()));
        view.resize(1100, 900);
        view.show();
        screens::save(view, name);
    }

    AutomationEditor& openEditor(const OfficeAutomation& original, bool isNew)
    {
        editor = std::make_unique<AutomationEditor>(original, agents(studio), isNew, accept(), [] {});
        editor->setPalette(office::darkPalette(editor->palette()));
        editor->show();
        return *editor;
    }

    const QUuid studio{u"C9341A7A-1C8F-4495-AE6F-96A44292F377"_s};
    test::ManualClock clock{Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30), QTimeZone::utc()))};
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<AutomationEditor> editor;
};

TEST_F(AutomationScreens, PageEmpty)
{
    showPage(office(studio), {}, u"automations-empty"_s);
    showPage(office(studio), {}, u"automations-empty-no-agents"_s, {}, false);
}

TEST_F(AutomationScreens, PageListed)
{
    showPage(office(studio), schedules(), u"automations-listed"_s);
}

TEST_F(AutomationScreens, PagePaused)
{
    Office paused = office(studio);
    paused.paused = true;
    showPage(paused, schedules(), u"automations-paused"_s);
}

TEST_F(AutomationScreens, PageRemote)
{
    const Office harbour = screens::harbourGateway();
    showPage(harbour, schedules(), u"automations-remote"_s, {}, false);
}

TEST_F(AutomationScreens, EditorPerKind)
{
    const QList<OfficeAutomation> list = schedules();
    const QStringList names{u"automation-editor-daily"_s, u"automation-editor-weekly"_s, u"automation-editor-interval"_s,
                            u"automation-editor-once"_s};
    for (qsizetype i = 0; i < list.size(); ++i) {
        AutomationEditor& shown = openEditor(list[i], false);
        // The form scrolled to its schedule, which is what differs between the kinds.
        screens::settle();
        auto* form = shown.findChild<QScrollArea*>(u"form"_s);
        form->verticalScrollBar()->setValue(shown.kindControl()->mapTo(form->widget(), QPoint()).y() - 60);
        screens::save(shown, names[i]);
    }
}

TEST_F(AutomationScreens, EditorWithAnError)
{
    const std::optional<OfficeAutomation> draft =
        automations::newDraft(office(studio), agents(studio), clock.date());
    ASSERT_TRUE(draft);
    AutomationEditor& fresh = openEditor(*draft, true);
    screens::save(fresh, u"automation-editor-new"_s);

    editor = std::make_unique<AutomationEditor>(
        schedules()[0], agents(studio), false,
        [](const OfficeAutomation&) -> QCoro::Task<std::expected<void, AutomationFailure>> {
            co_return std::unexpected(AutomationFailure{u"This office already has 50 automations."_s});
        },
        [] {});
    editor->setPalette(office::darkPalette(editor->palette()));
    editor->show();
    editor->commit();
    screens::save(*editor, u"automation-editor-refused"_s);
}

} // namespace
} // namespace lnh
