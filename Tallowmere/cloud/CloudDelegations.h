#pragma once

// The office store's steps for work a managing director hands to agents of cloud offices: the
// receipt is saved on the director's job before anything is sent, submitted to the team server
// under its receipt key (so a resend after a lost answer never makes a second task), followed
// until it ends, and once every assignment of a finished director job has ended, brought back to
// that director as one "Cloud results · …" job.
//
// Everything runs on the main thread. A receipt is touched only while the team connection still
// has the address and the member it was prepared under, and its cloud office is still allowed for
// the job's local office.

#include "cloud/CloudRecords.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

namespace lnh {

class CloudOfficeCenter;
class OfficeStore;

namespace cloud {

inline constexpr qsizetype maximumDelegationsPerJob = 12;

inline const QString delegationUnavailable = QStringLiteral(
    "Enable this cloud office in Settings → Team & cloud and select one of its available agents.");
inline const QString delegationKeyReused = QStringLiteral(
    "This requestID already refers to a different cloud assignment. Use the original request unchanged.");
inline const QString delegationLimit = QStringLiteral("A task can delegate up to 12 cloud assignments.");
inline const QString delegationJobGone = QStringLiteral("Local task unavailable.");
inline const QString delegationMismatch = QStringLiteral("The cloud response does not match this assignment.");
inline const QString deliveryNotConfirmed =
    QStringLiteral("Delivery not confirmed. Retrying only this same receipt: ");

// The store's cloud office centre, when it has one.
CloudOfficeCenter* cloudCenter(OfficeStore& store);

// The receipt key of a director's reference within its job.
QString delegationKey(const QUuid& jobID, const QString& requestID);

// Saves a new prepared assignment on the running job of a managing director, or changes nothing
// when the same assignment was saved under `key` before. Fails with the owner's sentence.
QCoro::Task<Expected<void>> prepareCloudDelegation(OfficeStore& store, QUuid jobID, QString key, QString officeID,
                                                   QString agentID, QString prompt);

// Sends a saved assignment that has no task yet and records the server's receipt, or the note that
// delivery was not confirmed. Never fails; does nothing when it may not be sent.
QCoro::Task<void> submitCloudDelegation(OfficeStore& store, QUuid jobID, QString key);

// Applies the server's view of the task to its receipt, inside the store's edit; fails without a
// change when the task is not this assignment's.
QCoro::Task<Expected<void>> updateCloudReceipt(OfficeStore& store, QUuid jobID, QString key, CloudTaskSummary remote);

// Starts one pass over the open assignments unless one runs, the store sleeps or quits, or the
// team connection is not marked connected; returns at once.
void checkCloudDelegations(OfficeStore& store);
// Whether a pass runs.
bool cloudDelegationsPolling(const OfficeStore& store);

// Queues the one consolidation job of every finished director job whose assignments all ended;
// fails with the store's edit failure, leaving later jobs for the next pass. Each is written before
// the next is made.
QCoro::Task<Expected<void>> reconcileCloudReports(OfficeStore& store);

} // namespace cloud

} // namespace lnh
