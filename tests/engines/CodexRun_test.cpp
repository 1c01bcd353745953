#include "CodexTestSupport.h"
#include "FakeLineTransport.h"
#include "director/RoutingDecision.h"
#include "engines/CodexEngine.h"
#include "engines/CodexProtocol.h"
#include "platform/BootTimer.h"
#include "support/Printers.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace lnh::codex_run_test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::codexOpening;
using test::CodexRunInProgress;
using test::concat;
using test::expect;
using test::expectError;
using test::expectResult;
using test::FakeCodex;
using test::hang;
using test::line;
using test::notify;
using test::reply;
using test::send;
using test::sendJson;
using test::serverRequest;
using test::silence;
using test::stderrLine;
using test::turnCompleted;
using test::turnOpening;

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

const QString kVerified = u"protocol codex-cli 0.0.0-fake | verified"_s;

// The owner's decision on every approval, some time after it was shown.
CodexRunInProgress::Reaction decideApprovalsLater(bool allow, int delayMs)
{
    return [allow, delayMs](EngineRun& run, const EngineEvent& event) {
        if (const auto* request = event.as<EngineEvent::ApprovalRequest>()) {
            QTimer::singleShot(delayMs, [weak = run.weak_from_this(), id = request->approval.id, allow] {
                if (const auto held = weak.lock()) {
                    EXPECT_TRUE(held->respond(id, allow).has_value());
                }
            });
        }
    };
}

// The message that a step of the stand-in tool would write.
QJsonObject messageOf(const QJsonObject& step)
{
    return step.value(u"send"_s).toObject();
}

// The run's answers to the tool's requests as the stand-in tool checks them: the request's id, then
// the result, or the error's code.
QStringList answers(const test::FakeLineTransport& tool, qsizetype skip = 4)
{
    QStringList texts;
    for (const QJsonObject& line : tool.written().mid(skip)) {
        const QJsonValue id = line.value(u"id"_s);
        QString text = id.isString() ? u'"' + id.toString() + u'"' : QString::number(id.toInteger());
        if (line.contains(u"error"_s))
            text += u" error "_s + QString::number(line[u"error"_s][u"code"_s].toInt());
        else
            text += u" result "_s + QString::fromUtf8(QJsonDocument(line[u"result"_s].toObject()).toJson(QJsonDocument::Compact));
        texts.append(text);
    }
    return texts;
}

// The tool's replies that open the thread "T-1" and its turn "U-1" (the run writes four lines
// before them: initialize, initialized, thread/start, turn/start).
void openTurn(test::FakeLineTransport& tool)
{
    tool.message(json(R"({"id": 1, "result": {}})"));
    tool.message(json(R"({"id": 2, "result": {"thread": {"id": "T-1"}}})"));
    tool.message(json(R"({"id": 3, "result": {"turn": {"id": "U-1"}}})"));
}

class CodexRunTest : public ::testing::Test {
protected:
    void SetUp() override { CodexProtocolContract::resetForTesting(); }

    FakeCodex codex;
    CodexEngine engine{codex.profile()};

    EngineRequest request(Access access = Access::review) const { return test::codexRequest(codex.home(), access); }
    QList<QJsonObject> received() const { return codex.received(); }

    // A run of `task` over the in-process `tool`, with a protocol that offers nothing experimental.
    test::StartedRun::Start over(const EngineRequest& task, std::shared_ptr<test::FakeLineTransport> tool) const
    {
        return [this, task, tool](std::shared_ptr<EngineRun> run) {
            return engine.executeOver(task, CodexRunInputs::from(task), std::move(run), tool, CodexProtocolCapabilities());
        };
    }

    // Runs the event loop until the run has written `count` answers after the opening and waits
    // for the tool's next line.
    static bool answered(const test::FakeLineTransport& tool, qsizetype count)
    {
        return test::waitUntil([&] { return tool.idle() && tool.written().size() >= 4 + count; });
    }
};

