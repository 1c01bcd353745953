#pragma once

// Before each run of an agent on any engine but Codex (office liaisons aside), the agent's
// finished task records that are newer than its current continuity note are folded into a new note
// when they have grown long, when compaction is due or when the note has aged: summarising turns
// on the same run read the records segment by segment, each with the note so far. The run then
// carries the note, the records not yet summarised and a pointer to the conversation archive as
// its prior context; a Claude Code agent that keeps a live provider session carries nothing,
// since the session holds the conversation, and drops a session that its latest note already
// summarises.

#include "continuity/CheckpointTurn.h"
#include "model/EngineTypes.h"
#include "model/Job.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

namespace lnh {

class AgentEngine;
class EngineRun;
class OfficeStore;

struct ContextMaintenance {
    ContextMaintenance() = delete;

    // Newer records longer than this many characters are summarised whatever their age; it is
    // also the length of the segments a summarising turn reads.
    static constexpr qsizetype evidenceCharacters = 12000;
    // The age of the current note, in minutes, after which newer records are summarised however
    // short, unless the agent's run controls set another.
    static constexpr qint64 defaultIntervalMinutes = 60;

    // `text` cut into consecutive segments of `limit` characters, the last one shorter when the
    // text does not divide evenly; none for an empty text or a limit below 1. Joined, the
    // segments give the text back.
    static QStringList chunks(const QString& text, qsizetype limit);
};

namespace continuity {

// Prepares `request` for the run of `job` on `engine` (which is no Codex engine) with `run`:
// summarises and stores the newer records as a note when due, drops a Claude Code session its
// note already covers, writes the prior conversation context and clears `compactBeforeRun`.
// Throws Cancelled when the run is cancelled during a summarising turn or the pause after one, or
// the store is gone; RunFailure::blocked when a reply is not a valid note or a turn broke its
// rules (a tool call, an over-long reply); RunFailure::execution when the note cannot be saved;
// the engine's own error when a turn fails. No note is stored then, and the request's session is
// kept. `request` must outlive the returned task.
QCoro::Task<void> prepareProviderContext(OfficeStore& store, EngineRequest& request, Job job,
                                         std::shared_ptr<const AgentEngine> engine, std::shared_ptr<EngineRun> run,
                                         TokenWindowClock clock = TokenWindowClock::system());

// The same with the request taken and given back by value, as the run task calls it.
QCoro::Task<EngineRequest> preparedProviderRequest(OfficeStore& store, EngineRequest request, Job job,
                                                   std::shared_ptr<const AgentEngine> engine,
                                                   std::shared_ptr<EngineRun> run);

} // namespace continuity

} // namespace lnh
