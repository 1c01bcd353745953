#include "base/FunctionRef.h"
#include "engines/EngineRun.h"
#include "model/Job.h"
#include "model/Json.h"
#include "runtime/LiveRuns.h"
#include "runtime/OwnerControls.h"
#include "runtime/RunEvents.h"
#include "runtime/RunServices.h"
#include "store/ProviderEngine.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "workspaces/Folders.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTimer>

namespace lnh {

namespace {

const QString chooseRunningTask = QStringLiteral("Choose a running task and enter a correction.");
const QString cannotSteer = QStringLiteral(
    "This provider cannot receive a live correction. Stop the task, review its progress, and retry with an "
    "updated assignment.");
const QString noInspection = QStringLiteral("Process inspection is available while a supported local Codex task is running.");
const QString noProcessStop = QStringLiteral("This runtime does not support stopping an individual process.");
const QString tokenRatePause = QStringLiteral("Paused at the token-per-minute limit. The run used too many tokens.");
const QString freshContextRequested = QStringLiteral(
    "A fresh context was requested. Earlier task records and existing work are preserved.");

class OwnerControls : public test::StoreTest {
protected:
    OwnerControls()
    {
        store->hooks.schedule = [this] { ++scheduled; };
    }

    // A job of the director that hands out work, and a job it handed out: the director's report
    // on it shows that its end reached the director.
    QUuid delegating() { return test::addJobTo(*store, director, office, JobStatus::running); }
    QUuid handedOut(const QUuid& parent, JobStatus status, FunctionRef<void(Job&)> edit = {})
    {
        return addJob(status, [&](Job& job) {
            job.parentID = parent;
            job.routed = true;
            if (edit)
                edit(job);
        });
    }
    QList<Job> reportsOn(const QUuid& parent) const
    {
        QList<Job> reports;
        for (const Job& job : store->state().jobs) {
            if (job.parentID == parent && job.reportRound)
                reports.append(job);
        }
        return reports;
    }

    // A live run for the job whose events are dropped.
    std::shared_ptr<EngineRun> goLive(const QUuid& id)
    {
        ActiveRun live;
        live.run = EngineRun::create([](const EngineEvent&) {});
        runtime::liveRuns(*store).active.insert(id, live);
        return live.run;
    }

    QList<Job> saved() const { return test::written(*store).jobs; }
    const Job* savedJob(const QUuid& id) const
    {
        savedJobs = saved();
        for (const Job& job : savedJobs) {
            if (job.id == id)
                return &job;
        }
        return nullptr;
    }

    // Puts a folder where the state file is, so that every immediate write fails.
    void failWrites()
    {
        ASSERT_TRUE(test::blockWrites(*store));
    }

    // Runs a store coroutine to its end: its value, or what it threw.
    template <typename T>
    test::TaskResult<T> await(QCoro::Task<T> task)
    {
        const test::TaskResult<T> result = test::finish(std::move(task));
        EXPECT_TRUE(result.done);
        return result;
    }

    int scheduled = 0;
    mutable QList<Job> savedJobs;
};

// ---- Stopping ----------------------------------------------------------------------------------

TEST_F(OwnerControls, StoppingAQueuedJobTakesItOutOfTheQueueAtOnce)
{
    const QUuid assignment = delegating();
    const QUuid id = handedOut(assignment, JobStatus::queued);

    runtime::stop(*store, id);

    EXPECT_EQ(job(id).status, JobStatus::stopped);
    EXPECT_EQ(job(id).activity, QStringLiteral("Removed from the queue."));
    EXPECT_TRUE(job(id).completedAt.has_value());
    EXPECT_EQ(job(id).remoteRecoverySuppressed, true);
    EXPECT_TRUE(runtime::liveRuns(*store).explicitlyStopped.contains(id));
    // The director's report sees the stopped job, and the next job may start.
    const QList<Job> reports = reportsOn(assignment);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().prompt.contains(statusLabel(JobStatus::stopped))) << reports.first().prompt.toStdString();
    EXPECT_GE(scheduled, 1);
    ASSERT_NE(savedJob(id), nullptr);
    EXPECT_EQ(savedJob(id)->status, JobStatus::stopped);