TEST_F(CodexRunTest, ATurnRunsFromTheHandshakeToItsCompletion)
{
    const QJsonObject firstUsage = json(R"({"threadId": "T-1", "turnId": "U-1", "tokenUsage": {
        "total": {"inputTokens": 1000, "cachedInputTokens": 100, "outputTokens": 50},
        "last": {"inputTokens": 200, "cachedInputTokens": 0, "outputTokens": 50, "totalTokens": 250},
        "modelContextWindow": 200000}})");
    const QJsonObject secondUsage = json(R"({"threadId": "T-1", "turnId": "U-1", "tokenUsage": {
        "total": {"inputTokens": 1500, "cachedInputTokens": 100, "outputTokens": 80},
        "last": {"inputTokens": 500, "outputTokens": 30, "totalTokens": 530}}})");
    codex.script(concat(
        {codexOpening(), turnOpening(),
         {line(u"not json"_s), line(u"[1]"_s),
          notify(u"turn/started"_s, json(R"({"threadId": "T-1", "turn": {"id": "U-1"}})")),
          notify(u"turn/plan/updated"_s, json(R"({"threadId": "T-1", "turnId": "U-1", "explanation": "Two steps",
              "plan": [{"step": "Read", "status": "completed"}, {"step": 3}, {"step": "Fix", "status": "inProgress"}]})")),
          notify(u"turn/plan/updated"_s, json(R"({"threadId": "T-9", "turnId": "U-1", "plan": []})")),
          notify(u"turn/diff/updated"_s, json(R"({"turnId": "U-1", "diff": "--- a"})")),
          notify(u"turn/diff/updated"_s, json(R"({"turnId": "U-9", "diff": "--- other turn"})")),
          notify(u"item/started"_s, json(R"({"turnId": "U-1", "item": {"type": "commandExecution", "command": "make test"}})")),
          notify(u"item/completed"_s, json(R"({"turnId": "U-1", "item": {"type": "commandExecution",
              "command": "make test", "exitCode": 2, "status": "completed", "aggregatedOutput": "FAIL"}})")),
          notify(u"item/started"_s, json(R"({"item": {"type": "commandExecution"}})")),
          notify(u"item/completed"_s, json(R"({"item": {"type": "commandExecution", "status": "failed"}})")),
          notify(u"item/started"_s, json(R"({"item": {"type": "fileChange", "id": "f1", "status": "inProgress",
              "changes": [{"path": "/w/a.cpp", "kind": {"type": "update"}, "diff": "@@"}]}})")),
          notify(u"item/completed"_s, json(R"({"item": {"type": "fileChange", "id": "f1", "status": "completed",
              "changes": [{"path": "/w/a.cpp", "kind": "update", "diff": "@@"}]}})")),
          notify(u"item/agentMessage/delta"_s, json(R"({"turnId": "U-1", "itemId": "m1", "delta": "Fixed "})")),
          notify(u"item/agentMessage/delta"_s, json(R"({"turnId": "U-9", "itemId": "m9", "delta": "elsewhere"})")),
          notify(u"item/agentMessage/delta"_s, json(R"({"itemId": "m1", "delta": "it."})")),
          notify(u"item/completed"_s, json(R"({"item": {"type": "agentMessage", "id": "m1", "text": "Fixed it."}})")),
          notify(u"item/completed"_s, json(R"({"item": {"type": "agentMessage", "id": "m2", "text": "Bye."}})")),
          notify(u"item/completed"_s, json(R"({"item": {"type": "agentMessage", "text": "No id."}})")),
          notify(u"thread/tokenUsage/updated"_s, firstUsage),
          notify(u"thread/tokenUsage/updated"_s, secondUsage),
          notify(u"account/rateLimits/updated"_s, json(R"({"rateLimits": {"primary": {"usedPercent": 12.7}}})")),
          notify(u"account/rateLimits/updated"_s, json(R"({"rateLimits": {"primary": {"usedPercent": 12}}})")),
          notify(u"account/rateLimits/updated"_s, json(R"({"rateLimits": {}})")),
          notify(u"some/newNotification"_s, {}),
          turnCompleted()}}));
    const EngineRequest task = request();
    CodexRunInProgress running(engine, task);
    const auto& record = running.finish();

    EXPECT_EQ(record.outcome(), u"ok"_s);
    EXPECT_EQ(record.events,
              (QStringList{kVerified, u"session T-1"_s, u"turn U-1"_s, u"turn U-1"_s,
                           u"plan Two steps | 0:Read:completed,2:Fix:inProgress"_s, u"diff --- a"_s,
                           u"activity make test"_s, u"tool started Terminal make test | make test"_s,
                           u"tool failed Terminal make test | FAIL"_s, u"activity Running a terminal command."_s,
                           u"tool started Terminal command | command"_s,
                           u"tool failed Terminal command | Command finished."_s, u"activity Editing files."_s,
                           u"files f1:/w/a.cpp:update:inProgress"_s, u"files f1:/w/a.cpp:update:completed"_s,
                           u"text Fixed "_s, u"text it."_s, u"text \n\n"_s, u"text Bye."_s, u"text \n\n"_s,
                           u"tokens 200/0/50"_s, u"tokens 700/0/80"_s, u"usage"_s,
                           u"limit Short-term 12 %"_s, u"usage"_s, u"usage"_s}));
    const QList<EngineEvent::Tokens> tokens = record.all<EngineEvent::Tokens>();
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_EQ(tokens[0].tokens.contextTokens, 250);
    EXPECT_EQ(tokens[0].tokens.contextWindow, 200000);
    EXPECT_EQ(tokens[1].tokens.contextWindow, std::nullopt);

    const QList<QJsonObject> lines = received();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].value(u"id"_s), 1);
    EXPECT_EQ(lines[0][u"params"_s][u"clientInfo"_s][u"name"_s], u"tallowmere"_s);
    EXPECT_EQ(lines[0][u"params"_s][u"clientInfo"_s][u"title"_s], u"Lanternhall"_s);
    EXPECT_FALSE(lines[0][u"params"_s][u"clientInfo"_s][u"version"_s].toString().isEmpty());
    // The fake declares the background terminals, which need the experimental API.
    EXPECT_EQ(lines[0][u"params"_s][u"capabilities"_s], json(R"({"experimentalApi": true, "requestAttestation": false})"));
    EXPECT_FALSE(lines[0].contains(u"jsonrpc"_s));
    EXPECT_EQ(lines[1], json(R"({"method": "initialized", "params": {}})"));
    EXPECT_EQ(lines[2], (QJsonObject{{u"id"_s, 2},
                                     {u"method"_s, u"thread/start"_s},
                                     {u"params"_s, QJsonObject{{u"cwd"_s, codex.home()},
                                                               {u"modelProvider"_s, u"openai"_s},
                                                               {u"sandbox"_s, u"read-only"_s},
                                                               {u"approvalPolicy"_s, u"never"_s},
                                                               {u"developerInstructions"_s, task.codexDeveloperInstructions()}}}}));
    EXPECT_EQ(lines[3],
              (QJsonObject{{u"id"_s, 3},
                           {u"method"_s, u"turn/start"_s},
                           {u"params"_s,
                            QJsonObject{{u"threadId"_s, u"T-1"_s},
                                        {u"cwd"_s, codex.home()},
                                        {u"input"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s},
                                                                            {u"text"_s, task.codexTurnPrompt()},
                                                                            {u"text_elements"_s, QJsonArray()}}}},
                                        {u"sandboxPolicy"_s, json(R"({"type": "readOnly", "networkAccess": false})")}}}}));

    const QJsonObject invocation = codex.invocation();
    QStringList args = engine.startupArguments() + CodexEngine::runtimeContextArguments();
    args << u"app-server"_s << u"--listen"_s << u"stdio://"_s;
    EXPECT_EQ(invocation.value(u"args"_s).toVariant().toStringList(), args);
    EXPECT_EQ(invocation.value(u"cwd"_s).toString(), codex.home());
    // The run's hooks are gone once it has ended.
    EXPECT_FALSE(running.run->interruptHook());
    EXPECT_FALSE(running.run->steerHook());
    EXPECT_FALSE(running.run->listProcessesHook());
}

