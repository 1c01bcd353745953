// The office tools as an agent tool sees them: a client nobody here wrote (the MCP TypeScript SDK's
// stdio client, run with node) lists the tools through the bridge we built, from a broker that
// serves the installed office tools, and finds every name, description and schema unchanged.

#include "runtime/RunServices.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "tools-office/OfficeTools.h"
#include "tools/ManagedToolBroker.h"
#include "tools/ManagedTools.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class OfficeToolSchemasTest : public test::StoreTest {};

TEST_F(OfficeToolSchemasTest, TheMcpSdkClientSeesTheSchemasUnchanged)
{
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed; the MCP SDK client cannot run";
    const QString sdk = test::installedPeer(u"mcp-sdk"_s);
    if (!QFileInfo::exists(sdk + u"/node_modules/@modelcontextprotocol/sdk/package.json"_s))
        GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed in " << sdk.toStdString() << " (./dev test installs it)";

    tools::installOfficeTools(*store);
    QList<QJsonObject> offered;
    for (const AppTool& tool : runtime::runServices(*store).appTools)
        offered.append(tool.definition);
    ASSERT_FALSE(offered.isEmpty());
    const QList<QJsonObject> served = ManagedTools::definitions(offered);
    const auto broker = ManagedToolBroker::start(served, [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> {
        co_return ManagedTools::text(u"unused"_s);
    });

    QProcess client;
    client.start(node, {test::fixturePath(u"mcp/sdk-list.cjs"_s), sdk, QStringLiteral(LNH_BRIDGE_EXECUTABLE),
                        broker->endpoint()->toString(), broker->token()});
    ASSERT_TRUE(test::waitUntil([&] { return client.state() == QProcess::NotRunning; }, 60000));
    const QByteArray output = client.readAllStandardOutput();
    const QJsonObject report = QJsonDocument::fromJson(output).object();
    ASSERT_FALSE(report.isEmpty()) << output.toStdString() << client.readAllStandardError().toStdString();
    ASSERT_FALSE(report.contains(u"failure"_s)) << report.value(u"failure"_s).toString().toStdString();

    const QJsonArray listed = report.value(u"tools"_s).toArray();
    ASSERT_EQ(listed.size(), served.size());
    for (qsizetype i = 0; i < served.size(); ++i) {
        const QJsonObject seen = listed.at(i).toObject();
        SCOPED_TRACE(served[i].value(u"name"_s).toString().toStdString());
        EXPECT_EQ(seen.value(u"name"_s), served[i].value(u"name"_s));
        EXPECT_EQ(seen.value(u"description"_s), served[i].value(u"description"_s));
        EXPECT_EQ(seen.value(u"inputSchema"_s), served[i].value(u"inputSchema"_s));
    }
}

} // namespace
} // namespace lnh
