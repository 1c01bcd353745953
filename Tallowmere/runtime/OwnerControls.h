#pragma once

// What the owner does to work that is queued or under way: stop it, send a running agent a live
// correction, look at or stop the background processes a run keeps, and put ended work back into
// the queue, optionally with a fresh provider conversation.

#include "model/RunFailure.h"
#include "model/RunRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

class OfficeStore;

// A correction that reached the agent. When its record could not be saved with the task,
// `notRecorded` holds a line saying so: the agent has it, so it must not be sent again.
struct SteeringDelivery {
    std::optional<QString> notRecorded;
};

namespace runtime {

// Stops a job in whatever state it is in: a remote-result check and a liaison root that waits for
// its offices end at once, a delegation or a live run is asked to end (its own task finishes the
// job), a queued job is taken out of the queue. Remote recovery stays off for the job and its
// liaison chain. Never fails; saves and schedules.
void stop(OfficeStore& store, const QUuid& jobID);

// Sends a live correction to a running job's agent and records it on the job. Throws
// RunFailure::blocked when the job cannot take one; a failing provider passes its own error. Holds
// the store weakly while the agent takes the correction: when the store has gone by then, the
// delivery says that the correction could not be recorded.
QCoro::Task<SteeringDelivery> steerJob(QPointer<OfficeStore> store, QUuid jobID, QString instruction);

// Whether the job's live run can list its background processes.
bool supportsProcessInspection(const OfficeStore& store, const QUuid& jobID);
// The background processes of a job's live run; throws RunFailure::blocked when it cannot list them.
QCoro::Task<QList<RunBackgroundProcess>> backgroundProcesses(OfficeStore& store, QUuid jobID);
// Stops one background process of a job's live run; throws RunFailure::blocked when it cannot.
QCoro::Task<void> stopBackgroundProcess(OfficeStore& store, QUuid jobID, QString processID);

// Whether a Codex job paused at the tokens-per-minute limit may run again in a new provider
// conversation. Changes nothing.
bool canRetryWithFreshContext(const OfficeStore& store, const QUuid& jobID);
// Puts a blocked, failed or stopped job back into the queue; with `freshContext`, its agent's
// provider conversation for this work is dropped and a recap replaces it. True when re-queued and
// saved, once the write has ended; otherwise the retry is taken back, except that a job of an
// office liaison's chain gets a text saying why it is not run again.
QCoro::Task<bool> queueRetry(OfficeStore& store, QUuid jobID, bool freshContext);

} // namespace runtime

} // namespace lnh
