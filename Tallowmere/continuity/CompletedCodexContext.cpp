#include "continuity/CompletedCodexContext.h"

namespace lnh {

std::optional<ConversationHandoffRecord> ConversationHandoffRecord::from(const ConversationHandoff& stored)
{
    try {
        return json::decodeRecord<ConversationHandoffRecord>(stored.json);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

ConversationHandoff ConversationHandoffRecord::stored() const
{
    ConversationHandoff note;
    note.json = json::encodeRecord(*this);
    return note;
}

bool CompletedCodexContext::isTaskCompletionNote(const ConversationHandoffRecord& note, const QList<Job>& jobs)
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

bool CompletedCodexContext::isTaskCompletionNote(const ConversationHandoff& note, const QList<Job>& jobs)
{
    const auto record = ConversationHandoffRecord::from(note);
    return record && isTaskCompletionNote(*record, jobs);
}

} // namespace lnh
