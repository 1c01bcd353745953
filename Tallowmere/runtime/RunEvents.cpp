#include "runtime/RunEvents.h"

#include "accounts/AccountStatus.h"
#include "runtime/FinishDecision.h"
#include "runtime/Logging.h"

#include "accounts/Providers.h"
#include "engines/EngineRun.h"
#include "extensions/ExtensionRequests.h"
#include "model/SecretMasking.h"
#include "portfolio/ReportCapture.h"
#include "runtime/Approvals.h"
#include "runtime/Guardrails.h"
#include "runtime/LiveRuns.h"
#include "runtime/ProjectWork.h"
#include "runtime/Reports.h"
#include "runtime/RunControls.h"
#include "runtime/RunServices.h"
#include "runtime/RunToolDispatcher.h"
#include "runtime/RuntimeStatus.h"
#include "runtime/Scheduling.h"
#include "store/JobChanges.h"
#include "store/OfficeStore.h"

namespace lnh::runtime {

namespace {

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

void notify(OfficeStore& store, const QString& title, const QString& body)
{
    if (runServices(store).notify)
        runServices(store).notify(title, body);
}

// ---- Credentials --------------------------------------------------------------------------------

// The texts of an event that repeat what a tool was given or printed, or what the agent wrote
// down of its work, with every credential in them masked: a tool that prints its own token, or a
// plan step that names a password, must not leave it in the job, the feed or the state file. The
// answer's text is the agent's own and stays as it is.
EngineEvent withoutCredentials(const EngineEvent& event)
{
    EngineEvent masked = event;
    std::visit(
        [](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, EngineEvent::Activity>) {
                e.text = text::masked(e.text);
            } else if constexpr (std::is_same_v<E, EngineEvent::Plan>) {
                if (e.plan.explanation)
                    e.plan.explanation = text::masked(*e.plan.explanation);
                for (RunPlanStep& step : e.plan.steps)
                    step.title = text::masked(step.title);
            } else if constexpr (std::is_same_v<E, EngineEvent::Tool>) {
                // An ACP agent names a call by what it runs, the command line included.
                e.event.name = text::masked(e.event.name);
                e.event.detail = text::masked(e.event.detail);
            } else if constexpr (std::is_same_v<E, EngineEvent::ApprovalRequest>) {
                e.approval.title = text::masked(e.approval.title);
                e.approval.detail = text::masked(e.approval.detail);
            } else if constexpr (std::is_same_v<E, EngineEvent::InputRequest>) {
                e.request.question = text::masked(e.request.question);
                e.request.detail = text::masked(e.request.detail);
            }
        },
        masked.payload);
    return masked;
}

// ---- Conversation identity ----------------------------------------------------------------------

// Keeps the conversation the run started, before the run depends on it: a write that fails
// pauses the run, as a guardrail would, while it still runs.
QCoro::Task<void> keepSession(OfficeStore& store, QString sessionID, QUuid jobID, Desk desk)
{
    const QPointer<OfficeStore> guard(&store);
    const auto notKept = [&](const QString& reason) {
        if (guard && liveRuns(*guard).active.contains(jobID))
            pauseForGuardrail(*guard, jobID, reason);
    };
    // A copy: the services called below may change the document.
    const std::optional<Job> job = store.job(jobID) ? std::optional(*store.job(jobID)) : std::nullopt;
    // A Codex conversation is kept as soon as it exists, so that an interrupted run still
    // continues it.
    if (isCodexAccount(store, desk.provider) && job && liveRuns(store).active.contains(jobID)) {
        if (job->projectID && job->executionPath) {
            const QString workspace = workspaces::canonicalPath(*job->executionPath);
            bool needsContextSeed = true;
            for (const ProjectSession& session : store.state().projectSessions.value_or(QList<ProjectSession>{})) {
                if (session.agentID == desk.id && session.projectID == *job->projectID
                    && session.workspacePath == workspace) {
                    if (session.sessionID == sessionID)
                        needsContextSeed = session.needsContextSeed.value_or(false);
                    break;
                }
            }
            QCoro::Task<Expected<void>> saving =
                saveProjectSession(store, desk.id, *job->projectID, *job->executionPath, sessionID, needsContextSeed);
            if (const Expected<void> saved = co_await std::move(saving); !saved) {
                notKept(saved.error().localizedDescription());
                co_return;
            }
        } else if (store.desk(desk.id)) {
            const Completion<bool> saving =
                store.saveEditOrUndo([&](OfficeState& state) { state.desk(desk.id)->sessionID = sessionID; });
            if (!co_await saving) {
                notKept(conversationNotSaved);
                co_return;
            }
        }
    }

    if (!guard)
        co_return;
    const Job* current = guard->job(jobID);
    if (liveRuns(*guard).active.contains(jobID) && current && current->freshContextRecap) {
        const Completion<bool> cleared = guard->saveEditOrUndo([&](OfficeState& state) {
            if (Job* started = state.job(jobID))
                started->freshContextRecap.reset();
        });
        if (!co_await cleared)
            notKept(recapNotSaved);
    }
    if (guard)
        guard->queueSave();
}

void sessionStarted(OfficeStore& store, const QString& sessionID, const QUuid& jobID, const Desk& desk)
{
    store.editTaskStampingCompletion(jobID, [&](Job& job) { job.runtimeThreadID = sessionID; });
    if (ActiveRun* live = liveRecord(store, jobID))
        live->sessionID = sessionID;
    keepSession(store, sessionID, jobID, desk);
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
    store.editTaskStampingCompletion(jobID, [&](Job& job) {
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
    bookTokens(store, desk, previous, reported);

    std::optional<RunTokenUsage> earlier;
    if ((live = liveRecord(store, jobID))) {
        live->lastReportedTokens = reported;
        earlier = live->previousTokens;
    }
    store.editTaskStampingCompletion(jobID, [&](Job& job) { job.tokenUsage = reported.adding(earlier); });

    if ((live = liveRecord(store, jobID))) {
        const RunControlPolicy policy = runControls(store.state(), desk);
        RunGuardrailTracker tracker = live->guardrail;
        const std::optional<QString> reason = observe(tracker, reported, policy, Date::now());
        if ((live = liveRecord(store, jobID)))
            live->guardrail = tracker;
        if (reason)
            pauseForGuardrail(store, jobID, *reason);
    }

    // Only the owner's daily token budget stops a run already under way; subscription quotas hold
    // new work only.
    const std::optional<QString> hold = quotaHold(store, desk, Date::now());
    if (hold && hold->contains(QLatin1StringView("daily token")))
        pauseForGuardrail(store, jobID, *hold);
    store.queueSave();
}

// ---- Finishing ----------------------------------------------------------------------------------

// The job's approvals and questions are no longer pending once it ends.
void forgetPending(OfficeStore& store, const QUuid& jobID)
{
    if (runtime::status(store).approvals().contains(jobID))
        runtime::status(store).approvals.edit([&](QMap<QUuid, QList<Approval>>& all) { all.remove(jobID); });
    if (runtime::status(store).inputRequests().contains(jobID))
        runtime::status(store).inputRequests.edit(
            [&](QMap<QUuid, QList<AgentInputRequest>>& all) { all.remove(jobID); });
}

// Writes how a job ends, as decided, and hands its result on.
void writeFinish(OfficeStore& store, const FinishDecision& decided)
{
    const QUuid jobID = decided.job.id;
    store.editOutsideTasks([&](OfficeState& state) {
        if (Desk* desk = state.desk(decided.job.deskID))
            desk->lastActiveAt = decided.endedAt;
    });

    store.updateAwakeActivity();
    forgetPending(store, jobID);

    store.editTaskUnstamped(jobID, [&](Job& job) {
        job.status = decided.job.status;
        job.completedAt = decided.job.completedAt;
        job.waitingForOffices = decided.job.waitingForOffices;
        job.activity = decided.job.activity;
    });
    const Job job = *store.job(jobID);

    if (decided.notice)
        notify(store, decided.notice->title, decided.notice->body);
    if (decided.spoken && runServices(store).speak)
        runServices(store).speak(*decided.spoken);
    if (decided.feed)
        store.record(job.officeID, decided.feed->kind, decided.feed->title, decided.feed->detail, jobID);

    if (const std::optional<FinishDecision::KeptSession>& kept = decided.keptSession) {
        if (!kept->projectID) {
            store.editOutsideTasks([&](OfficeState& state) {
                Desk* desk = state.desk(job.deskID);
                desk->sessionID = kept->sessionID;
                desk->needsSessionRecap.reset();
            });
        } else {
            // A conversation that cannot be kept only costs the next run its continuity.
            (void)saveProjectSession(store, job.deskID, *kept->projectID, kept->workspacePath, kept->sessionID,
                                     std::nullopt);
        }
    }
    if (decided.review)
        store.addTask(*decided.review);

    completeLiaisonIfReady(store, job);
    reportIfReady(store, job);
    if (decided.complete)
        portfolio::captureProjectReport(store, job);
    if (decided.recordsHandoff)
        (void)recordProjectHandoff(store, job);

    store.saveNow();
    extensions::resumeExtensionRequests(store, true);
    store.schedule();
}

} // namespace

void askOwner(OfficeStore& store, const QUuid& jobID, const AgentInputRequest& request, const QString& askerName)
{
    const QList<AgentInputRequest> pending = runtime::status(store).inputRequests().value(jobID);
    if (std::any_of(pending.begin(), pending.end(), [&](const AgentInputRequest& r) { return r.id == request.id; }))
        return;
    runtime::status(store).inputRequests.edit(
        [&](QMap<QUuid, QList<AgentInputRequest>>& all) { all[jobID].append(request); });
    store.editTaskStampingCompletion(jobID, [&](Job& job) { jobs::awaitAnswer(job, request); });
    if (const Job* job = store.job(jobID)) {
        const QUuid officeID = job->officeID;
        const QString title = askerName + QStringLiteral(" asks you");
        store.record(officeID, OfficeActivity::Kind::attention, title, request.question, jobID);
        if (wantsNotifications(store))
            notify(store, title, request.question);
    }
    store.saveNow();
    store.queueSave();
}

void consume(OfficeStore& store, const EngineEvent& reported, const QUuid& jobID, const Desk& desk)
{
    const EngineEvent event = withoutCredentials(reported);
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
                accounts::status(store).limits.edit(
                    [&](QMap<QString, QString>& limits) { limits[desk.provider] = e.text; });
                store.queueSave();
            } else if constexpr (std::is_same_v<E, EngineEvent::Usage>) {
                if (liveRuns(store).active.contains(jobID))
                    accounts::recordStreamedUsage(store, e.usage, desk.provider);
                store.queueSave();
            } else if constexpr (std::is_same_v<E, EngineEvent::Tokens>) {
                tokensReported(store, e.tokens, jobID, desk);
            } else if constexpr (std::is_same_v<E, EngineEvent::Tool>) {
                observeTool(store, e.event, jobID, desk);
                store.queueSave();
            } else {
                // turn, plan, fileChanges, diff, protocolStatus, activity: the job follows the event.
                store.editTaskStampingCompletion(jobID, [&](Job& job) { jobs::apply(job, event, desk); });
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
    store.editTaskStampingCompletion(jobID, [&](Job& job) { jobs::guardrailPaused(job, reason); });
    store.queueSave();
}

void finish(OfficeStore& store, const QUuid& jobID, JobStatus status, const QString& reported)
{
    // A failure's text may end with what the tool last printed.
    const QString detail = text::masked(reported);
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

    RunEnding ending;
    ending.slept = slept;
    if (live) {
        ending.guardrailReason = live->guardrailReason;
        ending.timedOut = live->timedOut;
        ending.sessionID = live->sessionID;
    }
    const std::optional<FinishDecision> decided =
        decideFinish(store.state(), jobID, status, detail, ending, Date::now());

    if (!decided) {
        forgetPending(store, jobID);
        if (live) {
            store.updateAwakeActivity();
            store.schedule();
        }
        return;
    }

    if (live)
        qCInfo(lcRuntime).noquote() << QStringLiteral("Job %1 ended %2.")
                                           .arg(jobID.toString(QUuid::WithoutBraces), QString(rawValue(decided->outcome)));
    writeFinish(store, *decided);
}

} // namespace lnh::runtime