TEST_F(CodexRunTest, TheThreadAndTurnRequestsFollowTheDeskAndTheRequest)
{
    const QJsonObject tool = json(R"({"name": "lnh_echo", "description": "Echoes.", "inputSchema": {"type": "object"},
                                      "extra": 1})");
    const ManagedToolCall handler = [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> { co_return QJsonObject(); };
    const auto route = [](EngineRequest& r) { r = test::routed(r); };

    struct Case {
        const char* name;
        std::function<void(EngineRequest&)> change;
        QString method;
        QJsonObject threadParams; // members beyond cwd, modelProvider and developerInstructions
        QJsonObject turnParams;   // members beyond threadId, cwd and input
    };
    const Case cases[] = {
        {"an editing desk with a model and an empty effort, which the tool would refuse",
         [](EngineRequest& r) {
             r.desk.access = Access::edit;
             r.desk.model = u"gpt-5"_s;
             r.desk.reasoningEffort = u""_s;
             r.providerProjectWriteFolders = {u"/w/project"_s, u"/w/project"_s};
         },
         u"thread/start"_s,
         json(R"({"sandbox": "workspace-write", "approvalPolicy": "on-request", "model": "gpt-5"})"),
         json(R"({"model": "gpt-5", "sandboxPolicy": {"type": "workspaceWrite",
                  "writableRoots": ["$folder", "/w/project"], "networkAccess": false, "excludeSlashTmp": false,
                  "excludeTmpdirEnvVar": false}})")},
        // The tool ignores a turn's effort unless the turn also switches the model.
        {"a desk's effort configures the new thread, not the turn",
         [](EngineRequest& r) {
             r.desk.model = u"gpt-5"_s;
             r.desk.reasoningEffort = u"high"_s;
         },
         u"thread/start"_s,
         json(R"({"sandbox": "read-only", "approvalPolicy": "never", "model": "gpt-5",
                  "config": {"model_reasoning_effort": "high"}})"),
         json(R"({"model": "gpt-5", "sandboxPolicy": {"type": "readOnly", "networkAccess": false}})")},
        {"a resumed thread is configured with the desk's effort again",
         [](EngineRequest& r) {
             r.desk.sessionID = u"T-1"_s;
             r.desk.reasoningEffort = u"low"_s;
         },
         u"thread/resume"_s,
         json(R"({"sandbox": "read-only", "approvalPolicy": "never", "threadId": "T-1",
                  "config": {"model_reasoning_effort": "low"}})"),
         json(R"({"sandboxPolicy": {"type": "readOnly", "networkAccess": false}})")},
        {"a new thread gets the managed tools",
         [&](EngineRequest& r) {
             r.managedTools = {tool};
             r.managedToolCall = handler;
         },
         u"thread/start"_s,
         QJsonObject{{u"sandbox"_s, u"read-only"_s},
                     {u"approvalPolicy"_s, u"never"_s},
                     {u"dynamicTools"_s, QJsonArray{json(R"({"name": "lnh_echo", "description": "Echoes.",
                                                              "inputSchema": {"type": "object"}, "type": "function"})")}}},
         json(R"({"sandboxPolicy": {"type": "readOnly", "networkAccess": false}})")},
        {"a resumed thread gets no tool list",
         [&](EngineRequest& r) {
             r.desk.sessionID = u"T-1"_s;
             r.managedTools = {tool};
             r.managedToolCall = handler;
         },
         u"thread/resume"_s,
         json(R"({"sandbox": "read-only", "approvalPolicy": "never", "threadId": "T-1"})"),
         json(R"({"sandboxPolicy": {"type": "readOnly", "networkAccess": false}})")},
        {"a routing run sends the plan schema", route, u"thread/start"_s,
         json(R"({"sandbox": "read-only", "approvalPolicy": "never"})"),
         QJsonObject{{u"sandboxPolicy"_s, json(R"({"type": "readOnly", "networkAccess": false})")},
                     {u"outputSchema"_s, RoutingDecision::schema()}}},
        {"a routing run with context read on demand asks for the continuity note too",
         [&](EngineRequest& r) {
             route(r);
             r.usesDeferredContext = true;
         },
         u"thread/start"_s, json(R"({"sandbox": "read-only", "approvalPolicy": "never"})"),
         QJsonObject{{u"sandboxPolicy"_s, json(R"({"type": "readOnly", "networkAccess": false})")},
                     {u"outputSchema"_s, RoutingDecision::schemaWithContinuity()}}},
        {"a continuity override replaces the plan schema",
         [&](EngineRequest& r) {
             route(r);
             r.usesDeferredContext = true;
             r.codexInstructionOverride = u""_s;
         },
         u"thread/start"_s, json(R"({"sandbox": "read-only", "approvalPolicy": "never"})"),
         QJsonObject{{u"sandboxPolicy"_s, json(R"({"type": "readOnly", "networkAccess": false})")},
                     {u"outputSchema"_s, CodexRunInputs::continuitySchema()}}},
        {"a continuity override outside routing", [](EngineRequest& r) { r.codexInstructionOverride = u"Note."_s; },
         u"thread/start"_s, json(R"({"sandbox": "read-only", "approvalPolicy": "never"})"),
         QJsonObject{{u"sandboxPolicy"_s, json(R"({"type": "readOnly", "networkAccess": false})")},
                     {u"outputSchema"_s, CodexRunInputs::continuitySchema()}}},
        {"image attachments follow the prompt",
         [](EngineRequest& r) {
             r.attachments = {JobAttachment{.path = u"/w/shot.png"_s, .name = u"shot.png"_s, .kind = u"image"_s},
                              JobAttachment{.path = u"/w/notes.txt"_s, .name = u"notes.txt"_s, .kind = u"file"_s}};
         },
         u"thread/start"_s, json(R"({"sandbox": "read-only", "approvalPolicy": "never"})"),
         json(R"({"sandboxPolicy": {"type": "readOnly", "networkAccess": false}})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCodex tool;
        tool.script(concat({{expect(u"initialize"_s), reply(QJsonObject()), expect(u"initialized"_s),
                             expect(c.method), reply(json(R"({"thread": {"id": "T-1"}})"))},
                            turnOpening(), {turnCompleted()}}));
        const CodexEngine toolEngine(tool.profile());
        EngineRequest task = test::codexRequest(tool.home());
        c.change(task);
        const CodexRunInputs inputs = CodexRunInputs::from(task);
        CodexRunInProgress running(toolEngine, task);
        ASSERT_EQ(running.finish().outcome(), u"ok"_s);

        const QList<QJsonObject> lines = tool.received();
        ASSERT_EQ(lines.size(), 4);
        QJsonObject threadParams = c.threadParams;
        threadParams.insert(u"cwd"_s, tool.home());
        threadParams.insert(u"modelProvider"_s, u"openai"_s);
        threadParams.insert(u"developerInstructions"_s, inputs.developerInstructions);
        EXPECT_EQ(lines[2][u"params"_s].toObject(), threadParams);
        QJsonObject turnParams = c.turnParams;
        // An editing run also writes in its own folder, which the tool names.
        if (QJsonObject sandbox = turnParams.value(u"sandboxPolicy"_s).toObject(); sandbox.contains(u"writableRoots"_s)) {
            QStringList roots = sandbox.value(u"writableRoots"_s).toVariant().toStringList();
            roots.replaceInStrings(u"$folder"_s, QFileInfo(tool.home()).canonicalFilePath());
            sandbox.insert(u"writableRoots"_s, QJsonArray::fromStringList(roots));
            turnParams.insert(u"sandboxPolicy"_s, sandbox);
        }
        turnParams.insert(u"threadId"_s, u"T-1"_s);
        turnParams.insert(u"cwd"_s, tool.home());
        QJsonArray input;
        for (const QJsonObject& item : inputs.input)
            input.append(item);
        turnParams.insert(u"input"_s, input);
        EXPECT_EQ(lines[3][u"params"_s].toObject(), turnParams);
    }
    // The images travel as local images after the prompt text.
    EngineRequest withImage = request();
    withImage.attachments = {JobAttachment{.path = u"/w/shot.png"_s, .name = u"shot.png"_s, .kind = u"image"_s}};
    const QList<QJsonObject> input = CodexRunInputs::from(withImage).input;
    ASSERT_EQ(input.size(), 2);
    EXPECT_EQ(input[1], json(R"({"type": "localImage", "path": "/w/shot.png"})"));
}

TEST_F(CodexRunTest, AResumedThreadIsCompactedBeforeTheAssignment)
{
    const QJsonArray opening{expect(u"initialize"_s), reply(QJsonObject()), expect(u"initialized"_s),
                             expect(u"thread/resume"_s), reply(json(R"({"thread": {"id": "T-1"}})")),
                             QJsonObject{{u"expect"_s, u"thread/compact/start"_s}, {u"id"_s, 5},
                                         {u"params"_s, json(R"({"threadId": "T-1"})")}}};
    const QJsonObject compactionStarted = notify(u"turn/started"_s, json(R"({"threadId": "T-1", "turn": {"id": "C-1"}})"));
    const QJsonObject compactionItem = notify(
        u"item/completed"_s, json(R"({"threadId": "T-1", "turnId": "C-1", "item": {"type": "contextCompaction"}})"));
    const QString compacting = u"activity Compacting the previous context before this assignment."_s;
    const QString compacted = u"activity Context compacted. Starting the next assignment."_s;

    const struct {
        const char* name;
        QJsonArray compaction; // after "thread/compact/start"
        QString outcome;
        QStringList events;    // after the session
        bool outOfTime = false; // the tool hangs until the compaction's time is up
    } cases[] = {
        {"the item and then the turn",
         concat({{compactionStarted, compactionItem, silence(0.3), turnCompleted(u"completed"_s, u"C-1"_s)},
                 turnOpening(),
                 {turnCompleted(u"completed"_s, u"C-1"_s),
                  notify(u"turn/started"_s, json(R"({"threadId": "T-1", "turn": {"id": "C-1"}})")), turnCompleted()}}),
         u"ok"_s, {compacting, compacted, u"turn U-1"_s}},
        {"the compaction turn carrying its item",
         concat({{compactionStarted,
                  turnCompleted(u"completed"_s, u"C-1"_s, json(R"({"items": [{"type": "contextCompaction"}]})"))},
                 turnOpening(), {turnCompleted()}}),
         u"ok"_s, {compacting, compacted, u"turn U-1"_s}},
        {"the older single notification",
         concat({{notify(u"thread/compacted"_s, json(R"({"threadId": "T-1"})"))}, turnOpening(), {turnCompleted()}}),
         u"ok"_s, {compacting, compacted, u"turn U-1"_s}},
        {"a failed compaction turn",
         {compactionStarted,
          turnCompleted(u"failed"_s, u"C-1"_s, json(R"({"error": {"message": "Context too large."}})")), hang()},
         u"execution: Context too large. The assignment was not started."_s, {compacting}},
        {"an interrupted compaction turn without a message",
         {compactionStarted, turnCompleted(u"interrupted"_s, u"C-1"_s), hang()},
         u"execution: Codex context compaction was interrupted or failed. The assignment was not started."_s,
         {compacting}},
        {"a compaction that does not finish in time", {compactionStarted, compactionItem, hang()},
         u"execution: Codex did not finish context compaction in time. The assignment was not started."_s,
         {compacting}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCodex tool;
        tool.script(concat({opening, c.compaction}));
        // No clock ends a compaction here: its time is up only when the test says so.
        ManualBootTimers timers;
        const CodexEngine toolEngine(tool.profile());
        EngineRequest task = test::codexRequest(tool.home());
        task.desk.sessionID = u"T-1"_s;
        task.compactBeforeRun = true;
        CodexRunInProgress running(toolEngine, task);
        if (c.outOfTime) {
            ASSERT_TRUE(test::waitUntil([&] { return tool.hanging(); }, 60000));
            EXPECT_EQ(timers.armed(), QList{toolEngine.timeouts().compaction});
            EXPECT_EQ(timers.fire(), 1);
        }
        const auto& record = running.finish(60000);
        EXPECT_EQ(record.outcome(), c.outcome);
        EXPECT_EQ(record.events, (QStringList{kVerified, u"session T-1"_s} + c.events));
    }

    // A desk without a thread has no earlier context to compact.
    codex.script(concat({codexOpening(), turnOpening(), {turnCompleted()}}));
    EngineRequest fresh = request();
    fresh.compactBeforeRun = true;
    CodexRunInProgress running(engine, fresh);
    EXPECT_EQ(running.finish().outcome(), u"ok"_s);
    EXPECT_FALSE(running.record().events.contains(compacting));
}

TEST_F(CodexRunTest, TheEndOfTheToolDecidesTheOutcome)
{
    const QJsonArray started = concat({codexOpening(), turnOpening()});
    const struct {
        const char* name;
        QJsonArray steps;
        QString outcome;
        bool outOfTime = false; // the tool hangs until the start-up time is up
    } cases[] = {
        // Nothing but the protocol status is reported.
        {"a thread reply without a thread",
         {expect(u"initialize"_s), reply(QJsonObject()), expect(u"initialized"_s), expect(u"thread/start"_s),
          reply(json(R"({"thread": {}})")), hang()},
         u"execution: Codex did not create a session."_s},
        {"an exit without words", concat({started, {test::exitWith(2)}}), u"execution: Codex exited (status 2)."_s},
        {"an exit after reporting a missing sign-in",
         concat({started, {stderrLine(u"Error: not logged in"_s), test::exitWith(1)}}),
         u"blocked: Sign in to Work. Error: not logged in\n"_s},
        {"an error reply at a usage limit",
         concat({codexOpening(),
                 {expect(u"turn/start"_s),
                  sendJson(R"({"id": 3, "error": {"code": -32000, "message": "You've hit your usage limit."}})"), hang()}}),
         u"blocked: Usage limit at Work. You've hit your usage limit."_s},
        {"an error reply without a message",
         {expect(u"initialize"_s), sendJson(R"({"id": 1, "error": {"code": -32000}})"), hang()},
         u"execution: Unknown Codex error"_s},
        {"a failed turn", concat({started, {turnCompleted(u"failed"_s, u"U-1"_s,
                                                           json(R"({"error": {"message": "Model overloaded."}})"))}}),
         u"execution: Model overloaded."_s},
        {"a failed turn without a message", concat({started, {turnCompleted(u"failed"_s)}}),
         u"execution: Codex could not complete the task."_s},
        {"a turn without a status", concat({started, {notify(u"turn/completed"_s,
                                                              json(R"({"threadId": "T-1", "turn": {"id": "U-1"}})"))}}),
         u"execution: Codex could not complete the task."_s},
        // Nobody here stopped the run: the tool's own interruption is its failure, not the owner's stop.
        {"a turn that the tool interrupted on its own", concat({started, {turnCompleted(u"interrupted"_s)}}),
         u"execution: Codex interrupted the task on its own before it finished. Check the task before retrying."_s},
        {"a turn that the tool interrupted at a rate limit",
         concat({started, {turnCompleted(u"interrupted"_s, u"U-1"_s,
                                         json(R"({"error": {"message": "Rate limit reached."}})"))}}),
         u"blocked: Usage limit at Work. Codex interrupted the task on its own before it finished. Check the task "
         u"before retrying. Rate limit reached."_s},
        {"a tool that stops reading before it is told the task",
         {expect(u"initialize"_s), QJsonObject{{u"closeInput"_s, true}}, reply(QJsonObject()), test::exitWith(0)},
         u"execution: Codex closed the connection before completing the task."_s},
        {"no answer to the handshake", {expect(u"initialize"_s), hang()},
         u"execution: Codex did not acknowledge startup in time. Check the task before retrying."_s, true},
        {"no answer to the turn request", concat({codexOpening(), {expect(u"turn/start"_s), hang()}}),
         u"execution: Codex did not acknowledge startup in time. Check the task before retrying."_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCodex tool;
        tool.script(c.steps);
        // No clock ends the start-up here: its time is up only when the test says so.
        ManualBootTimers timers;
        const CodexEngine toolEngine(tool.profile(u"Work"_s));
        CodexRunInProgress running(toolEngine, test::codexRequest(tool.home()));
        if (c.outOfTime) {
            ASSERT_TRUE(test::waitUntil([&] { return tool.hanging(); }, 60000));
            EXPECT_EQ(timers.armed(), QList{toolEngine.timeouts().startup});
            EXPECT_EQ(timers.fire(), 1);
        }
        const auto& record = running.finish(60000);
        EXPECT_EQ(record.outcome(), c.outcome);
        EXPECT_EQ(record.events.first(), kVerified);
        if (c.outcome == u"execution: Codex did not create a session."_s) {
            EXPECT_EQ(record.events.size(), 1);
        }
    }
}

TEST_F(CodexRunTest, TheToolsRequestsAreAnsweredAndApprovalsWaitForTheOwner)
{
    const QJsonObject command = json(R"({"threadId": "T-1", "turnId": "U-1", "command": "make",
                                         "reason": "Builds", "cwd": "/w"})");
    const QString commandApproval = u"item/commandExecution/requestApproval"_s;
    const QString fileApproval = u"item/fileChange/requestApproval"_s;
    const auto tool = test::FakeLineTransport::create();
    test::StartedRun running(over(request(Access::edit), tool));
    const auto ask = [&](const QJsonValue& id, const QString& method, const QJsonObject& params) {
        tool->message(messageOf(serverRequest(id, method, params)));
    };
    const auto approvals = [&] { return running.record().all<EngineEvent::ApprovalRequest>(); };
    openTurn(*tool);
    ASSERT_TRUE(running.waitFor(u"turn U-1"_s));

    // Requests of another thread or turn are refused; one asked twice while the owner decides is
    // put to the owner once, and answered only with the owner's decision.
    ask(7, commandApproval, json(R"({"threadId": "T-9", "command": "rm"})"));
    ask(7, commandApproval, json(R"({"turnId": "U-9", "command": "rm"})"));
    ask(8, commandApproval, command);
    ask(8, commandApproval, command);
    ASSERT_TRUE(answered(*tool, 2));
    EXPECT_EQ(answers(*tool), (QStringList{u"7 error -32602"_s, u"7 error -32602"_s}));
    ASSERT_EQ(approvals().size(), 1);
    EXPECT_TRUE(running.run->respond(approvals()[0].approval.id, true));

    // Asked again after the owner's decision: the same answer at once.
    ask(8, commandApproval, command);
    ask(u"f"_s, fileApproval, {});
    ASSERT_TRUE(answered(*tool, 4));
    ASSERT_EQ(approvals().size(), 2);
    EXPECT_TRUE(running.run->respond(approvals()[1].approval.id, true));

    // A request that the tool has settled is not answered when repeated; permissions and
    // elicitations are declined at once, requests of any other kind refused.
    tool->message(messageOf(notify(u"serverRequest/resolved"_s, json(R"({"threadId": "T-1", "requestId": "f"})"))));
    ask(u"f"_s, fileApproval, {});
    ask(u"p"_s, u"item/permissions/requestApproval"_s, json(R"({"permissions": {"network": true}})"));
    ask(u"e"_s, u"mcpServer/elicitation/request"_s, {});
    ask(9, u"account/chatgptAuthTokens/refresh"_s, {});
    ASSERT_TRUE(answered(*tool, 8));
    tool->message(messageOf(turnCompleted()));

    const auto& record = running.finish();
    EXPECT_EQ(record.outcome(), u"ok"_s);
    EXPECT_EQ(record.events, (QStringList{u"session T-1"_s, u"turn U-1"_s,
                                          u"approval Approve terminal command"_s, u"approvalEnded"_s,
                                          u"approval Approve file changes"_s, u"approvalEnded"_s,
                                          u"activity Codex requested additional permissions. The task scope remains limited."_s}));
    const QString accept = u"result {\"decision\":\"accept\"}"_s;
    EXPECT_EQ(answers(*tool), (QStringList{u"7 error -32602"_s, u"7 error -32602"_s, u"8 "_s + accept, u"8 "_s + accept,
                                           u"\"f\" "_s + accept, u"\"p\" result {\"permissions\":{},\"scope\":\"turn\"}"_s,
                                           u"\"e\" result {\"action\":\"decline\",\"content\":null}"_s,
                                           u"9 error -32601"_s}));
    ASSERT_EQ(approvals().size(), 2);
    EXPECT_EQ(approvals()[0].approval.detail, u"make\nBuilds\n/w"_s);
    EXPECT_EQ(approvals()[1].approval.detail, u"Codex did not provide any additional details."_s);
    EXPECT_FALSE(running.run->hasPendingApprovals());

    // A run that only reads declines at once, without asking the owner; so does a denial.
    const struct {
        const char* name;
        Access access;
        std::optional<bool> ownerAllows;
        QStringList events;
    } cases[] = {
        {"a reading run", Access::review, std::nullopt, {}},
        {"the owner declines", Access::edit, false, {u"approval Approve terminal command"_s, u"approvalEnded"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCodex tool;
        tool.script(concat({codexOpening(), turnOpening(),
                            {serverRequest(8, u"item/commandExecution/requestApproval"_s, command),
                             expectResult(8, json(R"({"decision": "decline"})")), turnCompleted()}}));
        const CodexEngine toolEngine(tool.profile());
        CodexRunInProgress declining(toolEngine, test::codexRequest(tool.home(), c.access),
                                     c.ownerAllows ? decideApprovalsLater(*c.ownerAllows, 0)
                                                   : CodexRunInProgress::Reaction());
        const auto& result = declining.finish();
        EXPECT_EQ(result.outcome(), u"ok"_s);
        EXPECT_EQ(result.events.mid(3), c.events);
    }
}

TEST_F(CodexRunTest, QuestionsGoToTheOwnerOneByOneAndSecretsAreRefused)
{
    const QString userInput = u"item/tool/requestUserInput"_s;
    const QJsonObject questions = json(R"({"threadId": "T-1", "turnId": "U-1", "questions": [
        {"id": "a", "question": "Which?", "header": "Pick",
         "options": [{"value": "x"}, {"label": "One"}, {"label": "Two"}, {"label": "Three"}, {"label": "Four"},
                     {"label": "Five"}]},
        {"id": "b", "question": "Why?"},
        {"id": "c", "question": "When?"}]})");
    int asked = 0;
    const auto tool = test::FakeLineTransport::create();
    test::StartedRun running(over(request(), tool), [&asked](EngineRun& run, const EngineEvent& event) {
        if (const auto* input = event.as<EngineEvent::InputRequest>()) {
            ++asked;
            if (input->request.question == u"Later?"_s)
                return; // the owner does not answer this one
            const std::optional<QString> answer = asked == 1 ? std::optional(u"Two"_s) : std::nullopt;
            QTimer::singleShot(0, [weak = run.weak_from_this(), id = input->request.id, answer] {
                if (const auto held = weak.lock()) {
                    EXPECT_TRUE(held->respondToInput(id, answer));
                }
            });
        }
    });
    const auto ask = [&](const QString& id, const QJsonObject& params) {
        tool->message(messageOf(serverRequest(id, userInput, params)));
    };
    openTurn(*tool);
    ASSERT_TRUE(running.waitFor(u"turn U-1"_s));

    // Answered with what the owner answered before dismissing the next question; the same answer
    // again when asked again.
    ask(u"q1"_s, questions);
    ASSERT_TRUE(answered(*tool, 1));
    ask(u"q1"_s, questions);
    ASSERT_TRUE(answered(*tool, 2));
    // Secrets, and questions of no known thread, are refused.
    ask(u"q2"_s, json(R"({"threadId": "T-1", "turnId": "U-1",
                          "questions": [{"id": "pw", "question": "Password?", "isSecret": true}]})"));
    ask(u"q3"_s, json(R"({"turnId": "U-1", "questions": [{"id": "a", "question": "Which?"}]})"));
    ASSERT_TRUE(answered(*tool, 4));
    // Withdrawn by the tool while the owner is still asked: no answer.
    ask(u"q4"_s, json(R"({"threadId": "T-1", "turnId": "U-1", "questions": [{"id": "d", "question": "Later?"}]})"));
    ASSERT_TRUE(running.waitFor(u"question Later? |  | "_s));
    tool->message(messageOf(notify(u"serverRequest/resolved"_s, json(R"({"requestId": "q4"})"))));
    ASSERT_TRUE(test::waitUntil([&] { return tool->idle() && running.record().events.count(u"questionEnded"_s) == 3; }));
    tool->message(messageOf(turnCompleted()));

    const auto& record = running.finish();
    EXPECT_EQ(record.outcome(), u"ok"_s);
    EXPECT_EQ(record.events.mid(2), (QStringList{u"question Which? | Pick | One,Two,Three,Four"_s, u"questionEnded"_s,
                                                 u"question Why? |  | "_s, u"questionEnded"_s,
                                                 u"question Later? |  | "_s, u"questionEnded"_s}));
    const QString answeredResult = u"result {\"answers\":{\"a\":{\"answers\":[\"Two\"]}}}"_s;
    EXPECT_EQ(answers(*tool), (QStringList{u"\"q1\" "_s + answeredResult, u"\"q1\" "_s + answeredResult,
                                           u"\"q2\" error -32602"_s, u"\"q3\" error -32602"_s}));
}

TEST_F(CodexRunTest, ManagedToolCallsAreAnsweredWithTheToolsResults)
{
    int calls = 0;
    // Calls of "lnh_wait" and "lnh_slow" return only when the test opens their gate.
    const Completion<> waitGate;
    const Completion<> slowGate;
    bool slowReturned = false;
    EngineRequest task = request();
    task.managedTools = {json(R"({"name": "lnh_echo", "description": "Echoes.", "inputSchema": {"type": "object"}})"),
                         json(R"({"name": "lnh_wait", "description": "Waits.", "inputSchema": {"type": "object"}})"),
                         json(R"({"name": "lnh_slow", "description": "Slow.", "inputSchema": {"type": "object"}})")};
    const auto echo = [](const QJsonObject& arguments) {
        return QJsonObject{{u"content"_s, QJsonArray{QJsonObject{
                                              {u"type"_s, u"text"_s},
                                              {u"text"_s, QString(u"echo "_s + arguments[u"text"_s].toString())}}}}};
    };
    const auto waits = [](const QString& name) { return name == u"lnh_wait"_s; };
    const auto slow = [](const QString& name) { return name == u"lnh_slow"_s; };
    task.managedToolCall = [&calls, &slowReturned, waitGate, slowGate, echo, waits,
                            slow](QString name, QJsonObject arguments, CancellationToken) -> QCoro::Task<QJsonObject> {
        ++calls;
        if (waits(name))
            co_await waitGate;
        if (slow(name)) {
            co_await slowGate;
            slowReturned = true;
        }
        co_return echo(arguments);
    };
    const auto call = [](const char* tool, const char* extra = "") {
        return json(QByteArray(QByteArray(R"({"threadId": "T-1", "turnId": "U-1", "tool": ")") + tool + R"(")" + extra + "}")
                        .constData());
    };
    const QString echoed = uR"(result {"contentItems":[{"text":"echo hi","type":"inputText"}],"success":true})"_s;
    const QString unavailable = uR"(result {"contentItems":[{"text":"This managed tool call is not available in the current run.","type":"inputText"}],"success":false})"_s;
    const QString tooMany = uR"(result {"contentItems":[{"text":"Too many managed tool calls are running.","type":"inputText"}],"success":false})"_s;

    const auto tool = test::FakeLineTransport::create();
    test::StartedRun running(over(task, tool));
    const auto ask = [&](int id, const QJsonObject& params) {
        tool->message(messageOf(serverRequest(id, u"item/tool/call"_s, params)));
    };
    openTurn(*tool);
    ASSERT_TRUE(running.waitFor(u"turn U-1"_s));

    // A call, asked again once answered; calls in a namespace or without arguments are no calls.
    ask(20, call("lnh_echo", R"(, "arguments": {"text": "hi"})"));
    ASSERT_TRUE(answered(*tool, 1));
    ask(20, call("lnh_echo", R"(, "arguments": {"text": "hi"})"));
    ask(21, call("lnh_echo", R"(, "namespace": "mcp", "arguments": {"text": "hi"})"));
    ask(22, call("lnh_echo"));
    ASSERT_TRUE(answered(*tool, 4));

    // Settled by the tool while the call runs: no answer follows when it returns.
    ask(23, call("lnh_slow", R"(, "arguments": {})"));
    tool->message(messageOf(notify(u"serverRequest/resolved"_s, json(R"({"requestId": 23})"))));
    ASSERT_TRUE(test::waitUntil([&] { return tool->idle(); }));
    slowGate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return slowReturned; }));
    // The call's end reaches the run from the event loop, before anything posted after it.
    bool passed = false;
    postToMainThread([&passed] { passed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return passed; }));
    EXPECT_EQ(tool->written().size(), 4 + 4);

    // Sixteen calls that take their time, one of them asked twice, then a seventeenth.
    for (int id = 100; id < 116; ++id)
        ask(id, call("lnh_wait", R"(, "arguments": {})"));
    ask(100, call("lnh_wait", R"(, "arguments": {})"));
    ask(116, call("lnh_echo", R"(, "arguments": {"text": "x"})"));
    ASSERT_TRUE(answered(*tool, 5));
    tool->message(messageOf(turnCompleted()));

    const auto& record = running.finish();
    EXPECT_EQ(record.outcome(), u"ok"_s);
    EXPECT_EQ(answers(*tool), (QStringList{u"20 "_s + echoed, u"20 "_s + echoed, u"21 "_s + unavailable,
                                           u"22 "_s + unavailable, u"116 "_s + tooMany}));
    EXPECT_EQ(calls, 18);
    EXPECT_EQ(record.events.count(u"activity Using managed tool lnh_wait."_s), 16);
    // The run asks for the experimental API, which carries the dynamic tools.
    EXPECT_EQ(tool->written().first()[u"params"_s][u"capabilities"_s][u"experimentalApi"_s], true);
    // The calls still running were ended with the run; their handlers may return now.
    waitGate.complete();
}

TEST_F(CodexRunTest, RunsThatCannotStartStartNoTool)
{
    const ManagedToolCall handler = [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> { co_return QJsonObject(); };
    QList<QJsonObject> tooMany;
    for (int i = 0; i < 65; ++i)
        tooMany.append(QJsonObject{{u"name"_s, u"lnh_t%1"_s.arg(i)}, {u"description"_s, u"d"_s}, {u"inputSchema"_s, QJsonObject()}});
    const struct {
        const char* name;
        std::function<void(EngineRequest&)> change;
        QString outcome;
    } cases[] = {
        {"managed tools without a handler",
         [](EngineRequest& r) { r.managedTools = {json(R"({"name": "lnh_a", "description": "d", "inputSchema": {}})")}; },
         u"execution: Managed tools have no active handler."_s},
        {"sixty-five managed tools",
         [&](EngineRequest& r) {
             r.managedTools = tooMany;
             r.managedToolCall = handler;
         },
         u"execution: Too many managed tools were registered."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCodex tool;
        tool.script({});
        const CodexEngine toolEngine(tool.profile());
        EngineRequest task = test::codexRequest(tool.home());
        c.change(task);
        CodexRunInProgress running(toolEngine, task);
        EXPECT_EQ(running.finish().outcome(), c.outcome);
        EXPECT_TRUE(running.record().events.isEmpty());
        EXPECT_TRUE(tool.invocation().isEmpty());
    }

    EngineRequest missing = request();
    missing.executable = codex.home() + u"/no-such-codex"_s;
    CodexRunInProgress running(engine, missing);
    EXPECT_EQ(running.finish().outcome(), u"execution: Could not start Codex: the program is no longer where it was found. "
                                          "Reinstall it or check Settings, then try again."_s);
    EXPECT_EQ(running.record().events,
              QStringList{u"protocol Unknown | "_s + CodexProtocolContract::verificationIssue});
}

TEST_F(CodexRunTest, StoppingTheRunStopsTheToolOrInterruptsItsTurn)
{
    // In each part no clock stops the tool: a run that ends did so because it was stopped, and the
    // grace after an interrupt is up only when the test says so.

    // Before the thread exists the tool is stopped at once, and nothing more is written to it.
    {
        ManualBootTimers timers;
        FakeCodex tool;
        tool.script({expect(u"initialize"_s), hang()});
        const CodexEngine toolEngine(tool.profile());
        CodexRunInProgress running(toolEngine, test::codexRequest(tool.home()));
        ASSERT_TRUE(test::waitUntil([&] { return tool.hanging(); }, 60000));
        running.run->cancel();
        EXPECT_EQ(running.finish(60000).outcome(), u"cancelled"_s);
        EXPECT_EQ(tool.received().size(), 1);
        EXPECT_TRUE(timers.armed().isEmpty());
    }
    // During the turn the tool is asked to interrupt it; the run ends when it reports so.
    {
        ManualBootTimers timers;
        FakeCodex tool;
        tool.script(concat({codexOpening(), turnOpening(),
                            {QJsonObject{{u"expect"_s, u"turn/interrupt"_s}, {u"id"_s, 4},
                                         {u"params"_s, json(R"({"threadId": "T-1", "turnId": "U-1"})")}},
                             reply(QJsonObject()), turnCompleted(u"interrupted"_s), hang()}}));
        const CodexEngine toolEngine(tool.profile());
        CodexRunInProgress running(toolEngine, test::codexRequest(tool.home()));
        ASSERT_TRUE(running.waitFor(u"turn U-1"_s));
        const auto steer = running.run->steerHook();
        ASSERT_TRUE(steer);
        running.run->cancel();
        EXPECT_EQ(running.finish().outcome(), u"cancelled"_s);
        EXPECT_EQ(test::outcome(test::finish(steer(u"Too late."_s))), u"cancelled"_s);
        EXPECT_EQ(tool.received().size(), 5);
    }
    // A tool that acknowledges the interrupt but never ends the turn is stopped after the grace.
    {
        ManualBootTimers timers;
        FakeCodex tool;
        tool.script(concat({codexOpening(), turnOpening(), {expect(u"turn/interrupt"_s), reply(QJsonObject()), hang()}}));
        const CodexEngine toolEngine(tool.profile());
        CodexRunInProgress running(toolEngine, test::codexRequest(tool.home()));
        ASSERT_TRUE(running.waitFor(u"turn U-1"_s, 60000));
        running.run->cancel();
        ASSERT_TRUE(test::waitUntil([&] { return tool.hanging(); }, 60000));
        test::spin(200);
        EXPECT_EQ(running.record().outcome(), u"still running"_s) << "stopped before the grace was up";
        EXPECT_EQ(timers.armed(), QList{CodexEngine::interruptGrace});
        EXPECT_EQ(timers.fire(), 1);
        EXPECT_EQ(running.finish(60000).outcome(), u"cancelled"_s);
    }
    // A refused interrupt stops the tool at once.
    {
        ManualBootTimers timers;
        FakeCodex tool;
        tool.script(concat({codexOpening(), turnOpening(),
                            {expect(u"turn/interrupt"_s),
                             sendJson(R"({"id": 4, "error": {"code": -32000, "message": "No turn."}})"), hang()}}));
        const CodexEngine toolEngine(tool.profile());
        CodexRunInProgress running(toolEngine, test::codexRequest(tool.home()));
        ASSERT_TRUE(running.waitFor(u"turn U-1"_s, 60000));
        running.run->cancel();
        EXPECT_EQ(running.finish(60000).outcome(), u"cancelled"_s);
    }
}

TEST_F(CodexRunTest, CorrectionsReachTheRunningTurn)
{
    codex.script(concat({codexOpening(), turnOpening(),
                         {QJsonObject{{u"expect"_s, u"turn/steer"_s},
                                      {u"id"_s, 10000},
                                      {u"params"_s, json(R"({"threadId": "T-1", "expectedTurnId": "U-1",
                                          "input": [{"type": "text", "text": "Use tabs.", "text_elements": []}]})")}},
                          reply(QJsonObject()),
                          expect(u"turn/steer"_s),
                          sendJson(R"({"id": 10001, "error": {"code": -32000, "message": "No active turn."}})"),
                          turnCompleted()}}));
    CodexRunInProgress running(engine, request());
    ASSERT_TRUE(running.waitFor(u"turn U-1"_s));
    const auto steer = running.run->steerHook();
    ASSERT_TRUE(steer);
    EXPECT_EQ(test::outcome(test::finish(steer(u"Use tabs."_s))), u"ok"_s);
    EXPECT_EQ(test::outcome(test::finish(steer(u"Again."_s))), u"execution: No active turn."_s);
    EXPECT_EQ(running.finish().outcome(), u"ok"_s);
}

TEST_F(CodexRunTest, BackgroundTerminalsAreListedAndStopped)
{
    const QJsonObject p1 = json(R"({"processId": "p1", "command": "npm start", "cwd": "/w"})");
    const auto list = [](const char* params) {
        return QJsonObject{{u"expect"_s, u"thread/backgroundTerminals/list"_s}, {u"params"_s, json(params)}};
    };
    const char* firstPage = R"({"threadId": "T-1", "limit": 100})";
    codex.script(concat(
        {codexOpening(), turnOpening(),
         {list(firstPage),
          reply(QJsonObject{{u"data"_s, QJsonArray{p1, json(R"({"processId": ""})"), json(R"({"processId": "p2"})"), QJsonValue(7)}},
                            {u"nextCursor"_s, u"c1"_s}}),
          list(R"({"threadId": "T-1", "limit": 100, "cursor": "c1"})"),
          reply(json(R"({"data": [{"processId": "p3", "command": 5}]})")),
          // Stopping a process that the run does not own: listed, never terminated.
          list(firstPage), reply(QJsonObject{{u"data"_s, QJsonArray{p1}}}),
          list(firstPage), reply(QJsonObject{{u"data"_s, QJsonArray{p1}}}),
          QJsonObject{{u"expect"_s, u"thread/backgroundTerminals/terminate"_s},
                      {u"params"_s, json(R"({"threadId": "T-1", "processId": "p1"})")}},
          reply(json(R"({"terminated": false})")),
          list(firstPage), reply(QJsonObject{{u"data"_s, QJsonArray{p1}}}),
          expect(u"thread/backgroundTerminals/terminate"_s), reply(json(R"({"terminated": true})")),
          list(firstPage), reply(json(R"({"data": [], "nextCursor": ""})")),
          list(R"({"threadId": "T-1", "limit": 100, "cursor": ""})"), reply(json(R"({"data": [], "nextCursor": ""})")),
          turnCompleted()}}));
    CodexRunInProgress running(engine, request());
    ASSERT_TRUE(running.waitFor(u"turn U-1"_s));
    const auto listProcesses = running.run->listProcessesHook();
    const auto stopProcess = running.run->stopProcessHook();
    ASSERT_TRUE(listProcesses);
    ASSERT_TRUE(stopProcess);

    const auto listed = test::finish(listProcesses());
    ASSERT_EQ(test::outcome(listed), u"ok"_s);
    EXPECT_EQ(*listed.value, (QList<RunBackgroundProcess>{{u"p1"_s, u"npm start"_s, u"/w"_s},
                                                           {u"p2"_s, u"Command"_s, u""_s},
                                                           {u"p3"_s, u"Command"_s, u""_s}}));
    EXPECT_EQ(test::outcome(test::finish(stopProcess(u"p9"_s))), u"blocked: This process is no longer owned by this task."_s);
    EXPECT_EQ(test::outcome(test::finish(stopProcess(u"p1"_s))),
              u"execution: The provider did not stop this process. Refresh its status before retrying."_s);
    EXPECT_EQ(test::outcome(test::finish(stopProcess(u"p1"_s))), u"ok"_s);
    EXPECT_EQ(test::outcome(test::finish(listProcesses())), u"execution: Provider repeated a process-list cursor."_s);
    EXPECT_EQ(running.finish().outcome(), u"ok"_s);
}

TEST_F(CodexRunTest, ALongListingEndsAtAThousandProcesses)
{
    QJsonArray steps = concat({codexOpening(), turnOpening()});
    for (int page = 0; page < 10; ++page) {
        QJsonArray data;
        for (int i = 0; i < 100; ++i)
            data.append(QJsonObject{{u"processId"_s, u"p%1-%2"_s.arg(page).arg(i)}});
        steps.append(expect(u"thread/backgroundTerminals/list"_s));
        steps.append(reply(QJsonObject{{u"data"_s, data}, {u"nextCursor"_s, u"c%1"_s.arg(page)}}));
    }
    steps.append(silence(0.3));
    steps.append(turnCompleted());
    codex.script(steps);
    CodexRunInProgress running(engine, request());
    ASSERT_TRUE(running.waitFor(u"turn U-1"_s));
    const auto listed = test::finish(running.run->listProcessesHook()());
    ASSERT_EQ(test::outcome(listed), u"ok"_s);
    EXPECT_EQ(listed.value->size(), 1000);
    EXPECT_EQ(running.finish().outcome(), u"ok"_s);
}

TEST_F(CodexRunTest, TheProtocolCheckDecidesTheExperimentalControls)
{
    const struct {
        const char* name;
        QJsonObject protocol;
        QString status;
        bool experimental;
    } cases[] = {
        {"a tool without background terminals",
         json(R"({"version": "codex-cli 1.2.3",
                  "clientMethods": ["initialize", "thread/start", "thread/resume", "turn/start"]})"),
         u"protocol codex-cli 1.2.3 | verified"_s, false},
        {"a tool whose protocol cannot be verified", json(R"({"version": "codex-cli 1.2.3", "schemaExit": 1})"),
         u"protocol codex-cli 1.2.3 | "_s + CodexProtocolContract::verificationIssue, false},
        {"a tool with every method", json(R"({"version": "codex-cli 1.2.3"})"), u"protocol codex-cli 1.2.3 | verified"_s,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCodex tool;
        // Only a verified tool that declares attachments gets the task's reference.
        tool.script(concat({codexOpening(), c.experimental ? QJsonArray{expect(u"thread/attachment/add"_s)} : QJsonArray(),
                            turnOpening(), {turnCompleted()}}));
        const CodexEngine toolEngine(tool.profile());
        EngineRequest task = test::codexRequest(tool.home());
        task.executable = tool.toolWithProtocol(c.protocol);
        task.resourceReferences = {RunResourceReference{u"project"_s, u"P-1"_s, u"Atlas"_s}};
        bool listing = false;
        bool stopping = false;
        CodexRunInProgress running(toolEngine, task, [&](EngineRun& run, const EngineEvent& event) {
            if (event.as<EngineEvent::Turn>()) {
                listing = bool(run.listProcessesHook());
                stopping = bool(run.stopProcessHook());
            }
        });
        EXPECT_EQ(running.finish().outcome(), u"ok"_s);
        EXPECT_EQ(listing, c.experimental);
        EXPECT_EQ(stopping, c.experimental);
        EXPECT_EQ(running.record().events.first(), c.status);
        EXPECT_EQ(tool.received().first()[u"params"_s].toObject().contains(u"capabilities"_s), c.experimental);
    }
}

TEST_F(CodexRunTest, ResourceReferencesAreAttachedUpToTwenty)
{
    EngineRequest task = request();
    for (int i = 0; i < 25; ++i)
        task.resourceReferences.append(RunResourceReference{u"result"_s, u"R-%1"_s.arg(i), u"Result %1"_s.arg(i)});
    QJsonArray steps = codexOpening();
    steps.append(QJsonObject{{u"expect"_s, u"thread/attachment/add"_s},
                             {u"id"_s, 8000},
                             {u"params"_s, json(R"({"threadId": "T-1", "attachmentType": "lnh_result", "identityKey": "R-0",
                                 "payload": {"title": "Result 0", "source": "Lanternhall", "referenceOnly": true}})")}});
    for (int i = 1; i < 19; ++i)
        steps.append(expect(u"thread/attachment/add"_s));
    steps.append(QJsonObject{{u"expect"_s, u"thread/attachment/add"_s}, {u"id"_s, 8019}});
    steps.append(sendJson(R"({"id": 8003, "error": {"code": -32000, "message": "Unknown attachment type."}})"));
    steps.append(sendJson(R"({"id": 8004, "result": {}})"));
    for (const QJsonValue& step : concat({turnOpening(), {turnCompleted()}}))
        steps.append(step);
    codex.script(steps);
    CodexRunInProgress running(engine, task);
    const auto& record = running.finish();
    EXPECT_EQ(record.outcome(), u"ok"_s);
    EXPECT_EQ(record.events.count(u"activity The provider could not attach a resource reference. The task’s original "
                                  u"project and result links remain in LNH."_s),
              1);

    // A checkpoint run attaches nothing.
    FakeCodex checkpoint;
    checkpoint.script(concat({codexOpening(), turnOpening(), {turnCompleted()}}));
    const CodexEngine checkpointEngine(checkpoint.profile());
    EngineRequest checkpointTask = test::codexRequest(checkpoint.home());
    checkpointTask.contextCheckpointOnly = true;
    checkpointTask.resourceReferences = task.resourceReferences;
    CodexRunInProgress checkpointRun(checkpointEngine, checkpointTask);
    EXPECT_EQ(checkpointRun.finish().outcome(), u"ok"_s);
}

TEST_F(CodexRunTest, ADirectorRunReportsItsAnswerOnceAtTheEnd)
{
    const QJsonObject schema = json(R"({"type": "object"})");
    const struct {
        const char* name;
        QJsonArray messages;
        QStringList events;
    } cases[] = {
        {"the last completed answer",
         {notify(u"item/agentMessage/delta"_s, json(R"({"itemId": "m1", "delta": "Look"})")),
          notify(u"item/completed"_s, json(R"({"item": {"type": "agentMessage", "id": "m1", "phase": "commentary",
                                                "text": "Looking around."}})")),
          notify(u"item/agentMessage/delta"_s, json(R"({"itemId": "m2", "delta": "{\"route\""})")),
          notify(u"item/completed"_s, json(R"({"item": {"type": "agentMessage", "id": "m2", "phase": "final_answer",
                                                "text": "{\"route\": \"x\"}"}})"))},
         {u"activity Looking around."_s, u"text {\"route\": \"x\"}"_s}},
        {"the streamed text of the latest message when none completed",
         {notify(u"item/agentMessage/delta"_s, json(R"({"itemId": "m1", "delta": "one"})")),
          notify(u"item/agentMessage/delta"_s, json(R"({"itemId": "m2", "delta": "tw"})")),
          notify(u"item/agentMessage/delta"_s, json(R"({"itemId": "m2", "delta": "o"})")),
          notify(u"item/agentMessage/delta"_s, json(R"({"delta": "loose "})"))},
         {u"text loose "_s, u"text two"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCodex tool;
        tool.script(concat({codexOpening(), turnOpening(), c.messages, {turnCompleted()}}));
        const CodexEngine toolEngine(tool.profile());
        const EngineRequest task = test::routed(test::codexRequest(tool.home()));
        CodexRunInProgress running(toolEngine, task);
        const auto& record = running.finish();
        EXPECT_EQ(record.outcome(), u"ok"_s);
        EXPECT_EQ(record.events.mid(3), c.events);
    }
}

TEST(CodexRateLimitTest, TheSummaryNamesEachWindowWithAPercentage)
{
    const QRegularExpression reset(u"^Short-term 12 % · Reset \\d{1,2} [A-Z][a-z]{2} 2026, \\d{2}:\\d{2} / Long-term 40 %$"_s);
    const QString both = CodexEngine::rateLimit(
        json(R"({"primary": {"usedPercent": 12, "resetsAt": 1772200000}, "secondary": {"usedPercent": 40.7}})"));
    EXPECT_TRUE(reset.match(both).hasMatch()) << both.toStdString();

    const struct {
        const char* limits;
        QString text;
    } cases[] = {
        {R"({"secondary": {"usedPercent": 5}})", u"Long-term 5 %"_s},
        {R"({"primary": {"usedPercent": "12"}, "secondary": {"usedPercent": 99.99}})", u"Long-term 99 %"_s},
        {R"({"primary": {}, "secondary": 3})", u""_s},
        {R"({})", u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limits);
        EXPECT_EQ(CodexEngine::rateLimit(json(c.limits)), c.text);
    }
}

} // namespace
} // namespace lnh::codex_run_test
