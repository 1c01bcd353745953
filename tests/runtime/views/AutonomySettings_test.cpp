#include "base/FunctionRef.h"
#include "accounts/AccountStatus.h"
#include "model/Job.h"
#include "runtime/views/AutonomySettings.h"

#include "lifecycle/views/SetupDirectorPage.h"
#include "runtime/views/GuardrailSettingsView.h"
#include "support/SettingsSectionTest.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SettingCard.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lnh {
namespace {

// Chooses an option of the run time select as the owner does from its list.
void chooseRunTime(AutonomySettings& view, const QString& title)
{
    OfficeSelect* select = view.runTimeSelect();
    const int row = select->findText(title);
    ASSERT_GE(row, 0) << title.toStdString();
    Q_EMIT select->activated(row);
}

// The section for the fixture's local office, with the scheduling passes it asks for counted.
class AutonomySettingsTest : public test::SettingsSectionTest<AutonomySettings> {
protected:
    AutonomySettingsTest() { store->hooks.schedule = [this] { ++schedulePasses; }; }

    const Office& stored() const { return *store->state().office(office); }
    void editOffice(FunctionRef<void(Office&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.office(office)); });
    }
    QUuid archivedAgent(const QString& name)
    {
        Desk desk;
        desk.officeID = office;
        desk.name = name;
        desk.provider = QStringLiteral("claude");
        desk.archived = true;
        desk.paused = true;
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }
    // The rows of the archived card, in their order.
    QList<QWidget*> archivedRows() const
    {
        QList<QWidget*> rows;
        QLayout* column = section->archivedCard()->content()->layout();
        for (int i = 0; i < column->count(); ++i)
            if (QWidget* row = column->itemAt(i)->widget())
                rows << row;
        return rows;
    }
    QStringList archivedNames() const
    {
        QStringList names;
        for (QWidget* row : archivedRows())
            names << row->findChild<QLabel*>(QStringLiteral("name"))->text();
        return names;
    }
    void restore(int row) const
    {
        archivedRows().at(row)->findChild<QAbstractButton*>(QStringLiteral("restore"))->click();
    }

    int schedulePasses = 0;
};

TEST_F(AutonomySettingsTest, StacksTheRunProtectionCardFirstTwentySixPointsApartInTwelvePointType)
{
    AutonomySettings& view = open();
    auto* column = qobject_cast<QVBoxLayout*>(view.layout());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->spacing(), 26);
    EXPECT_EQ(column->itemAt(0)->widget(), view.guardrails());
    EXPECT_FALSE(view.guardrails()->agentID().has_value()); // the office's defaults
    EXPECT_EQ(view.font(), OfficeFonts::system(12));
    EXPECT_EQ(view.hiringSwitch()->font(), OfficeFonts::system(12));
    QStringList titles;
    for (int i = 1; i < column->count(); ++i)
        if (auto* card = qobject_cast<SettingCard*>(column->itemAt(i)->widget()))
            titles << card->title();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Hiring agents"), QStringLiteral("Run time budget"),
                                   QStringLiteral("Task limits"), QStringLiteral("Subscription usage"),
                                   QStringLiteral("Archived agents")}));
}

TEST_F(AutonomySettingsTest, AnOfficeWithoutStoredLimitsShowsTheirDefaultsAndStoresNothing)
{
    const OfficeState before = store->state();
    AutonomySettings& view = open();
    EXPECT_TRUE(view.hiringSwitch()->isChecked());
    EXPECT_EQ(view.hiringSwitch()->text(), QStringLiteral("Allow the orchestrator to hire agents"));
    EXPECT_EQ(view.runTimeSelect()->currentText(), QStringLiteral("No time limit"));
    EXPECT_EQ(view.roundsStepper()->label()->text(), QStringLiteral("Follow-up rounds: 3"));
    EXPECT_EQ(view.workersStepper()->label()->text(), QStringLiteral("Concurrent read-only tasks: 3"));
    EXPECT_EQ(store->state().offices, before.offices);
}

TEST_F(AutonomySettingsTest, TheRunTimeChoicesAreNoLimitThenMinutes)
{
    QStringList titles;
    QList<qint64> values;
    for (const OfficeSelectOption& option : AutonomySettings::runTimeOptions()) {
        titles << option.title;
        values << option.value.toLongLong();
        EXPECT_TRUE(option.enabled);
        EXPECT_FALSE(option.detail.has_value());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("No time limit"), QStringLiteral("5 minutes"),
                                   QStringLiteral("15 minutes"), QStringLiteral("30 minutes"),
                                   QStringLiteral("60 minutes"), QStringLiteral("120 minutes"),
                                   QStringLiteral("240 minutes")}));
    EXPECT_EQ(values, (QList<qint64>{0, 5, 15, 30, 60, 120, 240}));
}

