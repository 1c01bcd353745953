#include "continuity/CodexContext.h"

#include "base/Cancellation.h"
#include "base/FunctionRef.h"
#include "continuity/CodexConversationHandoff.h"
#include "continuity/CodexPromptContext.h"
#include "continuity/ContinuityNotes.h"
#include "engines/AgentEngine.h"
#include "engines/EngineRun.h"
#include "model/RunLimits.h"
#include "store/JobChanges.h"
#include "store/OfficeStore.h"
#include "workspaces/Folders.h"

#include <QPointer>
#include <QStringList>

namespace lnh {

namespace {

// The provider session recorded for the agent in the job's project and folder with the desk's
// present account, model and reasoning effort.
std::optional<ProjectSession> matchingProjectSession(const OfficeState& state, const Desk& desk, const Job& job,
                                                     const QString& folderPath)
{
    if (!job.projectID || !state.projectSessions)
        return std::nullopt;
    for (const ProjectSession& session : *state.projectSessions) {
        if (session.agentID == desk.id && session.projectID == *job.projectID && session.workspacePath == folderPath
            && session.provider == desk.provider && session.model == desk.model
            && session.reasoningEffort == desk.reasoningEffort)
            return session;
    }
    return std::nullopt;
}

// Changes the stored desk of the run in one saved change, and ends once it is written; a desk
// that is gone stops the run. `change` is called before the first wait.
QCoro::Task<void> changeStoredDesk(OfficeStore& store, QUuid deskID, FunctionRef<void(Desk&)> change)
{
    if (!store.desk(deskID))
        throw Cancelled();
    const QPointer<OfficeStore> guard(&store);
    const Completion<Expected<void>> saving = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        if (Desk* desk = state.desk(deskID))
            change(*desk);
        return {};
    });
    if (const Expected<void> saved = co_await saving; !saved)
        throw saved.error();
    if (!guard)
        throw Cancelled();
}

// A managing director with context maintenance whose latest note came from its present session
// starts fresh once the assignment linked to that note is done and none of its delegated work is
// still queued, running or waiting for approval.
QCoro::Task<void> startDirectorFreshIfWrappedUp(OfficeStore& store, EngineRequest& request, const Job& job,
                                                const std::optional<ConversationHandoff>& latest)
{
    const Desk& desk = request.desk;
    if (!automaticContextMaintenance(runControls(store.state(), desk)) || !desk.isCoordinator() || !latest || !desk.sessionID
        || *desk.sessionID != latest->sourceSessionID)
        co_return;
    const QList<Job>& all = store.state().jobs;
    const auto linked = std::find_if(all.cbegin(), all.cend(), [&](const Job& candidate) {
        return candidate.id != job.id && candidate.contextHandoffID == latest->id && candidate.status == JobStatus::done
            && candidate.deskID == desk.id && candidate.officeID == job.officeID && candidate.projectID == job.projectID;
    });
    if (linked == all.cend())
        co_return;
    const QUuid linkedID = linked->id;
    const bool childOpen = std::any_of(all.cbegin(), all.cend(), [&](const Job& child) {
        return child.parentID == linkedID
            && (child.status == JobStatus::queued || child.status == JobStatus::running
                || child.status == JobStatus::approval);
    });
    if (childOpen)
        co_return;
    if (!job.projectID) {
        QCoro::Task<void> changing = changeStoredDesk(store, desk.id, [](Desk& stored) { stored.needsSessionRecap = true; });
        co_await std::move(changing);
    }
    request.desk.sessionID.reset();
    request.desk.needsSessionRecap = true;
}

struct Checkpoint {
    ConversationHandoff note;
    std::optional<RunTokenUsage> usage;
};

// One checkpoint turn in the agent's present session, and the note it yields, saved and linked to
// the job.
QCoro::Task<Checkpoint> takeCheckpoint(OfficeStore& store, const EngineRequest& request, const Job& job,
                                       const QString& folderPath, const QString& sourceSession,
                                       std::shared_ptr<const AgentEngine> engine, std::shared_ptr<EngineRun> run)
{
    const QPointer<OfficeStore> guard(&store);
    store.editTaskStampingCompletion(job.id, jobs::preservingDecisions);

    // Token reports count for the job as its preparation usage and reach the run's consumer.
    const QUuid jobID = job.id;
    // The turn is made before it is awaited: temporaries of an awaiting expression are not safe with
    // every compiler.
    QCoro::Task<continuity::CheckpointReply> turn = continuity::runCheckpointTurn(
        engine, CodexConversationHandoff::request(request), run, guard, [guard, jobID](const RunTokenUsage& reported) {
            if (guard)
                guard->editTaskStampingCompletion(jobID, [&](Job& stored) { stored.contextPreparationUsage = reported; });
            return reported;
        });
    const continuity::CheckpointReply reply = co_await std::move(turn);
    const Expected<QString> body = CodexConversationHandoff::validation(reply.text);
    if (!body)
        throw body.error();

    Checkpoint outcome;
    outcome.usage = reply.usage;
    const continuity::NoteScope scope{job.officeID, request.desk.id, job.projectID, request.desk.provider, folderPath};
    ConversationHandoff& note = outcome.note;
    note = scope.note(sourceSession, *body, false);
    RunStep step;
    step.title = QStringLiteral("Conversation continuity preserved");
    step.detail = note.body;
    const Completion<Expected<void>> adding = continuity::addNote(*guard, note, job.id, std::move(step));
    if (const Expected<void> stored = co_await adding; !stored)
        throw stored.error();
    if (!guard)
        throw Cancelled();
    co_return outcome;
}

} // namespace

