// The MCP client against the protocol's reference test server, over its standard streams and over
// Streamable HTTP on 127.0.0.1: the handshake, the tool list, `echo`, a stop in the middle of a
// call and a server killed under a waiting call.

#include "extensions-runtime/MCPClient.h"

#include "support/EverythingServer.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString kStopped = u"The connection to the MCP server was stopped."_s;

class EverythingServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto reason = test::EverythingServer::unavailable())
            GTEST_SKIP() << reason->toStdString();
        ASSERT_TRUE(folder.isValid());
    }

    std::unique_ptr<MCPClient> stdioClient() const
    {
        return MCPClient::stdio({.program = test::EverythingServer::node(),
                                 .arguments = {test::EverythingServer::script(), u"stdio"_s},
                                 .folder = folder.path(),
                                 .environment = server.environment()});
    }

    static void expectToolsAndEcho(MCPClient& mcp)
    {
        const auto started = test::finish(mcp.start({}));
        ASSERT_TRUE(started.value && started.value->has_value());
        const auto tools = test::finish(mcp.listTools({}));
        ASSERT_TRUE(tools.value && tools.value->has_value());
        QStringList names;
        for (const ExtensionTool& tool : **tools.value)
            names << tool.name;
        EXPECT_TRUE(names.contains(u"echo"_s)) << names.join(u", "_s).toStdString();
        const auto longRunning = std::ranges::find(**tools.value, u"trigger-long-running-operation"_s, &ExtensionTool::name);
        ASSERT_NE(longRunning, tools.value->value().end());
        EXPECT_TRUE(longRunning->readOnly);

        const auto echoed = test::finish(mcp.callTool(u"echo"_s, {{u"message"_s, u"hello"_s}}, {}));
        ASSERT_TRUE(echoed.value && echoed.value->has_value());
        EXPECT_EQ((**echoed.value).value(u"content"_s).toArray().first().toObject().value(u"text"_s).toString(),
                  u"Echo: hello"_s);
    }

    static std::shared_ptr<test::TaskResult<ExtensionExpected<QJsonObject>>> longCall(MCPClient& mcp)
    {
        return test::begin(mcp.callTool(u"trigger-long-running-operation"_s,
                                        {{u"duration"_s, 600}, {u"steps"_s, 2}}, {}));
    }

    QTemporaryDir folder;
    test::EverythingServer server{folder.path()};
};

TEST_F(EverythingServerTest, StdioToolsEchoAndStopInTheMiddleOfACall)
{
    const auto mcp = stdioClient();
    expectToolsAndEcho(*mcp);
    const qint64 pid = mcp->processID();
    const auto waiting = longCall(*mcp);
    mcp->stop();
    ASSERT_TRUE(test::waitFor(waiting));
    ASSERT_TRUE(waiting->value && !waiting->value->has_value());
    EXPECT_EQ(waiting->value->error().message(), kStopped);
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }, test::kGenerousWaitMs));
}

TEST_F(EverythingServerTest, StdioServerKilledUnderAWaitingCall)
{
    const auto mcp = stdioClient();
    const auto started = test::finish(mcp->start({}));
    ASSERT_TRUE(started.value && started.value->has_value());
    const auto waiting = longCall(*mcp);
    ASSERT_EQ(::kill(pid_t(mcp->processID()), SIGKILL), 0);
    ASSERT_TRUE(test::waitFor(waiting));
    ASSERT_TRUE(waiting->value && !waiting->value->has_value());
    EXPECT_TRUE(waiting->value->error().message().startsWith(u"The MCP server stopped (exit status 9)"_s))
        << waiting->value->error().message().toStdString();
    EXPECT_FALSE(mcp->isOpen());
}

TEST_F(EverythingServerTest, HttpToolsEchoStopAndAKilledServer)
{
    const std::optional<QUrl> url = server.startHttp();
    ASSERT_TRUE(url) << "the server did not start: " << server.said().toStdString();

    const auto first = MCPClient::http({.url = *url});
    expectToolsAndEcho(*first);
    const auto stopped = longCall(*first);
    first->stop();
    ASSERT_TRUE(test::waitFor(stopped));
    ASSERT_TRUE(stopped->value && !stopped->value->has_value());
    EXPECT_EQ(stopped->value->error().message(), kStopped);

    // A new session of the same server; then the server goes while a call waits.
    const auto second = MCPClient::http({.url = *url});
    const auto started = test::finish(second->start({}));
    ASSERT_TRUE(started.value && started.value->has_value());
    const auto waiting = longCall(*second);
    server.kill();
    ASSERT_TRUE(test::waitFor(waiting));
    ASSERT_TRUE(waiting->value && !waiting->value->has_value());
    const QString failure = waiting->value->error().message();
    EXPECT_TRUE(failure == u"The MCP server ended the exchange without answering."_s
                || failure.startsWith(u"The MCP server could not be reached ("_s))
        << failure.toStdString();
}

} // namespace
} // namespace lnh
