#include "runtime/CompletedContext.h"

#include "continuity/CompletedCodexContext.h"
#include "continuity/ContinuityNotes.h"
#include "director/RoutingContext.h"
#include "director/RoutingDecision.h"
#include "model/JsonMembers.h"
#include "model/Text.h"
#include "store/OfficeStore.h"
#include "workspaces/Folders.h"

namespace lnh::runtime {

namespace {

// The run was a managing director's own routing run with its context read on demand.
bool qualifies(const EngineRequest& request, const Job& job)
{
    const Desk& desk = request.desk;
    const auto* routing = dynamic_cast<const RoutingContext*>(request.routing.get());
    return request.usesDeferredContext && desk.isCoordinator() && routing && routing->coordinator.id == desk.id
        && routing->office.id == desk.officeID && job.id == request.jobID && job.deskID == desk.id
        && job.officeID == desk.officeID && !job.targetOfficeID;
}

bool acceptableSession(const QString& sessionID)
{
    return !sessionID.isEmpty() && !text::exceedsCharacters(sessionID, CompletedCodexContext::sessionCharacterLimit)
        && !text::holdsControlCharacter(sessionID, false);
}

// The desk, office, job and project still stand as the run found them.
bool stillStands(const OfficeState& state, const EngineRequest& request, const Job& job, const QString& folderPath)
{
    const Desk& ran = request.desk;
    const Desk* desk = state.desk(ran.id);
    if (!desk || desk->officeID != ran.officeID || !desk->isCoordinator() || desk->archived.value_or(false)
        || desk->provider != ran.provider || desk->model != ran.model || desk->reasoningEffort != ran.reasoningEffort)
        return false;
    const Office* office = state.office(job.officeID);
    if (!office || !office->isLocal())
        return false;
    const Job* stored = state.job(job.id);
    if (!stored || stored->deskID != job.deskID || stored->officeID != job.officeID || stored->projectID != job.projectID
        || stored->targetOfficeID)
        return false;
    if (stored->executionPath && workspaces::canonicalPath(*stored->executionPath) != folderPath)
        return false;
    if (job.projectID) {
        const OfficeProject* project = state.project(*job.projectID);
        if (!project || project->officeID != job.officeID)
            return false;
    }
    return true;
}

} // namespace

QCoro::Task<Expected<bool>> saveCompletedCodexContext(OfficeStore& store, RoutingDecision decision, EngineRequest request,
                                                      Job job, QString sessionID)
{
    if (!qualifies(request, job))
        co_return false;
    const std::optional<QString> body = CompletedCodexContext::validated(decision.continuity);
    if (!body || !acceptableSession(sessionID))
        co_return false;
    const QString folderPath = workspaces::canonicalPath(request.folder);
    const OfficeState& state = store.state();
    if (!stillStands(state, request, job, folderPath))
        co_return false;

    const continuity::NoteScope scope{job.officeID, request.desk.id, job.projectID, request.desk.provider, folderPath};
    const ConversationHandoff note = scope.note(sessionID, *body, true);

    // The same note of the same run and session is stored once.
    const std::optional<QUuid> linked = state.job(job.id)->contextHandoffID;
    if (linked && state.conversationHandoffs) {
        for (const ConversationHandoff& stored : *state.conversationHandoffs) {
            if (stored.id == *linked && scope.contains(stored) && stored.sourceSessionID == note.sourceSessionID
                && stored.body == note.body)
                co_return true;
        }
    }

    RunStep step;
    step.title = QStringLiteral("Conversation continuity preserved");
    step.detail = note.body;
    const Completion<Expected<void>> adding =
        continuity::addNote(store, note, job.id, std::move(step),
                            RunFailure::execution(QStringLiteral("The completed conversation no longer exists.")));
    if (const Expected<void> added = co_await adding; !added)
        co_return std::unexpected(added.error());
    co_return true;
}

} // namespace lnh::runtime
