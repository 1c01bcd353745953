#include "continuity/CheckpointTurn.h"

#include "base/Cancellation.h"
#include "continuity/CodexConversationHandoff.h"
#include "engines/AgentEngine.h"
#include "engines/EngineRun.h"
#include "model/RunLimits.h"
#include "model/Text.h"
#include "platform/BootTimer.h"
#include "store/OfficeStore.h"

namespace lnh {

namespace {

// What the private sink of one turn keeps.
struct TurnState {
    continuity::CheckpointReply reply;
    qsizetype bytes = 0;
    bool overBound = false;
    // The turn was cancelled because it broke the turn's rules (a tool call, a reply beyond the
    // bound), not because the owner stopped the task.
    bool refused = false;
};

EngineRun::EventSink turnSink(const std::shared_ptr<TurnState>& state, EngineRun::EventSink saved,
                              const std::shared_ptr<EngineRun>& run, continuity::CheckpointTokens tokens)
{
    std::weak_ptr<EngineRun> weakRun = run;
    return [state, saved = std::move(saved), weakRun, tokens = std::move(tokens)](const EngineEvent& event) {
        const std::shared_ptr<EngineRun> live = weakRun.lock();
        if (const auto* piece = event.as<EngineEvent::Text>()) {
            if (state->overBound)
                return;
            state->reply.text += piece->text;
            state->bytes += text::utf8Length(piece->text);
            if (state->bytes > CodexConversationHandoff::replyByteLimit) {
                // Recounted whole: a character split between two pieces is counted too high.
                state->bytes = text::utf8Length(state->reply.text);
                if (state->bytes > CodexConversationHandoff::replyByteLimit) {
                    state->overBound = true;
                    state->refused = true;
                    if (live)
                        live->cancel();
                }
            }
        } else if (event.as<EngineEvent::Session>() || event.as<EngineEvent::Activity>()) {
            return;
        } else if (const auto* approval = event.as<EngineEvent::ApprovalRequest>()) {
            if (live)
                (void)live->respond(approval->approval.id, false);
        } else if (const auto* input = event.as<EngineEvent::InputRequest>()) {
            if (live)
                live->respondToInput(input->request.id, std::nullopt);
        } else if (event.as<EngineEvent::Tool>()) {
            state->refused = true;
            if (live)
                live->cancel();
        } else if (const auto* report = event.as<EngineEvent::Tokens>()) {
            state->reply.usage = report->tokens;
            const RunTokenUsage forwarded = tokens ? tokens(report->tokens) : report->tokens;
            if (saved)
                saved(EngineEvent{EngineEvent::Tokens{forwarded}});
        } else if (saved) {
            saved(event);
        }
    };
}

} // namespace

TokenWindowClock TokenWindowClock::system()
{
    return TokenWindowClock{[] { return Date::now(); }, platform::bootSleep};
}

QCoro::Task<continuity::CheckpointReply> continuity::runCheckpointTurn(std::shared_ptr<const AgentEngine> engine,
                                                                       EngineRequest request,
                                                                       std::shared_ptr<EngineRun> run,
                                                                       QPointer<OfficeStore> store,
                                                                       CheckpointTokens tokens)
{
    const auto state = std::make_shared<TurnState>();
    // The run's own sink comes back however the turn ends, also when the awaiting task is dropped.
    struct RestoredSink {
        std::shared_ptr<EngineRun> run;
        EngineRun::EventSink saved;
        ~RestoredSink() { run->setEventSink(saved); }
    };
    RestoredSink restored{run, run->eventSink()};
    run->setEventSink(turnSink(state, restored.saved, run, std::move(tokens)));
    const auto refusal = [] { return RunFailure::blocked(CodexConversationHandoff::invalidReply); };
    try {
        co_await engine->execute(std::move(request), run);
    } catch (...) {
        run->setEventSink(restored.saved);
        if (state->refused && store)
            throw refusal();
        throw;
    }
    run->setEventSink(restored.saved);
    if (!store)
        throw Cancelled();
    if (state->refused)
        throw refusal();
    if (run->cancelled())
        throw Cancelled();
    co_return std::move(state->reply);
}

bool continuity::spentHalfTokenWindow(const RunControlPolicy& policy, const RunTokenUsage& usage)
{
    return policy.enabled && policy.tokensPerMinute >= 1 && countedTokens(usage) >= policy.tokensPerMinute / 2;
}

QCoro::Task<void> continuity::waitForTokenWindow(TokenWindowClock clock, RunTokenUsage usage,
                                                 std::shared_ptr<EngineRun> run, QPointer<OfficeStore> store)
{
    const Date deadline = usage.measuredAt.addingSeconds(double(tokenWindowAfterCheckpoint.count()));
    while (clock.now() < deadline) {
        if (run->cancelled())
            throw Cancelled();
        co_await clock.sleep(tokenWindowWaitStep);
        if (!store)
            throw Cancelled();
    }
}

QCoro::Task<EngineRequest> continuity::preparedRequest(ContextPreparation prepare, OfficeStore& store,
                                                      EngineRequest request, Job job,
                                                      std::shared_ptr<const AgentEngine> engine,
                                                      std::shared_ptr<EngineRun> run)
{
    // Everything is named before the await: temporaries of an awaiting expression are not safe
    // with every compiler.
    const TokenWindowClock clock = TokenWindowClock::system();
    QCoro::Task<void> preparing = prepare(store, request, std::move(job), std::move(engine), std::move(run), clock);
    co_await std::move(preparing);
    EngineRequest prepared = std::move(request);
    co_return prepared;
}

} // namespace lnh
