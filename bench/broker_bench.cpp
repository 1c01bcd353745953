// Round trip of a trivial tools/call through LNHExtensionBridge and the loopback broker, beside the
// same call to an echo tool served by the MCP TypeScript SDK's own stdio server. Each benchmark
// reports the median and the 99th percentile of single round trips in microseconds.

#include "tools/ManagedToolBroker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QString sdkPrefix()
{
    const QString peers = qEnvironmentVariable("LNH_TEST_PEERS", QDir::homePath() + QStringLiteral("/.cache/lanternhall-peers"));
    return peers + QStringLiteral("/mcp-sdk");
}

// Writes one line and runs the event loop until the next answer line has arrived.
bool roundTrip(QProcess& process, const QByteArray& line)
{
    process.write(line);
    for (;;) {
        if (process.canReadLine()) {
            process.readLine();
            return true;
        }
        if (process.state() != QProcess::Running)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        process.waitForReadyRead(0);
    }
}

void report(benchmark::State& state, std::vector<double>& samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void measure(benchmark::State& state, QProcess& process)
{
    const QByteArray call = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":{\"name\":\"echo\",\"arguments\":{\"text\":\"hi\"}}}\n";
    for (int i = 0; i < 20; ++i) // warm up: first connections, JIT of the node side
        roundTrip(process, call);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!roundTrip(process, call)) {
            state.SkipWithError("the peer ended");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, samples);
}

void BridgeAndBroker(benchmark::State& state)
{
    const QList<QJsonObject> tools{{{"name", "echo"}, {"description", "Echoes."}, {"inputSchema", QJsonObject{{"type", "object"}}}}};
    const auto broker = lnh::ManagedToolBroker::start(tools, [](QString, QJsonObject arguments, lnh::CancellationToken) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject{{"content", QJsonArray{QJsonObject{
            {"type", "text"}, {"text", QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))}}}}};
    });
    QProcess bridge;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LNH_BROKER_ENDPOINT"), broker->endpoint()->toString());
    environment.insert(QStringLiteral("LNH_BROKER_TOKEN"), broker->token());
    bridge.setProcessEnvironment(environment);
    bridge.start(QStringLiteral(LNH_BRIDGE_EXECUTABLE), {});
    if (!bridge.waitForStarted()) {
        state.SkipWithError("the bridge did not start");
        return;
    }
    measure(state, bridge);
    bridge.closeWriteChannel();
    bridge.waitForFinished(2000);
    broker->close();
}

void SdkStdioEchoServer(benchmark::State& state)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty() || !QFileInfo::exists(sdkPrefix() + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json"))) {
        state.SkipWithError("node or @modelcontextprotocol/sdk is missing");
        return;
    }
    QProcess server;
    server.start(node, {QStringLiteral(LNH_FIXTURES_DIR "/mcp/sdk-echo-server.cjs"), sdkPrefix()});
    if (!server.waitForStarted()) {
        state.SkipWithError("the SDK server did not start");
        return;
    }
    roundTrip(server, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\","
                      "\"capabilities\":{},\"clientInfo\":{\"name\":\"bench\",\"version\":\"1\"}}}\n");
    server.write("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
    measure(state, server);
    server.closeWriteChannel();
    server.waitForFinished(2000);
    server.kill();
    server.waitForFinished(2000);
}

BENCHMARK(BridgeAndBroker)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SdkStdioEchoServer)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
