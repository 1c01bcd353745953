#pragma once

// The messages and handoffs of a Tessik office as the store keeps them: a director's handoff
// prepared and held until the owner sends or dismisses it, the owner's own messages, and every
// change of a task written back as one change of the office document. Main thread only.

#include "model/RemoteRecords.h"
#include "model/RunFailure.h"
#include "tessik/TessikAPI.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace lnh {

class OfficeStore;

namespace tessik {

// Limits of a task as prepare checks them.
inline constexpr qsizetype maximumTaskBytes = 32000;
inline constexpr qsizetype maximumRequestIDCharacters = 100;
inline constexpr qsizetype maximumHandoffsPerJob = 12;

// How a send reaches the server: the client for the office's connection, and the check that the
// server still answers for that connection's account. By default the store's own factory (without
// asking the owner) and account check; tests put a client of their own in.
struct TessikSendRoad {
    std::function<QCoro::Task<TessikAPI>(TessikConnection connection)> client;
    std::function<QCoro::Task<void>(TessikConnection connection, TessikAPI api)> verify;

    static TessikSendRoad of(OfficeStore& store);
};

// Validates and stores a new task on the Tessik office, or answers the one the same request
// prepared before. Sends nothing.
QCoro::Task<Expected<TessikTask>> prepareTessik(OfficeStore& store, QUuid officeID, QString text,
                                                std::optional<QUuid> sourceJobID, QString requestID);
// The owner's message from the office page; the owner's Send of a prepared task (and the retry of
// an unconfirmed one). Never fail: problems go to tessikIssue and to the task.
QCoro::Task<void> submitTessik(OfficeStore& store, QUuid officeID, QString text);
QCoro::Task<void> sendPreparedTessik(OfficeStore& store, QUuid officeID, QUuid taskID);
// The same on a given road to the server.
QCoro::Task<void> submitTessik(OfficeStore& store, QUuid officeID, QString text, TessikSendRoad road);
QCoro::Task<void> sendPreparedTessik(OfficeStore& store, QUuid officeID, QUuid taskID, TessikSendRoad road);
// The owner's Dismiss of a prepared task.
QCoro::Task<Expected<void>> dismissTessikTask(OfficeStore& store, QUuid officeID, QUuid taskID);
// Writes a changed task back into its office, while the office's connection still equals the one
// the caller started from; the outcome comes once it is written.
QCoro::Task<Expected<void>> updateTessikTask(OfficeStore& store, QUuid officeID, TessikTask task, TessikConnection connection);

} // namespace tessik
} // namespace lnh
