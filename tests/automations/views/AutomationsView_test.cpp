#include "automations/views/AutomationsView.h"

#include "automations/views/AutomationViewFixture.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"

#include "support/EventLoop.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class AutomationsViewTest : public test::AutomationViewTest {
protected:
    AutomationsView& show(const QList<OfficeAutomation>& schedules, QList<Desk> agents = {})
    {
        if (agents.isEmpty())
            agents = {director, worker};
        shown = schedules;
        page = std::make_unique<AutomationsView>(office, agents, schedules, saveAction(), removeAction(), nullptr);
        page->resize(900, 700);
        page->show();
        return *page;
    }

    AutomationRemove removeAction()
    {
        // Answers at once: the coroutine ends before the call returns.
        return [this](const QUuid& id) -> QCoro::Task<std::expected<void, AutomationFailure>> {
            removed.append(id);
            if (refusal)
                co_return std::unexpected(AutomationFailure{*refusal});
            co_return {};
        };
    }

    // The texts of the named labels of each row, in order.
    QStringList rowTexts(const QString& name) const
    {
        QStringList texts;
        for (QWidget* row : page->rows()) {
            const QLabel* label = row->findChild<QLabel*>(name);
            texts.append(label ? label->text() : QString());
        }
        return texts;
    }

    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return page->findChild<T*>(name);
    }

    std::unique_ptr<AutomationsView> page;
    QList<OfficeAutomation> shown;
    QList<QUuid> removed;
};

TEST_F(AutomationsViewTest, ARemoteOfficeShowsOnlyTheCard)
{
    office.driver = u"openclaw"_s;
    show({automation()});
    EXPECT_EQ(page->newButton(), nullptr);
    ASSERT_NE(find(u"remoteCard"_s), nullptr);
    EXPECT_EQ(find<QLabel>(u"remoteNote"_s)->text(), u"Remote teams keep their own schedules and permissions."_s);
    EXPECT_TRUE(page->rows().isEmpty());
    for (const char* name : {"notice", "emptyState", "schedules", "issueLine", "eventRules"})
        EXPECT_EQ(find(QString::fromLatin1(name)), nullptr) << name;
    page->makeDraft();
    EXPECT_EQ(page->editor(), nullptr);
}

