#include "runtime/RunEvents.h"

#include "model/JsonMembers.h"
#include "runtime/Logging.h"

#include "engines/EngineRun.h"
#include "store/JobChanges.h"
#include "store/OfficeStore.h"
#include "runtime/RunControls.h"
#include "accounts/Providers.h"
#include "runtime/RunToolDispatcher.h"
#include "runtime/Scheduling.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "runtime/Approvals.h"

namespace lnh {

namespace {

constexpr qsizetype outcomeActivityLimit = 3000;

const QString conversationNotSaved = QStringLiteral("Could not preserve the active conversation before execution.");
const QString recapNotSaved = QStringLiteral("Could not save the fresh-context handoff before execution.");

ActiveRun* liveRecord(OfficeStore& store, const QUuid& jobID)
{
    const auto it = liveRuns(store).active.find(jobID);
    return it == liveRuns(store).active.end() ? nullptr : &*it;
}

bool wantsNotifications(const OfficeStore& store)
{
    const auto& preferences = store.state().preferences;
    return preferences && preferences->desktopNotifications == true;
}

bool wantsSpokenReports(const OfficeStore& store)
{
    const auto& preferences = store.state().preferences;
    return preferences && preferences->speakReports == true;
}

void notify(OfficeStore& store, const QString& title, const QString& body)
{
    if (runServices(store).notify)
        runServices(store).notify(title, body);
}

// Whether the account's engine belongs to the Codex family, whose conversation is kept as soon as
// it exists so that an interrupted run still continues it.
bool isCodexAccount(const OfficeStore& store, const QString& accountID)
{
    const auto engine = store.registry[accountID];
    if (!engine)
        return false;
    return subscriptionInfo(store, engine->info()).family() == QLatin1StringView("codex");
}

// ---- Conversation identity ----------------------------------------------------------------------

void sessionStarted(OfficeStore& store, const QString& sessionID, const QUuid& jobID, const Desk& desk)
{
    store.update(jobID, [&](Job& job) { job.runtimeThreadID = sessionID; });
    if (ActiveRun* live = liveRecord(store, jobID))
        live->sessionID = sessionID;

    // A copy: the services called below may change the document.
    const std::optional<Job> job = store.job(jobID) ? std::optional(*store.job(jobID)) : std::nullopt;
    if (isCodexAccount(store, desk.provider) && job && liveRuns(store).active.contains(jobID)) {
        if (job->projectID && job->executionPath) {
            const QString workspace = canonicalPath(*job->executionPath);
            bool needsContextSeed = true;
            for (const ProjectSession& session : store.state().projectSessions.value_or(QList<ProjectSession>{})) {
                if (session.agentID == desk.id && session.projectID == *job->projectID
                    && session.workspacePath == workspace) {
                    if (session.sessionID == sessionID)
                        needsContextSeed = session.needsContextSeed.value_or(false);
                    break;
                }
            }
            if (runServices(store).saveProjectSession) {
                const Expected<void> saved = runServices(store).saveProjectSession(
                    desk.id, *job->projectID, *job->executionPath, sessionID, needsContextSeed);
                if (!saved) {
                    pauseForGuardrail(store, jobID, saved.error().localizedDescription());
                    return;
                }
            }
        } else if (const Desk* stored = store.desk(desk.id)) {
            const std::optional<QString> previous = stored->sessionID;
            store.editState([&](OfficeState& state) { state.desk(desk.id)->sessionID = sessionID; });
            if (!store.persist()) {
                store.editState([&](OfficeState& state) {
                    if (Desk* d = state.desk(desk.id))
                        d->sessionID = previous;
                });
                pauseForGuardrail(store, jobID, conversationNotSaved);
                return;
            }
        }
    }

    const Job* current = store.job(jobID);
    if (liveRuns(store).active.contains(jobID) && current && current->freshContextRecap) {
        const std::optional<QString> recap = current->freshContextRecap;
        store.update(jobID, [](Job& j) { j.freshContextRecap.reset(); });
        if (!store.persist()) {
            store.update(jobID, [&](Job& j) { j.freshContextRecap = recap; });
            pauseForGuardrail(store, jobID, recapNotSaved);
        }
    }
    store.queueSave();
}

// ---- Response text ------------------------------------------------------------------------------

void responseText(OfficeStore& store, const QString& piece, const QUuid& jobID, const Desk& desk)
{
    ActiveRun* live = liveRecord(store, jobID);
    // A director's or liaison's reply is a plan read when the run ends, not an answer for the owner.
    if (desk.canRoute()) {
        if (live)
            live->routingOutput += piece;
        return;
    }
    text::CharacterCounter* counter = live ? &live->textCounter : nullptr;
    store.update(jobID, [&](Job& job) {
        if (job.activity.startsWith(QLatin1StringView("Starting ")))
            job.activity = desk.name + QStringLiteral(" is responding.");
        // The counter starts empty; the text an earlier attempt left is counted once here.
        if (counter && counter->count() == 0 && !job.text.isEmpty())
            counter->reset(job.text);
        jobs::appendText(job, piece, counter);
    });
    store.queueSave();
}

// ---- Tokens -------------------------------------------------------------------------------------

void tokensReported(OfficeStore& store, const RunTokenUsage& reported, const QUuid& jobID, const Desk& desk)
{
    ActiveRun* live = liveRecord(store, jobID);
    const RunTokenUsage previous = live ? live->lastReportedTokens : RunTokenUsage{0, 0, 0, std::nullopt, std::nullopt, Date::now()};
    if (runServices(store).bookTokens)
        runServices(store).bookTokens(desk, previous, reported);

    std::optional<RunTokenUsage> earlier;
    if ((live = liveRecord(store, jobID))) {
        live->lastReportedTokens = reported;
        earlier = live->previousTokens;
    }
    store.update(jobID, [&](Job& job) { job.tokenUsage = reported.adding(earlier); });

    if ((live = liveRecord(store, jobID)) && runServices(store).observeTokens) {
        const RunControlPolicy policy = runControls(store.state(), desk);
        RunGuardrailTracker tracker = live->guardrail;
        const std::optional<QString> reason = runServices(store).observeTokens(tracker, reported, policy, Date::now());
        if ((live = liveRecord(store, jobID)))
            live->guardrail = tracker;
        if (reason)
            pauseForGuardrail(store, jobID, *reason);
    }

    // Only the owner's daily token budget stops a run already under way; subscription quotas hold
    // new work only.
    if (runServices(store).quotaHold) {
        const std::optional<QString> hold = runServices(store).quotaHold(desk, Date::now());
        if (hold && hold->contains(QLatin1StringView("daily token")))
            pauseForGuardrail(store, jobID, *hold);
    }
    store.queueSave();
}

// ---- Finishing ----------------------------------------------------------------------------------

bool isRoutedChild(const Job& candidate, const QUuid& parentID)
{
    return candidate.parentID == parentID && candidate.routed == true;
}

// Where a project job's conversation lives: the folder the run worked in.
QString projectWorkspacePath(const OfficeStore& store, const Job& job)
{
    if (job.executionPath)
        return *job.executionPath;
    if (!job.workspace) {
        const std::optional<ProjectFacts> facts = projectFacts(store.state(), *job.projectID);
        return facts && facts->folder ? *facts->folder : QString();
    }
    return job.workspace->json.value(QLatin1StringView("path")).toString();
}

void queueReview(OfficeStore& store, const Job& finished)
{
    if (!finished.reviewDeskID)
        return;
    const Desk* reviewer = store.desk(*finished.reviewDeskID);
    if (!reviewer || reviewer->officeID != finished.officeID || reviewer->id == finished.deskID
        || reviewer->access != Access::review)
        return;
    const auto& jobs = store.state().jobs;
    if (std::any_of(jobs.begin(), jobs.end(), [&](const Job& j) { return j.parentID == finished.id && j.deskID == reviewer->id; }))
        return;

    Job review;
    review.id = newID();
    review.deskID = reviewer->id;
    review.officeID = finished.officeID;
    review.title = QStringLiteral("Review · ") + finished.title;
    review.prompt = OfficeStore::reviewPrompt(finished);
    review.parentID = finished.id;
    review.created = Date::now();
    review.status = JobStatus::queued;
    review.attempts = 0;
    review.projectID = finished.projectID;
    review.resultID = finished.resultID;
    const std::optional<QUuid> workspaceJob =
        finished.workspace ? uuidMember(finished.workspace->json, QLatin1StringView("jobID")) : std::nullopt;
    review.workspaceSourceJobID = workspaceJob ? workspaceJob : finished.workspaceSourceJobID;
    review.workspaceReadOnly = true;
    store.editState([&](OfficeState& state) { state.jobs.append(review); });
}

} // namespace

void askOwner(OfficeStore& store, const QUuid& jobID, const AgentInputRequest& request, const QString& askerName)
{
    const QList<AgentInputRequest> pending = store.inputRequests().value(jobID);
    if (std::any_of(pending.begin(), pending.end(), [&](const AgentInputRequest& r) { return r.id == request.id; }))
        return;
    store.inputRequests.edit([&](QMap<QUuid, QList<AgentInputRequest>>& all) { all[jobID].append(request); });
    store.update(jobID, [&](Job& job) { jobs::awaitAnswer(job, request); });
    if (const Job* job = store.job(jobID)) {
        const QUuid officeID = job->officeID;
        const QString title = askerName + QStringLiteral(" asks you");
        store.record(officeID, OfficeActivity::Kind::attention, title, request.question, jobID);
        if (wantsNotifications(store))
            notify(store, title, request.question);
    }
    store.persist();
    store.queueSave();
}

void consume(OfficeStore& store, const EngineEvent& event, const QUuid& jobID, const Desk& desk)
{
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, EngineEvent::Session>) {
                sessionStarted(store, e.id, jobID, desk);
            } else if constexpr (std::is_same_v<E, EngineEvent::Text>) {
                responseText(store, e.text, jobID, desk);
            } else if constexpr (std::is_same_v<E, EngineEvent::ApprovalRequest>) {
                approvalRequested(store, jobID, e.approval);
            } else if constexpr (std::is_same_v<E, EngineEvent::ApprovalEnded>) {
                approvalEnded(store, jobID, e.id);
            } else if constexpr (std::is_same_v<E, EngineEvent::InputRequest>) {
                askOwner(store, jobID, e.request, desk.name);
            } else if constexpr (std::is_same_v<E, EngineEvent::InputEnded>) {
                inputEnded(store, jobID, e.id);
            } else if constexpr (std::is_same_v<E, EngineEvent::Limit>) {
                store.limits.edit([&](QMap<QString, QString>& limits) { limits[desk.provider] = e.text; });
                store.queueSave();
            } else if constexpr (std::is_same_v<E, EngineEvent::Usage>) {
                if (liveRuns(store).active.contains(jobID))
                    recordStreamedUsage(store, e.usage, desk.provider);
                store.queueSave();
            } else if constexpr (std::is_same_v<E, EngineEvent::Tokens>) {
                tokensReported(store, e.tokens, jobID, desk);
            } else if constexpr (std::is_same_v<E, EngineEvent::Tool>) {
                observeTool(store, e.event, jobID, desk);
                store.queueSave();
            } else {
                // turn, plan, fileChanges, diff, protocolStatus, activity: the job follows the event.
                store.update(jobID, [&](Job& job) { jobs::apply(job, event, desk); });
                store.queueSave();
            }
        },
        event.payload);
}

