#include "continuity/CompletedCodexContext.h"

#include "model/Text.h"

namespace lnh {

std::optional<QString> CompletedCodexContext::validated(const std::optional<QString>& note)
{
    if (!note || text::isBlank(*note) || text::exceedsCharacters(*note, noteCharacterLimit)
        || text::holdsControlCharacter(*note, true))
        return std::nullopt;
    return note;
}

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
