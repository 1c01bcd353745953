// The bridge driven by a client nobody here wrote: the MCP TypeScript SDK's stdio client, run with
// node, against a broker in this process that serves a test tool.

#include "base/Async.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "tools/ManagedToolBroker.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

#include "support/Peers.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

QString sdkPrefix()
{
    return test::installedPeer(QStringLiteral("mcp-sdk"));
}

TEST(BridgeWithMcpSdk, InitializeListCallCancelWrongTokenOverlongLine)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed; the MCP SDK client cannot run";
    if (!QFileInfo::exists(sdkPrefix() + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json")))
        GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed in " << sdkPrefix().toStdString()
                     << " (./dev test installs it)";

    int held = 0;
    Completion<> gate;
    const QList<QJsonObject> tools{
        {{"name", "echo"}, {"description", "Echoes its arguments."}, {"inputSchema", QJsonObject{{"type", "object"}}}},
        {{"name", "hold"}, {"description", "Waits until stopped."}, {"inputSchema", QJsonObject{{"type", "object"}}}},
    };
    const auto broker = ManagedToolBroker::start(tools, [&](QString name, QJsonObject arguments, CancellationToken) -> QCoro::Task<QJsonObject> {
        if (name == QLatin1String("hold")) {
            ++held;
            gate = Completion<>();
            co_await gate;
        }
        co_return QJsonObject{{"content", QJsonArray{QJsonObject{
            {"type", "text"}, {"text", QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))}}}}};
    });

    QProcess client;
    client.start(node, {test::fixturePath(QStringLiteral("mcp/sdk-client.cjs")), sdkPrefix(),
                        QStringLiteral(LNH_BRIDGE_EXECUTABLE), broker->endpoint()->toString(), broker->token()});
    ASSERT_TRUE(test::waitUntil([&] { return client.state() == QProcess::NotRunning; }, 60000));
    const QByteArray output = client.readAllStandardOutput();
    const QJsonObject report = QJsonDocument::fromJson(output).object();
    ASSERT_FALSE(report.isEmpty()) << output.toStdString() << client.readAllStandardError().toStdString();
    ASSERT_FALSE(report.contains("failure")) << report.value("failure").toString().toStdString();

    EXPECT_EQ(report.value("server").toObject(), (QJsonObject{{"name", "lanternhall"}, {"version", "1.0"}}));
    EXPECT_EQ(report.value("tools").toArray(), (QJsonArray{"echo", "hold"}));
    EXPECT_EQ(report.value("echo").toObject().value("content").toArray().first().toObject().value("text"),
              QJsonValue("{\"text\":\"hello\"}"));
    // The SDK gave up on its aborted call and told the bridge, which told the broker: the
    // handler's call was cancelled and left the session.
    EXPECT_EQ(held, 1);
    EXPECT_EQ(report.value("cancelled"), QJsonValue("rejected"));
    EXPECT_EQ(broker->session()->runningCalls(), 0);
    EXPECT_EQ(report.value("after").toObject().value("content").toArray().first().toObject().value("text"),
              QJsonValue("{\"n\":2}"));
    EXPECT_EQ(report.value("wrongToken").toObject().value("code"), QJsonValue(-32001));
    EXPECT_TRUE(report.value("wrongToken").toObject().value("message").toString().contains(
        QLatin1String("The local managed-tool session is unavailable.")));
    // An over-long line costs its own call only; the bridge stays and relays the next one.
    EXPECT_EQ(report.value("overlong"), QJsonValue("rejected"));
    EXPECT_EQ(report.value("afterOverlong").toObject().value("content").toArray().first().toObject().value("text"),
              QJsonValue("{\"n\":3}"));
}

} // namespace
} // namespace lnh
