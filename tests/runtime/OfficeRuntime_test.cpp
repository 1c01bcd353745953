#include "runtime/OfficeRuntime.h"
#include "platform/BootTimer.h"

#include "accounts/AccountChecks.h"
#include "automations/AutomationStore.h"
#include "automations/EventRuleStore.h"
#include "extensions/FakeExtensionCenter.h"
#include "model/Job.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/FakeSystemPower.h"
#include "support/ManualClock.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::test {
namespace {

const QString codexID = QStringLiteral("codex");

// A store whose one account is a scripted Codex subscription (usage is read for Codex accounts
// only), with every service of the tick recording its call.
class OfficeRuntimeTest : public ::testing::Test {
protected:
    OfficeRuntimeTest()
    {
        EngineInfo info;
        info.id = codexID;
        info.label = codexID;
        info.executable = QStringLiteral("lnh-no-such-tool");
        info.providerID = codexID;
        EngineRegistry registry;
        registry.engines << std::make_shared<ProviderEngine>(info, codex);
        store = std::make_unique<OfficeStore>(stateFolder() + QStringLiteral("/office.json"), registry);
        store->editState([](OfficeState& state) { state.executableOverrides.insert(codexID, QStringLiteral("/bin/true")); });
        store->setSystemPower(&power);

        store->hooks.schedule = [this] { calls << QStringLiteral("schedule"); };
        store->hooks.checkRemoteResults = [this](Date) { calls << QStringLiteral("remote"); };
        RunServices& services = runtime::runServices(*store);
        services.tickTessik = [this](Date) { calls << QStringLiteral("tessik"); };
        services.checkCloudDelegations = [this] { calls << QStringLiteral("cloud"); };
    }

    ~OfficeRuntimeTest() override
    {
        // Lets sign-in checks still out end before the store goes.
        waitUntil([&] { return accounts::accountChecks(*store).loginChecks.isEmpty(); }, 60000);
    }

    QString stateFolder() const { return dir.path() + QStringLiteral("/state"); }

    void emitApplicationState(Qt::ApplicationState state)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "applicationStateChanged", Qt::DirectConnection,
                                              Q_ARG(Qt::ApplicationState, state)));
    }

    // The loop's clock: a tick or a wake's resume comes when the test fires it, never on how
    // quickly a loaded machine turns the event loop; and the time of day moves only when a test
    // moves it.
    ManualBootTimers timers;
    ManualClock clock;
    QTemporaryDir dir;
    std::shared_ptr<ProviderScript> codex = std::make_shared<ProviderScript>();
    FakeSystemPower power;
    std::unique_ptr<OfficeStore> store;
    QStringList calls;
};

