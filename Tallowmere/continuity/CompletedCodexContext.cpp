#include "continuity/CompletedCodexContext.h"

namespace lnh {

bool CompletedCodexContext::isTaskCompletionNote(const ConversationHandoff& note, const QList<Job>& jobs)
{
    if (note.isTaskCompletionNote)
        return *note.isTaskCompletionNote;
    bool linked = false;
    for (const Job& job : jobs) {
        if (job.contextHandoffID != note.id || job.officeID != note.officeID || job.deskID != note.agentID
            || job.projectID != note.projectID)
            continue;
        if (job.contextPreparationUsage)
            return false;
        linked = true;
    }
    return linked;
}

} // namespace lnh
