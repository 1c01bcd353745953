#pragma once

// Running Claude engine runs in tests: requests, the event sink's record, and the scripted stand-in
// for the tool in tests/fixtures/claude.

#include "Await.h"
#include "engines/ClaudeEngine.h"
#include "support/Fixtures.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include "FakeToolHome.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <system_error>

namespace lnh::test {


// One line per event, compact enough to compare whole runs at once.
inline QString describe(const EngineEvent& event)
{
    if (const auto* session = event.as<EngineEvent::Session>())
        return QStringLiteral("session ") + session->id;
    if (const auto* text = event.as<EngineEvent::Text>())
        return QStringLiteral("text ") + text->text;
    if (const auto* activity = event.as<EngineEvent::Activity>())
        return QStringLiteral("activity ") + activity->text;
    if (const auto* tool = event.as<EngineEvent::Tool>()) {
        const RunToolEvent& step = tool->event;
        return QStringLiteral("tool %1 %2 %3 | %4")
            .arg(step.completed ? (step.failed ? u"failed" : u"finished") : u"started", step.name, step.fingerprint,
                 step.detail);
    }
    if (const auto* request = event.as<EngineEvent::ApprovalRequest>())
        return QStringLiteral("approval ") + request->approval.title;
    if (event.as<EngineEvent::ApprovalEnded>())
        return QStringLiteral("approvalEnded");
    if (const auto* limit = event.as<EngineEvent::Limit>())
        return QStringLiteral("limit ") + limit->text;
    if (const auto* tokens = event.as<EngineEvent::Tokens>()) {
        const RunTokenUsage& usage = tokens->tokens;
        return QStringLiteral("tokens %1/%2/%3").arg(usage.input).arg(usage.cachedInput).arg(usage.output);
    }
    if (const auto* session = event.as<EngineEvent::Turn>())
        return QStringLiteral("turn ") + session->id;
    if (const auto* plan = event.as<EngineEvent::Plan>()) {
        QStringList steps;
        for (const RunPlanStep& step : plan->plan.steps)
            steps.append(QStringLiteral("%1:%2:%3").arg(step.id).arg(step.title, step.status));
        return QStringLiteral("plan ") + plan->plan.explanation.value_or(QString()) + QStringLiteral(" | ")
            + steps.join(u',');
    }
    if (const auto* diff = event.as<EngineEvent::Diff>())
        return QStringLiteral("diff ") + diff->text;
    if (const auto* changes = event.as<EngineEvent::FileChanges>()) {
        QStringList files;
        for (const RunFileChange& change : changes->changes)
            files.append(change.itemID + u':' + change.path + u':' + change.kind + u':' + change.status);
        return QStringLiteral("files ") + files.join(u',');
    }
    if (const auto* status = event.as<EngineEvent::ProtocolStatus>())
        return QStringLiteral("protocol ") + status->version + QStringLiteral(" | ")
            + status->issue.value_or(QStringLiteral("verified"));
    if (const auto* input = event.as<EngineEvent::InputRequest>())
        return QStringLiteral("question ") + input->request.question + QStringLiteral(" | ") + input->request.detail
            + QStringLiteral(" | ") + input->request.options.join(u',');
    if (event.as<EngineEvent::InputEnded>())
        return QStringLiteral("questionEnded");
    if (event.as<EngineEvent::Usage>())
        return QStringLiteral("usage");
    return QStringLiteral("unexpected event %1").arg(event.payload.index());
}

// A temporary account home that the stand-in tool reads its script from and records into.
class FakeClaude : public FakeToolHome {
public:
    static QString executable() { return fixturePath(QStringLiteral("claude/claude")); }

    AccountProfile profile(const QString& name = QStringLiteral("Work")) const
    {
        return profileFor(QStringLiteral("claude-7"), QStringLiteral("claude"), name);
    }

    // The steps of a run, and the answer of `auth status`.
    void script(const QJsonArray& steps, const QJsonObject& auth = {}) const
    {
        writeScenario(QJsonObject{{QStringLiteral("run"), steps}, {QStringLiteral("auth"), auth}});
    }
    // The steps of each run in the order the runs start (the last repeats), and the answer of
    // `auth status`.
    void scriptRuns(const QJsonArray& runs, const QJsonObject& auth = {}) const
    {
        writeScenario(QJsonObject{{QStringLiteral("runs"), runs}, {QStringLiteral("auth"), auth}});
    }