TEST_F(AutomationsViewTest, WithoutLocalAgentsNothingCanBeCreated)
{
    Desk elsewhere = desk(u"Guest"_s, DeskKind::coordinator);
    elsewhere.officeID = newID();
    const struct {
        const char* name;
        QList<Desk> agents;
    } cases[] = {
        {"none at all", {}},
        {"only archived ones", {archived}},
        {"only another office's", {elsewhere}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page = std::make_unique<AutomationsView>(office, c.agents, QList<OfficeAutomation>{}, saveAction(), removeAction(),
                                                 nullptr);
        ASSERT_NE(page->newButton(), nullptr);
        EXPECT_FALSE(page->newButton()->isEnabled());
        ASSERT_NE(find<QAbstractButton>(u"createFirst"_s), nullptr);
        EXPECT_FALSE(find<QAbstractButton>(u"createFirst"_s)->isEnabled());
        ASSERT_NE(find<QLabel>(u"noAgents"_s), nullptr);
        EXPECT_EQ(find<QLabel>(u"noAgents"_s)->text(), u"Add a local director or agent first."_s);
        page->makeDraft();
        EXPECT_EQ(page->editor(), nullptr);
        EXPECT_FALSE(page->editing());
    }
}

TEST_F(AutomationsViewTest, ThePausedOfficeHoldsItsEnabledAutomations)
{
    office.paused = true;
    OfficeAutomation off = automation(u"Off"_s);
    off.enabled = false;
    show({automation(u"On"_s), off});
    EXPECT_EQ(find<QLabel>(u"noticeTitle"_s)->text(), u"This office is paused"_s);
    EXPECT_EQ(find<QLabel>(u"noticeHint"_s), nullptr);
    EXPECT_EQ(find(u"notice"_s)->findChild<QLabel*>(u"symbol"_s)->property("symbolName").toString(), u"pause.circle"_s);
    EXPECT_EQ(rowTexts(u"rowStatus"_s), (QStringList{u"Held while paused"_s, u"Disabled"_s}));
    EXPECT_EQ(find<QLabel>(u"listCount"_s)->text(), u"1 enabled · 2 total"_s);
}

TEST_F(AutomationsViewTest, ARunningOfficeExplainsHowAutomationsRun)
{
    show({});
    EXPECT_EQ(find<QLabel>(u"noticeTitle"_s)->text(), u"Runs through your existing team"_s);
    ASSERT_NE(find<QLabel>(u"noticeHint"_s), nullptr);
    EXPECT_TRUE(find<QLabel>(u"noticeHint"_s)->text().startsWith(u"Set a morning wake time in Settings → General"_s));
    ASSERT_NE(find(u"emptyState"_s), nullptr);
    EXPECT_EQ(find<QLabel>(u"noAgents"_s), nullptr);
    EXPECT_TRUE(find<QAbstractButton>(u"createFirst"_s)->isEnabled());
}

TEST_F(AutomationsViewTest, TheStatusLineFollowsSwitchPauseAndPlan)
{
    const Date now = clock.date();
    Desk paused = worker;
    paused.paused = true;
    Office pausedOffice = office;
    pausedOffice.paused = true;
    const auto once = [&](Date at, Date created, std::optional<Date> evaluated) {
        OfficeAutomation a = automation();
        a.timing = AutomationTiming::once(at);
        a.createdAt = created;
        a.evaluatedThrough = evaluated;
        return a;
    };
    OfficeAutomation disabledOfPausedAgent = automation();
    disabledOfPausedAgent.enabled = false;
    const Date later = now.addingSeconds(7200);
    const struct {
        const char* name;
        OfficeAutomation automation;
        Office office;
        std::optional<Desk> agent;
        QString expected;
    } cases[] = {
        {"disabled", disabledOfPausedAgent, office, paused, u"Disabled"_s},
        {"a paused agent", automation(), office, paused, u"Held while paused"_s},
        {"a paused office", automation(), pausedOffice, worker, u"Held while paused"_s},
        {"a paused office without the agent", automation(), pausedOffice, std::nullopt, u"Held while paused"_s},
        // 10:00 UTC is 11:00 in Berlin, so the next 09:00 is tomorrow's.
        {"daily", automation(), office, worker, u"Next · 11 Mar 2026, 09:00"_s},
        {"daily without the agent", automation(), office, std::nullopt, u"Next · 11 Mar 2026, 09:00"_s},
        {"a passed one-time date", once(now.addingSeconds(-60), now.addingSeconds(-600), now.addingSeconds(-30)), office,
         worker, u"No future runs"_s},
        {"created ahead with its date at the creation", once(later, later, std::nullopt), office, worker,
         u"Next · 10 Mar 2026, 13:00"_s},
        {"evaluated ahead through its date", once(later, now, later), office, worker, u"No future runs"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(automations::rowStatus(c.automation, c.office, c.agent, now), c.expected);
    }
}

TEST_F(AutomationsViewTest, RowsNameTheirAgentAndSchedule)
{
    OfficeAutomation gone = automation(u"Gone"_s);
    gone.agentID = archived.id;
    OfficeAutomation delivered = automation(u"Delivered"_s);
    delivered.agentID = director.id;
    delivered.timing = AutomationTiming::weekly(2, 7, 5);
    delivered.lastRunAt = Date::fromDateTime(QDateTime(QDate(2026, 3, 9), QTime(6, 5), QTimeZone::utc()));
    show({gone, delivered}, {director, worker, archived});
    EXPECT_EQ(rowTexts(u"rowTitle"_s), (QStringList{u"Gone"_s, u"Delivered"_s}));
    EXPECT_EQ(rowTexts(u"rowAgent"_s),
              (QStringList{u"Agent unavailable · Every day · 09:00"_s, u"Maya · Every Monday · 07:05"_s}));
    EXPECT_EQ(rowTexts(u"rowZone"_s), (QStringList{u"· Europe/Berlin"_s, u"· Europe/Berlin"_s}));
    EXPECT_EQ(rowTexts(u"rowLastRun"_s), (QStringList{QString(), u"Last delivered · 9 Mar 2026, 07:05"_s}));
    EXPECT_EQ(rowTexts(u"rowStatus"_s), (QStringList{u"Next · 11 Mar 2026, 09:00"_s, u"Next · 16 Mar 2026, 07:05"_s}));
}

TEST_F(AutomationsViewTest, OnlyTheOfficesAutomationsAreListedOldestFirst)
{
    const Date t = clock.date();
    const auto made = [&](const QString& title, double age, bool ours = true) {
        OfficeAutomation a = automation(title);
        a.createdAt = t.addingSeconds(-age);
        if (!ours)
            a.officeID = newID();
        return a;
    };
    const QList<OfficeAutomation> given{made(u"B"_s, 60), made(u"Other"_s, 500, false), made(u"C"_s, 60), made(u"A"_s, 120),
                                        made(u"D"_s, 60)};
    QStringList titles;
    for (const OfficeAutomation& a : automations::pageItems(office, given))
        titles.append(a.title);
    EXPECT_EQ(titles, (QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s}));

    // With nothing of its own the office shows the empty state.
    show({made(u"Other"_s, 500, false)});
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_NE(find(u"emptyState"_s), nullptr);
}

TEST_F(AutomationsViewTest, ANewAutomationGoesToTheFirstDirectorDailyAtNine)
{
    Desk second = desk(u"Zed"_s, DeskKind::coordinator);
    const struct {
        const char* name;
        QList<Desk> agents;
        QUuid expected;
    } cases[] = {
        {"the first director", {worker, director, second}, director.id},
        {"else the first agent", {archived, worker}, worker.id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<OfficeAutomation> draft =
            automations::newDraft(office, automations::localAgents(office, c.agents), clock.date());
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->agentID, c.expected);
        EXPECT_EQ(draft->officeID, office.id);
        EXPECT_EQ(draft->timing, AutomationTiming::daily(9, 0));
        EXPECT_EQ(draft->timeZoneID, QString::fromUtf8(QTimeZone::systemTimeZoneId()));
        EXPECT_EQ(draft->missedRunPolicy, AutomationMissedRunPolicy::skip);
        EXPECT_TRUE(draft->enabled);
        EXPECT_TRUE(draft->title.isEmpty());
        EXPECT_TRUE(draft->prompt.isEmpty());
        EXPECT_EQ(draft->createdAt, clock.date());
        EXPECT_FALSE(draft->evaluatedThrough || draft->lastRunAt || draft->lastJobID);
    }

    show({automation()});
    page->newButton()->click();
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_EQ(page->editor()->heading()->text(), u"New automation"_s);
    EXPECT_EQ(page->editing()->agentID, director.id);
    EXPECT_TRUE(saved.isEmpty());
    // Nothing is stored by closing the sheet.
    page->editor()->cancelButton()->click();
    EXPECT_EQ(page->editing(), std::nullopt);
    EXPECT_TRUE(saved.isEmpty());
}

TEST_F(AutomationsViewTest, ARowOpensItsAutomationInTheEditor)
{
    const OfficeAutomation stored = automation();
    show({stored});
    page->rows().first()->findChild<QAbstractButton*>(u"openAutomation"_s)->click();
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_EQ(page->editing(), stored);
    EXPECT_EQ(page->editor()->heading()->text(), u"Edit automation"_s);
    page->editor()->primaryButton()->click();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0], stored);
    test::settle();
    EXPECT_EQ(page->editor(), nullptr);
    EXPECT_EQ(page->editing(), std::nullopt);
}

