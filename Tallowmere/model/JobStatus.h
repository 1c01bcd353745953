#pragma once

// A task's status alone, for code that shows or compares one without reading the task record, so
// that a change to the record does not rebuild it.

#include "model/Json.h"

namespace lnh {

LNH_ENUM(JobStatus, queued, running, approval, done, blocked, failed, stopped)
// The owner's word for a status: "Queued", "Working", "Approval required", "Done", "Blocked",
// "Failed", "Interrupted".
QString statusLabel(JobStatus status);

// Running or waiting for the owner.
constexpr bool isActive(JobStatus status)
{
    return status == JobStatus::running || status == JobStatus::approval;
}
// Queued, running or waiting for the owner: the work is not over.
constexpr bool isOpen(JobStatus status)
{
    return status == JobStatus::queued || isActive(status);
}
// Over, whichever way it ended.
constexpr bool isFinished(JobStatus status)
{
    return !isOpen(status);
}
// Ended without success, so the owner may run it again.
constexpr bool canRetry(JobStatus status)
{
    return status == JobStatus::blocked || status == JobStatus::failed || status == JobStatus::stopped;
}

} // namespace lnh