// Each control writes its own field of the office (a stepper both limits, the other as shown) or
// of the archived agent, and nothing else of the offices, agents or preferences.
TEST_F(AutonomySettingsTest, EachControlWritesOnlyItsField)
{
    struct Case {
        const char* name;
        void (*stored)(Office&) = nullptr; // the office before the section opens
        std::function<void(AutonomySettings&)> act;
        std::function<void(OfficeState&, const QUuid& archived)> expected;
    };
    const auto setOffice = [this](const std::function<void(Office&)>& edit) {
        return [this, edit](OfficeState& state, const QUuid&) { edit(*state.office(office)); };
    };
    const QList<Case> cases{
        {"hiring off", {}, [](AutonomySettings& view) { view.hiringSwitch()->click(); },
         setOffice([](Office& office) { office.hiringEnabled = false; })},
        {"hiring back on", [](Office& office) { office.hiringEnabled = false; },
         [](AutonomySettings& view) { view.hiringSwitch()->click(); },
         setOffice([](Office& office) { office.hiringEnabled = true; })},
        {"run time 60 minutes", [](Office& office) { office.runTimeLimitMinutes = 90; },
         [](AutonomySettings& view) { chooseRunTime(view, QStringLiteral("60 minutes")); },
         setOffice([](Office& office) { office.runTimeLimitMinutes = 60; })},
        {"run time back to no limit", [](Office& office) { office.runTimeLimitMinutes = 30; },
         [](AutonomySettings& view) { chooseRunTime(view, QStringLiteral("No time limit")); },
         setOffice([](Office& office) { office.runTimeLimitMinutes = 0; })},
        {"more concurrent tasks from unset", {},
         [](AutonomySettings& view) { view.workersStepper()->increaseButton()->click(); },
         setOffice([](Office& office) {
             office.coordinationLimit = 3;
             office.workerLimit = 4;
         })},
        {"fewer follow-up rounds", [](Office& office) { office.coordinationLimit = 5; },
         [](AutonomySettings& view) { view.roundsStepper()->decreaseButton()->click(); },
         setOffice([](Office& office) {
             office.coordinationLimit = 4;
             office.workerLimit = 3;
         })},
        {"more follow-up rounds keeps stored workers", [](Office& office) { office.workerLimit = 2; },
         [](AutonomySettings& view) { view.roundsStepper()->increaseButton()->click(); },
         setOffice([](Office& office) { office.coordinationLimit = 4; })},
        {"fewer concurrent tasks from a clamped value", [](Office& office) { office.workerLimit = 9; },
         [](AutonomySettings& view) { view.workersStepper()->decreaseButton()->click(); },
         setOffice([](Office& office) {
             office.coordinationLimit = 3;
             office.workerLimit = 5;
         })},
        {"restore an archived agent", {}, [this](AutonomySettings&) { restore(0); },
         [](OfficeState& state, const QUuid& archived) {
             state.desk(archived)->archived = false;
             state.desk(archived)->paused = false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editOffice([](Office& office) {
            office.hiringEnabled.reset();
            office.runTimeLimitMinutes.reset();
            office.coordinationLimit.reset();
            office.workerLimit.reset();
        });
        store->editState([](OfficeState& state) {
            state.desks.removeIf([](const Desk& desk) { return desk.archived.value_or(false); });
        });
        const QUuid archived = archivedAgent(QStringLiteral("Remy"));
        if (c.stored)
            editOffice(c.stored);
        OfficeState expected = store->state();
        c.expected(expected, archived);

        c.act(open());

        EXPECT_EQ(store->state().offices, expected.offices);
        EXPECT_EQ(store->state().desks, expected.desks);
        EXPECT_EQ(store->state().preferences, expected.preferences);
    }
}

TEST_F(AutonomySettingsTest, StoredLimitsOutsideTheirRangeShowClampedAndStopTheStepperAtItsBound)
{
    struct Case {
        const char* name;
        std::optional<qint64> rounds, workers;
        QString roundsText, workersText;
        bool roundsUp, roundsDown, workersUp, workersDown;
    };
    const QList<Case> cases{
        {"above", 12, 9, "Follow-up rounds: 8", "Concurrent read-only tasks: 6", false, true, false, true},
        {"below", 0, -2, "Follow-up rounds: 1", "Concurrent read-only tasks: 1", true, false, true, false},
        {"inside", 5, 2, "Follow-up rounds: 5", "Concurrent read-only tasks: 2", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editOffice([&](Office& office) {
            office.coordinationLimit = c.rounds;
            office.workerLimit = c.workers;
        });
        AutonomySettings& view = open();
        EXPECT_EQ(view.roundsStepper()->label()->text(), c.roundsText);
        EXPECT_EQ(view.workersStepper()->label()->text(), c.workersText);
        EXPECT_EQ(view.roundsStepper()->increaseButton()->isEnabled(), c.roundsUp);
        EXPECT_EQ(view.roundsStepper()->decreaseButton()->isEnabled(), c.roundsDown);
        EXPECT_EQ(view.workersStepper()->increaseButton()->isEnabled(), c.workersUp);
        EXPECT_EQ(view.workersStepper()->decreaseButton()->isEnabled(), c.workersDown);
    }
}

TEST_F(AutonomySettingsTest, ChangesMadeElsewhereShowAtOnce)
{
    AutonomySettings& view = open();
    editOffice([](Office& office) {
        office.hiringEnabled = false;
        office.runTimeLimitMinutes = 120;
        office.coordinationLimit = 7;
        office.workerLimit = 1;
    });
    EXPECT_FALSE(view.hiringSwitch()->isChecked());
    EXPECT_EQ(view.runTimeSelect()->currentText(), QStringLiteral("120 minutes"));
    EXPECT_EQ(view.roundsStepper()->label()->text(), QStringLiteral("Follow-up rounds: 7"));
    EXPECT_EQ(view.workersStepper()->label()->text(), QStringLiteral("Concurrent read-only tasks: 1"));
    EXPECT_FALSE(view.workersStepper()->decreaseButton()->isEnabled());
}

TEST_F(AutonomySettingsTest, ARunTimeThatIsNoChoiceShowsThePlaceholder)
{
    editOffice([](Office& office) { office.runTimeLimitMinutes = 90; });
    EXPECT_EQ(open().runTimeSelect()->currentText(), QStringLiteral("Choose an option"));
}

TEST_F(AutonomySettingsTest, RaisingTheWorkerLimitRunsTheScheduler)
{
    AutonomySettings& view = open();
    const int before = schedulePasses;
    view.workersStepper()->increaseButton()->click();
    EXPECT_GT(schedulePasses, before);
}

TEST_F(AutonomySettingsTest, UsageShowsTheFullestWindowElseTheLimitTextElseNothingReported)
{
    const auto window = [](const char* label, qint64 used) {
        UsageWindow w;
        w.id = QString::fromLatin1(label);
        w.label = QString::fromLatin1(label);
        w.used = used;
        return w;
    };
    struct Case {
        const char* name;
        std::optional<QList<UsageWindow>> windows;
        std::optional<QString> limit;
        QString shown;
    };
    const QList<Case> cases{
        {"fullest window", QList<UsageWindow>{window("5h", 12), window("Weekly", 63)}, QStringLiteral("Limit"),
         QStringLiteral("Weekly: 63% used")},
        {"tie takes the earlier", QList<UsageWindow>{window("5h", 40), window("Weekly", 40)}, {},
         QStringLiteral("5h: 40% used")},
        {"no windows falls to the limit text", QList<UsageWindow>{}, QStringLiteral("Resets at 14:00"),
         QStringLiteral("Resets at 14:00")},
        {"limit text only", {}, QStringLiteral("Weekly limit reached"), QStringLiteral("Weekly limit reached")},
        {"nothing", {}, {}, QStringLiteral("No usage data reported yet")},
    };
    const QString account = QStringLiteral("codex");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, AccountUsage> usage;
        if (c.windows)
            usage.insert(account, AccountUsage{*c.windows});
        accounts::status(*store).usage.set(usage);
        QMap<QString, QString> limits;
        if (c.limit)
            limits.insert(account, *c.limit);
        accounts::status(*store).limits.set(limits);
        EXPECT_EQ(AutonomySettings::usageText(*store, account), c.shown);
    }
}

TEST_F(AutonomySettingsTest, UsageHasOneRowPerAccountThatFollowsTheStore)
{
    registerAccounts();
    AutonomySettings& view = open();
    const QList<EngineInfo> accounts = store->registry.providers();
    ASSERT_FALSE(accounts.isEmpty());
    const auto usageLines = [&] {
        QStringList lines;
        for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("usageRow")))
            lines << row->findChild<QLabel*>(QStringLiteral("usage"))->text();
        return lines;
    };
    EXPECT_EQ(usageLines().size(), accounts.size());
    accounts::status(*store).limits.set({{accounts.first().id, QStringLiteral("Weekly limit reached")}});
    EXPECT_TRUE(usageLines().contains(QStringLiteral("Weekly limit reached")));
}

