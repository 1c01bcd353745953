#include "accounts/AccountChecks.h"
#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "automations/MorningWake.h"
#include "model/Job.h"
#include "platform/BootTimer.h"
#include "engines/EngineRun.h"
#include "openclaw/OpenClawConversation.h"
#include "runtime/LiveRuns.h"
#include "runtime/SleepWakeQuit.h"
#include "store/StoreFixture.h"
#include "support/FakeSystemPower.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>

namespace lnh {

namespace {

class SleepWakeQuit : public test::StoreTest {
protected:
    SleepWakeQuit()
    {
        store->setSystemPower(&power);
        store->hooks.schedule = [this] { ++scheduled; };
        store->hooks.refreshProviders = [this] { ++refreshed; };
        store->hooks.checkRemoteResults = [this](Date) { ++remoteChecks; };
        store->hooks.stop = [this](const QUuid& id) { stopped.append(id); };
    }

    QUuid startRun(JobStatus status = JobStatus::running)
    {
        const QUuid id = addJob(status);
        auto run = EngineRun::create([](const EngineEvent&) {});
        run->setInterruptHook([this] { ++interrupts; });
        ActiveRun live;
        live.run = run;
        runtime::liveRuns(*store).active.insert(id, live);
        return id;
    }

    void keepAwake(bool on)
    {
        store->editState([&](OfficeState& state) {
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            preferences.keepAwake = on;
            state.preferences = preferences;
        });
        store->updateAwakeActivity();
    }