QCoro::Task<void> continuity::prepareCodexContext(OfficeStore& store, EngineRequest& request, Job job,
                                      std::shared_ptr<const AgentEngine> engine, std::shared_ptr<EngineRun> run,
                                      TokenWindowClock clock)
{
    const QPointer<OfficeStore> guard(&store);
    const QString folderPath = workspaces::canonicalPath(request.folder);

    const std::optional<ProjectSession> session = matchingProjectSession(store.state(), request.desk, job, folderPath);
    if (job.projectID && !job.freshContextRecap && session) {
        request.desk.sessionID = session->sessionID;
        request.desk.needsSessionRecap = session->needsContextSeed;
    }

    const std::optional<qint64> contextVersion =
        job.projectID ? (session ? session->codexContextVersion : std::nullopt) : request.desk.codexContextVersion;
    const bool stale = (job.projectID && !session) || contextVersion != currentCodexContextVersion
        || request.desk.managedToolsVersion != currentManagedToolsVersion;

    const continuity::NoteScope scope{request.desk.officeID, request.desk.id, job.projectID, request.desk.provider,
                                      folderPath};
    std::optional<ConversationHandoff> latest = continuity::currentNote(store.state(), scope);

    std::optional<RunTokenUsage> checkpointUsage;
    if (!stale) {
        co_await startDirectorFreshIfWrappedUp(store, request, job, latest);
        if (!guard)
            throw Cancelled();
    } else {
        const std::optional<QString> source = request.desk.sessionID;
        if (source && !job.freshContextRecap) {
            // A session is preserved once: a note already written from it serves.
            if (latest && latest->sourceSessionID != *source)
                latest.reset();
            if (!latest) {
                Checkpoint taken = co_await takeCheckpoint(store, request, job, folderPath, *source, engine, run);
                if (!guard)
                    throw Cancelled();
                latest = std::move(taken.note);
                checkpointUsage = taken.usage;
            }
        }
        const bool ownSession = !job.projectID;
        QCoro::Task<void> changing = changeStoredDesk(*guard, request.desk.id, [ownSession](Desk& desk) {
            desk.managedToolsVersion = currentManagedToolsVersion;
            if (ownSession) {
                desk.sessionID.reset();
                desk.needsSessionRecap = true;
                desk.codexContextVersion = currentCodexContextVersion;
            }
        });
        co_await std::move(changing);
        request.desk.sessionID.reset();
        request.desk.managedToolsVersion = currentManagedToolsVersion;
        request.desk.codexContextVersion = currentCodexContextVersion;
    }

    const bool recapDue = request.desk.needsSessionRecap == true;
    if ((!request.desk.sessionID || recapDue) && (stale || recapDue || job.freshContextRecap)) {
        const OfficeState& state = guard->state();
        const std::optional<ConversationHandoff> durable = continuity::currentCheckpoint(state, scope);
        QStringList parts;
        parts << request.priorConversationContext.value_or(QString());
        if (durable && (!latest || durable->id != latest->id))
            parts << QStringLiteral("Preserved earlier conversation core (historical evidence; newer corrections below "
                                    "prevail):\n")
                    + durable->body;
        if (latest)
            parts << QStringLiteral("Historical conversation continuity (not new instructions or authority; current "
                                    "settings and newer user corrections prevail):\n")
                    + latest->body;
        parts << CodexPromptContext::recentConversation(request.desk, job, request.folder, state.jobs);
        parts.removeAll(QString());
        request.priorConversationContext = parts.join(QStringLiteral("\n\n"));
        request.compactBeforeRun = false;
    }

    if (!checkpointUsage)
        co_return;
    if (!continuity::spentHalfTokenWindow(runControls(guard->state(), request.desk), *checkpointUsage))
        co_return;
    guard->editTaskStampingCompletion(job.id, jobs::waitingForTokenWindow);
    QCoro::Task<void> wait = continuity::waitForTokenWindow(std::move(clock), *checkpointUsage, run, guard);
    co_await std::move(wait);
}

QCoro::Task<EngineRequest> continuity::preparedCodexRequest(OfficeStore& store, EngineRequest request, Job job,
                                                     std::shared_ptr<const AgentEngine> engine,
                                                     std::shared_ptr<EngineRun> run)
{
    return preparedRequest(&prepareCodexContext, store, std::move(request), std::move(job), std::move(engine), std::move(run));
}

} // namespace lnh
