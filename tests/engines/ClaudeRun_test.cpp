#include "ClaudeTestSupport.h"
#include "FakeLineTransport.h"
#include "engines/ClaudeEngine.h"
#include "model/SecretMasking.h"
#include "platform/BootTimer.h"
#include "support/Printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

namespace lnh::claude_run_test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::closing;
using test::concat;
using test::expect;
using test::expectAnswer;
using test::FakeClaude;
using test::initialized;
using test::line;
using test::opening;
using test::RunInProgress;
using test::send;
using test::sendJson;
using test::silence;
using test::stderrLine;

QJsonObject jsonObject(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// A result that ends the run well and adds no event of its own.
QJsonObject plainResult()
{
    return sendJson(R"({"type": "result", "subtype": "success", "is_error": false})");
}

QJsonObject permissionRequest(const QString& requestID, const QJsonObject& request)
{
    return send({{u"type"_s, u"control_request"_s}, {u"request_id"_s, requestID}, {u"request"_s, request}});
}

// What the tool read after the handshake and the user message.
QList<QJsonObject> afterOpening(const FakeClaude& claude)
{
    return claude.received().mid(2);
}

// The tool's acceptance of the handshake whose request it read first.
QJsonObject handshakeAccepted(const test::FakeLineTransport& tool)
{
    const QString requestID = tool.written().value(0).value(u"request_id"_s).toString();
    return {{u"type"_s, u"control_response"_s},
            {u"response"_s, QJsonObject{{u"subtype"_s, u"success"_s}, {u"request_id"_s, requestID}, {u"response"_s, QJsonObject()}}}};
}

class ClaudeRunTest : public ::testing::Test {
protected:
    FakeClaude claude;
    ClaudeEngine engine{claude.profile()};

    EngineRequest request(Access access = Access::review) const
    {
        return test::claudeRequest(claude.home(), access);
    }

    // A run of `task` over the in-process `tool`.
    test::StartedRun::Start over(const EngineRequest& task, std::shared_ptr<test::FakeLineTransport> tool) const
    {
        return [this, task, tool](std::shared_ptr<EngineRun> run) {
            return engine.executeOver(task, ClaudeRunInputs::from(task), std::move(run), tool);
        };
    }

    // Ends a run that has had its result: the tool reads the end of its input, then exits.
    static void endAfterResult(test::FakeLineTransport& tool, int status = 0)
    {
        ASSERT_TRUE(test::waitUntil([&] { return tool.inputClosed(); }));
        tool.exit(status);
    }
};

TEST_F(ClaudeRunTest, AStreamedAnswerIsShownOnceAndTheRunSucceeds)
{
    const test::ScopedEnvironment key("ANTHROPIC_API_KEY", "secret");
    claude.script(concat({opening(),
                          {sendJson(R"({"type": "system", "subtype": "init", "session_id": "S-1"})"),
                           sendJson(R"({"type": "stream_event", "event": {"type": "message_start"}})"),
                           sendJson(R"({"type": "stream_event", "parent_tool_use_id": null,
                                        "event": {"type": "content_block_delta",
                                                  "delta": {"type": "text_delta", "text": "Hel"}}})"),
                           sendJson(R"({"type": "stream_event", "event": {"type": "content_block_delta",
                                        "delta": {"type": "text_delta", "text": "lo."}}})"),
                           sendJson(R"({"type": "stream_event", "event": {"type": "content_block_delta",
                                        "delta": {"type": "input_json_delta", "partial_json": "{"}}})"),
                           sendJson(R"({"type": "assistant", "message": {"content": [{"type": "text", "text": "Hello."}]}})"),
                           sendJson(R"({"type": "result", "subtype": "success", "is_error": false, "result": "Hello.",
                                        "session_id": "S-1",
                                        "usage": {"input_tokens": 10, "cache_read_input_tokens": 100,
                                                  "cache_creation_input_tokens": 5, "output_tokens": 7}})")},
                          closing()}));
    const EngineRequest task = request();
    RunInProgress running(engine, task);
    const auto& record = running.finish();

    EXPECT_EQ(record.outcome(), u"ok"_s);
    EXPECT_EQ(record.events, (QStringList{u"session S-1"_s, u"text Hel"_s, u"text lo."_s, u"text \n\n"_s,
                                          u"tokens 115/100/7"_s, u"session S-1"_s}));
    ASSERT_EQ(record.all<EngineEvent::Tokens>().size(), 1);
    const RunTokenUsage tokens = record.all<EngineEvent::Tokens>().first().tokens;
    EXPECT_EQ(tokens.contextTokens, std::nullopt);
    EXPECT_EQ(tokens.contextWindow, std::nullopt);
    EXPECT_LT(std::abs(tokens.measuredAt.secondsSince(Date::now())), 60);

    const QList<QJsonObject> received = claude.received();
    ASSERT_EQ(received.size(), 2);
    const QString initializeID = received[0].value(u"request_id"_s).toString();
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                    .match(initializeID)
                    .hasMatch())
        << initializeID.toStdString();
    EXPECT_EQ(received[0], (QJsonObject{{u"type"_s, u"control_request"_s},
                                        {u"request_id"_s, initializeID},
                                        {u"request"_s, jsonObject(R"({"subtype": "initialize", "hooks": null})")}}));
    EXPECT_EQ(received[1],
              (QJsonObject{{u"type"_s, u"user"_s},
                           {u"message"_s, QJsonObject{{u"role"_s, u"user"_s},
                                                      {u"content"_s, ClaudeRunInputs::from(task).prompt}}},
                           {u"parent_tool_use_id"_s, QJsonValue::Null},
                           {u"session_id"_s, u"default"_s}}));

    const QJsonObject invocation = claude.invocation();
    EXPECT_EQ(invocation.value(u"args"_s).toVariant().toStringList(),
              ClaudeEngine::arguments(task, ClaudeRunInputs::from(task), ClaudeEngine::emptyMCPConfiguration));
    EXPECT_EQ(invocation.value(u"cwd"_s).toString(), claude.home());
    EXPECT_EQ(invocation.value(u"configDir"_s).toString(), claude.home());
    EXPECT_FALSE(invocation.value(u"environment"_s).toArray().contains(u"ANTHROPIC_API_KEY"_s));
    EXPECT_FALSE(running.run->interruptHook());
}

