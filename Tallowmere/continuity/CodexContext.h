#pragma once

// Decides, before each run of a Codex agent that is not an office liaison, which provider session
// the run continues and what earlier conversation it carries. A session opened under an older
// context layout or older office tools is preserved as a written continuity note (one checkpoint
// turn on the same run) and replaced by a fresh one; a managing director starts fresh once the
// assignment its latest note closed is finished with all its delegated work; every fresh session
// gets a recap of the saved notes and recent exchanges instead of compaction. After a checkpoint
// that used much of the local per-minute token allowance, the real turn waits for that minute.

#include "continuity/CheckpointTurn.h"
#include "model/EngineTypes.h"
#include "model/Job.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace lnh {

class AgentEngine;
class EngineRun;
class OfficeStore;

// The context layout and the office tools of a session opened now; a session recorded under
// other ones is stale. A Codex thread learns its tools only when it starts, so the tools version
// rises whenever the tools a thread is offered change: 9 since agents reach the office tools on
// demand (a thread of 8 was opened without them).
inline constexpr qint64 currentCodexContextVersion = 2;
inline constexpr qint64 currentManagedToolsVersion = 9;
namespace continuity {

// Prepares `request` for the Codex run of `job` on `engine` with `run`: adopts the project
// session, checkpoints and replaces a stale session, starts a director's fresh session, builds the
// recap of a fresh session and waits for the token window after a heavy checkpoint. Its result is
// the changed request and the stored desk, note and job changes. Throws Cancelled when the run is
// cancelled during the checkpoint or the wait, or the desk is gone; RunFailure when the checkpoint
// reply is not a valid note or a change cannot be saved; the engine's own error when the
// checkpoint turn fails. `request` must outlive the returned task.
QCoro::Task<void> prepareCodexContext(OfficeStore& store, EngineRequest& request, Job job,
                                      std::shared_ptr<const AgentEngine> engine, std::shared_ptr<EngineRun> run,
                                      TokenWindowClock clock = TokenWindowClock::system());

// The same with the request taken and given back by value, as the run task calls it.
QCoro::Task<EngineRequest> preparedCodexRequest(OfficeStore& store, EngineRequest request, Job job,
                                                std::shared_ptr<const AgentEngine> engine,
                                                std::shared_ptr<EngineRun> run);

} // namespace continuity

} // namespace lnh
