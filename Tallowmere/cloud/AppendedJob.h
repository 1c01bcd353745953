#pragma once

// Adding one ready job to the office from the cloud's side, the way team mail and team replies do.

#include "model/Job.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QUuid>

namespace lnh {

class OfficeStore;

namespace cloud {

// Adds `job` to the office's jobs in one saved edit and asks the scheduler to look at it. Hands back
// the job's id once it is written, or why the edit could not be saved (then nothing was added and
// nothing scheduled).
QCoro::Task<Expected<QUuid>> appendJob(OfficeStore& store, Job job);

} // namespace cloud
} // namespace lnh
