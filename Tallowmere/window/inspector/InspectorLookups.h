#pragma once

// What several parts of the task inspector read of the store the same way: who works on the task
// and whether its agent waits on the owner's answer.

#include "model/Job.h"

#include <QString>

namespace lnh {

class OfficeStore;

namespace inspector {

// The name of the task's agent; for a task whose agent is gone, the office it was handed to, else
// "Agent".
QString agentName(const OfficeStore& store, const Job& job);
// Whether the task's live run waits on an answer to a question of its agent.
bool waitingForAnswer(const OfficeStore& store, const QUuid& jobID);

} // namespace inspector

} // namespace lnh
