#pragma once

// Following the runs of a Tessik office once its tasks were sent: the runtime tick's poll, which
// refreshes the connected Tessik offices with unfinished runs one after another and then returns
// finished handoffs to their directors; the refresh of one office; and the owner's stop of a run
// and answer to a run's approval request. Main thread only. None of them fails to the caller:
// problems go to the office's entry in the store's tessikIssue, and a refusal before any work is
// silent.

#include "base/Cancellation.h"
#include "model/Date.h"
#include "model/Office.h"
#include "model/RemoteRecords.h"
#include "model/RunFailure.h"
#include "store/OfficeStore.h"
#include "tessik/TessikAPI.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace lnh::tessik {

// A poll starts at most this often.
inline constexpr double pollIntervalSeconds = 5;

inline const QString connectedPrefix = QStringLiteral("Connected \u00B7 ");
inline const QString cancellationRequested =
    QStringLiteral("Cancellation requested. Waiting for Tessik to confirm the result.");
inline const QString cancellationUnconfirmed =
    QStringLiteral("Tessik has not confirmed cancellation. Refresh the task for its current state.");
inline const QString decisionUnconfirmed = QStringLiteral(
    "A previous decision is still unconfirmed. Retry that same decision or check Tessik before changing it.");
inline const QString connectionChanged = QStringLiteral("The Tessik connection changed while the request was running.");
inline const QString refreshStopped = QStringLiteral("The Tessik refresh stopped before it finished.");
inline const QString requestFailed = QStringLiteral("The Tessik request failed.");
inline const QString approvalKeyPrefix = QStringLiteral("lnh-approval-");

// "done", "failed", "refused", "stopped" and "dismissed": never requested again.
bool isFinal(const QString& status);
// Unfinished, with a run, and bound to the account `connection` is signed in to.
bool isFollowed(const TessikTask& task, const TessikConnection& connection);
// A request the owner can answer here: an approval, or an input request for a security screen.
bool isAnswerable(const TessikApproval& approval);
// A Tessik office the poll refreshes: connected, with a task that is unfinished and has a run
// (whatever account the task belongs to).
bool needsPoll(const Office& office);
// The idempotency key of one decision: the prefix and a new upper-case UUID.
QString newApprovalSendKey();

// Where the poll under way and the start of the last poll are kept. The runtime keeps them beside
// its other live handles, so that quitting cancels the poll.
struct PollSlots {
    std::optional<CancellationToken>* poll = nullptr;
    Date* lastPoll = nullptr;
};

// What the monitoring reaches through the store: the operations of the connection and of the
// office's tasks, the director reports, and where the poll is held. Installed when the application
// starts; tests replace them.
struct TessikMonitor : LiveState {
    // The client of a saved connection, never asking the owner. Default: the store's factory.
    std::function<QCoro::Task<TessikAPI>(OfficeStore& store, TessikConnection connection)> api;
    // Throws unless the session is the connection's account. Default: the store's verification.
    std::function<QCoro::Task<void>(TessikConnection connection, TessikAPI api)> verify;
    // Writes a changed task back while the office's connection still equals `connection`.
    // Default: the store's task write-back.
    // The outcome comes once the task is written.
    std::function<QCoro::Task<Expected<void>>(OfficeStore& store, const QUuid& officeID, const TessikTask& task,
                                              const TessikConnection& connection)>
        updateTask;
    // Returns the finished handoffs of director jobs to their directors, once they are written.
    // Default: the store's reports to the directors.
    std::function<QCoro::Task<Expected<void>>(OfficeStore& store)> reconcileReports;
    // Default: the two fields below.
    std::function<PollSlots(OfficeStore& store)> pollSlots;

    std::optional<CancellationToken> ownPoll;
    Date ownLastPoll = Date::distantPast();
};

TessikMonitor& tessikMonitor(OfficeStore& store);

// The runtime tick's step: starts a poll when none runs and 5 seconds have passed since the last
// one started.
void tickTessik(OfficeStore& store, Date now);

// Reads every followed run of the office from the server and stores the server's view of each
// task. `cancel` is the poll's; a cancelled refresh stops before its next request.
QCoro::Task<void> refreshTessik(OfficeStore& store, QUuid officeID, CancellationToken cancel = {});
// The owner's stop of a task's run.
QCoro::Task<void> stopTessik(OfficeStore& store, QUuid officeID, QUuid taskID);
// The owner's decision on an approval request of a task's run (true approves).
QCoro::Task<void> answerTessikApproval(OfficeStore& store, QUuid officeID, QUuid taskID, QString requestID,
                                       bool approved);

} // namespace lnh::tessik
