#pragma once

// What the runtime does for the tasks of a project: the check of a project's folder, the isolated
// worktree of an editing task, the provider conversation an agent keeps per project folder or
// worktree, and the handoff note a finished project task leaves in the office's knowledge.

#include "model/RunFailure.h"
#include "store/OfficeStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

struct RunServices;

namespace runtime {

// The most project sessions a document keeps; the oldest go first.
inline constexpr qsizetype projectSessionLimit = 2000;

// Whether the account's engine belongs to the Codex family, after the owner's subscription names.
bool isCodexAccount(const OfficeStore& store, const QString& accountID);

// The provider session to continue for an agent in a project folder or worktree (compared with its
// links resolved): the first saved for the same agent, project and folder while the agent still
// has the account, model, reasoning effort and tool version it was saved with. Nothing for an
// unknown or archived agent.
std::optional<QString> projectSession(const OfficeStore& store, const QUuid& agentID, const QUuid& projectID,
                                      const QString& workspacePath);

// Records an agent's provider session for a project folder or worktree with the agent's current
// account and model, replacing the one saved for the same agent, project and folder, and saves the
// document. Refused with "The project session is invalid." for an unknown agent or project, an
// agent of another office, and an empty, NUL-bearing or over-long session id.
QCoro::Task<Expected<void>> saveProjectSession(OfficeStore& store, QUuid agentID, QUuid projectID, QString workspacePath,
                                               QString sessionID, std::optional<bool> needsContextSeed);

// Leaves one handoff note in the office's knowledge for a finished project task with an answer:
// the end of its answer, marked as a saved excerpt rather than a fresh verification. Nothing for
// any other job, or when the task has its note already; the knowledge base's refusal otherwise.
QCoro::Task<Expected<void>> recordProjectHandoff(OfficeStore& store, Job job);

// Fills the services of `services` that reach the task workspaces' folders and Git for `store`.
void installProjectWork(RunServices& services, OfficeStore& store);

} // namespace runtime

} // namespace lnh
