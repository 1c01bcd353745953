#pragma once

// What one agent carries from one provider session to the next in one scope (office, project,
// account and working folder): the folder, the continuity notes of that scope, the job records
// that hold the conversations, and any reason why no note can be trusted to match. Computed
// afresh from the office document whenever it is shown; never stored.

#include "model/Job.h"
#include "model/OfficeState.h"
#include "model/WorkRecords.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

struct AgentContextSnapshot {
    static inline const QString foreignTaskIssue =
        QStringLiteral("This task does not belong to this agent and office.");
    static inline const QString missingFolderIssue =
        QStringLiteral("No execution folder is recorded for this scope. No continuity note is assumed to match.");
    static inline const QString missingLinkIssue =
        QStringLiteral("The linked continuity record is missing or belongs to a different account or workspace. "
                       "It has not been substituted with another note.");

    std::optional<QString> folder;                     // canonical path of the scope folder
    std::optional<ConversationHandoff> linkedHandoff;  // the job's linked note, when it is in scope
    QList<ConversationHandoff> checkpoints;            // notes that are no completion notes, newest first
    QList<ConversationHandoff> completionNotes;        // completion notes, newest first
    QList<Job> conversations;                          // the agent's jobs in the scope, newest first
    std::optional<QString> issue;                      // shown instead of assuming that a note matches

    // The snapshot of `desk` for `job` (when one is inspected) in the scope of `projectID` (used
    // when the job has no project of its own). Reads only its arguments and the file system, to
    // resolve symbolic links; never fails.
    static AgentContextSnapshot build(const OfficeState& state, const Desk& desk, const std::optional<Job>& job,
                                      const std::optional<QUuid>& projectID);

    bool operator==(const AgentContextSnapshot&) const = default;
};

} // namespace lnh