    // A liaison's waiting root takes the outcome of a stopped assignment of its chain.
    const QUuid root = addJob(JobStatus::running, [](Job& job) {
        job.liaisonRootID = job.id;
        job.waitingForOffices = true;
    });
    const QUuid chained = addJob(JobStatus::queued, [&](Job& job) { job.liaisonRootID = root; });
    runtime::stop(*store, chained);
    EXPECT_EQ(job(root).status, JobStatus::stopped);
    EXPECT_FALSE(job(root).waitingForOffices);
}

TEST_F(OwnerControls, StoppingARunningJobAsksItsRunToEndAndLeavesTheStatusToFinishing)
{
    const QUuid assignment = delegating();
    const QUuid id = handedOut(assignment, JobStatus::approval);
    const std::shared_ptr<EngineRun> run = goLive(id);
    int interrupted = 0;
    run->setInterruptHook([&] { ++interrupted; });

    runtime::stop(*store, id);

    EXPECT_TRUE(run->cancelled());
    EXPECT_EQ(interrupted, 1);
    EXPECT_EQ(job(id).status, JobStatus::approval);
    EXPECT_EQ(job(id).activity, QStringLiteral("Stopping the run."));
    EXPECT_FALSE(job(id).completedAt.has_value());
    EXPECT_TRUE(reportsOn(assignment).isEmpty());

    // The run's task winds down through finishing, which lets the report follow.
    runtime::finish(*store, id, JobStatus::stopped, QStringLiteral("Task stopped. Changes already made may still be present."));
    EXPECT_EQ(job(id).status, JobStatus::stopped);
    EXPECT_FALSE(runtime::liveRuns(*store).active.contains(id));
    EXPECT_EQ(reportsOn(assignment).size(), 1);
}

TEST_F(OwnerControls, StoppingADelegationCancelsItsTaskAndWaitsForIt)
{
    const QUuid id = addJob(JobStatus::running, [](Job& job) { job.targetOfficeID = newID(); });
    CancellationToken delegation;
    runtime::liveRuns(*store).delegatedRuns.insert(id, delegation);

    runtime::stop(*store, id);

    EXPECT_TRUE(delegation.isCancelled());
    EXPECT_EQ(job(id).status, JobStatus::running);
    EXPECT_EQ(job(id).activity, QStringLiteral("Stopping reception. The remote task may still be running."));
}

TEST_F(OwnerControls, StoppingARemoteResultCheckEndsTheJobNow)
{
    const QUuid id = addJob(JobStatus::running, [](Job& job) {
        job.targetOfficeID = newID();
        job.remoteRecoveryPending = true;
    });
    CancellationToken recovery;
    runtime::liveRuns(*store).recoveryTasks.insert(id, recovery);

    runtime::stop(*store, id);

    EXPECT_TRUE(recovery.isCancelled());
    EXPECT_EQ(job(id).status, JobStatus::stopped);
    EXPECT_EQ(job(id).remoteRecoveryPending, false);
    EXPECT_EQ(job(id).remoteRecoverySuppressed, true);
    EXPECT_EQ(job(id).activity, QStringLiteral("Stopped checking the remote result. No new task was sent."));
}

TEST_F(OwnerControls, StoppingALiaisonRootThatWaitsForOfficesStopsItsWholeChain)
{
    const QUuid assignment = delegating();
    const QUuid root = handedOut(assignment, JobStatus::running, [](Job& job) {
        job.waitingForOffices = true;
        job.liaisonRootID = job.id;
    });
    const auto child = [&](JobStatus status) {
        return addJob(status, [&](Job& job) {
            job.liaisonRootID = root;
            job.parentID = root;
            job.routed = true;
        });
    };
    const QUuid queued = child(JobStatus::queued);
    const QUuid live = child(JobStatus::running);
    const QUuid delegated = child(JobStatus::running);
    const QUuid orphan = child(JobStatus::approval); // open, with neither run nor delegation
    const QUuid ended = child(JobStatus::done);
    const std::shared_ptr<EngineRun> run = goLive(live);
    CancellationToken delegation;
    runtime::liveRuns(*store).delegatedRuns.insert(delegated, delegation);

    runtime::stop(*store, root);

    EXPECT_EQ(job(root).status, JobStatus::stopped);
    EXPECT_FALSE(job(root).waitingForOffices.has_value());
    EXPECT_EQ(job(root).activity, QStringLiteral("Stopped receiving office results. Remote work may still be running."));
    for (const QUuid& id : {queued, orphan}) {
        EXPECT_EQ(job(id).status, JobStatus::stopped);
        EXPECT_EQ(job(id).activity, QStringLiteral("The office-liaison assignment was stopped."));
    }
    EXPECT_TRUE(run->cancelled());
    EXPECT_EQ(job(live).status, JobStatus::running);
    EXPECT_TRUE(delegation.isCancelled());
    EXPECT_EQ(job(delegated).status, JobStatus::running);
    EXPECT_EQ(job(ended).status, JobStatus::done);
    for (const QUuid& id : {root, queued, live, delegated, orphan, ended})
        EXPECT_EQ(job(id).remoteRecoverySuppressed, true);
    // The director who handed out the root gets its report.
    EXPECT_EQ(reportsOn(assignment).size(), 1);
    EXPECT_EQ(savedJob(root)->status, JobStatus::stopped);
}

TEST_F(OwnerControls, StoppingAnEndedJobOnlyKeepsRemoteRecoveryOff)
{
    const QUuid assignment = delegating();
    const QUuid id = handedOut(assignment, JobStatus::done, [](Job& job) { job.activity = QStringLiteral("Task completed."); });

    runtime::stop(*store, id);

    EXPECT_EQ(job(id).status, JobStatus::done);
    EXPECT_EQ(job(id).activity, QStringLiteral("Task completed."));
    EXPECT_EQ(job(id).remoteRecoverySuppressed, true);
    EXPECT_TRUE(runtime::liveRuns(*store).explicitlyStopped.contains(id));
    EXPECT_TRUE(reportsOn(assignment).isEmpty());
}

// ---- Live corrections --------------------------------------------------------------------------

class Steering : public OwnerControls {
protected:
    Steering()
    {
        id = addJob(JobStatus::running);
        run = goLive(id);
        run->setSteerHook([this](QString text) -> QCoro::Task<void> {
            delivered.append(text);
            if (steerFails)
                throw RunFailure::execution(QStringLiteral("The provider went away."));
            co_return;
        });
    }

