#include "runtime/OwnerControls.h"

#include "engines/CodexSessionIsolation.h"
#include "engines/EngineRun.h"
#include "runtime/Attachments.h"
#include "runtime/Enqueue.h"
#include "runtime/LiveRuns.h"
#include "runtime/Reports.h"
#include "runtime/RunEvents.h"
#include "runtime/Scheduling.h"
#include "store/JobChanges.h"
#include "store/OfficeStore.h"
#include "workspaces/Folders.h"

#include <algorithm>

namespace lnh::runtime {

namespace {

constexpr qsizetype correctionLimit = 24000;

const QString chooseRunningTask = QStringLiteral("Choose a running task and enter a correction.");
const QString cannotSteer = QStringLiteral(
    "This provider cannot receive a live correction. Stop the task, review its progress, and retry with an "
    "updated assignment.");
const QString noInspection = QStringLiteral("Process inspection is available while a supported local Codex task is running.");
const QString noProcessStop = QStringLiteral("This runtime does not support stopping an individual process.");
const QString recoveryStopped = QStringLiteral("Stopped checking the remote result. No new task was sent.");
const QString correctionNotRecorded = QStringLiteral(
    "The correction reached the agent, but it could not be saved with the task. Do not send it again. ");
const QString companyDataClosed = QStringLiteral("The company data was closed meanwhile.");

const QString tokenRatePause = QStringLiteral("Paused at the token-per-minute limit.");
const QString freshContextRequested = QStringLiteral(
    "A fresh context was requested. Earlier task records and existing work are preserved.");
const QString liaisonRunEnded = QStringLiteral(
    "This office-liaison run has ended. Ask the managing director for a new scoped assignment; remote work will "
    "not be replayed automatically.");
const QString retryParentText = QStringLiteral("User requested a retry of this task.");
const QString retryTitlePrefix = QStringLiteral("Retry · ");

void afterStoppedInQueue(OfficeStore& store, const QUuid& jobID)
{
    const Job* stopped = store.job(jobID);
    if (!stopped)
        return;
    const Job job = *stopped; // the checks may change the job list
    completeLiaisonIfReady(store, job);
    reportIfReady(store, job);
}

void reportAfter(OfficeStore& store, const QUuid& jobID)
{
    if (const Job* stopped = store.job(jobID)) {
        const Job job = *stopped;
        reportIfReady(store, job);
    }
}

// Ends every open job of a liaison's chain: a delegation or a live run is asked to end, anything
// else stops at once.
void stopLiaisonChain(OfficeStore& store, const QUuid& rootID)
{
    QList<QUuid> open;
    for (const Job& job : store.state().jobs) {
        if (job.id != rootID && job.liaisonRootID == rootID && isOpen(job.status))
            open.append(job.id);
    }
    for (const QUuid& id : open) {
        if (liveRuns(store).delegatedRuns.contains(id)) {
            const CancellationToken task = liveRuns(store).delegatedRuns.value(id); // cancelling may remove the entry
            task.cancel();
        } else if (const std::shared_ptr<EngineRun> run = liveRun(store, id)) {
            run->cancel();
        } else {
            store.editTaskStampingCompletion(id, jobs::liaisonAssignmentStopped);
        }
    }
}

} // namespace

// ---- Stopping ----------------------------------------------------------------------------------

void stop(OfficeStore& store, const QUuid& jobID)
{
    const Job* found = store.job(jobID);
    if (!found)
        return;
    const Job job = *found;

    liveRuns(store).explicitlyStopped.insert(jobID);
    store.editState([&](OfficeState& state) {
        for (Job& each : state.jobs) {
            if (each.id == jobID || each.liaisonRootID == jobID)
                jobs::suppressRecovery(each);
        }
    });
    store.saveNow();

    if (job.remoteRecoveryPending == true) {
        if (liveRuns(store).recoveryTasks.contains(jobID)) {
            const CancellationToken task = liveRuns(store).recoveryTasks.value(jobID);
            task.cancel();
        }
        store.editTaskStampingCompletion(jobID, jobs::stopRecoveryCheck);
        finish(store, jobID, JobStatus::stopped, recoveryStopped); // saves and schedules
        return;
    }

    if (job.waitingForOffices == true) {
        store.editTaskStampingCompletion(jobID, jobs::stopWaitingForOffices);
        stopLiaisonChain(store, jobID);
        reportAfter(store, jobID);
    } else if (liveRuns(store).delegatedRuns.contains(jobID)) {
        // The delegation ends the job when its task has wound down.
        store.editTaskStampingCompletion(jobID, jobs::stoppingReception);
        const CancellationToken task = liveRuns(store).delegatedRuns.value(jobID);
        task.cancel();
    } else if (const std::shared_ptr<EngineRun> run = liveRun(store, jobID)) {
        // The run's own task sees the cancellation and finishes the job.
        store.editTaskStampingCompletion(jobID, jobs::stoppingRun);
        run->cancel();
    } else if (job.status == JobStatus::queued) {
        store.editTaskStampingCompletion(jobID, jobs::removedFromQueue);
        afterStoppedInQueue(store, jobID);
    }

    store.saveNow();
    store.schedule();
}

// ---- Live corrections and background processes -------------------------------------------------

QCoro::Task<SteeringDelivery> steerJob(QPointer<OfficeStore> store, QUuid jobID, QString instruction)
{
    const QString correction = text::trimmed(instruction);
    if (!store || correction.isEmpty() || text::exceedsCharacters(correction, correctionLimit))
        throw RunFailure::blocked(chooseRunningTask);

    const std::shared_ptr<EngineRun> run = liveRun(*store, jobID);
    const Job* job = store->job(jobID);
    // A job waiting for an approval or an answer cannot be steered.
    if (!run || run->cancelled() || !job || job->status != JobStatus::running)
        throw RunFailure::blocked(chooseRunningTask);
    if (!run->steerHook())
        throw RunFailure::blocked(cannotSteer);

    // The run may close its controls while this waits; the copy stays callable.
    const auto steer = run->steerHook();
    co_await steer(correction);

    // The agent already has the correction: a failed save must not read as a failed delivery,
    // or the owner would send it a second time.
    SteeringDelivery delivery;
    if (!store) {
        delivery.notRecorded = correctionNotRecorded + companyDataClosed;
        co_return delivery;
    }
    // The job is looked up again: it may have changed or gone while the agent took the correction.
    const Completion<Expected<void>> recording = store->saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        if (Job* stored = state.job(jobID)) {
            QList<QString> notes = stored->steeringNotes.value_or(QList<QString>{});
            notes.append(correction);
            stored->steeringNotes = notes;
            jobs::appendRunStep(*stored, RunStep{newID(), Date::now(), QStringLiteral("Your correction"), correction, false});
        }
        return {};
    });
    const Expected<void> recorded = co_await recording;
    if (!recorded)
        delivery.notRecorded = correctionNotRecorded + recorded.error().localizedDescription();
    co_return delivery;
}