void pauseForGuardrail(OfficeStore& store, const QUuid& jobID, const QString& reason)
{
    if (ActiveRun* live = liveRecord(store, jobID)) {
        if (live->guardrailReason)
            return;
        live->guardrailReason = reason;
        // Cancelling ends the run's waits at once, and their ends come back through consume.
        const std::shared_ptr<EngineRun> run = live->run;
        if (run)
            run->cancel();
    }
    store.update(jobID, [&](Job& job) { jobs::guardrailPaused(job, reason); });
    store.queueSave();
}

void finish(OfficeStore& store, const QUuid& jobID, JobStatus status, const QString& detail)
{
    // The live record goes first and always, even when the job is gone: a record left behind would
    // keep its timer, its controls and a worker slot for good.
    std::optional<ActiveRun> live;
    if (liveRuns(store).active.contains(jobID)) {
        live = liveRuns(store).active.take(jobID);
        if (live->cancelTimeout)
            live->cancelTimeout();
        if (live->run)
            live->run->closeControls();
    }
    const bool slept = liveRuns(store).sleepInterrupted.remove(jobID);

    if (!store.job(jobID)) {
        if (store.approvals().contains(jobID))
            store.approvals.edit([&](QMap<QUuid, QList<Approval>>& all) { all.remove(jobID); });
        if (store.inputRequests().contains(jobID))
            store.inputRequests.edit([&](QMap<QUuid, QList<AgentInputRequest>>& all) { all.remove(jobID); });
        if (live) {
            store.updateAwakeActivity();
            store.schedule();
        }
        return;
    }

    JobStatus outcome = status;
    QString outcomeText = detail;
    if (live && live->guardrailReason) {
        outcome = JobStatus::blocked;
        outcomeText = *live->guardrailReason;
    } else if (slept) {
        outcome = JobStatus::stopped;
        outcomeText = QStringLiteral(
            "Interrupted when the computer went to sleep. Review existing changes before retrying; this task was not sent again.");
    } else if (live && live->timedOut) {
        outcome = JobStatus::stopped;
        outcomeText = QStringLiteral(
            "Stopped at the office's run time limit. Changes already made may still be present. Review before retrying.");
    }

    if (live)
        qCInfo(lcRuntime).noquote() << QStringLiteral("Job %1 ended %2.")
                                           .arg(jobID.toString(QUuid::WithoutBraces), QString(rawValue(outcome)));
    const Job before = *store.job(jobID);
    store.editState([&](OfficeState& state) {
        if (Desk* desk = state.desk(before.deskID))
            desk->lastActiveAt = Date::now();
    });

    const auto& allJobs = store.state().jobs;
    const bool hasRoutedChildren =
        std::any_of(allJobs.begin(), allJobs.end(), [&](const Job& j) { return isRoutedChild(j, jobID); });
    const Desk* deskNow = store.desk(before.deskID);
    const bool waitsForOffices = !before.targetOfficeID && deskNow && deskNow->isOfficeLiaison()
        && before.liaisonRootID == jobID && outcome == JobStatus::done && hasRoutedChildren;

    store.updateAwakeActivity();
    if (store.approvals().contains(jobID))
        store.approvals.edit([&](QMap<QUuid, QList<Approval>>& all) { all.remove(jobID); });
    if (store.inputRequests().contains(jobID))
        store.inputRequests.edit([&](QMap<QUuid, QList<AgentInputRequest>>& all) { all.remove(jobID); });

    store.editState([&](OfficeState& state) {
        Job* job = state.job(jobID);
        if (waitsForOffices) {
            job->status = JobStatus::running;
            job->completedAt.reset();
            job->waitingForOffices = true;
            job->activity = QStringLiteral("Waiting for delegated offices and the liaison’s consolidated report.");
        } else {
            job->status = outcome;
            job->completedAt = Date::now();
            job->waitingForOffices.reset();
            job->activity = text::prefixCharacters(outcomeText, outcomeActivityLimit);
        }
    });
    const Job job = *store.job(jobID);

    const bool openQuestion = !job.questionAnsweredAt && job.question && !text::isBlank(*job.question);
    const bool complete = outcome == JobStatus::done && job.routed != true && !job.liaisonRootID && !openQuestion
        && !hasRoutedChildren;

    if (wantsNotifications(store)
        && (outcome == JobStatus::failed || outcome == JobStatus::blocked || openQuestion || complete)) {
        notify(store, complete ? QStringLiteral("Task completed") : QStringLiteral("Your team needs attention"),
               openQuestion ? *job.question : job.title);
    }
    if (wantsSpokenReports(store) && complete && runServices(store).speak) {
        const Desk* desk = store.desk(job.deskID);
        if (desk && desk->isCoordinator())
            runServices(store).speak(job.text);
    }

    switch (outcome) {
    case JobStatus::blocked:
    case JobStatus::failed:
        store.record(job.officeID, OfficeActivity::Kind::attention, job.title, job.activity, jobID);
        break;
    case JobStatus::done: {
        if (job.routed == true && !waitsForOffices) {
            QString name = QStringLiteral("Agent");
            if (job.targetOfficeName)
                name = *job.targetOfficeName;
            else if (const Desk* desk = store.desk(job.deskID))
                name = desk->name;
            store.record(job.officeID, OfficeActivity::Kind::result, job.title, name + QStringLiteral(" has responded."),
                         jobID);
        }
        if (live && live->sessionID && store.desk(job.deskID)) {
            const QString sessionID = *live->sessionID;
            if (!job.projectID) {
                store.editState([&](OfficeState& state) {
                    Desk* desk = state.desk(job.deskID);
                    desk->sessionID = sessionID;
                    desk->needsSessionRecap.reset();
                });
            } else if (runServices(store).saveProjectSession) {
                // A conversation that cannot be kept only costs the next run its continuity.
                (void)runServices(store).saveProjectSession(job.deskID, *job.projectID, projectWorkspacePath(store, job),
                                                        sessionID, std::nullopt);
            }
        }
        if (!waitsForOffices)
            queueReview(store, job);
        break;
    }
    default:
        break;
    }

    if (runServices(store).completeLiaisonIfReady)
        runServices(store).completeLiaisonIfReady(job);
    if (runServices(store).reportIfReady)
        runServices(store).reportIfReady(job);
    if (complete && runServices(store).captureProjectReport)
        runServices(store).captureProjectReport(job);
    if (outcome == JobStatus::done && job.projectID && runServices(store).recordProjectHandoff)
        (void)runServices(store).recordProjectHandoff(job);

    store.persist();
    if (runServices(store).resumeExtensionRequests)
        runServices(store).resumeExtensionRequests(true);
    store.schedule();
}

} // namespace lnh