    QUuid id;
    std::shared_ptr<EngineRun> run;
    QStringList delivered;
    bool steerFails = false;
};

TEST_F(Steering, RefusesWhatCannotBeSteeredAndRecordsNothing)
{
    struct Case {
        const char* name;
        QString instruction;
        std::function<void(const QUuid&, EngineRun&)> arrange;
        QString refusal;
    };
    const QString ok = QStringLiteral("Use the staging server.");
    const QList<Case> cases{
        {"blank", QStringLiteral(" \n\t "), {}, chooseRunningTask},
        {"over 24,000 characters", QString(24001, QLatin1Char('a')), {}, chooseRunningTask},
        {"no live run", ok, [this](const QUuid& id, EngineRun&) { runtime::liveRuns(*store).active.remove(id); }, chooseRunningTask},
        {"cancelled run", ok, [](const QUuid&, EngineRun& run) { run.cancel(); }, chooseRunningTask},
        {"waiting for an approval", ok,
         [this](const QUuid& id, EngineRun&) {
             store->editTaskStampingCompletion(id, [](Job& job) { job.status = JobStatus::approval; });
         },
         chooseRunningTask},
        {"no steer hook", ok, [](const QUuid&, EngineRun& run) { run.setSteerHook(nullptr); }, cannotSteer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid other = addJob(JobStatus::running);
        const std::shared_ptr<EngineRun> otherRun = goLive(other);
        otherRun->setSteerHook(run->steerHook());
        if (c.arrange)
            c.arrange(other, *otherRun);
        const auto outcome = await(runtime::steerJob(store.get(), other, c.instruction));
        ASSERT_TRUE(outcome.thrown<RunFailure>().has_value());
        EXPECT_TRUE(outcome.thrown<RunFailure>()->isBlocked());
        EXPECT_EQ(outcome.thrown<RunFailure>()->localizedDescription(), c.refusal);
        EXPECT_TRUE(delivered.isEmpty());
        EXPECT_FALSE(job(other).steeringNotes.has_value());
        EXPECT_FALSE(job(other).runSteps.has_value());
    }
}

TEST_F(Steering, DeliversTheTrimmedCorrectionAndRecordsIt)
{
    const QString correction(24000, QLatin1Char('b'));

    const auto first = await(runtime::steerJob(store.get(), id, QStringLiteral("\n  ") + correction + QStringLiteral("  ")));
    const auto second = await(runtime::steerJob(store.get(), id, QStringLiteral("Then stop.")));

    ASSERT_TRUE(first.value.has_value());
    EXPECT_FALSE(first.value->notRecorded.has_value());
    ASSERT_TRUE(second.value.has_value());
    EXPECT_EQ(delivered, (QStringList{correction, QStringLiteral("Then stop.")}));
    const QList<QString> notes{correction, QStringLiteral("Then stop.")};
    EXPECT_EQ(job(id).steeringNotes, notes);
    ASSERT_EQ(job(id).runSteps->size(), 2);
    const RunStep& step = job(id).runSteps->last();
    EXPECT_EQ(step.title, QStringLiteral("Your correction"));
    EXPECT_EQ(step.detail, QStringLiteral("Then stop."));
    EXPECT_FALSE(step.failed);
    EXPECT_EQ(savedJob(id)->steeringNotes, notes);
}

TEST_F(Steering, AProviderErrorReachesTheCallerAndNothingIsRecorded)
{
    steerFails = true;

    const auto outcome = await(runtime::steerJob(store.get(), id, QStringLiteral("Use the staging server.")));

    ASSERT_TRUE(outcome.thrown<RunFailure>().has_value());
    EXPECT_EQ(outcome.thrown<RunFailure>()->localizedDescription(), QStringLiteral("The provider went away."));
    EXPECT_FALSE(job(id).steeringNotes.has_value());
}

TEST_F(Steering, ACorrectionThatReachedTheAgentIsReportedDeliveredWhenItsRecordCannotBeSaved)
{
    failWrites();

    const auto outcome = await(runtime::steerJob(store.get(), id, QStringLiteral("Use the staging server.")));

    // Not an error: the owner must not send it a second time.
    ASSERT_FALSE(outcome.thrown<RunFailure>().has_value());
    ASSERT_TRUE(outcome.value.has_value());
    ASSERT_TRUE(outcome.value->notRecorded.has_value());
    EXPECT_TRUE(outcome.value->notRecorded->contains(QStringLiteral("could not be saved")));
    EXPECT_EQ(delivered, QStringList{QStringLiteral("Use the staging server.")});
    EXPECT_FALSE(job(id).steeringNotes.has_value());
    EXPECT_TRUE(store->saveIssue().has_value());
}

TEST_F(Steering, AStoreThatGoesWhileTheAgentTakesTheCorrectionIsNotTouchedAgain)
{
    QTimer taken; // times the moment the agent has the correction
    taken.setSingleShot(true);
    run->setSteerHook([this, &taken](QString text) -> QCoro::Task<void> {
        delivered.append(text);
        co_await qCoro(&taken, &QTimer::timeout);
    });

    const auto outcome = test::begin(runtime::steerJob(store.get(), id, QStringLiteral("Use the staging server.")));
    ASSERT_TRUE(test::waitUntil([&] { return !delivered.isEmpty(); }));
    store.reset();
    taken.start(0);

    ASSERT_TRUE(test::waitFor(outcome));
    // The agent has it, so it is no failure; only its record is missing.
    ASSERT_FALSE(outcome->error);
    ASSERT_TRUE(outcome->value.has_value());
    EXPECT_EQ(outcome->value->notRecorded,
              QStringLiteral("The correction reached the agent, but it could not be saved with the task. Do not send "
                             "it again. The company data was closed meanwhile."));
}

// ---- Background processes ----------------------------------------------------------------------

TEST_F(OwnerControls, BackgroundProcessesNeedALiveRunWithTheProvidersHooks)
{
    const QUuid id = addJob(JobStatus::running);
    const QUuid idle = addJob(JobStatus::queued);
    const std::shared_ptr<EngineRun> run = goLive(id);

    EXPECT_FALSE(runtime::supportsProcessInspection(*store, id));
    EXPECT_FALSE(runtime::supportsProcessInspection(*store, idle));
    for (const QUuid& job : {id, idle}) {
        const auto listed = await(runtime::backgroundProcesses(*store, job));
        ASSERT_TRUE(listed.thrown<RunFailure>().has_value());
        EXPECT_EQ(listed.thrown<RunFailure>()->localizedDescription(), noInspection);
        const auto stopped = await(runtime::stopBackgroundProcess(*store, job, QStringLiteral("p1")));
        ASSERT_TRUE(stopped.thrown<RunFailure>().has_value());
        EXPECT_EQ(stopped.thrown<RunFailure>()->localizedDescription(), noProcessStop);
    }

    const QList<RunBackgroundProcess> processes{{QStringLiteral("p1"), QStringLiteral("npm run dev"), QStringLiteral("/work")}};
    QStringList stoppedIDs;
    run->setListProcessesHook([processes]() -> QCoro::Task<QList<RunBackgroundProcess>> {
        QList<RunBackgroundProcess> list = processes;
        co_return list;
    });
    run->setStopProcessHook([&stoppedIDs](QString processID) -> QCoro::Task<void> {
        stoppedIDs.append(processID);
        co_return;
    });

    EXPECT_TRUE(runtime::supportsProcessInspection(*store, id));
    const auto listed = await(runtime::backgroundProcesses(*store, id));
    EXPECT_EQ(listed.value, processes);
    const auto stopped = await(runtime::stopBackgroundProcess(*store, id, QStringLiteral("p1")));
    EXPECT_TRUE(stopped.value.has_value());
    EXPECT_EQ(stoppedIDs, QStringList{QStringLiteral("p1")});
}

// ---- Retry -------------------------------------------------------------------------------------

class Retry : public OwnerControls {
protected:
    Retry() { codex = addCodexAgent(); }

    // A Codex job paused at the tokens-per-minute limit.
    QUuid pausedJob(FunctionRef<void(Job&)> edit = {})
    {
        return addJob(JobStatus::blocked, [&](Job& job) {
            job.deskID = codex;
            job.activity = tokenRatePause;
            job.completedAt = Date::now();
            if (edit)
                edit(job);
        });
    }

    QUuid addProject(const std::function<void(OfficeProject&)>& edit = {})
    {
        return test::addProjectTo(*store, office, edit);
    }

    ProjectSession session(const QUuid& agent, const QUuid& project, const QString& path)
    {
        ProjectSession stored;
        stored.agentID = agent;
        stored.projectID = project;
        stored.workspacePath = path;
        stored.sessionID = QStringLiteral("thread-") + path;
        return stored;
    }

    QUuid codex;
};

TEST_F(Retry, AnOrdinaryRetryRequeuesTheSameJobAndKeepsItsRecords)
{
    const QUuid id = addJob(JobStatus::stopped, [](Job& job) {
        job.activity = QStringLiteral("Task stopped.");
        job.text = QStringLiteral("Half done.");
        job.attempts = 2;
        job.completedAt = Date::now();
    });
    runtime::liveRuns(*store).explicitlyStopped.insert(id);

    ASSERT_TRUE(test::awaited(runtime::queueRetry(*store, id, false)));

    EXPECT_EQ(job(id).status, JobStatus::queued);
    EXPECT_EQ(job(id).activity, QString());
    EXPECT_EQ(job(id).previousActivity, QStringLiteral("Task stopped."));
    EXPECT_FALSE(job(id).completedAt.has_value());
    EXPECT_EQ(job(id).text, QStringLiteral("Half done."));
    EXPECT_EQ(job(id).attempts, 2);
    EXPECT_FALSE(job(id).freshContextRecap.has_value());
    EXPECT_FALSE(runtime::liveRuns(*store).explicitlyStopped.contains(id));
    EXPECT_EQ(scheduled, 1);
    EXPECT_EQ(savedJob(id)->status, JobStatus::queued);
}

TEST_F(Retry, RefusesJobsThatMayNotRunAgain)
{
    const QUuid done = addJob(JobStatus::done);
    const QUuid running = addJob(JobStatus::running);
    const QUuid recovering = pausedJob([](Job& job) { job.remoteRecoveryPending = true; });
    const OfficeState before = store->state();

    for (const bool fresh : {false, true}) {
        EXPECT_FALSE(test::awaited(runtime::queueRetry(*store, done, fresh)));
        EXPECT_FALSE(test::awaited(runtime::queueRetry(*store, running, fresh)));
        EXPECT_FALSE(test::awaited(runtime::queueRetry(*store, recovering, fresh)));
        EXPECT_FALSE(test::awaited(runtime::queueRetry(*store, newID(), fresh)));
    }
    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(scheduled, 0);
}

TEST_F(Retry, AJobOfALiaisonChainIsNotReplayedAndSaysWhy)
{
    const QUuid id = addJob(JobStatus::failed, [](Job& job) { job.liaisonRootID = newID(); });

    EXPECT_FALSE(test::awaited(runtime::queueRetry(*store, id, false)));

    EXPECT_EQ(job(id).status, JobStatus::failed);
    EXPECT_EQ(job(id).activity,
              QStringLiteral("This office-liaison run has ended. Ask the managing director for a new scoped assignment; "
                             "remote work will not be replayed automatically."));
    EXPECT_EQ(savedJob(id)->activity, job(id).activity);
    EXPECT_EQ(scheduled, 0);
}

TEST_F(Retry, AFreshContextDropsTheAgentsConversationAndStoresARecap)
{
    const QUuid id = pausedJob();
    ASSERT_TRUE(runtime::canRetryWithFreshContext(*store, id));

    ASSERT_TRUE(test::awaited(runtime::queueRetry(*store, id, true)));

    EXPECT_EQ(job(id).status, JobStatus::queued);
    EXPECT_EQ(job(id).activity, freshContextRequested);
    EXPECT_EQ(job(id).previousActivity, tokenRatePause);
    ASSERT_TRUE(job(id).freshContextRecap.has_value());
    EXPECT_FALSE(job(id).freshContextRecap->isEmpty());
    EXPECT_FALSE(store->desk(codex)->sessionID.has_value());
    EXPECT_EQ(store->desk(codex)->needsSessionRecap, true);
    EXPECT_EQ(savedJob(id)->freshContextRecap, job(id).freshContextRecap);
}

TEST_F(Retry, AFreshContextInAProjectDropsOnlyThatFoldersConversation)
{
    const QUuid project = addProject();
    const QUuid other = addProject();
    const QString folder = workspaces::canonicalPath(dir.path());
    const QUuid id = pausedJob([&](Job& job) {
        job.projectID = project;
        job.executionPath = dir.path() + QStringLiteral("/./");
    });
    const ProjectSession kept[] = {session(codex, project, folder + QStringLiteral("/elsewhere")),
                                   session(codex, other, folder), session(worker, project, folder)};
    store->editState([&](OfficeState& state) {
        state.projectSessions = QList<ProjectSession>{session(codex, project, folder), kept[0], kept[1], kept[2]};
    });

    ASSERT_TRUE(test::awaited(runtime::queueRetry(*store, id, true)));

    EXPECT_EQ(store->state().projectSessions, (QList<ProjectSession>{kept[0], kept[1], kept[2]}));
    EXPECT_EQ(store->desk(codex)->sessionID, QStringLiteral("old-thread"));
    EXPECT_FALSE(store->desk(codex)->needsSessionRecap.has_value());
}

TEST_F(Retry, AFreshContextIsOfferedOnlyForAnIdleCodexAgentPausedAtTheTokenRate)
{
    struct Case {
        const char* name;
        std::function<void(const QUuid&)> arrange;
    };
    const QList<Case> cases{
        {"another guardrail",
         [this](const QUuid& id) {
             store->editTaskStampingCompletion(id, [](Job& job) { job.activity = QStringLiteral("Paused after too many tool calls."); });
         }},
        {"failed, not paused",
         [this](const QUuid& id) { store->editTaskStampingCompletion(id, [](Job& job) { job.status = JobStatus::failed; }); }},
        {"not a Codex agent", [this](const QUuid& id) { store->editTaskStampingCompletion(id, [&](Job& job) { job.deskID = worker; }); }},
        {"agent has queued work", [this](const QUuid&) { addJob(JobStatus::queued, [&](Job& job) { job.deskID = codex; }); }},
        {"agent has a live run",
         [this](const QUuid&) {
             const QUuid other = addJob(JobStatus::done, [&](Job& job) { job.deskID = codex; });
             goLive(other);
         }},
        {"archived agent",
         [this](const QUuid&) { store->editState([&](OfficeState& state) { state.desk(codex)->archived = true; }); }},
        {"job of another office", [this](const QUuid& id) { store->editTaskStampingCompletion(id, [](Job& job) { job.targetOfficeID = newID(); }); }},
        {"save problem", [this](const QUuid&) { store->saveIssue.set(QStringLiteral("Could not write local data.")); }},
        {"quitting", [this](const QUuid&) { store->quitting = true; }},
        {"archived project",
         [this](const QUuid& id) {
             const QUuid project = addProject([](OfficeProject& p) { p.archived = true; });
             store->editTaskStampingCompletion(id, [&](Job& job) {
                 job.projectID = project;
                 job.executionPath = dir.path();
             });
         }},
        {"project without absolute folder",
         [this](const QUuid& id) {
             const QUuid project = addProject();
             store->editTaskStampingCompletion(id, [&](Job& job) {
                 job.projectID = project;
                 job.executionPath = QStringLiteral("relative/folder");
             });
         }},
    };
    const OfficeState initial = store->state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->setState(initial);
        runtime::liveRuns(*store).active.clear();
        store->quitting = false;
        store->saveIssue.set(std::nullopt);
        const QUuid id = pausedJob();
        ASSERT_TRUE(runtime::canRetryWithFreshContext(*store, id));
        c.arrange(id);
        const OfficeState before = store->state();
        EXPECT_FALSE(runtime::canRetryWithFreshContext(*store, id));
        EXPECT_FALSE(test::awaited(runtime::queueRetry(*store, id, true)));
        EXPECT_EQ(store->state(), before);
    }
}

TEST_F(Retry, RetryingADelegatedChildAfterTheReportGathersItUnderARetryParent)
{
    const QUuid director = this->director;
    const QUuid parent = addJob(JobStatus::done, [&](Job& job) {
        job.deskID = director;
        job.title = QStringLiteral("Launch plan");
        job.prompt = QStringLiteral("Plan the launch");
        job.resultID = newID();
    });
    const QUuid child = addJob(JobStatus::failed, [&](Job& job) {
        job.title = QStringLiteral("Research competitors");
        job.parentID = parent;
        job.routed = true;
    });
    addJob(JobStatus::done, [&](Job& job) {
        job.deskID = director;
        job.parentID = parent;
        job.reportRound = 1;
    });

    ASSERT_TRUE(test::awaited(runtime::queueRetry(*store, child, false)));

    ASSERT_TRUE(job(child).parentID.has_value());
    ASSERT_NE(*job(child).parentID, parent);
    const Job& retryParent = job(*job(child).parentID);
    EXPECT_EQ(retryParent.title, QStringLiteral("Retry · Research competitors"));
    EXPECT_EQ(retryParent.status, JobStatus::done);
    EXPECT_EQ(retryParent.text, QStringLiteral("User requested a retry of this task."));
    EXPECT_EQ(retryParent.deskID, director);
    EXPECT_EQ(retryParent.prompt, QStringLiteral("Plan the launch"));
    EXPECT_EQ(retryParent.resultID, job(parent).resultID);
    EXPECT_FALSE(retryParent.parentID.has_value());
    EXPECT_FALSE(retryParent.routed.has_value());
    EXPECT_TRUE(retryParent.activity.isEmpty());
    EXPECT_EQ(retryParent.attempts, 0);
    EXPECT_EQ(store->state().jobs.size(), 4);
}

TEST_F(Retry, ARetriedJobOfAnotherOfficeOpensANewRemoteConversation)
{
    OpenClawConnection connection;
    connection.gateway = QStringLiteral("ws://127.0.0.1:1");
    connection.agent = QStringLiteral("main");
    const QUuid id = addJob(JobStatus::failed, [&](Job& job) {
        job.targetOfficeID = newID();
        job.targetConnection = connection;
        job.text = QStringLiteral("Partial remote answer");
        job.remoteRecoveryAttempts = 3;
        job.remoteRecoverySuppressed = true;
        job.remoteRun = RemoteRunCorrelation{};
    });

    ASSERT_TRUE(test::awaited(runtime::queueRetry(*store, id, false)));

    EXPECT_NE(job(id).targetConnection->conversationID, connection.conversationID);
    EXPECT_EQ(job(id).targetConnection->gateway, connection.gateway);
    EXPECT_TRUE(job(id).text.isEmpty());
    EXPECT_FALSE(job(id).remoteRun.has_value());
    EXPECT_FALSE(job(id).remoteRecoveryAttempts.has_value());
    EXPECT_FALSE(job(id).remoteRecoverySuppressed.has_value());
}

TEST_F(Retry, AFailedSavePutsTheWholeDocumentBack)
{
    // A fresh-context retry of a delegated child touches the desk, the job and adds a retry parent.
    const QUuid parent = addJob(JobStatus::done, [&](Job& job) { job.deskID = director; });
    addJob(JobStatus::done, [&](Job& job) {
        job.parentID = parent;
        job.reportRound = 1;
    });
    const QUuid id = pausedJob([&](Job& job) {
        job.parentID = parent;
        job.routed = true;
    });
    runtime::liveRuns(*store).explicitlyStopped.insert(id);
    ASSERT_TRUE(test::awaited(store->saveNow()));
    const OfficeState before = store->state();
    failWrites();

    EXPECT_FALSE(test::awaited(runtime::queueRetry(*store, id, true)));

    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(job(id).status, JobStatus::blocked);
    EXPECT_EQ(store->desk(codex)->sessionID, QStringLiteral("old-thread"));
    EXPECT_TRUE(store->saveIssue().has_value());
    EXPECT_TRUE(runtime::liveRuns(*store).explicitlyStopped.contains(id));
    EXPECT_EQ(scheduled, 0);
}

} // namespace

} // namespace lnh
