#pragma once

// A job addressed to another office is not run here: its assignment goes to the OpenClaw gateway
// of the destination office as one streamed chat request, and the reply becomes the job's result.
// The job is sent once. Its sent state is on disk before the request leaves, the run identity the
// gateway reports is on disk before any text of the reply, and a reply lost after that identity is
// left for the result checks, which read the run back on the gateway's host; nothing here ever
// sends the assignment a second time. Only the owner's retry does.

#include "base/Cancellation.h"
#include "model/Job.h"
#include "model/RemoteRecords.h"
#include "model/Text.h"
#include "store/OfficeStore.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

namespace lnh::openclaw {

// What a delegation needs of the runtime that owns the live work. The maps are reached through
// calls, so that the services can be put together before the runtime's live state exists.
struct DelegationServices {
    // The running delegation of each job, by job id; a delegation removes its own entry, and
    // cancelling its token ends it.
    std::function<QMap<QUuid, CancellationToken>&()> tasks;
    // The jobs the owner stopped.
    std::function<QSet<QUuid>&()> explicitlyStopped;
    // The runtime's blocking of a job that cannot be sent: blocked with the reason as its activity,
    // an attention entry, waiting liaison or director work consolidated, saved.
    std::function<void(const QUuid& jobID, const QString& reason)> block;
    // The runtime's single finishing step of a job; the detail becomes its activity.
    std::function<void(const QUuid& jobID, JobStatus status, const QString& detail)> finish;
};

// Sends a queued job that names a target office to that office's gateway, or blocks it when the
// destination cannot take it now. Called by the scheduler for a job it admitted.
void startDelegation(OfficeStore& store, const DelegationServices& services, const Job& job);

// Stores the run identity the gateway named for the job's delegation and saves it at once, with
// the write to await; an identity that does not belong to the job's connection is ignored (nothing).
std::optional<Completion<bool>> captureRemoteRun(OfficeStore& store, const RemoteRunCorrelation& correlation,
                                                 const QUuid& jobID);

// Appends one streamed piece to the job's text; past 160,000 characters only the last 140,000
// stay. Saves nothing: the caller queues a save. A counter kept by the caller across the pieces
// of one reply keeps the bound linear in what is appended.
void appendDelegated(OfficeStore& store, const QString& piece, const QUuid& jobID,
                     text::CharacterCounter* counter = nullptr);

// Every job addressed to the office, in document order, whatever its status.
QList<Job> delegatedJobs(const OfficeStore& store, const QUuid& officeID);

} // namespace lnh::openclaw
