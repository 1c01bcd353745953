// The three workspace replies of a Tessik server at the reader's limits: 2,000 personas,
// 2,000 conversations and 2,000 project contexts, identifiers of 200 bytes, each reply filled with
// long texts (accents written with combining marks, emoji, blanks to trim) up to the client's
// 4 MB reply limit. Decoding is what the client does with each reply: Qt's JSON parser, then the
// workspace reader. Beside it, the parser alone reads the same bytes; what decoding costs over
// that is reported as `ratio`.

#include "TessikWorkspaceReplies.h"
#include "tessik/TessikWorkspaceDecoder.h"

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
                {QStringLiteral("scopeId"), i % 3 ? QStringLiteral("project:") + identifier(u"p", i % 50) : prose(520, i)},
                {QStringLiteral("title"), prose(300, i)},
                {QStringLiteral("parentSessionId"), i % 4 ? QJsonValue(identifier(u"session", i - 1)) : QJsonValue()},
                {QStringLiteral("personaId"), identifier(u"persona", i % 40)},
                {QStringLiteral("runtime"), QJsonObject{{QStringLiteral("modelId"), QStringLiteral("model-large-2026")}}},
                {QStringLiteral("goal"), QJsonObject{{QStringLiteral("objective"), prose(filler / 2, i + 1)}}},
                {QStringLiteral("purpose"), prose(filler / 2, i + 2)},
                {QStringLiteral("working"), i % 5 == 0},
                {QStringLiteral("awaitingInput"), i % 7 == 0},
                {QStringLiteral("lastTurnFailed"), i % 11 == 0},
                {QStringLiteral("subagents"), QJsonObject{{QStringLiteral("running"), i % 9}, {QStringLiteral("waiting"), i % 4}}},
                {QStringLiteral("lastActivityAt"), 1767225600000.0 + i * 1000.5},
                {QStringLiteral("createdAt"), 1767225600000.0}};
        });
        const QByteArray contexts = filled("contexts", [](int i, int filler) {
            // Short enough that no cut can part the row's scope from the project's.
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

double secondsOf(const auto& pass)
{
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pass());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

qsizetype parseOnly()
{
    qsizetype size = 0;
    for (const QByteArray& body : replies())
        size += QJsonDocument::fromJson(body).object().size();
    return size;
}

qint64 totalBytes()
{
    qint64 bytes = 0;
    for (const QByteArray& body : replies())
        bytes += body.size();
    return bytes;
}

// The records of all three replies, or -1 when one did not decode.
qsizetype decodeAll()
{
    const auto& bodies = replies();
    const auto personas = TessikWorkspaceDecoder::personas(QJsonDocument::fromJson(bodies[0]).object());
    const auto sessions = TessikWorkspaceDecoder::sessions(QJsonDocument::fromJson(bodies[1]).object(), u"sessions");
    const auto projects = TessikWorkspaceDecoder::projects(QJsonDocument::fromJson(bodies[2]).object());
    if (!personas || !sessions || !projects)
        return -1;
    return personas->size() + sessions->size() + projects->size();
}

void ParseWorkspaceReplies(benchmark::State& state)
{
    replies(); // made before the clock runs
    for (auto _ : state)
        benchmark::DoNotOptimize(parseOnly());
    state.SetBytesProcessed(int64_t(state.iterations()) * totalBytes());
}

void DecodeWorkspaceReplies(benchmark::State& state)
{
    if (decodeAll() != 3 * rows) {
        state.SkipWithError("The workspace replies did not decode.");
        return;
    }
    // The best of three parses, so that one slow pass on a busy machine does not flatter the ratio.
    double parse = secondsOf([] { return parseOnly(); });
    for (int pass = 0; pass < 2; ++pass)
        parse = std::min(parse, secondsOf([] { return parseOnly(); }));
    double decode = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decodeAll());
        decode += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * totalBytes());
    state.counters["bytes"] = double(totalBytes());
    state.counters["ratio"] = decode / double(state.iterations()) / parse;
}

BENCHMARK(ParseWorkspaceReplies)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeWorkspaceReplies)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lnh