    // The answer of `auth status` for a subscription that is signed in.
    static QJsonObject signedIn()
    {
        return QJsonObject{{QStringLiteral("stdout"), QStringLiteral(R"({"loggedIn": true, "authMethod": "claude.ai"})")},
                           {QStringLiteral("exit"), 0}};
    }

    // The user messages the tool read, in order, as whole lines.
    QList<QJsonObject> userMessages() const
    {
        QList<QJsonObject> messages;
        for (const QJsonObject& line : received()) {
            if (line.value(QStringLiteral("type")) == QStringLiteral("user"))
                messages.append(line);
        }
        return messages;
    }
};

// Steps of the stand-in tool.
inline QJsonObject expect(const QString& what) { return {{QStringLiteral("expect"), what}}; }
inline QJsonObject expectAnswer(const QString& requestID)
{
    return {{QStringLiteral("expect"), QStringLiteral("control_response")}, {QStringLiteral("request_id"), requestID}};
}
inline QJsonObject silence(double seconds)
{
    return {{QStringLiteral("expect"), QStringLiteral("silence")}, {QStringLiteral("seconds"), seconds}};
}
inline QJsonObject send(const QJsonObject& message) { return {{QStringLiteral("send"), message}}; }
inline QJsonObject sendJson(const char* json) { return send(QJsonDocument::fromJson(json).object()); }
inline QJsonObject line(const QString& text) { return {{QStringLiteral("line"), text}}; }
inline QJsonObject stderrLine(const QString& text) { return {{QStringLiteral("stderr"), text}}; }
inline QJsonObject exitWith(int status) { return {{QStringLiteral("exit"), status}}; }

// The tool's acceptance of the initialize request.
inline QJsonObject initialized()
{
    return sendJson(R"({"type": "control_response",
                        "response": {"subtype": "success", "request_id": "$INIT_ID", "response": {}}})");
}

// The usual opening: the handshake and the user message.
inline QJsonArray opening()
{
    return {expect(QStringLiteral("initialize")), initialized(), expect(QStringLiteral("user"))};
}

inline QJsonObject successResult(const QString& text = QStringLiteral("Done."))
{
    return send({{QStringLiteral("type"), QStringLiteral("result")},
                 {QStringLiteral("subtype"), QStringLiteral("success")},
                 {QStringLiteral("is_error"), false},
                 {QStringLiteral("result"), text},
                 {QStringLiteral("session_id"), QStringLiteral("S-1")}});
}

// The usual ending after a result: the engine closes the tool's input, and it exits.
inline QJsonArray closing(int status = 0)
{
    return {expect(QStringLiteral("eof")), exitWith(status)};
}

inline QJsonArray concat(std::initializer_list<QJsonArray> parts)
{
    QJsonArray all;
    for (const QJsonArray& part : parts) {
        for (const QJsonValue& value : part)
            all.append(value);
    }
    return all;
}

// A piece of the answer's text, streamed.
inline QJsonObject textDelta(const QString& text)
{
    return send({{QStringLiteral("type"), QStringLiteral("stream_event")},
                 {QStringLiteral("event"),
                  QJsonObject{{QStringLiteral("type"), QStringLiteral("content_block_delta")},
                              {QStringLiteral("delta"), QJsonObject{{QStringLiteral("type"), QStringLiteral("text_delta")},
                                                                    {QStringLiteral("text"), text}}}}}});
}

// A whole run that streams `text` and ends with it as its result.
inline QJsonArray answering(const QString& text)
{
    return concat({opening(), {textDelta(text), successResult(text)}, closing()});
}

inline EngineRequest claudeRequest(const QString& folder, Access access = Access::review)
{
    EngineRequest request;
    request.desk.name = QStringLiteral("Ada");
    request.desk.role = QStringLiteral("Engineer");
    request.desk.access = access;
    request.folder = folder;
    request.prompt = QStringLiteral("Fix the failing test.");
    request.executable = FakeClaude::executable();
    return request;
}