bool supportsProcessInspection(const OfficeStore& store, const QUuid& jobID)
{
    const std::shared_ptr<EngineRun> run = liveRun(store, jobID);
    return run && run->listProcessesHook();
}

QCoro::Task<QList<RunBackgroundProcess>> backgroundProcesses(OfficeStore& store, QUuid jobID)
{
    const std::shared_ptr<EngineRun> run = liveRun(store, jobID);
    if (!run || !run->listProcessesHook())
        throw RunFailure::blocked(noInspection);
    const auto list = run->listProcessesHook();
    QList<RunBackgroundProcess> processes = co_await list();
    co_return processes;
}

QCoro::Task<void> stopBackgroundProcess(OfficeStore& store, QUuid jobID, QString processID)
{
    const std::shared_ptr<EngineRun> run = liveRun(store, jobID);
    if (!run || !run->stopProcessHook())
        throw RunFailure::blocked(noProcessStop);
    const auto stopProcess = run->stopProcessHook();
    co_await stopProcess(processID);
}

// ---- Retry -------------------------------------------------------------------------------------

bool canRetryWithFreshContext(const OfficeStore& store, const QUuid& jobID)
{
    if (store.quitting || !store.diskReadable() || store.saveIssue())
        return false;
    const OfficeState& state = store.state();
    const Job* job = state.job(jobID);
    if (!job || job->status != JobStatus::blocked || !job->activity.startsWith(tokenRatePause))
        return false;
    if (job->targetOfficeID || job->remoteRecoveryPending == true || job->liaisonRootID)
        return false;
    const Desk* desk = state.desk(job->deskID);
    if (!desk || desk->archived == true || desk->officeID != job->officeID)
        return false;
    const std::shared_ptr<const AgentEngine> engine = store.registry[desk->provider];
    if (!engine || engine->info().family() != QStringLiteral("codex"))
        return false;
    const Office* office = state.office(job->officeID);
    if (!office || !office->isLocal())
        return false;
    if (job->title.isEmpty() || job->prompt.isEmpty())
        return false;

    // The agent's conversation is dropped; nothing of the same agent may be using it.
    const QUuid deskID = desk->id;
    const bool agentBusy = std::any_of(state.jobs.cbegin(), state.jobs.cend(),
                                       [&](const Job& other) { return other.deskID == deskID && isOpen(other.status); });
    if (agentBusy)
        return false;
    for (auto live = liveRuns(store).active.cbegin(); live != liveRuns(store).active.cend(); ++live) {
        const Job* running = state.job(live.key());
        if (running && running->deskID == deskID)
            return false;
    }

    if (!validateJobAttachments(store, job->attachments.value_or(QList<JobAttachment>{})))
        return false;
    if (job->projectID) {
        const OfficeProject* facts = store.state().project(*job->projectID);
        if (!facts || facts->officeID != job->officeID || facts->remoteOfficeID || facts->archived)
            return false;
        if (!job->executionPath || !job->executionPath->startsWith(QLatin1Char('/')))
            return false;
    }
    return true;
}

