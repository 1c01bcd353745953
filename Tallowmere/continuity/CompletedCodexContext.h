#pragma once

// Continuity notes as their readers see them, and which of them were written at the end of a
// task rather than taken as a checkpoint before one.

#include "model/Job.h"

#include <QList>

#include <optional>

namespace lnh {

// The fields of a stored continuity note. The office document keeps each note as the JSON object
// it was read from; this is the note's typed form for the code that reads and appends notes.
struct ConversationHandoffRecord {
    QUuid id = newID();
    QUuid officeID;
    QUuid agentID;
    std::optional<QUuid> projectID;
    QString workspacePath; // canonical path of the run's folder
    QString provider;      // the desk's account profile id
    QString sourceSessionID;
    QString body;
    Date created = Date::now();
    std::optional<bool> isTaskCompletionNote;
    bool operator==(const ConversationHandoffRecord&) const = default;

    // Nothing when the stored object lacks a required field or holds a value of the wrong type.
    static std::optional<ConversationHandoffRecord> from(const ConversationHandoff& stored);
    ConversationHandoff stored() const;
};
LNH_RECORD(ConversationHandoffRecord, id, officeID, agentID, projectID, workspacePath, provider, sourceSessionID, body,
           created, isTaskCompletionNote)

struct CompletedCodexContext {
    CompletedCodexContext() = delete;

    // The note's own flag when it has one. A note stored before the flag existed is a completion
    // note when at least one job of its office, agent and project links to it and none of those
    // jobs recorded the usage of a preparation turn: checkpoints and maintenance record theirs, a
    // completion note never does.
    static bool isTaskCompletionNote(const ConversationHandoffRecord& note, const QList<Job>& jobs);
    // The same for a stored note; a note that cannot be read is no completion note.
    static bool isTaskCompletionNote(const ConversationHandoff& note, const QList<Job>& jobs);
};

} // namespace lnh