TEST_F(ClaudeRunTest, TheToolsMessagesBecomeRunEvents)
{
    const QString longResult(2500, u'x');
    const QJsonObject longResultMessage{
        {u"type"_s, u"user"_s},
        {u"message"_s,
         QJsonObject{{u"content"_s, QJsonArray{QJsonObject{
                                        {u"type"_s, u"tool_result"_s}, {u"tool_use_id"_s, u"t9"_s}, {u"content"_s, longResult}}}}}}};

    // Masked, the key becomes four characters and the whole result fits under the cut.
    const QJsonObject keyAcrossTheCut{
        {u"type"_s, u"user"_s},
        {u"message"_s,
         QJsonObject{{u"content"_s,
                      QJsonArray{QJsonObject{{u"type"_s, u"tool_result"_s},
                                             {u"tool_use_id"_s, u"t8"_s},
                                             {u"content"_s, QString(QString(1990, u'x') + u" sk-proj-4f9aQ2Lx81mZp0Yt7KcW3sRbQ7 tail"_s)}}}}}}};

    const struct {
        const char* name;
        QJsonArray steps;
        QStringList events;
    } cases[] = {
        {"an unstreamed message shows its text blocks whole, then a break",
         {sendJson(R"({"type": "assistant", "message": {"content": [{"type": "text", "text": "First."},
                                                                     {"type": "text", "text": "Second."}]}})")},
         {u"text First."_s, u"text Second."_s, u"text \n\n"_s}},
        {"after a streamed message the next one is shown whole again",
         {sendJson(R"({"type": "stream_event", "event": {"type": "message_start"}})"),
          sendJson(R"({"type": "stream_event", "event": {"delta": {"text": "A"}}})"),
          sendJson(R"({"type": "assistant", "message": {"content": [{"type": "text", "text": "A"}]}})"),
          sendJson(R"({"type": "assistant", "message": {"content": [{"type": "text", "text": "B"}]}})")},
         {u"text A"_s, u"text \n\n"_s, u"text B"_s, u"text \n\n"_s}},
        {"a tool use alone: activity and a started tool, no break",
         {sendJson(R"({"type": "assistant", "message": {"content": [
              {"type": "tool_use", "id": "t1", "name": "Read", "input": {"path": "/w/a", "limit": 5}}]}})")},
         {u"activity Claude Code is using Read."_s,
          uR"(tool started Read Read{"limit":5,"path":"/w/a"} | {"limit":5,"path":"/w/a"})"_s}},
        {"a tool use without input, then text in the same message",
         {sendJson(R"({"type": "assistant", "message": {"content": [{"type": "tool_use", "name": "Glob"},
                                                                     {"type": "text", "text": "Looking."}]}})")},
         {u"activity Claude Code is using Glob."_s, u"tool started Glob Glob{} | {}"_s, u"text Looking."_s,
          u"text \n\n"_s}},
        {"nested agents show nothing but their tool results",
         {sendJson(R"({"type": "stream_event", "parent_tool_use_id": "t1", "event": {"delta": {"text": "inner"}}})"),
          sendJson(R"({"type": "assistant", "parent_tool_use_id": "t1", "message": {"content": [
              {"type": "text", "text": "inner"}, {"type": "tool_use", "name": "Grep", "input": {}}]}})"),
          sendJson(R"({"type": "user", "parent_tool_use_id": "t1", "message": {"content": [
              {"type": "tool_result", "tool_use_id": "t2", "content": "3 matches"}]}})")},
         {u"tool finished Claude tool t2 | 3 matches"_s}},
        {"tool results, failed ones and ones without text or id",
         {sendJson(R"({"type": "user", "message": {"content": [
              {"type": "tool_result", "tool_use_id": "t1", "content": "ok", "is_error": false},
              {"type": "tool_result", "is_error": true},
              {"type": "tool_result", "tool_use_id": "t3", "content": [{"type": "text", "text": "x"}], "is_error": "yes"},
              {"type": "text", "text": "not a result"}]}})")},
         {u"tool finished Claude tool t1 | ok"_s, u"tool failed Claude tool tool | Tool finished."_s,
          u"tool finished Claude tool t3 | Tool finished."_s}},
        {"a long tool result is cut", {send(longResultMessage)},
         {u"tool finished Claude tool t9 | "_s + QString(2000, u'x')}},
        {"a key across the cut is masked whole before the result is cut", {send(keyAcrossTheCut)},
         {u"tool finished Claude tool t8 | "_s + QString(1990, u'x') + u" "_s + text::secretMask + u" tail"_s}},
        {"rate-limit status",
         {sendJson(R"({"type": "rate_limit_event", "rate_limit_info": {"status": "allowed_warning"}})"),
          sendJson(R"({"type": "rate_limit_event", "rate_limit_info": {}})")},
         {u"limit Claude Code · allowed_warning"_s}},
        {"the result's text stands in when no answer was shown",
         {sendJson(R"({"type": "result", "subtype": "success", "is_error": false, "result": "Final answer."})")},
         {u"text Final answer."_s}},
        {"usage members that are not whole numbers count as none; empty usage reports nothing",
         {sendJson(R"({"type": "result", "subtype": "success", "is_error": false,
                       "usage": {"input_tokens": 3.5, "output_tokens": 2}})"),
          sendJson(R"({"type": "result", "subtype": "success", "is_error": false, "usage": {}})")},
         {u"tokens 0/0/2"_s}},
        {"lines and messages that do not fit are ignored",
         {line(u"not json"_s), line(u"[1, 2]"_s), sendJson(R"({"no": "type"})"), sendJson(R"({"type": "unknown"})"),
          sendJson(R"({"type": "system", "subtype": "status", "session_id": "S-2"})"),
          sendJson(R"({"type": "system", "subtype": "init"})"),
          sendJson(R"({"type": "assistant", "message": {"content": [1, {"type": "text", "text": "x"}]}})"),
          sendJson(R"({"type": "assistant", "message": {"content": "text"}})"),
          sendJson(R"({"type": "control_response", "response": {"subtype": "success", "request_id": "other"}})")},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A later result would replace the case's own.
        const bool endsWithResult =
            c.steps.last()[u"send"_s][u"type"_s] == u"result"_s;
        FakeClaude tool;
        tool.script(concat({opening(), c.steps, endsWithResult ? QJsonArray() : QJsonArray{plainResult()}, closing()}));
        const ClaudeEngine toolEngine(tool.profile());
        RunInProgress running(toolEngine, test::claudeRequest(tool.home()));
        const auto& record = running.finish();
        EXPECT_EQ(record.outcome(), u"ok"_s);
        EXPECT_EQ(record.events, c.events);
    }
}

