// The scene of a Tessik office whose stored workspace stands at the reader's limits: 2,000
// personas, 2,000 conversations (three in four of them subagents) and 2,000 project contexts,
// identifiers of 200 bytes and long texts filling each reply up to the client's 4 MB limit, with
// the office's handoffs beside it. The floor builds the scene on every update: the summary of the
// handoffs and one seated agent per persona and subagent, each seat a digest. Beside it, in the
// same run, decoding the three replies that made this workspace; what one scene costs against
// that is reported as `ratio`.

#include "TessikWorkspaceReplies.h"
#include "WidgetBenchmarkMain.h"
#include "model/Office.h"
#include "tessik/TessikWorkspaceDecoder.h"
#include "tessik/views/TessikOfficeScene.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>

namespace lnh {
namespace {

using bench::filled;
using bench::identifier;
using bench::prose;
using bench::replyLimit;
using bench::rows;

// Handoffs kept on the office: twelve for each of many director tasks, of every status.
constexpr int handoffs = 600;

const std::array<QByteArray, 3>& replies()
{
    static const std::array<QByteArray, 3> bodies = [] {
        const QByteArray personas = filled("personas", [](int i, int filler) {
            return QJsonObject{{QStringLiteral("id"), identifier(u"persona", i)},
                               {QStringLiteral("name"), prose(240, i)},
                               {QStringLiteral("description"), prose(filler - 200, i + 3)}};
        });
        const QByteArray sessions = filled("sessions", [](int i, int filler) {
            return QJsonObject{
                {QStringLiteral("id"), identifier(u"session", i)},
                {QStringLiteral("scopeId"), QString(QStringLiteral("project:") + identifier(u"p", i % 50))},
                {QStringLiteral("title"), prose(300, i)},
                {QStringLiteral("parentSessionId"), i % 4 ? QJsonValue(identifier(u"session", i - 1)) : QJsonValue()},
                // Top-level conversations spread over all personas, a few of them on each.
                {QStringLiteral("personaId"), identifier(u"persona", (i * 7) % rows)},
                {QStringLiteral("runtime"), QJsonObject{{QStringLiteral("modelId"), QStringLiteral("model-large-2026")}}},
                {QStringLiteral("goal"), QJsonObject{{QStringLiteral("objective"), prose(filler / 2, i + 1)}}},
                {QStringLiteral("purpose"), prose(filler / 2, i + 2)},
                {QStringLiteral("working"), i % 5 == 0},
                {QStringLiteral("awaitingInput"), i % 7 == 0},
                {QStringLiteral("lastTurnFailed"), i % 11 == 0},
                {QStringLiteral("subagents"), QJsonObject{{QStringLiteral("running"), i % 9}, {QStringLiteral("waiting"), i % 4}}},
                {QStringLiteral("lastActivityAt"), 1767225600000.0 + (rows - i) * 1000.5},
                {QStringLiteral("createdAt"), 1767225600000.0}};
        });
        const QByteArray contexts = filled("contexts", [](int i, int filler) {
            const QString scope = QStringLiteral("project:") + identifier(u"p", i) + prose(240, i);
            return QJsonObject{{QStringLiteral("scopeId"), scope},
                               {QStringLiteral("project"),
                                QJsonObject{{QStringLiteral("id"), identifier(u"p", i)},
                                            {QStringLiteral("scopeId"), scope.trimmed()},
                                            {QStringLiteral("name"), prose(filler, i + 5)}}},
                               {QStringLiteral("sessionCount"), i * 3},
                               {QStringLiteral("lastActivityAt"), 1767225600000.0 + i}};
        });
        return std::array<QByteArray, 3>{personas, sessions, contexts};
    }();
    return bodies;
}

// The three replies parsed and read into one workspace, as the client does; nothing when one of
// them did not decode.
std::optional<TessikWorkspaceSnapshot> decode()
{
    const auto& bodies = replies();
    auto personas = TessikWorkspaceDecoder::personas(QJsonDocument::fromJson(bodies[0]).object());
    auto sessions = TessikWorkspaceDecoder::sessions(QJsonDocument::fromJson(bodies[1]).object(), u"sessions");
    auto projects = TessikWorkspaceDecoder::projects(QJsonDocument::fromJson(bodies[2]).object());
    if (!personas || !sessions || !projects)
        return std::nullopt;
    TessikWorkspaceSnapshot snapshot;
    snapshot.personas = std::move(*personas);
    snapshot.sessions = std::move(*sessions);
    snapshot.projects = std::move(*projects);
    snapshot.personasAvailable = snapshot.sessionsAvailable = snapshot.projectsAvailable = true;
    return snapshot;
}

const Office& office()
{
    static const Office office = [] {
        Office office;
        office.name = QStringLiteral("Quillon");
        office.driver = QStringLiteral("tessik");
        TessikConnection connection;
        connection.endpoint = QStringLiteral("https://tessik.example.test");
        connection.principal = QStringLiteral("robin@example.test");
        connection.organization = QStringLiteral("quillon");
        connection.workspaceID = QStringLiteral("ws-main");
        connection.connected = true;
        TessikWorkspaceSnapshot snapshot = decode().value_or(TessikWorkspaceSnapshot{});
        snapshot.binding = TessikWorkspaceBinding::of(connection);
        snapshot.fetchedAt = Date::now();
        connection.workspace = std::move(snapshot);
        static const QString statuses[] = {QStringLiteral("done"),    QStringLiteral("running"),
                                           QStringLiteral("failed"),  QStringLiteral("awaitingReview"),
                                           QStringLiteral("uncertain"), QStringLiteral("dismissed")};
        QList<TessikTask> tasks;
        for (int i = 0; i < handoffs; ++i) {
            TessikTask task;
            task.status = statuses[i % std::size(statuses)];
            task.prompt = prose(400, i);
            task.created = Date::now().addingSeconds(-i);
            task.endpoint = connection.endpoint;
            task.credentialID = connection.credentialID;
            task.principal = connection.principal;
            task.organization = connection.organization;
            tasks.append(task);
        }
        office.tessik = std::move(connection);
        office.tessikTasks = std::move(tasks);
        return office;
    }();
    return office;
}

qsizetype buildScene(Date now)
{
    const QList<TessikOfficeScene::Agent> agents = TessikOfficeScene::agents(office(), now);
    const TessikOfficeScene::Snapshot summary = TessikOfficeScene::snapshot(office(), std::nullopt);
    return agents.size() + summary.reviewCount;
}

double secondsOf(const auto& pass)
{
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pass());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void DecodeWorkspace(benchmark::State& state)
{
    replies(); // made before the clock runs
    for (auto _ : state)
        benchmark::DoNotOptimize(decode());
}

void BuildOfficeScene(benchmark::State& state)
{
    const TessikWorkspaceSnapshot& workspace = *office().tessik->workspace;
    if (workspace.personas.size() != rows || workspace.sessions.size() != rows) {
        state.SkipWithError("The workspace replies did not decode.");
        return;
    }
    const Date now = workspace.fetchedAt;
    // The best of three decodes, so that one slow pass on a busy machine does not flatter the ratio.
    double decoding = secondsOf([] { return decode().has_value(); });
    for (int pass = 0; pass < 2; ++pass)
        decoding = std::min(decoding, secondsOf([] { return decode().has_value(); }));
    double scene = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(buildScene(now));
        scene += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["agents"] = double(TessikOfficeScene::agents(office(), now).size());
    state.counters["ratio"] = scene / double(state.iterations()) / decoding;
}

BENCHMARK(DecodeWorkspace)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildOfficeScene)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lnh

int main(int argc, char** argv)
{
    return lnh::bench::runDrawingBenchmarks<QGuiApplication>(argc, argv);
}