// `request` as the managing director's routing run: with a routing context, whose contents the
// engines do not read. (Made in Routed.cpp: the context holds tasks, and the tests that include this
// header need not be rebuilt with the task record.)
EngineRequest routed(EngineRequest request);

// How a task of an engine ended: "ok", "cancelled", "blocked: ..." / "execution: ...", "other: ..."
// for any other failure, or "still running".
template <class T>
QString outcome(const TaskResult<T>& result)
{
    if (!result.done)
        return QStringLiteral("still running");
    if (!result.error)
        return QStringLiteral("ok");
    try {
        std::rethrow_exception(result.error);
    } catch (const RunFailure& failure) {
        return (failure.isBlocked() ? QStringLiteral("blocked: ") : QStringLiteral("execution: ")) + failure.message();
    } catch (const Cancelled&) {
        return QStringLiteral("cancelled");
    } catch (const std::exception& other) {
        return QStringLiteral("other: ") + QString::fromUtf8(other.what());
    }
}

// What a run reported, and how its task ended so far.
struct RunRecord {
    QStringList events;
    QList<EngineEvent> raw;
    std::shared_ptr<const TaskResult<void>> task;

    bool finished() const { return task && task->done; }
    QString outcome() const { return task ? test::outcome(*task) : QStringLiteral("still running"); }

    template <class T>
    QList<T> all() const
    {
        QList<T> found;
        for (const EngineEvent& event : raw) {
            if (const T* payload = event.as<T>())
                found.append(*payload);
        }
        return found;
    }
};

// A run in progress, started by `start` with its run object; `react` sees every event after it is
// recorded.
class StartedRun {
public:
    using Reaction = std::function<void(EngineRun&, const EngineEvent&)>;
    using Start = std::function<QCoro::Task<void>(std::shared_ptr<EngineRun>)>;

    StartedRun(const Start& start, Reaction react = {}) : record_(std::make_shared<RunRecord>())
    {
        run = EngineRun::create([record = record_, react, this](const EngineEvent& event) {
            record->raw.append(event);
            record->events.append(describe(event));
            if (react)
                react(*run, event);
        });
        record_->task = begin(start(run));
    }
    StartedRun(const StartedRun&) = delete;
    StartedRun& operator=(const StartedRun&) = delete;

    // Waits for the end of the run.
    const RunRecord& finish(int timeoutMs = kGenerousWaitMs)
    {
        EXPECT_TRUE(waitUntil([&] { return record_->finished(); }, timeoutMs)) << "the run did not end";
        return *record_;
    }
    const RunRecord& record() const { return *record_; }
    // Runs the event loop until an event described as `text` has been reported.
    bool waitFor(const QString& text, int timeoutMs = kGenerousWaitMs)
    {
        return waitUntil([&] { return record_->events.contains(text) || record_->finished(); }, timeoutMs)
            && record_->events.contains(text);
    }

    std::shared_ptr<EngineRun> run;

private:
    std::shared_ptr<RunRecord> record_;
};

// A run of `Engine` in progress. The engine must outlive it.
template <class Engine, class Inputs>
class EngineRunInProgress : public StartedRun {
public:
    EngineRunInProgress(const Engine& engine, EngineRequest request, std::optional<Inputs> inputs = {},
                        Reaction react = {})
        : StartedRun(
              [&engine, &request, &inputs](std::shared_ptr<EngineRun> run) {
                  // Without inputs of the test's own, the run takes the road the runtime takes.
                  if (inputs)
                      return engine.execute(std::move(request), std::move(*inputs), std::move(run));
                  return engine.execute(std::move(request), std::move(run));
              },
              std::move(react))
    {
    }
};

using RunInProgress = EngineRunInProgress<ClaudeEngine, ClaudeRunInputs>;

// Answers every approval with `allow`, from the event loop, as the owner would.
inline RunInProgress::Reaction decideApprovals(bool allow)
{
    return [allow](EngineRun& run, const EngineEvent& event) {
        if (const auto* request = event.as<EngineEvent::ApprovalRequest>()) {
            QTimer::singleShot(0, [weak = run.weak_from_this(), id = request->approval.id, allow] {
                if (const auto held = weak.lock()) {
                    EXPECT_TRUE(held->respond(id, allow).has_value());
                }
            });
        }
    };
}

} // namespace lnh::test
