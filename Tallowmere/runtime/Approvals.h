#pragma once

// The owner's answers to the approvals and questions of running agents, and what a live run
// reports about them. Each writes the document at once.

#include "model/EngineTypes.h"
#include "model/MacRecords.h"
#include "model/RunFailure.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

class OfficeStore;

namespace runtime {

// The owner's decision on a pending approval; with `remember`, an allowed app permission on the
// computer is also saved for the agent.
void respond(OfficeStore& store, const QUuid& approvalID, const QUuid& jobID, bool allow, bool remember);
// The owner's answer to an agent's question.
Expected<void> answerAgentInput(OfficeStore& store, const QUuid& requestID, const QUuid& jobID, const QString& answer);

void approvalRequested(OfficeStore& store, const QUuid& jobID, const Approval& approval);
void approvalEnded(OfficeStore& store, const QUuid& jobID, const QUuid& approvalID);
void inputRequested(OfficeStore& store, const QUuid& jobID, const AgentInputRequest& request);
void inputEnded(OfficeStore& store, const QUuid& jobID, const QUuid& requestID);

// Stores an office's app permissions and withdraws the office's other pending app approvals.
bool saveMacPermissions(OfficeStore& store, const MacPermissionPolicy& policy, const QUuid& officeID,
                        const std::optional<QUuid>& keepingApproval = std::nullopt);

} // namespace runtime

} // namespace lnh
