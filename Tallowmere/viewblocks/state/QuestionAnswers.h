#pragma once

// Closing a question that a finished task left for the owner: answering it queues a continuation
// that carries the answer with the earlier assignment and response; dismissing it only closes it.
// A question that a live run still waits for is answered through the run instead
// (runtime::answerAgentInput).

#include "model/EngineTypes.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

struct Job;

class OfficeStore;

namespace workroom {

// The longest answer the owner may give, in characters.
inline constexpr qsizetype answerLimit = 32'000;

// Answers the open question shown on a task (on its liaison root when the root still asks the
// same), closes the question for its whole liaison group, queues the continuation at high
// priority, saves, and runs the scheduler once the write has ended. On failure the document is
// unchanged.
QCoro::Task<Expected<void>> answerQuestion(OfficeStore& store, QUuid jobID, QString answer);

// Closes the task's question, and the same question of its liaison group, without an answer and
// without new work; statuses stay as they are. Does not run the scheduler. The result comes when
// the write has ended.
QCoro::Task<Expected<void>> dismissQuestion(OfficeStore& store, QUuid jobID);

// The question a running task's agent waits on now: the first the store holds for the task.
std::optional<AgentInputRequest> liveRequest(const OfficeStore& store, const QUuid& jobID);

// The answer choices offered for a task's question: the live request's own, else the task's stored
// choices when they pass AgentInputRequest::validatedOptions, else none.
QList<QString> answerChoices(const Job& job, const AgentInputRequest* live);

// Answers the question the task asks now: a live request through the run that waits on it (the
// same task goes on), else the task's stored question (a continuation is queued). The answer goes
// as given; the store operations trim it and refuse it when blank or too long.
QCoro::Task<Expected<void>> answerOpenQuestion(OfficeStore& store, const QUuid& jobID, const AgentInputRequest* live,
                                               const QString& answer);

} // namespace workroom

} // namespace lnh
