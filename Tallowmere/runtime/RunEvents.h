#pragma once

// What a live run reports, applied to its job: text, activity, plans, approvals, questions, the
// provider conversation, tokens and tool steps; and the end of every run.

#include "model/EngineTypes.h"
#include "model/JobStatus.h"
#include "model/OfficeState.h"

namespace lnh {

class OfficeStore;

namespace runtime {

// Applies one event of a run to its job. Never ends the run.
void consume(OfficeStore& store, const EngineEvent& event, const QUuid& jobID, const Desk& desk);
// Records why a run stops at its protection limits (once per run) and cancels it.
void pauseForGuardrail(OfficeStore& store, const QUuid& jobID, const QString& reason);
// Ends a job: removes its live record, writes the outcome, tells the owner, keeps the provider
// conversation, queues a review, hands the result on, saves and schedules.
void finish(OfficeStore& store, const QUuid& jobID, JobStatus status, const QString& detail);

// An agent's question reaches the owner: listed, shown on the job, in the feed and, when the owner
// wants them, as a desktop notification under `askerName`. A question already pending is ignored.
void askOwner(OfficeStore& store, const QUuid& jobID, const AgentInputRequest& request, const QString& askerName);

} // namespace runtime

} // namespace lnh