TEST_F(OfficeRuntimeTest, ATickRunsItsStepsInOrderAndPollsTheCloudOnlyWhenAsked)
{
    // Each tick finds a daily automation of the director due and a finished task that a rule
    // watches; its scheduling pass finds the jobs the two made. The automations' dispatch ends
    // with a pass of its own.
    setUpCompany(*store);
    const QUuid officeID = store->state().offices.first().id;
    const QUuid director = store->state().desks.first().id;
    const Date nine = Date::fromDateTime(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    const auto dueWork = [&] {
        store->editState([](OfficeState& state) {
            state.jobs.clear();
            state.automations.reset();
            state.eventRules.reset();
            state.eventReceipts.reset();
        });
        clock.set(nine.addingSeconds(-60));
        OfficeAutomation automation;
        automation.officeID = officeID;
        automation.agentID = director;
        automation.title = QStringLiteral("Morning digest");
        automation.prompt = QStringLiteral("Summarise what came in overnight.");
        automation.timing = AutomationTiming::daily(9, 0);
        automation.timeZoneID = QStringLiteral("UTC");
        automation.enabled = true;
        ASSERT_TRUE(test::awaited(automations::saveAutomation(*store, automation, Date::now())));
        OfficeEventRule rule;
        rule.officeID = officeID;
        rule.agentID = director;
        rule.title = QStringLiteral("Review finished work");
        rule.kind = OfficeEventKind::taskCompleted;
        rule.prompt = QStringLiteral("Review what was just finished.");
        rule.enabled = true;
        rule.cooldownMinutes = 1;
        rule.dailyLimit = 100;
        ASSERT_TRUE(test::awaited(automations::saveEventRule(*store, rule)));
        addJobTo(*store, director, officeID, JobStatus::done, [&](Job& job) { job.completedAt = nine.addingSeconds(-30); });
        clock.set(nine.addingSeconds(2));
    };
    store->hooks.schedule = [this] {
        const bool automated = std::ranges::any_of(store->state().jobs, [](const Job& j) { return j.automationID.has_value(); });
        const bool fired = std::ranges::any_of(store->state().jobs, [](const Job& j) { return j.eventRuleID.has_value(); });
        calls << QStringLiteral("schedule") + (automated ? QStringLiteral(" with the automation's job") : QString())
                + (fired ? QStringLiteral(" with the rule's job") : QString());
    };

    // The jobs the two made are written beside the main thread, and the passes (the automations'
    // and the tick's own) wait for those writes: they follow the tick's other steps and find both.
    const QStringList passes{QStringLiteral("schedule with the automation's job with the rule's job"),
                             QStringLiteral("schedule with the automation's job with the rule's job")};
    struct Case {
        bool refreshAccounts;
        QStringList calls;
    };
    const Case cases[] = {
        {true, QStringList{QStringLiteral("tessik"), QStringLiteral("remote"), QStringLiteral("cloud")} + passes},
        {false, QStringList{QStringLiteral("tessik"), QStringLiteral("remote")} + passes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refreshAccounts);
        ASSERT_TRUE(waitUntil([&] { return accounts::accountChecks(*store).loginChecks.isEmpty(); }, 60000));
        dueWork();
        calls.clear();
        accounts::accountChecks(*store).usageLastAttempt.clear();
        const Date now = Date::now();
        runtime::runtimeTick(*store, c.refreshAccounts, now);
        test::settleSaves(*store);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(runtime::status(*store).date(), now);
        EXPECT_EQ(accounts::accountChecks(*store).usageLastAttempt.value(codexID), now) << "usage is requested on every tick";
    }

    // The loop refreshes accounts on its first tick and then on every twelfth.
    QList<qint64> refreshing;
    for (qint64 tick = 0; tick <= 25; ++tick) {
        if (runtime::refreshesAccounts(tick))
            refreshing << tick;
    }
    EXPECT_EQ(refreshing, (QList<qint64>{0, 12, 24}));

    // Services that are not installed are skipped.
    RunServices& services = runtime::runServices(*store);
    services.tickTessik = nullptr;
    services.checkCloudDelegations = nullptr;
    services.messagingStep = nullptr;
    store->hooks.schedule = [this] { calls << QStringLiteral("schedule"); };
    calls.clear();
    const Date later = Date::now().addingSeconds(200);
    runtime::runtimeTick(*store, true, later);
    test::settleSaves(*store);
    // The automations' pass and the tick's own.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("schedule"), QStringLiteral("schedule"), QStringLiteral("remote")}));
    EXPECT_EQ(runtime::status(*store).date(), later);
}

TEST_F(OfficeRuntimeTest, TicksWhileSleepingOrQuittingChangeNothing)
{
    int steps = 0;
    runtime::runServices(*store).messagingStep = [&steps]() -> QCoro::Task<void> {
        ++steps;
        co_return;
    };
    const Date before = runtime::status(*store).date();
    for (const bool sleeping : {true, false}) {
        SCOPED_TRACE(sleeping ? "sleeping" : "quitting");
        store->runtimeSleeping.set(sleeping);
        store->quitting = !sleeping;
        accounts::accountChecks(*store).usageLastAttempt.clear();
        runtime::runtimeTick(*store, true, Date::now().addingSeconds(100));
        EXPECT_TRUE(calls.isEmpty()) << calls.join(u',').toStdString();
        EXPECT_EQ(runtime::status(*store).date(), before);
        EXPECT_TRUE(accounts::accountChecks(*store).usageLastAttempt.isEmpty());
        EXPECT_EQ(steps, 0);
    }
}

TEST_F(OfficeRuntimeTest, AFailedSaveIsRetriedOnTicksWhileAwake)
{
    // A file where the folder should be makes every write fail; a write under way ends first.
    store->flushPendingSave();
    QDir(stateFolder()).removeRecursively();
    QFile obstacle(stateFolder());
    ASSERT_TRUE(obstacle.open(QIODevice::WriteOnly));
    obstacle.close();
    store->editState([](OfficeState& state) { state.offices.first().name = QStringLiteral("Renamed"); });
    EXPECT_FALSE(test::awaited(store->saveNow()));
    ASSERT_TRUE(store->saveIssue());

    // Each retry is written beside the main thread; the test waits for it before it looks.
    runtime::runtimeTick(*store, false, Date::now());
    store->flushPendingSave();
    EXPECT_TRUE(store->saveIssue()) << "still in the way";

    QFile::remove(stateFolder());
    store->runtimeSleeping.set(true);
    runtime::runtimeTick(*store, false, Date::now());
    store->flushPendingSave();
    EXPECT_TRUE(store->saveIssue()) << "a sleeping office writes nothing";

    store->runtimeSleeping.set(false);
    runtime::runtimeTick(*store, false, Date::now());
    store->flushPendingSave();
    EXPECT_FALSE(store->saveIssue());
    QFile written(stateFolder() + QStringLiteral("/office.json"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("Renamed"));
}

TEST_F(OfficeRuntimeTest, OneMessagingStepRunsAtATime)
{
    int starts = 0;
    bool release = false;
    bool fail = false;
    bool ownHandleSet = false;
    runtime::runServices(*store).messagingStep = [&]() -> QCoro::Task<void> {
        ++starts;
        ownHandleSet = runtime::liveRuns(*store).messagingTick.has_value();
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (fail)
            throw RunFailure::execution(QStringLiteral("The channel failed."));
    };

    runtime::runtimeTick(*store, false, Date::now());
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(ownHandleSet);
    spin(20);
    runtime::runtimeTick(*store, false, Date::now());
    EXPECT_EQ(starts, 1) << "a step still running is not started again";
    EXPECT_TRUE(runtime::liveRuns(*store).messagingTick);

    release = true;
    ASSERT_TRUE(waitUntil([&] { return !runtime::liveRuns(*store).messagingTick; }, 60000));
    runtime::runtimeTick(*store, false, Date::now());
    EXPECT_EQ(starts, 2);
    EXPECT_FALSE(runtime::liveRuns(*store).messagingTick);

    // A step that fails ends like any other: the next tick steps again.
    fail = true;
    runtime::runtimeTick(*store, false, Date::now());
    EXPECT_EQ(starts, 3);
    EXPECT_FALSE(runtime::liveRuns(*store).messagingTick);
    runtime::runtimeTick(*store, false, Date::now());
    EXPECT_EQ(starts, 4);
}

TEST_F(OfficeRuntimeTest, StartsOnceWithItsServicesAndTicksAtOnce)
{
    // A director's assignment that waited for an extension, which is ready now, continues before
    // the start's pass: the passes find the continuation queued.
    FakeExtensionCenter* center = installFakeExtensionCenter(*store);
    const QUuid director = store->state().desks.first().id;
    const QUuid waiting = addJobTo(*store, director, store->state().offices.first().id, JobStatus::done);
    center->database.items.append(readyExtension(store->state().offices.first().id, director, waiting));
    store->hooks.schedule = [this] {
        const bool continued = std::ranges::any_of(store->state().jobs, [](const Job& j) { return j.extensionContinuationKey.has_value(); });
        calls << (continued ? QStringLiteral("schedule after the continuation") : QStringLiteral("schedule"));
    };
    OfficeRuntime runtime(store.get(), &power);
    runtime.start();
    test::settleSaves(*store);
    // The resumed requests ask for a pass of their own, then the start asks for its own.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("schedule after the continuation"), QStringLiteral("schedule after the continuation")}));
    ASSERT_TRUE(store->hooks.refreshProviders) << "the runtime installs the providers check";
    // The check of a Codex account records its usage attempt as it starts; the tool may have
    // ended it already.
    EXPECT_TRUE(accounts::accountChecks(*store).usageLastAttempt.contains(codexID)) << "and runs it";

    // The first tick follows at once, refreshing accounts.
    EXPECT_EQ(timers.fire(std::chrono::milliseconds(0)), 1);
    EXPECT_TRUE(calls.contains(QStringLiteral("cloud")));
    EXPECT_EQ(calls.count(QStringLiteral("tessik")), 1);

    // A second start starts nothing: no second loop, no second pass of the start.
    calls.clear();
    runtime.start();
    EXPECT_EQ(timers.armed().count(OfficeRuntime::interval), 1);
    EXPECT_EQ(timers.armed().count(std::chrono::milliseconds(0)), 0);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(u',').toStdString();

    // A providers hook that is already installed is kept.
    runtime.stop();
    int ownRefreshes = 0;
    store->hooks.refreshProviders = [&] { ++ownRefreshes; };
    OfficeRuntime next(store.get(), &power);
    next.start();
    EXPECT_EQ(ownRefreshes, 1);
}

TEST_F(OfficeRuntimeTest, StopEndsTheLoopAndTheCloudSync)
{
    OfficeRuntime runtime(store.get(), &power);
    const CancellationToken sync;
    runtime::liveRuns(*store).cloudSync = sync;
    runtime.start();
    runtime.stop();
    EXPECT_TRUE(sync.isCancelled());
    EXPECT_FALSE(runtime::liveRuns(*store).cloudSync);
    EXPECT_EQ(timers.fire(std::chrono::milliseconds(0)), 0) << "no tick after stop";
    EXPECT_FALSE(calls.contains(QStringLiteral("tessik")));

    // Observers are gone too.
    Q_EMIT power.willSleep();
    EXPECT_FALSE(store->runtimeSleeping());

    // A stopped runtime starts again from its first tick.
    runtime.start();
    EXPECT_EQ(timers.fire(std::chrono::milliseconds(0)), 1);
    EXPECT_TRUE(calls.contains(QStringLiteral("cloud")));
}

TEST_F(OfficeRuntimeTest, TheLoopTicksAgainAfterTheInterval)
{
    OfficeRuntime runtime(store.get(), &power);
    runtime.start();
    ASSERT_EQ(timers.fire(std::chrono::milliseconds(0)), 1);
    ASSERT_TRUE(calls.contains(QStringLiteral("tessik")));
    const Date first = runtime::status(*store).date();
    calls.clear();
    // The next tick is armed for the interval, counted from the end of this one.
    ASSERT_EQ(timers.armed().count(OfficeRuntime::interval), 1);
    clock.advance(OfficeRuntime::interval);
    ASSERT_EQ(timers.fire(OfficeRuntime::interval), 1);
    ASSERT_TRUE(calls.contains(QStringLiteral("tessik")));
    EXPECT_FALSE(calls.contains(QStringLiteral("cloud"))) << "the second tick does not poll the cloud";
    EXPECT_GT(runtime::status(*store).date(), first);
    EXPECT_EQ(runtime::status(*store).date(), clock.date());
}

TEST_F(OfficeRuntimeTest, SleepStopsTheOfficeAndAWakeResumesItAfterTheDelay)
{
    int refreshes = 0;
    store->hooks.refreshProviders = [&] { ++refreshes; };
    OfficeRuntime runtime(store.get(), &power);
    runtime.start();

    Q_EMIT power.willSleep();
    EXPECT_TRUE(store->runtimeSleeping());
    EXPECT_EQ(power.prepared, 1);

    refreshes = 0;
    Q_EMIT power.didWake();
    EXPECT_TRUE(store->runtimeSleeping());
    ASSERT_TRUE(timers.armed().contains(OfficeRuntime::wakeDelay));
    EXPECT_EQ(timers.fire(OfficeRuntime::wakeDelay), 1);
    EXPECT_FALSE(store->runtimeSleeping());
    EXPECT_EQ(refreshes, 1);

    // The machine sleeps again before the office resumed: that wake never resumes it.
    Q_EMIT power.willSleep();
    Q_EMIT power.didWake();
    Q_EMIT power.willSleep();
    EXPECT_EQ(timers.fire(OfficeRuntime::wakeDelay), 0);
    EXPECT_TRUE(store->runtimeSleeping());
}

TEST_F(OfficeRuntimeTest, ActivationForcesAUsageRefresh)
{
    OfficeRuntime runtime(store.get(), &power);
    runtime.start();
    ASSERT_EQ(timers.fire(std::chrono::milliseconds(0)), 1);
    ASSERT_TRUE(waitUntil([&] { return accounts::accountChecks(*store).loginChecks.isEmpty(); }, 60000));

    const Date recent = Date::now().addingSeconds(-1);
    accounts::accountChecks(*store).usageLastAttempt.insert(codexID, recent);
    emitApplicationState(Qt::ApplicationInactive);
    EXPECT_EQ(accounts::accountChecks(*store).usageLastAttempt.value(codexID), recent);
    emitApplicationState(Qt::ApplicationActive);
    EXPECT_GT(accounts::accountChecks(*store).usageLastAttempt.value(codexID), recent) << "within the throttle, yet refreshed";

    // A stopped runtime no longer listens.
    ASSERT_TRUE(waitUntil([&] { return accounts::accountChecks(*store).loginChecks.isEmpty(); }, 60000));
    runtime.stop();
    accounts::accountChecks(*store).usageLastAttempt.insert(codexID, recent);
    emitApplicationState(Qt::ApplicationActive);
    EXPECT_EQ(accounts::accountChecks(*store).usageLastAttempt.value(codexID), recent);
}

TEST_F(OfficeRuntimeTest, EachTickSaysSoAfterItsWork)
{
    OfficeRuntime runtime(store.get(), &power);
    QStringList seenAtTick;
    QObject::connect(&runtime, &OfficeRuntime::ticked, [&] { seenAtTick = calls; });
    runtime.start();
    ASSERT_EQ(timers.fire(std::chrono::milliseconds(0)), 1);
    EXPECT_TRUE(seenAtTick.contains(QStringLiteral("tessik"))) << seenAtTick.join(u',').toStdString();
    runtime.stop();
}

} // namespace
} // namespace lnh::test
