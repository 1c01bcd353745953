#pragma once

// Closing a question that a finished task left for the owner: answering it queues a continuation
// that carries the answer with the earlier assignment and response; dismissing it only closes it.
// A question that a live run still waits for is answered through the run instead
// (runtime::answerAgentInput).

#include "model/RunFailure.h"

#include <QString>
#include <QUuid>

namespace lnh {

class OfficeStore;

namespace workroom {

// The longest answer the owner may give, in characters.
inline constexpr qsizetype answerLimit = 32'000;

// Answers the open question shown on a task (on its liaison root when the root still asks the
// same), closes the question for its whole liaison group, queues the continuation at high
// priority, saves, and runs the scheduler. On failure the document is unchanged.
Expected<void> answerQuestion(OfficeStore& store, const QUuid& jobID, const QString& answer);

// Closes the task's question, and the same question of its liaison group, without an answer and
// without new work; statuses stay as they are. Does not run the scheduler.
Expected<void> dismissQuestion(OfficeStore& store, const QUuid& jobID);

} // namespace workroom

} // namespace lnh
