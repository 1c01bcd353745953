// The MCP client against a scripted server over standard streams (tests/fixtures/mcp/stub-server.py)
// and a scripted Streamable HTTP endpoint (HTTPStub), which play the paging, the server's own
// requests and what misbehaving servers do; time limits are reached by firing manual timers.

#include "extensions-runtime/MCPClient.h"

#include "platform/BootTimer.h"
#include "support/Fixtures.h"
#include "support/HTTPStub.h"
#include "support/LoopbackServer.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lnh {
namespace {

QJsonObject json(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString python()
{
    return QFileInfo::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s
                                                      : QStandardPaths::findExecutable(u"python3"_s);
}

template <class T>
ExtensionFailure failureOf(const test::TaskResult<ExtensionExpected<T>>& result)
{
    EXPECT_TRUE(result.done);
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(result.value && !result.value->has_value());
    if (!result.value || result.value->has_value())
        return ExtensionFailure::invalid(u"<no failure>"_s);
    return result.value->error();
}

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// ---- Standard streams ----

class MCPStdioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (python().isEmpty())
            GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(folder.isValid());
    }

    std::unique_ptr<MCPClient> client(const QMap<QString, QString>& extra = {}, MCPLimits limits = {})
    {
        QMap<QString, QString> environment{{u"PATH"_s, u"/usr/bin:/bin"_s},
                                           {u"HOME"_s, folder.path()},
                                           {u"LANG"_s, u"C.UTF-8"_s},
                                           {u"MCP_STUB_LOG"_s, logPath()},
                                           {u"MCP_STUB_SECRET"_s, secret}};
        environment.insert(extra);
        return MCPClient::stdio({.program = python(),
                                 .arguments = {test::fixturePath(u"mcp/stub-server.py"_s)},
                                 .folder = folder.path(),
                                 .environment = environment,
                                 // A secret that holds another: neither may leave a part readable.
                                 .secrets = {secret.left(7), secret}},
                                limits);
    }

    std::unique_ptr<MCPClient> started(const QMap<QString, QString>& extra = {}, MCPLimits limits = {})
    {
        auto made = client(extra, limits);
        const auto result = test::finish(made->start({}));
        EXPECT_TRUE(result.value && result.value->has_value());
        return made;
    }

    QString logPath() const { return folder.filePath(u"received.jsonl"_s); }

    // What the server received of `method`, in order.
    QList<QJsonObject> received(const QString& method) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& message : test::readJsonLines(logPath())) {
            if (message.value(u"method"_s).toString() == method)
                found << message;
        }
        return found;
    }

    bool receivedCall(const QString& tool) const
    {
        for (const QJsonObject& call : received(u"tools/call"_s)) {
            if (call.value(u"params"_s).toObject().value(u"name"_s).toString() == tool)
                return true;
        }
        return false;
    }

    ManualBootTimers timers;
    QTemporaryDir folder;
    const QString secret = u"sk-stub-0123456789"_s;
};

