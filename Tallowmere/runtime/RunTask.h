#pragma once

// One local run from start to its one finishing step: start and live record, preparation, request
// assembly, the engine call, the director's plan, and the one failure rule.

#include "base/Async.h"
#include "model/Job.h"
#include "model/OfficeState.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <exception>
#include <memory>
#include <optional>

namespace lnh {

class AgentEngine;
class EngineRun;
class OfficeStore;

// What a run task carries through its stages.
struct RunTaskContext {
    QPointer<OfficeStore> store;
    Job job;        // the job as it was given to the start: still queued, the old attempt count
    Desk startDesk; // the desk the run was started with
    Desk desk;      // the store's copy of the desk once preparation has re-read it
    QUuid jobID;
    std::shared_ptr<EngineRun> run;
    std::shared_ptr<const AgentEngine> engine;
    QString executable;
    // The working folder, shared with the run's tool calls, which read it when they are called.
    std::shared_ptr<QString> folder;
    // The write of the run's start, which the stages wait for; none to wait for when unset.
    std::optional<Completion<bool>> started;
};

// The status and text that an error of the run task ends the job with.
struct RunOutcome {
    JobStatus status;
    QString detail;
};

namespace runtime {

// Marks a queued job running, saves, creates its run and live record, arms the office's run time
// limit and launches the run task, whose stages begin once the save has ended. A failed save
// leaves the job blocked with no run.
void start(OfficeStore& store, const Job& job, const Desk& desk, std::shared_ptr<const AgentEngine> engine,
           const QString& executable, const QString& folder);

// The run task: runs every stage and ends the job through finish exactly once.
QCoro::Task<void> runJob(RunTaskContext context);

// The stages of preparation: working folder, sign-in, fixed model. Throws what ends the run.
QCoro::Task<void> prepareRun(RunTaskContext& context);

// The one failure rule.
RunOutcome failureOutcome(std::exception_ptr error);

} // namespace runtime

} // namespace lnh
