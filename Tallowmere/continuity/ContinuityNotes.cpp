#include "continuity/ContinuityNotes.h"

#include "continuity/CompletedCodexContext.h"
#include "store/JobChanges.h"
#include "store/OfficeStore.h"
#include "workspaces/Folders.h"

namespace lnh::continuity {

NoteScope NoteScope::of(const Desk& desk, const std::optional<QUuid>& projectID, const QString& folder)
{
    return NoteScope{desk.officeID, desk.id, projectID, desk.provider, workspaces::canonicalPath(folder)};
}

bool NoteScope::contains(const ConversationHandoff& note) const
{
    return note.officeID == officeID && note.agentID == agentID && note.projectID == projectID
        && note.provider == provider && note.workspacePath == workspacePath;
}

ConversationHandoff NoteScope::note(const QString& sourceSessionID, const QString& body, bool taskCompletion) const
{
    ConversationHandoff made;
    made.officeID = officeID;
    made.agentID = agentID;
    made.projectID = projectID;
    made.workspacePath = workspacePath;
    made.provider = provider;
    made.sourceSessionID = sourceSessionID;
    made.body = body;
    made.created = Date::now();
    made.isTaskCompletionNote = taskCompletion;
    return made;
}

QList<ConversationHandoff> notesIn(const OfficeState& state, const NoteScope& scope)
{
    QList<ConversationHandoff> found;
    if (!state.conversationHandoffs)
        return found;
    for (const ConversationHandoff& note : *state.conversationHandoffs) {
        if (scope.contains(note))
            found.append(note);
    }
    return found;
}

std::optional<ConversationHandoff> currentNote(const OfficeState& state, const NoteScope& scope,
                                               const std::function<bool(const ConversationHandoff&)>& accepted)
{
    std::optional<ConversationHandoff> latest;
    if (!state.conversationHandoffs)
        return latest;
    for (const ConversationHandoff& note : *state.conversationHandoffs) {
        if (!scope.contains(note) || (latest && note.created <= latest->created) || (accepted && !accepted(note)))
            continue;
        latest = note;
    }
    return latest;
}

std::optional<ConversationHandoff> currentCheckpoint(const OfficeState& state, const NoteScope& scope)
{
    return currentNote(state, scope, [&](const ConversationHandoff& note) {
        return !CompletedCodexContext::isTaskCompletionNote(note, state.jobs);
    });
}

Completion<Expected<void>> addNote(OfficeStore& store, const ConversationHandoff& note, const QUuid& jobID, RunStep step,
                                   const std::optional<RunFailure>& whenJobGone)
{
    return store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        if (whenJobGone && !state.job(jobID))
            return std::unexpected(*whenJobGone);
        if (!state.conversationHandoffs)
            state.conversationHandoffs.emplace();
        state.conversationHandoffs->append(note);
        if (Job* linked = state.job(jobID)) {
            linked->contextHandoffID = note.id;
            jobs::appendRunStep(*linked, std::move(step));
        }
        return {};
    });
}

} // namespace lnh::continuity