TEST_F(MCPStdioTest, HandshakeReadsEveryPageOfToolsAndCallsATool)
{
    const auto mcp = started();
    EXPECT_TRUE(mcp->isOpen());
    EXPECT_GT(mcp->processID(), 0);

    const auto tools = test::finish(mcp->listTools({}));
    ASSERT_TRUE(tools.value && tools.value->has_value());
    const QList<ExtensionTool> expected{
        {u"echo"_s, u"Echoes its arguments."_s, u"{\"properties\":{\"text\":{\"type\":\"string\"}},\"type\":\"object\"}"_s,
         false},
        {u"ask"_s, QString(), u"{\"type\":\"object\"}"_s, false},
        {u"env"_s, u"Shows the environment."_s, u"{\"type\":\"object\"}"_s, true},
    };
    EXPECT_EQ(**tools.value, expected);

    const auto called = test::finish(mcp->callTool(u"echo"_s, {{u"text"_s, u"hi"_s}}, {}));
    ASSERT_TRUE(called.value && called.value->has_value());
    const QJsonObject content = (**called.value).value(u"content"_s).toArray().first().toObject();
    EXPECT_EQ(json(content.value(u"text"_s).toString().toUtf8()), QJsonObject({{u"text"_s, u"hi"_s}}));

    const QList<QJsonObject> handshake = received(u"initialize"_s);
    ASSERT_EQ(handshake.size(), 1);
    const QJsonObject params = handshake.first().value(u"params"_s).toObject();
    EXPECT_EQ(params.value(u"protocolVersion"_s).toString(), MCPClient::protocolVersion);
    EXPECT_EQ(params.value(u"clientInfo"_s).toObject().value(u"name"_s).toString(), u"Lanternhall"_s);
    EXPECT_EQ(received(u"notifications/initialized"_s).size(), 1);
    const QList<QJsonObject> pages = received(u"tools/list"_s);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_FALSE(pages[0].value(u"params"_s).toObject().contains(u"cursor"_s));
    EXPECT_EQ(pages[1].value(u"params"_s).toObject().value(u"cursor"_s).toString(), u"page-2"_s);
}

TEST_F(MCPStdioTest, ServerRequestsAreRefusedAsUnknownMethodsAndPingsAnswered)
{
    const auto mcp = started();
    const auto called = test::finish(mcp->callTool(u"ask"_s, {}, {}));
    ASSERT_TRUE(called.value && called.value->has_value());
    const QJsonObject answers = (**called.value).value(u"answers"_s).toObject();
    EXPECT_EQ(answers.value(u"server-1"_s).toObject().value(u"error"_s).toObject().value(u"code"_s).toInt(), -32601);
    EXPECT_EQ(answers.value(u"77"_s).toObject().value(u"result"_s).toObject(), QJsonObject());
}

TEST_F(MCPStdioTest, ChildReceivesOnlyTheGivenEnvironment)
{
    const test::ScopedEnvironment ours("LNH_PROVIDER_KEY_OF_THE_APP", QByteArray("sk-ours"));
    const auto mcp = started();
    const auto called = test::finish(mcp->callTool(u"env"_s, {}, {}));
    ASSERT_TRUE(called.value && called.value->has_value());
    const QJsonObject environment = (**called.value).value(u"environment"_s).toObject();
    EXPECT_FALSE(environment.contains(u"LNH_PROVIDER_KEY_OF_THE_APP"_s));
    EXPECT_EQ(environment.value(u"HOME"_s).toString(), folder.path());
    EXPECT_EQ(environment.value(u"MCP_STUB_SECRET"_s).toString(), secret);
}

TEST_F(MCPStdioTest, MisbehavingServersFailWithTheirSentence)
{
    struct Case {
        const char* tool;
        std::optional<QString> failure; // none: the call succeeds
        bool stillOpen;
    };
    const Case cases[] = {
        // Lines that are no messages, and a reply nobody asked for, are passed over.
        {"garble", std::nullopt, true},
        {"huge", u"The MCP server sent a reply larger than the limit of 4 KB."_s, false},
        {"error", u"The MCP server refused tools/call: Unknown key ••••"_s, true},
        {"crash", u"The MCP server stopped (exit status 3): starting the crash the key was ••••."_s, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.tool);
        const auto mcp = started({{u"MCP_STUB_HUGE"_s, u"8000"_s}}, MCPLimits{.maxMessageBytes = 4096});
        const auto called = test::finish(mcp->callTool(QString::fromLatin1(row.tool), {}, {}));
        if (row.failure) {
            const ExtensionFailure failure = failureOf(called);
            EXPECT_EQ(failure.message(), *row.failure);
            EXPECT_FALSE(failure.message().contains(secret));
        } else {
            ASSERT_TRUE(called.value && called.value->has_value());
            EXPECT_EQ((**called.value).value(u"content"_s).toArray().first().toObject().value(u"text"_s).toString(),
                      u"after the noise"_s);
        }
        EXPECT_EQ(mcp->isOpen(), row.stillOpen);
        if (!row.stillOpen) {
            // Everything after the end fails the same way at once.
            EXPECT_EQ(failureOf(test::finish(mcp->callTool(u"echo"_s, {}, {}))).message(), *row.failure);
        }
    }
}

