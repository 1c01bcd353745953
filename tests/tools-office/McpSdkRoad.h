#pragma once

// The road of an agent's tool call from a client nobody here wrote: node running the MCP
// TypeScript SDK's stdio client, our bridge, and a broker over the tool dispatcher of a live run.

#include "engines/EngineRun.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunEvents.h"
#include "runtime/RunServices.h"
#include "runtime/RunToolDispatcher.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "tools/ManagedToolBroker.h"
#include "tools/ManagedTools.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <expected>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace lnh::test {

struct McpSdkClient {
    QString node;
    QString prefix; // where the SDK is installed
};

// The client's programs, or why a test that needs them is skipped.
inline std::expected<McpSdkClient, std::string> mcpSdkClient()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        return std::unexpected("node is not installed; the MCP SDK client cannot run");
    const QString prefix = installedPeer(QStringLiteral("mcp-sdk"));
    if (!QFileInfo::exists(prefix + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json")))
        return std::unexpected("@modelcontextprotocol/sdk is not installed in " + prefix.toStdString()
                               + " (./dev test installs it)");
    return McpSdkClient{node, prefix};
}

// A run of the job that reports to the office as the run task's does, registered as live, and a
// broker that serves the installed app tools through the run's own dispatcher.
struct LiveToolRoad {
    std::shared_ptr<EngineRun> run;
    std::shared_ptr<ManagedToolBroker> broker;
};

inline LiveToolRoad startLiveToolRoad(OfficeStore& store, const QUuid& deskID, const QUuid& jobID, const QString& folder)
{
    const Desk desk = *store.desk(deskID);
    LiveToolRoad road;
    road.run = EngineRun::create(
        [&store, desk, jobID](const EngineEvent& event) { runtime::consume(store, event, jobID, desk); });
    ActiveRun live;
    live.run = road.run;
    runtime::liveRuns(store).active.insert(jobID, live);

    RunTaskContext context;
    context.store = &store;
    context.job = *store.job(jobID);
    context.startDesk = desk;
    context.desk = desk;
    context.jobID = jobID;
    context.run = road.run;
    context.folder = std::make_shared<QString>(folder);
    QList<QJsonObject> offered;
    for (const AppTool& tool : runtime::runServices(store).appTools)
        offered.append(tool.definition);
    road.broker = ManagedToolBroker::start(ManagedTools::definitions(offered),
                                           runtime::makeToolDispatcher(context, Access::edit));
    return road;
}

// Starts the SDK client script of tests/fixtures/mcp on the broker, with the script's own last
// argument when it takes one.
inline void startSdkClient(QProcess& client, const McpSdkClient& sdk, const QString& script, const ManagedToolBroker& broker,
                           const QString& argument = {})
{
    QStringList arguments{fixturePath(QStringLiteral("mcp/") + script), sdk.prefix,
                          QStringLiteral(LNH_BRIDGE_EXECUTABLE), broker.endpoint()->toString(), broker.token()};
    if (!argument.isEmpty())
        arguments.append(argument);
    client.start(sdk.node, arguments);
}

// One call the calls script makes: the tool's name and its operation and input.
inline QJsonObject sdkToolCall(const QString& name, const QString& operation, const QJsonObject& input)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("arguments"),
             QJsonObject{{QStringLiteral("operation"), operation}, {QStringLiteral("input"), input}}}};
}

// Runs the calls script over `calls` on the broker and returns its report. A client that does not
// finish within `waitMs`, or that reports nothing or a failure, fails the test.
inline QJsonObject callThroughTheSdk(QProcess& client, const McpSdkClient& sdk, const ManagedToolBroker& broker,
                                     const QJsonArray& calls, int waitMs)
{
    startSdkClient(client, sdk, QStringLiteral("sdk-calls.cjs"), broker,
                   QString::fromUtf8(QJsonDocument(calls).toJson(QJsonDocument::Compact)));
    if (!waitUntil([&] { return client.state() == QProcess::NotRunning; }, waitMs)) {
        ADD_FAILURE() << "the client did not finish: " << client.readAllStandardError().toStdString();
        return {};
    }
    const QByteArray output = client.readAllStandardOutput();
    const QJsonObject report = QJsonDocument::fromJson(output).object();
    EXPECT_FALSE(report.isEmpty()) << output.toStdString() << client.readAllStandardError().toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("failure")))
        << report.value(QStringLiteral("failure")).toString().toStdString();
    return report;
}

// Ends the road: the client, then the run, which ends a call still waiting, then the broker, all
// before the store the run's events go to is gone.
inline void endLiveToolRoad(QProcess& client, LiveToolRoad& road)
{
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
    }
    if (road.run)
        road.run->cancel();
    road.broker.reset();
    QCoreApplication::sendPostedEvents();
}

// A store test (`Base`) with the client's programs and a road: skipped with its reason where the
// client cannot run, its scheduler a no-op so queued work stays queued, and the road ended before
// the store. A fixture's SetUp calls this one first and stops when the test is skipped.
template <class Base>
class McpSdkRoadTest : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        const auto found = mcpSdkClient();
        if (!found)
            GTEST_SKIP() << found.error();
        sdk = *found;
        this->store->hooks.schedule = [] {};
    }

    void TearDown() override
    {
        endLiveToolRoad(client, road);
        Base::TearDown();
    }

    McpSdkClient sdk;
    LiveToolRoad road;
    QProcess client;
};

} // namespace lnh::test
