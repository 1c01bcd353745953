#pragma once

// Every change that work makes to a stored job, with its texts, in one place. Callers apply them
// through OfficeStore::editTaskStampingCompletion, which keeps `completedAt` in step with `status`.

#include "model/EngineTypes.h"
#include "model/Job.h"
#include "model/Text.h"

namespace lnh::jobs {

// Bounds that keep a streaming run from growing the document without end.
inline constexpr qsizetype textLimit = 160000;
inline constexpr qsizetype textKeptAfterLimit = 140000;
inline constexpr qsizetype runStepLimit = 300;
inline constexpr qsizetype activityLimit = 1000;
inline constexpr qsizetype toolDetailLimit = 2000;

// Appends to the answer text; past 160,000 characters only the last 140,000 stay. A counter
// kept by the caller across a run's pieces keeps this linear in what is appended.
void appendText(Job& job, QStringView piece, text::CharacterCounter* counter = nullptr);
// Appends a run step, keeping the 300 newest.
void appendRunStep(Job& job, RunStep step);

// Starting work
void beginRun(Job& job, const QString& accountLabel, bool deskIsOfficeLiaison);
void runStartNotSaved(Job& job);
void beginDelegation(Job& job, const QString& officeName);
void delegationNotSaved(Job& job);
void block(Job& job, const QString& reason);
void holdForQuota(Job& job, const QString& text);
void staffingCorrection(Job& job, qint64 number);
void preservingConversation(Job& job);
void preservingDecisions(Job& job);
void waitingForTokenWindow(Job& job);

// Engine events of a live run. `apply` handles the events whose change depends on the event
// alone; approvalEnded and inputEnded depend on what else is pending (below).
void apply(Job& job, const EngineEvent& event, const Desk& desk);
void awaitApproval(Job& job, const Approval& approval);
void awaitAnswer(Job& job, const AgentInputRequest& request);
// The last pending approval ended and no question is pending.
void approvalsEnded(Job& job);
// The last pending question ended; `resume` when no approval is pending and the run is live.
void questionEnded(Job& job, bool resume);
void toolStep(Job& job, const RunToolEvent& event);
void macActionStep(Job& job, const QString& description);
void guardrailPaused(Job& job, const QString& reason);

// Approvals
void permissionNotSaved(Job& job);
void approvalNotDelivered(Job& job, const QString& description);

// Stopping
void suppressRecovery(Job& job);
void stopRecoveryCheck(Job& job);
void stopWaitingForOffices(Job& job);
void liaisonAssignmentStopped(Job& job);
void stoppingReception(Job& job);
void stoppingRun(Job& job);
void removedFromQueue(Job& job);

// Remote offices
void connectionInterrupted(Job& job);
void recheckRemoteResult(Job& job);
void recoveryAttempt(Job& job);
void remoteResultFound(Job& job, const QString& text);
void remoteRunEndedWithoutResult(Job& job, const QString& partialText);
void remoteResultNotYet(Job& job, const QString& message);
void recoveryEnded(Job& job);
// The root of an office liaison takes over the liaison job's result.
void liaisonCompleted(Job& root, const Job& liaison, bool needsDecision);

// A managing director's plan
void planMessage(Job& job, const QString& message);
void planQuestion(Job& job, const std::optional<QString>& question);

} // namespace lnh::jobs