TEST_F(AutonomySettingsTest, TheArchivedCardListsArchivedAgentsAndLeavesWithTheLastRestored)
{
    AutonomySettings& view = open();
    EXPECT_FALSE(view.archivedCard()->isVisibleTo(&view));

    archivedAgent(QStringLiteral("Remy"));
    const QUuid busy = archivedAgent(QStringLiteral("Sol"));
    test::addJobTo(*store, busy, office, JobStatus::running);
    EXPECT_TRUE(view.archivedCard()->isVisibleTo(&view));
    EXPECT_EQ(archivedNames(), (QStringList{QStringLiteral("Remy"), QStringLiteral("Sol")}));

    // An agent with running work is refused quietly and stays.
    restore(1);
    EXPECT_TRUE(store->desk(busy)->archived.value_or(false));
    EXPECT_EQ(archivedNames(), (QStringList{QStringLiteral("Remy"), QStringLiteral("Sol")}));

    restore(0);
    EXPECT_EQ(archivedNames(), QStringList{QStringLiteral("Sol")});

    store->editState([&](OfficeState& state) {
        state.jobs.clear();
        state.desk(busy)->archived = false;
    });
    EXPECT_FALSE(view.archivedCard()->isVisibleTo(&view));
}

} // namespace
} // namespace lnh