TEST_F(AutomationsViewTest, ARefusedSwitchShowsTheIssueAndFallsBack)
{
    OfficeAutomation passed = automation();
    passed.timing = AutomationTiming::once(clock.date().addingSeconds(-60));
    passed.enabled = false;
    show({passed});
    refusal = u"Choose a future time for this one-time automation."_s;
    auto* toggle = page->rows().first()->findChild<QCheckBox*>(u"enabledSwitch"_s);
    EXPECT_EQ(toggle->toolTip(), u"Enable automation"_s);
    toggle->click();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved[0].enabled);
    EXPECT_EQ(page->issue(), refusal);
    test::settle();
    ASSERT_NE(find<QLabel>(u"issue"_s), nullptr);
    EXPECT_EQ(find<QLabel>(u"issue"_s)->text(), *refusal);
    EXPECT_FALSE(page->rows().first()->findChild<QCheckBox*>(u"enabledSwitch"_s)->isChecked());

    // The next successful switch clears the line.
    refusal.reset();
    page->rows().first()->findChild<QCheckBox*>(u"enabledSwitch"_s)->click();
    test::settle();
    EXPECT_EQ(page->issue(), std::nullopt);
    EXPECT_EQ(find<QLabel>(u"issue"_s), nullptr);
}

TEST_F(AutomationsViewTest, DeletingAsksFirst)
{
    const OfficeAutomation stored = automation();
    show({stored});

    page->askDelete(stored);
    ASSERT_NE(page->deleteQuestion(), nullptr);
    EXPECT_EQ(page->deleteQuestion()->text(), u"Delete this automation?"_s);
    EXPECT_EQ(page->deleteQuestion()->informativeText(),
              u"Future deliveries stop. Existing tasks and their results stay in your office."_s);
    page->deleteQuestion()->findChild<QPushButton*>(u"cancelDelete"_s)->click();
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(page->deleting(), std::nullopt);

    page->askDelete(stored);
    page->deleteQuestion()->reject();
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(page->deleting(), std::nullopt);

    refusal = u"Could not remove this automation."_s;
    page->askDelete(stored);
    page->deleteQuestion()->findChild<QPushButton*>(u"confirmDelete"_s)->click();
    EXPECT_EQ(removed, QList<QUuid>{stored.id});
    EXPECT_EQ(page->issue(), refusal);
    EXPECT_EQ(page->deleting(), std::nullopt);
    test::settle();
    EXPECT_EQ(page->rows().size(), 1);

    refusal.reset();
    page->askDelete(stored);
    page->deleteQuestion()->findChild<QPushButton*>(u"confirmDelete"_s)->click();
    EXPECT_EQ(removed.size(), 2);
    EXPECT_EQ(page->issue(), std::nullopt);
}

} // namespace
} // namespace lnh
