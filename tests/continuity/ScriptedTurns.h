#pragma once

// A scripted engine for the continuity turns that run before a job: each turn plays its events
// through the run as a provider would, and the test reads what the turns were asked.

#include "base/Cancellation.h"
#include "continuity/CheckpointTurn.h"
#include "engines/AgentEngine.h"
#include "engines/EngineRun.h"
#include "model/RunFailure.h"

#include <exception>
#include <functional>
#include <memory>

namespace lnh::test {

// What the engine does on its turns, and what it saw.
struct CheckpointScript {
    QList<EngineEvent> events;        // sent in order through the run's sink, on every turn
    QList<QList<EngineEvent>> turns;  // the events of the first turns, in place of `events`
    std::optional<RunFailure> failure; // thrown after the events
    QList<EngineRequest> requests;
    QList<bool> decisions;                  // the approvals' answers
    QList<std::optional<QString>> answers; // the questions' answers
};

// Plays its script: approvals are raised as a provider raises them, questions are asked and
// awaited.
class CheckpointEngine : public AgentEngine {
public:
    explicit CheckpointEngine(std::shared_ptr<CheckpointScript> script, QString id = QStringLiteral("codex-work"),
                              QString provider = QStringLiteral("codex"))
        : script_(std::move(script)), id_(std::move(id)), provider_(std::move(provider))
    {
    }

    EngineInfo info() const override
    {
        EngineInfo info;
        info.id = id_;
        info.providerID = provider_;
        return info;
    }
    QStringList excludedEnvironment() const override { return {}; }
    QMap<QString, QString> environmentOverrides() const override { return {}; }
    QStringList startupArguments() const override { return {}; }
    QCoro::Task<bool> checkLogin(QString) const override { co_return true; }
    QCoro::Task<QList<AvailableModel>> availableModels(QString) const override { co_return QList<AvailableModel>{}; }

    QCoro::Task<void> execute(EngineRequest request, std::shared_ptr<EngineRun> run) const override
    {
        const auto script = script_;
        const qsizetype turn = script->requests.size();
        script->requests.append(request);
        const QList<EngineEvent> events = turn < script->turns.size() ? script->turns[turn] : script->events;
        for (const EngineEvent& event : events) {
            if (const auto* question = event.as<EngineEvent::InputRequest>()) {
                script->answers.append(co_await run->requestInput(question->request, CancellationToken{}));
                continue;
            }
            if (const auto* approval = event.as<EngineEvent::ApprovalRequest>()) {
                run->requestProviderApproval(approval->approval, std::nullopt, [script](bool allow) -> Expected<void> {
                    script->decisions.append(allow);
                    return {};
                });
                continue;
            }
            run->report(event);
        }
        if (script->failure)
            throw *script->failure;
    }

private:
    std::shared_ptr<CheckpointScript> script_;
    QString id_;
    QString provider_;
};

inline EngineEvent textEvent(const QString& text)
{
    return EngineEvent{EngineEvent::Text{text}};
}

// A valid checkpoint reply carrying `note`.
inline QString reply(const QString& note)
{
    return QStringLiteral("{\"continuity\":\"") + note + QStringLiteral("\"}");
}

inline RunTokenUsage usage(qint64 input, qint64 cachedInput, qint64 output, Date measuredAt = Date::now())
{
    return RunTokenUsage{input, cachedInput, output, std::nullopt, std::nullopt, measuredAt};
}

// A token-window clock that stands at `now` until the wait sleeps: each sleep counts in `sleeps`,
// moves `now` on by its step and then calls `onSleep` when set. The variables must outlive it.
inline TokenWindowClock steppedClock(Date& now, int& sleeps, std::function<void()>& onSleep)
{
    TokenWindowClock clock;
    clock.now = [&now] { return now; };
    clock.sleep = [&now, &sleeps, &onSleep](std::chrono::milliseconds step) -> QCoro::Task<void> {
        ++sleeps;
        now = now.addingSeconds(double(step.count()) / 1000.0);
        if (onSleep)
            onSleep();
        co_return;
    };
    return clock;
}

// How a preparation ended, in words a test compares.
inline QString describe(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("prepared");
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return QStringLiteral("cancelled");
    } catch (const RunFailure& failure) {
        return (failure.isBlocked() ? QStringLiteral("blocked: ") : QStringLiteral("failed: ")) + failure.message();
    } catch (...) {
        return QStringLiteral("other error");
    }
}

} // namespace lnh::test