TEST_F(ClaudeRunTest, TheToolWaitsForTheOwnersDecisionInEditRunsOnly)
{
    const QJsonObject bash = jsonObject(R"({"subtype": "can_use_tool", "tool_name": "Bash",
                                      "decision_reason": "Runs a command", "input": {"command": "ls", "timeout": 5}})");
    const QJsonObject allowBash = jsonObject(R"({"type": "control_response", "response": {"subtype": "success",
        "request_id": "perm-1", "response": {"behavior": "allow", "updatedInput": {"command": "ls", "timeout": 5}}}})");
    const QJsonObject deny = jsonObject(R"({"type": "control_response", "response": {"subtype": "success",
        "request_id": "perm-1", "response": {"behavior": "deny",
                                             "message": "The action was not approved in Lanternhall."}}})");
    const QJsonObject refusal = jsonObject(R"({"type": "control_response", "response": {"subtype": "error",
        "request_id": "c-1", "error": "This control request is not supported by Lanternhall."}})");
    const auto request = [](const QString& requestID, const QJsonObject& body) {
        return QJsonObject{{u"type"_s, u"control_request"_s}, {u"request_id"_s, requestID}, {u"request"_s, body}};
    };
    const QJsonObject workPlan = jsonObject(R"({"subtype": "can_use_tool", "tool_name": "mcp__lnh__lnh_work_plan",
                                          "input": {"explanation": "", "plan": []}})");
    const QJsonObject allowWorkPlan = jsonObject(R"({"type": "control_response", "response": {"subtype": "success",
        "request_id": "perm-1", "response": {"behavior": "allow", "updatedInput": {"explanation": "", "plan": []}}}})");
    const QJsonObject otherTool = jsonObject(R"({"subtype": "can_use_tool", "tool_name": "mcp__lnh__lnh_other", "input": {}})");
    const QJsonObject allowOther = jsonObject(R"({"type": "control_response", "response": {"subtype": "success",
        "request_id": "perm-1", "response": {"behavior": "allow", "updatedInput": {}}}})");

    const struct {
        const char* name;
        Access access;
        std::optional<bool> ownerAllows; // absent: the owner does not answer
        QList<QJsonObject> messages;     // of the tool, after the handshake
        QStringList events;
        QList<QJsonObject> written;      // by the run, after the handshake and the user message
        bool managesWorkPlan = false;    // the run offers lnh_work_plan through its broker
    } cases[] = {
        {"the run's own tool is allowed at once, also in a review run", Access::review, false,
         {request(u"perm-1"_s, workPlan)}, {}, {allowWorkPlan}, true},
        {"a tool under the app's prefix that the run does not offer goes to the owner", Access::edit, true,
         {request(u"perm-1"_s, otherTool)}, {u"approval Approve Claude Code · mcp__lnh__lnh_other"_s, u"approvalEnded"_s},
         {allowOther}, true},
        {"without managed tools the app's prefix is nothing special", Access::review, true,
         {request(u"perm-1"_s, workPlan)}, {}, {jsonObject(R"({"type": "control_response", "response": {"subtype": "success",
             "request_id": "perm-1", "response": {"behavior": "deny",
                                                  "message": "The action was not approved in Lanternhall."}}})")}},
        {"a review run denies at once", Access::review, true, {request(u"perm-1"_s, bash)}, {}, {deny}},
        {"an edit run asks; the owner allows", Access::edit, true, {request(u"perm-1"_s, bash)},
         {u"approval Approve Claude Code · Bash"_s, u"approvalEnded"_s}, {allowBash}},
        {"an edit run asks; the owner denies", Access::edit, false, {request(u"perm-1"_s, bash)},
         {u"approval Approve Claude Code · Bash"_s, u"approvalEnded"_s}, {deny}},
        {"the tool withdraws the request before the owner decides", Access::edit, std::nullopt,
         {request(u"perm-1"_s, bash), jsonObject(R"({"type": "control_cancel_request", "request_id": "perm-1"})")},
         {u"approval Approve Claude Code · Bash"_s, u"approvalEnded"_s}, {}},
        {"a request without a tool name", Access::edit, true,
         {request(u"perm-1"_s, jsonObject(R"({"subtype": "can_use_tool", "input": {"command": "ls", "timeout": 5}})"))},
         {u"approval Approve Claude Code · Unknown tool"_s, u"approvalEnded"_s}, {allowBash}},
        {"other control requests are refused and the run goes on", Access::edit, true,
         {request(u"c-1"_s, jsonObject(R"({"subtype": "interrupt"})"))}, {}, {refusal}},
        {"a control request without an id is ignored", Access::edit, true,
         {jsonObject(R"({"type": "control_request", "request": {"subtype": "can_use_tool", "tool_name": "Bash"}})"),
          jsonObject(R"({"type": "control_cancel_request"})")},
         {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tool = test::FakeLineTransport::create();
        EngineRequest task = test::claudeRequest(claude.home(), c.access);
        if (c.managesWorkPlan) {
            task.managedTools = {jsonObject(R"({"name": "lnh_work_plan", "description": "Plan.", "inputSchema": {"type": "object"}})")};
            task.managedToolCall = [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> { co_return QJsonObject(); };
        }
        test::StartedRun running(over(task, tool),
                                 c.ownerAllows ? test::decideApprovals(*c.ownerAllows) : test::StartedRun::Reaction());
        tool->message(handshakeAccepted(*tool));
        for (const QJsonObject& message : c.messages)
            tool->message(message);
        // Whatever the run and the owner do with the requests is done once the expected lines and
        // events are there and the run waits for the tool; nothing more may come before the result.
        ASSERT_TRUE(test::waitUntil([&] {
            return tool->idle() && tool->written().size() >= 2 + c.written.size()
                && running.record().events.size() >= c.events.size();
        }));
        tool->message(jsonObject(R"({"type": "result", "subtype": "success", "is_error": false})"));
        endAfterResult(*tool);
        const auto& record = running.finish();
        EXPECT_EQ(record.outcome(), u"ok"_s);
        EXPECT_EQ(record.events, c.events);
        EXPECT_EQ(tool->written().mid(2), c.written);
        EXPECT_FALSE(running.run->hasPendingApprovals());
    }
}

TEST_F(ClaudeRunTest, AnApprovalShowsTheReasonAndTheInput)
{
    claude.script(concat({opening(),
                          {permissionRequest(u"perm-1"_s, jsonObject(R"({"subtype": "can_use_tool", "tool_name": "Write",
                               "decision_reason": "Outside the project", "input": {"file_path": "/etc/x", "content": "y"}})")),
                           permissionRequest(u"perm-2"_s, jsonObject(R"({"subtype": "can_use_tool", "tool_name": "Bash",
                               "input": {"command": "ls"}})")),
                           expectAnswer(u"perm-1"_s), expectAnswer(u"perm-2"_s), plainResult()},
                          closing()}));
    RunInProgress running(engine, request(Access::edit), std::nullopt, test::decideApprovals(true));
    const auto& record = running.finish();
    EXPECT_EQ(record.outcome(), u"ok"_s);
    const auto approvals = record.all<EngineEvent::ApprovalRequest>();
    ASSERT_EQ(approvals.size(), 2);
    EXPECT_EQ(approvals[0].approval.detail,
              u"Outside the project\n{\n    \"content\": \"y\",\n    \"file_path\": \"/etc/x\"\n}"_s);
    EXPECT_EQ(approvals[0].approval.macPermission, std::nullopt);
    EXPECT_EQ(approvals[1].approval.detail, u"{\n    \"command\": \"ls\"\n}"_s);
    EXPECT_NE(approvals[0].approval.id, approvals[1].approval.id);
}

TEST_F(ClaudeRunTest, TheUserMessageWaitsForTheToolToAcceptTheHandshake)
{
    const auto tool = test::FakeLineTransport::create();
    EngineRequest resumed = request();
    resumed.desk.sessionID = u"S-0"_s;
    test::StartedRun running(over(resumed, tool));
    ASSERT_TRUE(test::waitUntil([&] { return tool->idle(); }));
    ASSERT_EQ(tool->written().size(), 1);

    // Answers to other requests, and a refusal without an id, are no acceptance.
    tool->message(jsonObject(R"({"type": "control_response", "response": {"subtype": "success", "request_id": "other"}})"));
    tool->message(jsonObject(R"({"type": "control_response", "response": {"subtype": "error"}})"));
    ASSERT_TRUE(test::waitUntil([&] { return tool->idle(); }));
    EXPECT_EQ(tool->written().size(), 1) << "the user message went out before the handshake was accepted";

    // The user message goes out once, however often the tool accepts.
    tool->message(handshakeAccepted(*tool));
    tool->message(handshakeAccepted(*tool));
    ASSERT_TRUE(test::waitUntil([&] { return tool->idle(); }));
    ASSERT_EQ(tool->written().size(), 2);
    EXPECT_EQ(tool->written()[1].value(u"type"_s), u"user"_s);
    EXPECT_EQ(tool->written()[1].value(u"session_id"_s), u"S-0"_s);

    tool->message(jsonObject(R"({"type": "result", "subtype": "success", "is_error": false})"));
    endAfterResult(*tool);
    EXPECT_EQ(running.finish().outcome(), u"ok"_s);
    EXPECT_EQ(tool->written().size(), 2);
}

TEST_F(ClaudeRunTest, TheExitDecidesTheOutcome)
{
    QStringList longOutput;
    for (int i = 0; i < 40; ++i)
        longOutput.append(u"%1 "_s.arg(i, 3, 10, QChar(u'0')) + QString(96, u'e'));
    const QString longTail = QString(longOutput.join(u'\n') + u'\n').right(3000);
    QJsonArray longSteps;
    for (const QString& text : longOutput)
        longSteps.append(stderrLine(text));
    longSteps.append(test::exitWith(1));

    const auto result = [](const char* members) {
        const QByteArray text = QByteArray(R"({"type": "result", )") + members + '}';
        return QJsonArray{sendJson(text.constData())};
    };
    const struct {
        const char* name;
        QJsonArray steps;
        QString outcome;
    } cases[] = {
        {"success", concat({result(R"("subtype": "success", "is_error": false, "result": "Done.")"), closing(0)}),
         u"ok"_s},
        {"a successful result with a failing exit",
         concat({result(R"("subtype": "success", "is_error": false, "result": "Done.")"), closing(1)}),
         u"execution: Done."_s},
        {"an error result asking to sign in",
         concat({result(R"("subtype": "success", "is_error": true, "result": "Not Logged In · Please run /login")"),
                 closing(1)}),
         u"blocked: Sign in to Work. Not Logged In · Please run /login"_s},
        {"an error result at a usage limit",
         concat({result(R"("subtype": "success", "is_error": true, "result": "You've hit your limit · resets 5pm")"),
                 closing(0)}),
         u"blocked: Usage limit at Work. You've hit your limit · resets 5pm"_s},
        {"denied tool calls, named once each in order",
         concat({result(R"("subtype": "success", "is_error": false, "result": "Partly done.",
                          "permission_denials": [{"tool_name": "Write"}, {"tool_name": "Bash"}, {"tool_name": "Write"}])"),
                 closing(0)}),
         u"blocked: Claude Code denied tool calls (Bash, Write)."_s},
        {"denied tool calls without names",
         concat({result(R"("subtype": "success", "is_error": false, "permission_denials": [{"tool_use_id": "t1"}])"),
                 closing(0)}),
         u"blocked: Claude Code denied tool calls."_s},
        {"errors instead of a result text",
         concat({result(R"("subtype": "error_during_execution", "is_error": true, "errors": ["first", "second"])"),
                 closing(1)}),
         u"execution: first\nsecond"_s},
        {"no result text and no errors: the subtype",
         concat({result(R"("subtype": "error_max_turns", "is_error": true, "errors": [])"), closing(1)}),
         u"execution: error_max_turns"_s},
        {"an empty result text: the exit status",
         concat({result(R"("subtype": "success", "is_error": true, "result": "")"), closing(1)}),
         u"execution: Claude Code exited with status 1."_s},
        {"no result: the tool's last words", {stderrLine(u"boom"_s), test::exitWith(2)}, u"execution: boom\n"_s},
        {"no result and no words: the exit status", {test::exitWith(2)},
         u"execution: Claude Code exited with status 2."_s},
        {"no result, a line that is no message, then a crash",
         {line(u"Segmentation fault ahead"_s), QJsonObject{{u"signal"_s, SIGSEGV}}},
         u"execution: Segmentation fault ahead\n"_s},
        {"no result, signed out", {stderrLine(u"Error: not logged in"_s), test::exitWith(1)},
         u"blocked: Sign in to Work. Error: not logged in\n"_s},
        {"no result: only the last 3,000 characters", longSteps, u"execution: "_s + longTail},
        // The tail would begin inside the key: the line is masked before it is kept.
        {"no result: a key where the last words begin is masked whole",
         {stderrLine(u"key sk-proj-4f9aQ2Lx81mZp0Yt7KcW3sRbQ7"_s), stderrLine(QString(2990, u'e')), test::exitWith(1)},
         u"execution: key "_s + text::secretMask + u"\n"_s + QString(2990, u'e') + u"\n"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClaude tool;
        tool.script(concat({opening(), c.steps}));
        const ClaudeEngine toolEngine(tool.profile(u"Work"_s));
        RunInProgress running(toolEngine, test::claudeRequest(tool.home()));
        EXPECT_EQ(running.finish().outcome(), c.outcome);
    }
}

TEST_F(ClaudeRunTest, ARefusedHandshakeEndsTheRun)
{
    const struct {
        const char* response;
        QString outcome;
    } cases[] = {
        {R"({"subtype": "error", "request_id": "$INIT_ID", "error": "Unsupported hooks."})",
         u"execution: Unsupported hooks."_s},
        {R"({"request_id": "$INIT_ID"})", u"execution: Claude Code initialization failed."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        FakeClaude tool;
        tool.script({expect(u"initialize"_s),
                     send({{u"type"_s, u"control_response"_s}, {u"response"_s, jsonObject(c.response)}}),
                     QJsonObject{{u"hang"_s, true}}});
        const ClaudeEngine toolEngine(tool.profile());
        RunInProgress running(toolEngine, test::claudeRequest(tool.home()));
        EXPECT_EQ(running.finish().outcome(), c.outcome);
        EXPECT_EQ(tool.received().size(), 1);
    }
}

TEST_F(ClaudeRunTest, AToolThatStopsReadingBeforeTheTaskEndsTheRunWithASentence)
{
    // The tool accepts the handshake with its input already closed, so the task cannot reach it.
    const QJsonArray handshake{expect(u"initialize"_s), QJsonObject{{u"closeInput"_s, true}}, initialized()};
    const struct {
        const char* name;
        QJsonObject then;
    } cases[] = {
        {"and exits", test::exitWith(0)},
        {"and keeps running", QJsonObject{{u"hang"_s, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClaude tool;
        tool.script(concat({handshake, {c.then}}));
        const ClaudeEngine toolEngine(tool.profile());
        RunInProgress running(toolEngine, test::claudeRequest(tool.home()));
        EXPECT_EQ(running.finish(60000).outcome(),
                  u"execution: Claude Code closed the connection before completing the task."_s);
        EXPECT_EQ(tool.received().size(), 1);
    }
}

// The owner decides after the tool has gone: the decision stays pending, and the owner reads a plain
// sentence, never the platform's "Broken pipe".
TEST_F(ClaudeRunTest, ADecisionForAToolThatHasGoneSaysSoPlainly)
{
    const auto tool = test::FakeLineTransport::create();
    test::StartedRun running(over(request(Access::edit), tool));
    tool->message(handshakeAccepted(*tool));
    tool->message(jsonObject(R"({"type": "control_request", "request_id": "perm-1", "request": {"subtype":
                                 "can_use_tool", "tool_name": "Bash", "input": {"command": "ls"}}})"));
    ASSERT_TRUE(running.waitFor(u"approval Approve Claude Code · Bash"_s));
    const QUuid approval = running.record().all<EngineEvent::ApprovalRequest>().value(0).approval.id;

    tool->stopReading();
    const Expected<void> delivered = running.run->respond(approval, true);
    ASSERT_FALSE(delivered);
    EXPECT_EQ(delivered.error().localizedDescription(), u"Claude Code is no longer running."_s);
    EXPECT_TRUE(running.run->approvalPending(approval));

    tool->exit(1);
    running.finish();
}

TEST_F(ClaudeRunTest, ADirectorRunAnswersWithItsStructuredOutput)
{
    const QJsonArray talk{
        sendJson(R"({"type": "stream_event", "event": {"delta": {"text": "thinking aloud"}}})"),
        sendJson(R"({"type": "assistant", "message": {"content": [{"type": "text", "text": "thinking aloud"},
                                                                   {"type": "tool_use", "name": "Read", "input": {}}]}})")};
    const struct {
        const char* name;
        const char* result;
        QStringList events;
    } cases[] = {
        {"with structured output",
         R"({"type": "result", "subtype": "success", "is_error": false, "result": "ignored",
             "structured_output": {"message": "ok"}})",
         {u"activity Claude Code is using Read."_s, u"tool started Read Read{} | {}"_s, uR"(text {"message":"ok"})"_s}},
        {"without it, the result text",
         R"({"type": "result", "subtype": "success", "is_error": false, "result": "plain", "structured_output": "x"})",
         {u"activity Claude Code is using Read."_s, u"tool started Read Read{} | {}"_s, u"text plain"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClaude tool;
        tool.script(concat({opening(), talk, {sendJson(c.result)}, closing()}));
        // The run goes the production road: the engine finds the schema in the request.
        const EngineRequest task = test::routed(test::claudeRequest(tool.home()));
        const ClaudeEngine toolEngine(tool.profile());
        RunInProgress running(toolEngine, task);
        const auto& record = running.finish();
        EXPECT_EQ(record.outcome(), u"ok"_s);
        EXPECT_EQ(record.events, c.events);
        EXPECT_TRUE(tool.invocation().value(u"args"_s).toArray().contains(u"--json-schema"_s));
    }
}

TEST_F(ClaudeRunTest, TheDirectorsAnswerToolIsNoStepOfTheRun)
{
    // The tool hands the plan in through its own tool, then reports it in the result.
    const QJsonArray answer{
        sendJson(R"({"type": "assistant", "message": {"content": [
            {"type": "tool_use", "id": "t1", "name": "Read", "input": {}},
            {"type": "tool_use", "id": "t2", "name": "StructuredOutput", "input": {"message": "ok"}}]}})"),
        sendJson(R"({"type": "user", "message": {"content": [
            {"type": "tool_result", "tool_use_id": "t1", "content": "read"},
            {"type": "tool_result", "tool_use_id": "t2", "content": "Structured output provided successfully"}]}})"),
        sendJson(R"({"type": "result", "subtype": "success", "is_error": false, "structured_output": {"message": "ok"}})")};
    const struct {
        const char* name;
        bool director;
        QStringList events;
    } cases[] = {
        {"a director run shows only the other tool, and answers with the plan", true,
         {u"activity Claude Code is using Read."_s, u"tool started Read Read{} | {}"_s,
          u"tool finished Claude tool t1 | read"_s, uR"(text {"message":"ok"})"_s}},
        {"an ordinary run shows a tool of that name like any other", false,
         {u"activity Claude Code is using Read."_s, u"tool started Read Read{} | {}"_s,
          u"activity Claude Code is using StructuredOutput."_s,
          uR"(tool started StructuredOutput StructuredOutput{"message":"ok"} | {"message":"ok"})"_s,
          u"tool finished Claude tool t1 | read"_s,
          u"tool finished Claude tool t2 | Structured output provided successfully"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClaude tool;
        tool.script(concat({opening(), answer, closing()}));
        const EngineRequest plain = test::claudeRequest(tool.home());
        const EngineRequest task = c.director ? test::routed(plain) : plain;
        const ClaudeEngine toolEngine(tool.profile());
        RunInProgress running(toolEngine, task);
        const auto& record = running.finish();
        EXPECT_EQ(record.outcome(), u"ok"_s);
        EXPECT_EQ(record.events, c.events);
    }
}

TEST_F(ClaudeRunTest, AToolThatNeverAcceptsTheHandshakeIsStopped)
{
    claude.script({expect(u"initialize"_s), stderrLine(u"Starting…"_s), QJsonObject{{u"hang"_s, true}}});
    // No clock ends the handshake: its time is up once the tool has said what it says and hangs,
    // however long a loaded machine takes to get there.
    ManualBootTimers timers;
    RunInProgress running(engine, request());
    ASSERT_TRUE(test::waitUntil([&] { return claude.hanging(); }, 60000));
    EXPECT_EQ(timers.armed(), QList{ClaudeEngine::initializationLimit});
    EXPECT_EQ(timers.fire(), 1);
    EXPECT_EQ(running.finish(60000).outcome(), u"execution: Starting…\n"_s);
}

TEST_F(ClaudeRunTest, StoppingTheRunEndsTheToolAndItsApprovals)
{
    const QJsonArray waitingForTheOwner = concat(
        {opening(),
         {permissionRequest(u"perm-1"_s, jsonObject(R"({"subtype": "can_use_tool", "tool_name": "Bash", "input": {}})")),
          QJsonObject{{u"hang"_s, true}}}});
    const struct {
        const char* name;
        void (*stop)(EngineRun&) = nullptr;
        QString outcome;
    } cases[] = {
        {"cancelled by the owner", [](EngineRun& run) { run.cancel(); }, u"cancelled"_s},
        // Without cancelling, the stopped tool's exit is judged like any other.
        {"interrupted", [](EngineRun& run) { run.interruptHook()(); },
         u"execution: Claude Code exited with status %1."_s.arg(SIGTERM)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClaude tool;
        tool.script(waitingForTheOwner);
        // No limit fires unless the test fires it, so the kill that follows the termination
        // grace never comes: the tool can only end on the termination request itself.
        ManualBootTimers timers;
        bool stopped = false;
        const ClaudeEngine toolEngine(tool.profile());
        RunInProgress running(toolEngine, test::claudeRequest(tool.home(), Access::edit),
                              std::nullopt, [stop = c.stop, &stopped](EngineRun& run, const EngineEvent& event) {
                                  if (event.as<EngineEvent::ApprovalRequest>())
                                      QTimer::singleShot(0, [weak = run.weak_from_this(), stop, &stopped] {
                                          if (const auto held = weak.lock()) {
                                              stopped = true;
                                              stop(*held);
                                          }
                                      });
                              });
        const auto& record = running.finish(60000);
        EXPECT_EQ(record.outcome(), c.outcome);
        EXPECT_EQ(record.events, (QStringList{u"approval Approve Claude Code · Bash"_s, u"approvalEnded"_s}));
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(afterOpening(tool).isEmpty()) << "no decision goes to the tool";
        EXPECT_FALSE(running.run->hasPendingApprovals());
        EXPECT_FALSE(running.run->interruptHook());
    }
}

TEST_F(ClaudeRunTest, RunsThatCannotStartStartNoTool)
{
    claude.script(concat({opening(), {plainResult()}, closing()}));
    const QJsonObject tool{{u"name"_s, u"lnh_report"_s}, {u"description"_s, u"Report."_s}, {u"inputSchema"_s, QJsonObject()}};

    EngineRequest withoutHandler = request();
    withoutHandler.managedTools = {tool};
    EngineRequest withHandler = withoutHandler;
    withHandler.managedToolCall = [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> { co_return QJsonObject(); };
    EngineRequest missing = request();
    missing.executable = u"/nonexistent/claude"_s;

    const auto cancelledFirst = [](EngineRun& run) { run.cancel(); };
    const struct {
        const char* name;
        const EngineRequest& request;
        void (*before)(EngineRun&) = nullptr;
        QString outcome;
    } cases[] = {
        {"managed tools without a handler", withoutHandler, {}, u"execution: Managed tools have no active handler."_s},
        {"managed tools, with no bridge beside the test program", withHandler, {},
         u"execution: The managed-tool bridge executable is missing. Rebuild or reinstall Lanternhall."_s},
        {"a run cancelled before it began", request(), cancelledFirst, u"cancelled"_s},
        {"a missing tool", missing, {},
         u"execution: Could not start Claude Code: the program is no longer where it was found. Reinstall it or check "
         "Settings, then try again."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = EngineRun::create({});
        if (c.before)
            c.before(*run);
        EXPECT_EQ(test::outcome(test::finish(engine.execute(c.request, ClaudeRunInputs::from(c.request), run))), c.outcome);
        EXPECT_TRUE(claude.invocation().isEmpty());
    }
}

} // namespace
} // namespace lnh::claude_run_test
