#pragma once

// The owner's answers to the approvals and questions of running agents, and what a live run
// reports about them. Each writes the document at once.

#include "model/EngineTypes.h"
#include "model/MacRecords.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

class OfficeStore;

namespace runtime {

// The owner's decision on a pending approval; with `remember`, an allowed app permission on the
// computer is also saved for the agent, and written before the run hears of the decision.
QCoro::Task<void> respond(OfficeStore& store, QUuid approvalID, QUuid jobID, bool allow, bool remember);
// The owner's answer to an agent's question, written before the agent has it.
QCoro::Task<Expected<void>> answerAgentInput(OfficeStore& store, QUuid requestID, QUuid jobID, QString answer);

void approvalRequested(OfficeStore& store, const QUuid& jobID, const Approval& approval);
void approvalEnded(OfficeStore& store, const QUuid& jobID, const QUuid& approvalID);
void inputRequested(OfficeStore& store, const QUuid& jobID, const AgentInputRequest& request);
void inputEnded(OfficeStore& store, const QUuid& jobID, const QUuid& requestID);

// Stores an office's app permissions and, once they are written, withdraws the office's other
// pending app approvals. False when they could not be written; then the change is taken back.
QCoro::Task<bool> saveMacPermissions(OfficeStore& store, MacPermissionPolicy policy, QUuid officeID,
                                     std::optional<QUuid> keepingApproval = std::nullopt);

} // namespace runtime

} // namespace lnh