QCoro::Task<bool> queueRetry(OfficeStore& store, QUuid jobID, bool freshContext)
{
    const Job* found = store.job(jobID);
    if (!found || !canRetry(found->status))
        co_return false;
    if (found->remoteRecoveryPending == true)
        co_return false;
    if (freshContext && !canRetryWithFreshContext(store, jobID))
        co_return false;
    if (found->liaisonRootID) {
        // Remote work of a liaison's chain is never replayed on its own.
        store.editTaskStampingCompletion(jobID, [](Job& job) { job.activity = liaisonRunEnded; });
        store.saveNow();
        co_return false;
    }

    const OfficeState restorePoint = store.state();
    OfficeState next = store.state();
    Job* job = next.job(jobID);

    if (freshContext) {
        Desk* desk = next.desk(job->deskID);
        if (!desk)
            co_return false;
        job->freshContextRecap = CodexSessionIsolation::freshContextRecap(*desk, *job, next.jobs);
        if (job->projectID && job->executionPath) {
            // Only the conversation of this project folder goes; the agent's own one stays.
            const QString folder = workspaces::canonicalPath(*job->executionPath);
            const QUuid projectID = *job->projectID;
            const QUuid agentID = desk->id;
            if (next.projectSessions) {
                next.projectSessions->removeIf([&](const ProjectSession& session) {
                    return session.agentID == agentID && session.projectID == projectID && session.workspacePath == folder;
                });
            }
        } else {
            desk->sessionID.reset();
            desk->needsSessionRecap = true;
        }
    }

    // A delegating job that already made its report gets a stand-in parent, so that the retried
    // child's end produces a new consolidated report.
    if (job->routed == true && job->parentID) {
        const QUuid parentID = *job->parentID;
        if (collectsReportRounds(next.jobs, parentID)) {
            const Job* delegating = next.job(parentID);
            if (!delegating)
                co_return false;
            Job parent = reportHandOver(*delegating, retryTitlePrefix + job->title, retryParentText);
            job->parentID = parent.id;
            next.jobs.append(std::move(parent));
            job = next.job(jobID); // the append may have moved the list
        }
    }

    if (job->targetOfficeID) {
        job->remoteRun.reset();
        job->remoteRecoveryPending.reset();
        job->remoteRecoveryAttempts.reset();
        job->remoteRecoverySuppressed.reset();
        // A new conversation on the remote side, so the earlier exchange is not continued.
        if (job->targetConnection)
            job->targetConnection->conversationID = newID();
        job->text.clear();
    }

    job->previousActivity = job->activity;
    job->status = JobStatus::queued;
    job->activity = freshContext ? freshContextRequested : QString();
    job->completedAt.reset();

    store.setState(std::move(next));
    // A failed write takes the retry back and has put its reason into saveIssue.
    const QPointer<OfficeStore> guard(&store);
    const Completion<bool> saved = store.saveChangesSinceOrUndo(restorePoint);
    if (!co_await saved || !guard)
        co_return false;
    liveRuns(*guard).explicitlyStopped.remove(jobID);
    guard->schedule();
    co_return true;
}

} // namespace lnh::runtime
