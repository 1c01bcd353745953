#pragma once

// Looking up remote results that were lost on the way: a delegated job or a conversation reply
// whose stream broke after the gateway had named the run waits, with its run identity, until a
// check reads that run back on the gateway's host. A check never sends the task or the message
// again. At most two checks run at once in the whole app, and one item is checked automatically at
// most once a minute; after twelve answers that are not final the automatic checks give up.

#include "base/Cancellation.h"
#include "model/Date.h"
#include "model/JobStatus.h"
#include "model/RemoteRecords.h"
#include "openclaw/RemoteRunRecovery.h"
#include "store/OfficeStore.h"

#include <QCoro/QCoroTask>

#include <QMap>
#include <QSet>
#include <QUuid>

#include <functional>

namespace lnh::openclaw {

inline constexpr qsizetype maximumChecksInFlight = 2;
inline constexpr double secondsBetweenChecks = 60;
inline constexpr qint64 automaticCheckLimit = 12;

// What the checks need of the runtime that owns the live work. The maps are reached through calls,
// so that the services can be put together before the runtime's live state exists.
struct ResultCheckServices {
    using Recover = std::function<QCoro::Task<RemoteRecoveryResult>(RemoteRunCorrelation, OpenClawConnection,
                                                                     CancellationToken)>;
    // The running check of each job or reply, by its id; a check removes its own entry.
    std::function<QMap<QUuid, CancellationToken>&()> tasks;
    // When the last automatic check of each job or reply started.
    std::function<QMap<QUuid, Date>&()> checked;
    // The jobs the owner stopped; re-arming a job's checks takes it off.
    std::function<QSet<QUuid>&()> explicitlyStopped;
    // Whether the job's delegation still runs.
    std::function<bool(const QUuid& jobID)> delegating;
    // The runtime's single finishing step of a job; the detail becomes its activity.
    std::function<void(const QUuid& jobID, JobStatus status, const QString& detail)> finish;
    // Looks a recorded run up on the gateway's host; unset: over SSH with the system's client.
    Recover recover;
};

// One pass at `now`: starts the checks that are due within the limits and returns at once.
void checkRemoteResults(OfficeStore& store, const ResultCheckServices& services, Date now);

// Makes the pass the store's hook and keeps `services` for the owner's actions below.
void installRemoteResultChecks(OfficeStore& store, ResultCheckServices services);

// The owner's "Check remote result" for a blocked, failed or stopped job that carries a run
// identity: arms its checks afresh, without the minute's wait, and runs a pass.
void checkInterruptedRemoteJob(OfficeStore& store, const QUuid& jobID);
// The owner's "Check interrupted replies": arms afresh the checks of every failed reply of the
// office that carries a run identity, and runs a pass.
void checkInterruptedReplies(OfficeStore& store, const QUuid& officeID);
// The owner's pause of the checks of the office's replies; they stay paused until re-armed.
void stopCheckingReplies(OfficeStore& store, const QUuid& officeID);

} // namespace lnh::openclaw
