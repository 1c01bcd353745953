#pragma once

// How work enters a local office: a task for an agent, and a message of an outside channel that is
// held until the channel has recorded it.

#include "base/Async.h"
#include "model/OfficeState.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace lnh {

class OfficeStore;

namespace runtime {

// A task queued at once, and the write that keeps it: a failed write takes the task back.
struct QueuedTask {
    QUuid id;
    Completion<bool> written;
};
// Queues a task for a local agent and looks for startable work once it is written. Nothing, with
// the document unchanged, when the desk is archived or missing, its office is not local, the title
// or prompt is empty, an attachment or the project is refused.
std::optional<QueuedTask> queueTask(OfficeStore& store, const QUuid& deskID, const QString& title,
                                    const QString& prompt, const std::optional<QUuid>& parentID = std::nullopt,
                                    const std::optional<QUuid>& reviewDeskID = std::nullopt,
                                    const QList<JobAttachment>& attachments = {},
                                    const std::optional<QUuid>& projectID = std::nullopt,
                                    TaskPriority priority = TaskPriority::normal);
// The same for a caller that waits for the write: the new task's id once it is written; nothing
// when it was refused or could not be written (then the document is as before).
QCoro::Task<std::optional<QUuid>> enqueue(OfficeStore& store, QUuid deskID, QString title, QString prompt,
                                          std::optional<QUuid> parentID = std::nullopt,
                                          std::optional<QUuid> reviewDeskID = std::nullopt,
                                          QList<JobAttachment> attachments = {},
                                          std::optional<QUuid> projectID = std::nullopt,
                                          TaskPriority priority = TaskPriority::normal);

// Whether a messaging connection's managing director still leads that local office.
bool isCurrentDirector(const OfficeStore& store, const QUuid& officeID, const QUuid& directorID);
// A job for a channel message that waits for the channel's confirmation; the same job again for a
// key seen before.
QCoro::Task<Expected<QUuid>> prepareHeldExternalJob(OfficeStore& store, QString key, QUuid agentID, QString title,
                                                    QString prompt);
// Lets a held channel job run; releasing twice changes nothing.
QCoro::Task<Expected<void>> releaseHeldExternalJob(OfficeStore& store, QUuid jobID);

// Queue order: higher priority first (unset is normal), then the smaller queueOrder (unset last).
bool queuePrecedes(const Job& first, const Job& second);

// Moves a queued job one place toward the front of its office's queue (`earlier`) or toward the
// back, by numbering that whole queue 0, 1, 2 … in the new order. The moved job takes its
// neighbour's priority, so that it lands in the neighbour's place across a priority boundary.
// Nothing changes for a job that is not queued, a move past either end or a failed save; nothing
// is reported and the scheduler does not run.
void moveQueuedJob(OfficeStore& store, const QUuid& jobID, bool earlier);

// Replaces title, instructions, priority and project of a queued local job, saves and runs the
// scheduler. The texts are stored as typed; they are checked trimmed for emptiness and untrimmed
// against their limits (200 and 120,000 characters). A job with a project workspace keeps its
// project. Refusals are RunFailure::blocked sentences for the owner; a failed save is the store's
// error. On failure the document is unchanged.
QCoro::Task<Expected<void>> editQueuedJob(OfficeStore& store, QUuid jobID, QString title, QString prompt,
                                          TaskPriority priority, std::optional<QUuid> projectID);

} // namespace runtime

} // namespace lnh