    test::FakeSystemPower power;
    int scheduled = 0;
    int refreshed = 0;
    int remoteChecks = 0;
    int interrupts = 0;
    QList<QUuid> stopped;
};

// The morning wake's hold keeps the machine awake with the office idle and its own rule off, and
// ends at quit.
TEST_F(SleepWakeQuit, MorningWakeHoldLastsUntilQuit)
{
    ManualBootTimers timers;
    const WakePlan seven {7, 0, WakeDays::everyDay};
    const QDateTime wokeAt(QDate(2026, 12, 16), QTime(7, 4), QTimeZone::utc());
    store->setControllerFactory<MorningWakeController>([&](OfficeStore& owner, const QString& root) {
        MorningWakeServices services;
        services.read = [seven]() -> QCoro::Task<std::expected<WakeSnapshot, WakeFailure>> { co_return WakeSnapshot({seven.systemLine()}); };
        services.change = [](WakeChangeRequest) -> QCoro::Task<std::expected<void, WakeFailure>> { co_return {}; };
        services.keepAwake = [&owner](bool wanted) { owner.setMorningWakeHold(wanted); };
        services.now = [wokeAt] { return wokeAt; };
        services.zone = QTimeZone::utc();
        const QString file = QDir(root).filePath(MorningWakeController::fileName);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(MorningWakeRecord {seven, std::nullopt, false}.encoded());
        out.close();
        return std::make_unique<MorningWakeController>(file, services);
    });
    MorningWakeController* morning = store->controller<MorningWakeController>();
    ASSERT_NE(morning, nullptr);
    morning->handleSystemWake(wokeAt);
    ASSERT_TRUE(test::waitUntil([&] { return morning->holdingUntil().has_value(); }));
    EXPECT_TRUE(power.awake);
    EXPECT_TRUE(power.morningHold) << "the morning's hold is its own, with its own reason";
    EXPECT_FALSE(power.agentsHold);
    runtime::stopForQuit(*store);
    EXPECT_FALSE(morning->holdingUntil());
    EXPECT_FALSE(power.awake);
}

} // namespace

TEST_F(SleepWakeQuit, SleepStopsRunsWritesAndLetsTheMachineGo)
{
    const QUuid id = startRun();
    store->editState([](OfficeState& state) { state.offices.first().name = QStringLiteral("Before sleep"); });
    store->queueSave();
    runtime::prepareForSystemSleep(*store);

    EXPECT_TRUE(store->runtimeSleeping());
    EXPECT_TRUE(runtime::liveRuns(*store).active[id].run->cancelled());
    EXPECT_EQ(interrupts, 1);
    EXPECT_TRUE(runtime::liveRuns(*store).sleepInterrupted.contains(id));
    EXPECT_FALSE(store->savePending());
    EXPECT_EQ(test::written(*store).offices.first().name, QStringLiteral("Before sleep"));
    EXPECT_EQ(power.prepared, 1);

    runtime::prepareForSystemSleep(*store); // a second notice stops nothing again, but lets the machine go
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(power.prepared, 2);

    runtime::resumeAfterSystemWake(*store);
    EXPECT_FALSE(store->runtimeSleeping());
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(remoteChecks, 1);
    EXPECT_EQ(scheduled, 1);
}

TEST_F(SleepWakeQuit, WakeWithoutSleepStillCatchesUpButNotWhileQuitting)
{
    runtime::liveRuns(*store).recoveryChecked.insert(newID(), Date::now());
    runtime::resumeAfterSystemWake(*store);
    EXPECT_TRUE(runtime::liveRuns(*store).recoveryChecked.isEmpty());
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(scheduled, 1);

    runtime::stopForQuit(*store);
    runtime::resumeAfterSystemWake(*store);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(scheduled, 1);
}

TEST_F(SleepWakeQuit, TheMachineIsKeptAwakeOnlyWhileWorkRunsAndTheOwnerAskedForIt)
{
    const QUuid id = startRun();
    store->updateAwakeActivity();
    EXPECT_FALSE(power.awake); // keepAwake is off by default
    EXPECT_EQ(power.keepAwakeCalls, 0);

    keepAwake(true);
    EXPECT_TRUE(power.awake);
    runtime::liveRuns(*store).active.remove(id);
    store->updateAwakeActivity();
    EXPECT_FALSE(power.awake);

    startRun();
    store->updateAwakeActivity();
    EXPECT_TRUE(power.awake);
    keepAwake(false);
    EXPECT_FALSE(power.awake);

    keepAwake(true);
    runtime::prepareForSystemSleep(*store);
    EXPECT_FALSE(power.awake);
}

TEST_F(SleepWakeQuit, QuitPausesBusyOfficesAndSwitchesOffRemoteRecovery)
{
    const QUuid otherOffice = newID();
    store->editState([&](OfficeState& state) {
        Office other;
        other.id = otherOffice;
        other.name = QStringLiteral("B");
        other.driver = Office::localDriver;
        RemoteMessage pending;
        pending.pending = true;
        RemoteMessage recovering;
        recovering.recoveryPending = true;
        other.remoteMessages = QList<RemoteMessage>{pending, recovering, RemoteMessage{}};
        state.offices.append(other);
    });
    const QUuid running = startRun();
    const QUuid waiting = startRun(JobStatus::approval);
    const QUuid queuedElsewhere = addJob(JobStatus::queued, [&](Job& job) { job.officeID = otherOffice; });
    const QUuid checking = addJob(JobStatus::stopped, [&](Job& job) {
        job.officeID = otherOffice;
        job.remoteRecoveryPending = true;
    });

    auto flow = new AccountLoginFlow(store.get());
    bool flowStopped = false;
    flow->stopWork = [&] { flowStopped = true; };
    accounts::status(*store).loginFlows.set({{QStringLiteral("claude"), flow}});
    CancellationToken check;
    accounts::accountChecks(*store).loginChecks.insert(QStringLiteral("codex"), check);
    accounts::accountChecks(*store).loginCheckRevisions.insert(QStringLiteral("codex"), newID());

    runtime::stopForQuit(*store);

    EXPECT_TRUE(store->state().office(office)->paused);
    EXPECT_FALSE(store->state().office(otherOffice)->paused);
    EXPECT_EQ(stopped, (QList<QUuid>{running, waiting}));
    for (const QUuid& id : {running, waiting, checking}) {
        EXPECT_EQ(job(id).remoteRecoverySuppressed, true);
        EXPECT_EQ(job(id).remoteRecoveryPending, false);
    }
    EXPECT_FALSE(job(queuedElsewhere).remoteRecoverySuppressed);
    const auto messages = *store->state().office(otherOffice)->remoteMessages;
    EXPECT_EQ(messages[0].recoverySuppressed, true);
    EXPECT_EQ(messages[1].recoverySuppressed, true);
    EXPECT_EQ(messages[1].recoveryPending, false);
    EXPECT_FALSE(messages[2].recoverySuppressed);

    EXPECT_EQ(flow->phase(), AccountLoginFlow::Phase::cancelled);
    EXPECT_EQ(flow->message(), QStringLiteral("Sign-in cancelled."));
    EXPECT_TRUE(flowStopped);
    EXPECT_FALSE(accounts::hasLoginInProgress(*store));
    EXPECT_TRUE(check.isCancelled());
    EXPECT_TRUE(accounts::accountChecks(*store).loginChecks.isEmpty());
    EXPECT_TRUE(accounts::accountChecks(*store).loginCheckRevisions.isEmpty());
    EXPECT_TRUE(store->quitting);
    EXPECT_EQ(test::written(*store).office(office)->paused, true);
}

// A reply streaming from an OpenClaw office is stopped by sleep and by quitting, like every run.
// A quit with nothing running or waiting to be recovered leaves the document as it is, so that its
// write has nothing to encode: an office with a long history would wait seconds for it.
TEST_F(SleepWakeQuit, AQuitWithNothingInFlightLeavesTheDocumentAsItIs)
{
    addJob(JobStatus::done);
    addJob(JobStatus::failed);
    ASSERT_TRUE(test::awaited(store->saveNow()));
    const quint64 before = store->revision();
    runtime::stopForQuit(*store);
    EXPECT_EQ(store->revision(), before);
}

TEST_F(SleepWakeQuit, SleepAndQuitStopAReplyFromAnOpenClawOffice)
{
    const CancellationToken beforeSleep;
    openclaw::conversationRuns(*store).remoteRuns.insert(newID(), beforeSleep);
    runtime::prepareForSystemSleep(*store);
    EXPECT_TRUE(beforeSleep.isCancelled());
    runtime::resumeAfterSystemWake(*store);

    const CancellationToken beforeQuit;
    openclaw::conversationRuns(*store).remoteRuns.insert(newID(), beforeQuit);
    runtime::stopForQuit(*store);
    EXPECT_TRUE(beforeQuit.isCancelled());
}

TEST_F(SleepWakeQuit, WhatCountsAsWorkInProgress)
{
    EXPECT_FALSE(store->hasActiveJobs());
    const QUuid id = addJob(JobStatus::stopped, [](Job& job) { job.remoteRecoveryPending = true; });
    EXPECT_TRUE(store->hasActiveJobs());
    store->editTaskStampingCompletion(id, [](Job& job) { job.remoteRecoveryPending = false; });
    runtime::liveRuns(*store).delegatedRuns.insert(id, CancellationToken{});
    EXPECT_TRUE(store->hasActiveJobs());
    runtime::liveRuns(*store).delegatedRuns.clear();
    EXPECT_FALSE(store->hasActiveJobs());
    openclaw::conversationRuns(*store).remoteRuns.insert(newID(), CancellationToken{});
    EXPECT_TRUE(store->hasActiveJobs());
    openclaw::conversationRuns(*store).remoteRuns.clear();
    EXPECT_FALSE(store->hasActiveJobs());
}

} // namespace lnh