TEST_F(MCPStdioTest, UnansweredCallRunsOutOfTimeAndStopsTheServer)
{
    const auto mcp = started();
    const qint64 pid = mcp->processID();
    const auto silent = test::begin(mcp->callTool(u"silent"_s, {}, {}));
    ASSERT_TRUE(test::waitUntil([&] { return receivedCall(u"silent"_s); }, test::kGenerousWaitMs));
    EXPECT_FALSE(silent->done);
    EXPECT_EQ(timers.fire(MCPLimits().callTime), 1);
    ASSERT_TRUE(test::waitFor(silent));
    const QString late = u"The MCP server did not answer tools/call within 300 seconds."_s;
    EXPECT_EQ(failureOf(*silent).message(), late);

    // The server may still be busy with the call: it is ended, and this client with it.
    EXPECT_FALSE(mcp->isOpen());
    EXPECT_TRUE(test::waitUntil([&] { return processGone(pid); }, test::kGenerousWaitMs));
    EXPECT_EQ(failureOf(test::finish(mcp->callTool(u"echo"_s, {}, {}))).message(), late);
}

TEST_F(MCPStdioTest, SilentServerRunsOutOfTimeInTheHandshake)
{
    const auto mcp = MCPClient::stdio({.program = u"/bin/sleep"_s, .arguments = {u"600"_s}, .folder = folder.path()});
    const auto start = test::begin(mcp->start({}));
    ASSERT_TRUE(test::waitUntil([&] { return !timers.armed().isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(timers.fire(MCPLimits().requestTime), 1);
    ASSERT_TRUE(test::waitFor(start));
    ASSERT_TRUE(start->value);
    ASSERT_FALSE(start->value->has_value());
    EXPECT_EQ(start->value->error().message(), u"The MCP server did not answer initialize within 60 seconds."_s);
    EXPECT_FALSE(mcp->isOpen());
}

TEST_F(MCPStdioTest, RefusedHandshakesEndTheClient)
{
    struct Case {
        QMap<QString, QString> environment;
        MCPLimits limits;
        QString failure;
        bool started; // the handshake passes; the tool list fails
    };
    const Case cases[] = {
        {{{u"MCP_STUB_VERSION"_s, u"1999-01-01"_s}},
         {},
         u"The MCP server speaks protocol version 1999-01-01, which this app does not support."_s,
         false},
        {{{u"MCP_STUB_ENDLESS"_s, u"1"_s}},
         {.maxToolPages = 3},
         u"The MCP server's tool list did not end after 3 pages."_s,
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.failure.toStdString());
        const auto mcp = client(row.environment, row.limits);
        const auto start = test::finish(mcp->start({}));
        ASSERT_TRUE(start.value);
        EXPECT_EQ(start.value->has_value(), row.started);
        if (!row.started) {
            EXPECT_EQ(start.value->error().message(), row.failure);
            EXPECT_FALSE(mcp->isOpen());
            continue;
        }
        EXPECT_EQ(failureOf(test::finish(mcp->listTools({}))).message(), row.failure);
        EXPECT_EQ(received(u"tools/list"_s).size(), 3);
    }
}

TEST_F(MCPStdioTest, StopFailsTheWaitingCallEndsTheChildAndDropsWhatFollows)
{
    const auto mcp = started();
    const qint64 pid = mcp->processID();
    const auto silent = test::begin(mcp->callTool(u"silent"_s, {}, {}));
    ASSERT_TRUE(test::waitUntil([&] { return receivedCall(u"silent"_s); }, test::kGenerousWaitMs));
    mcp->stop();
    ASSERT_TRUE(test::waitFor(silent));
    const QString stopped = u"The connection to the MCP server was stopped."_s;
    EXPECT_EQ(failureOf(*silent).message(), stopped);
    EXPECT_EQ(failureOf(test::finish(mcp->callTool(u"echo"_s, {}, {}))).message(), stopped);
    EXPECT_FALSE(mcp->isOpen());
    EXPECT_TRUE(test::waitUntil([&] { return processGone(pid); }, test::kGenerousWaitMs));
}

TEST_F(MCPStdioTest, CancelledCallThrowsAndStopsTheServer)
{
    const auto mcp = started();
    const qint64 pid = mcp->processID();
    const CancellationToken cancel;
    const auto silent = test::begin(mcp->callTool(u"silent"_s, {}, cancel));
    ASSERT_TRUE(test::waitUntil([&] { return receivedCall(u"silent"_s); }, test::kGenerousWaitMs));
    cancel.cancel();
    ASSERT_TRUE(test::waitFor(silent));
    EXPECT_TRUE(silent->thrown<Cancelled>());
    EXPECT_FALSE(mcp->isOpen());
    EXPECT_TRUE(test::waitUntil([&] { return processGone(pid); }, test::kGenerousWaitMs));
    EXPECT_EQ(failureOf(test::finish(mcp->callTool(u"echo"_s, {}, {}))).message(),
              u"The connection to the MCP server was stopped."_s);
}

TEST_F(MCPStdioTest, ServerThatWritesARunOfNoiseIsStopped)
{
    struct Case {
        const char* name;
        const char* tool;
        QString noise;
        MCPLimits limits;
        std::optional<QString> failure; // none: the call is answered before the noise
    };
    const QString manyLines = u"The MCP server was stopped because it wrote 1000 lines in a row without an MCP message."_s;
    const Case cases[] = {
        {"text lines", "flood", u"noise"_s, {}, manyLines},
        {"empty lines", "flood", QString(), {}, manyLines},
        // JSON, but neither request, notification nor response.
        {"objects", "flood", uR"({"jsonrpc": "2.0", "progress": 1})"_s, {}, manyLines},
        {"long lines", "flood", QString(1000, u'x'), {.maxStrayBytes = 64 * 1024},
         u"The MCP server was stopped because it wrote more than 64 KB in a row without an MCP message."_s},
        // Nothing waits any more, yet the noise must not be read for as long as the server lives.
        {"after the answer", "chatter", u"noise"_s, {}, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto mcp = started({{u"MCP_STUB_NOISE"_s, row.noise}}, row.limits);
        const qint64 pid = mcp->processID();
        const auto called = test::finish(mcp->callTool(QString::fromLatin1(row.tool), {}, {}));
        if (row.failure) {
            EXPECT_EQ(failureOf(called).message(), *row.failure);
        } else {
            ASSERT_TRUE(called.value && called.value->has_value());
            EXPECT_EQ((**called.value).value(u"content"_s).toArray().first().toObject().value(u"text"_s).toString(),
                      u"answered"_s);
        }
        EXPECT_TRUE(test::waitUntil([&] { return !mcp->isOpen(); }, test::kGenerousWaitMs));
        EXPECT_TRUE(test::waitUntil([&] { return processGone(pid); }, test::kGenerousWaitMs));
    }
}

TEST_F(MCPStdioTest, ProgramThatCannotStartFailsTheStart)
{
    const auto mcp = MCPClient::stdio({.program = folder.filePath(u"missing-server"_s), .folder = folder.path()});
    const auto start = test::finish(mcp->start({}));
    ASSERT_TRUE(start.value);
    ASSERT_FALSE(start.value->has_value());
    EXPECT_EQ(start.value->error().kind(), ExtensionFailure::Kind::unavailable);
    EXPECT_TRUE(start.value->error().message().startsWith(u"Could not start the MCP server"_s));
    EXPECT_FALSE(mcp->isOpen());
}

// ---- Streamable HTTP ----

QByteArray event(const QJsonObject& message)
{
    return "data: " + compact(message) + "\n\n";
}

QJsonObject response(const QJsonValue& id, const QJsonObject& result)
{
    return {{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, id}, {u"result"_s, result}};
}

test::HTTPStub::Reply stream(const QByteArray& body)
{
    return {.status = 200, .body = body, .headers = {{"Content-Type", "text/event-stream"}}};
}

class MCPHttpTest : public ::testing::Test {
protected:
    // The script of a well-behaved server; `call` answers tools/call.
    test::HTTPStub::Reply serve(const test::HTTPStub::Received& request) const
    {
        const QJsonObject message = json(request.body);
        const QString method = message.value(u"method"_s).toString();
        const QJsonValue id = message.value(u"id"_s);
        if (request.method == "DELETE" || !message.contains(u"id"_s) || method.isEmpty())
            return {.status = 202};
        if (method == u"initialize"_s) {
            return {.status = 200,
                    .body = compact(response(id, {{u"protocolVersion"_s, u"2025-03-26"_s}, {u"capabilities"_s, QJsonObject()}})),
                    .headers = {{"Mcp-Session-Id", "session-1"}}};
        }
        if (method == u"tools/list"_s && !message.value(u"params"_s).toObject().contains(u"cursor"_s)) {
            // A notification, a comment, a request of the server and an event of another type first.
            return stream(event({{u"jsonrpc"_s, u"2.0"_s}, {u"method"_s, u"notifications/message"_s}})
                          + ": keep-alive\n\n"
                          + event({{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, u"p1"_s}, {u"method"_s, u"ping"_s}})
                          + "event: other\ndata: {\"jsonrpc\":\"2.0\",\"id\":" + QByteArray::number(id.toInteger())
                          + ",\"result\":{\"tools\":[]}}\n\n"
                          + event(response(id, {{u"tools"_s, QJsonArray{QJsonObject{{u"name"_s, u"first"_s}}}},
                                                {u"nextCursor"_s, u"2"_s}})));
        }
        if (method == u"tools/list"_s) {
            return {.status = 200,
                    .body = compact(response(id, {{u"tools"_s, QJsonArray{QJsonObject{{u"name"_s, u"echo"_s}}}}}))};
        }
        if (call)
            return call(request, id);
        // The data of one event on two lines, and lines ended by CR LF.
        const QByteArray text = compact(response(id, {{u"content"_s, QJsonArray()}}));
        return stream("id: 9\r\ndata: " + text.left(20) + "\r\ndata: " + text.mid(20) + "\r\n\r\n");
    }

    std::unique_ptr<MCPClient> client(MCPLimits limits = {})
    {
        stub.answer([this](const test::HTTPStub::Received& request) { return serve(request); });
        MCPHeaders headers = [this](CancellationToken) -> QCoro::Task<ExtensionExpected<ExtensionHeaders>> {
            if (headerFailure)
                co_return std::unexpected(*headerFailure);
            ++asked;
            co_return ExtensionHeaders{{"Authorization", "Bearer token-" + QByteArray::number(asked)}};
        };
        return MCPClient::http({.url = stub.base(u"/mcp"_s), .headers = headers, .secrets = {u"token-1"_s}}, limits);
    }

    std::unique_ptr<MCPClient> started(MCPLimits limits = {})
    {
        auto made = client(limits);
        const auto result = test::finish(made->start({}));
        EXPECT_TRUE(result.value && result.value->has_value());
        return made;
    }

    QList<test::HTTPStub::Received> posts() const
    {
        QList<test::HTTPStub::Received> found;
        for (const test::HTTPStub::Received& request : stub.received()) {
            if (request.method == "POST")
                found << request;
        }
        return found;
    }

    ManualBootTimers timers;
    test::HTTPStub stub;
    std::function<test::HTTPStub::Reply(const test::HTTPStub::Received&, QJsonValue id)> call;
    std::optional<ExtensionFailure> headerFailure;
    int asked = 0;
};

TEST_F(MCPHttpTest, KeepsTheSessionAndReadsJsonAndEventStreamReplies)
{
    const auto mcp = started();
    EXPECT_TRUE(mcp->isOpen());
    const auto tools = test::finish(mcp->listTools({}));
    ASSERT_TRUE(tools.value && tools.value->has_value());
    ASSERT_EQ(tools.value->value().size(), 2);
    EXPECT_EQ(tools.value->value()[0].name, u"first"_s);
    EXPECT_EQ(tools.value->value()[1].name, u"echo"_s);
    const auto called = test::finish(mcp->callTool(u"echo"_s, {}, {}));
    ASSERT_TRUE(called.value && called.value->has_value());
    EXPECT_EQ(**called.value, QJsonObject({{u"content"_s, QJsonArray()}}));

    // The ping of the server is answered in a POST of its own.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::ranges::any_of(posts(), [](const auto& post) { return json(post.body).value(u"id"_s) == u"p1"_s; });
    }));
    const QList<test::HTTPStub::Received> sent = posts();
    ASSERT_GE(sent.size(), 6); // initialize, initialized, two pages, the ping's answer, the call
    for (qsizetype i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(sent[i].body.toStdString());
        EXPECT_EQ(sent[i].target, "/mcp");
        EXPECT_EQ(sent[i].headers.value("accept"), "application/json, text/event-stream");
        EXPECT_EQ(sent[i].headers.value("content-type"), "application/json");
        EXPECT_EQ(sent[i].headers.value("mcp-session-id"), i == 0 ? QByteArray() : QByteArray("session-1"));
        EXPECT_EQ(sent[i].headers.value("mcp-protocol-version"), i == 0 ? QByteArray() : QByteArray("2025-03-26"));
        EXPECT_TRUE(sent[i].headers.value("authorization").startsWith("Bearer token-"));
    }
    // The headers are asked for before every request.
    EXPECT_EQ(asked, sent.size());
    EXPECT_NE(sent[0].headers.value("authorization"), sent[1].headers.value("authorization"));

    mcp->stop();
    EXPECT_FALSE(mcp->isOpen());
    ASSERT_TRUE(test::waitUntil([&] { return stub.received().last().method == "DELETE"; }));
    EXPECT_EQ(stub.received().last().headers.value("mcp-session-id"), "session-1");
}

TEST_F(MCPHttpTest, RefusedExchangesFailWithTheirSentence)
{
    using Reply = test::HTTPStub::Reply;
    const auto auth = [](int code) -> QString {
        return u"The service refused authentication or permission (HTTP "_s + QString::number(code)
            + u"). Sign in again or check its scopes."_s;
    };
    struct Case {
        const char* what;
        std::function<Reply(QJsonValue id)> reply;
        ExtensionFailure failure;
        bool stillOpen = true;
    };
    const QByteArray big(5000, 'x');
    const Case cases[] = {
        {"401", [](QJsonValue) { return Reply{.status = 401}; }, ExtensionFailure::authentication(auth(401))},
        {"403", [](QJsonValue) { return Reply{.status = 403}; }, ExtensionFailure::authentication(auth(403))},
        {"redirect",
         [](QJsonValue) { return Reply{.status = 302, .headers = {{"Location", "http://127.0.0.1:1/elsewhere"}}}; },
         ExtensionFailure::unavailable(
             u"The service redirected the request. Redirects are blocked; configure its final HTTPS endpoint."_s)},
        {"500", [](QJsonValue) { return Reply{.status = 500}; },
         ExtensionFailure::unavailable(u"The service returned HTTP 500."_s)},
        {"plain text", [](QJsonValue) { return Reply{.status = 200, .body = "hello", .headers = {{"Content-Type", "text/plain"}}}; },
         ExtensionFailure::invalid(u"The MCP server answered with content that is neither JSON nor an event stream."_s)},
        {"no JSON", [](QJsonValue) { return Reply{.status = 200, .body = "{\"jsonrpc\": "}; },
         ExtensionFailure::invalid(u"The MCP server sent a malformed reply."_s)},
        {"result no object", [](QJsonValue id) {
             return Reply{.status = 200, .body = compact({{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, id}, {u"result"_s, 3}})};
         },
         ExtensionFailure::invalid(u"The MCP server sent a malformed reply."_s)},
        {"large JSON", [&](QJsonValue id) {
             return Reply{.status = 200, .body = compact(response(id, {{u"text"_s, QString::fromLatin1(big)}}))};
         },
         ExtensionFailure::unavailable(u"The MCP server sent a reply larger than the limit of 4 KB."_s)},
        {"large event", [&](QJsonValue id) { return stream(event(response(id, {{u"text"_s, QString::fromLatin1(big)}}))); },
         ExtensionFailure::unavailable(u"The MCP server sent a reply larger than the limit of 4 KB."_s)},
        {"other id", [](QJsonValue) { return stream(event(response(4242, {}))); },
         ExtensionFailure::unavailable(u"The MCP server ended the exchange without answering."_s)},
        {"forgotten session", [](QJsonValue) { return Reply{.status = 404}; },
         ExtensionFailure::unavailable(u"The MCP server ended the session. Check the connection again."_s), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        call = nullptr;
        const auto mcp = started(MCPLimits{.maxMessageBytes = 4096});
        call = [&row](const test::HTTPStub::Received&, QJsonValue id) { return row.reply(id); };
        EXPECT_EQ(failureOf(test::finish(mcp->callTool(u"echo"_s, {}, {}))), row.failure);
        EXPECT_EQ(mcp->isOpen(), row.stillOpen);
    }
}

TEST_F(MCPHttpTest, HeadersThatCannotBeHadFailTheRequest)
{
    headerFailure = ExtensionFailure::authentication(u"Sign in again."_s);
    const auto mcp = client();
    const auto start = test::finish(mcp->start({}));
    ASSERT_TRUE(start.value && !start.value->has_value());
    EXPECT_EQ(start.value->error(), *headerFailure);
    EXPECT_TRUE(stub.received().isEmpty());
}

TEST_F(MCPHttpTest, UnansweredCallRunsOutOfTime)
{
    const auto mcp = started();
    call = [](const test::HTTPStub::Received&, QJsonValue) { return test::HTTPStub::Reply{.hang = true}; };
    const auto waiting = test::begin(mcp->callTool(u"echo"_s, {}, {}));
    ASSERT_TRUE(test::waitUntil([&] { return posts().size() == 3; }, test::kGenerousWaitMs));
    EXPECT_EQ(timers.fire(MCPLimits().callTime), 1);
    ASSERT_TRUE(test::waitFor(waiting));
    EXPECT_EQ(failureOf(*waiting).message(), u"The MCP server did not answer tools/call within 300 seconds."_s);
    EXPECT_TRUE(mcp->isOpen());
}

TEST_F(MCPHttpTest, UnreachableServerFailsTheStart)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    QUrl url(u"http://127.0.0.1/mcp"_s);
    url.setPort(closed.serverPort());
    closed.close();
    const auto mcp = MCPClient::http({.url = url});
    const auto start = test::finish(mcp->start({}));
    ASSERT_TRUE(start.value && !start.value->has_value());
    EXPECT_TRUE(start.value->error().message().startsWith(u"The MCP server could not be reached ("_s));
    EXPECT_FALSE(mcp->isOpen());
}

} // namespace
} // namespace lnh
