#pragma once

// One continuity turn on an agent's own run: the agent is asked, within the run of its next job,
// to write a continuity note, and the owner never hears of it. The turn's events go to a private
// sink instead of the run's own: the reply is collected, approvals are declined, questions are
// answered with nothing, and a tool call or an over-long reply cancels the run. Also the pause
// that follows a turn which spent much of the local per-minute token allowance.

#include "model/Date.h"
#include "model/EngineTypes.h"
#include "model/Job.h"
#include "model/RunRecords.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class AgentEngine;
class EngineRun;
class OfficeStore;

// How long after a turn's usage measurement the local per-minute token window has passed, and how
// often the wait looks again.
inline constexpr std::chrono::seconds tokenWindowAfterCheckpoint{61};
inline constexpr std::chrono::seconds tokenWindowWaitStep{1};

// The clock of the token-window wait: the present time, and one sleep of a step that may throw.
struct TokenWindowClock {
    std::function<Date()> now;
    std::function<QCoro::Task<void>(std::chrono::milliseconds step)> sleep;

    // The present time of the office document; sleeps on the boot-time clock, which keeps
    // counting while the computer sleeps.
    static TokenWindowClock system();
};

namespace continuity {

// What a continuity turn gathered: the whole reply text and the turn's last token report.
struct CheckpointReply {
    QString text;
    std::optional<RunTokenUsage> usage;
};

// Sees each token report of the turn and gives the usage that the run's own sink receives.
using CheckpointTokens = std::function<RunTokenUsage(const RunTokenUsage& reported)>;

// Runs `request` as one continuity turn of `engine` within `run`, with the private sink in place of
// the run's own, which is back when the turn returns or throws. Turn, plan, file, approval-end,
// question-end, limit and usage events reach the run's own sink unchanged, token reports as
// `tokens` gives them; text, sessions, activity, approvals, questions and tools never do.
// Throws RunFailure::blocked with CodexConversationHandoff::invalidReply when the turn was
// cancelled for a tool call or a reply beyond CodexConversationHandoff::replyByteLimit bytes:
// the turn broke its rules, nobody stopped the task. Throws Cancelled when the run was cancelled
// otherwise or `store` is gone, and the engine's own error when the turn fails.
QCoro::Task<CheckpointReply> runCheckpointTurn(std::shared_ptr<const AgentEngine> engine, EngineRequest request,
                                               std::shared_ptr<EngineRun> run, QPointer<OfficeStore> store,
                                               CheckpointTokens tokens);

// Whether a turn with `usage` spent at least half of the per-minute token allowance of `policy`
// (uncached input plus output), while the policy's limits are on and the allowance is set.
bool spentHalfTokenWindow(const RunControlPolicy& policy, const RunTokenUsage& usage);

// Waits on `clock` until the token window after `usage` was measured has passed, looking again
// every step. Throws Cancelled when the run is cancelled before a step or `store` is gone after one.
QCoro::Task<void> waitForTokenWindow(TokenWindowClock clock, RunTokenUsage usage, std::shared_ptr<EngineRun> run,
                                     QPointer<OfficeStore> store);

// A preparation of a run's request before the engine starts (the Codex context, the other
// providers' maintenance): it changes `request` in place.
using ContextPreparation = QCoro::Task<void> (*)(OfficeStore& store, EngineRequest& request, Job job,
                                                 std::shared_ptr<const AgentEngine> engine,
                                                 std::shared_ptr<EngineRun> run, TokenWindowClock clock);
// Runs `prepare` on the system's clock with the request taken and given back by value, as the run
// task calls it.
QCoro::Task<EngineRequest> preparedRequest(ContextPreparation prepare, OfficeStore& store, EngineRequest request,
                                           Job job, std::shared_ptr<const AgentEngine> engine,
                                           std::shared_ptr<EngineRun> run);

} // namespace continuity

} // namespace lnh
