#pragma once

// The messages and handoffs of a Tessik office as the store keeps them: a director's handoff
// prepared and held until the owner sends or dismisses it, the owner's own messages, and every
// change of a task written back as one change of the office document. Main thread only.

#include "model/RemoteRecords.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

class OfficeStore;

namespace tessik {

// Validates and stores a new task on the Tessik office, or answers the one the same request
// prepared before. Sends nothing.
Expected<TessikTask> prepareTessik(OfficeStore& store, const QUuid& officeID, const QString& text,
                                   const std::optional<QUuid>& sourceJobID, const QString& requestID);
// The owner's message from the office page; the owner's Send of a prepared task (and the retry of
// an unconfirmed one). Never fail: problems go to tessikIssue and to the task.
QCoro::Task<void> submitTessik(OfficeStore& store, QUuid officeID, QString text);
QCoro::Task<void> sendPreparedTessik(OfficeStore& store, QUuid officeID, QUuid taskID);
// The owner's Dismiss of a prepared task.
Expected<void> dismissTessikTask(OfficeStore& store, const QUuid& officeID, const QUuid& taskID);
// Writes a changed task back into its office, while the office's connection still equals the one
// the caller started from.
Expected<void> updateTessikTask(OfficeStore& store, const QUuid& officeID, const TessikTask& task,
                                const TessikConnection& connection);

} // namespace tessik
} // namespace lnh
