// The three workspace replies of a Tessik server at the reader's limits: 2,000 personas,
// 2,000 conversations and 2,000 project contexts, identifiers of 200 bytes, each reply filled with
// long texts (accents written with combining marks, emoji, blanks to trim) up to the client's
// 4 MB reply limit. Decoding is what the client does with each reply: Qt's JSON parser, then the
// workspace reader. Beside it, the parser alone reads the same bytes; what decoding costs over
// that is reported as `ratio`.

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

constexpr qsizetype replyLimit = 4'194'304;
constexpr int rows = 2000;

// An identifier of exactly 200 bytes, unique per kind and row.
QString identifier(QStringView kind, int row)
{
    const QString head = kind + u'-' + QString::number(row) + u'-';
    return head + QString(200 - head.size(), u'x');
}

// Prose of about `characters` user-perceived characters with blanks around it, so that reading it
// trims, counts characters through the grapheme rules and, past a field's length, cuts.
QString prose(int characters, int seed)
{
    static const QString words[] = {
        QStringLiteral("Quarterly "), QStringLiteral("cafe\u0301 "), QStringLiteral("letters "),
        QStringLiteral("\U0001F469\u200D\U0001F4BB "), QStringLiteral("Gescha\u0308ftsbericht "),
        QStringLiteral("route "), QStringLiteral("\U0001F1E9\U0001F1EA "), QStringLiteral("invoices "),
    };
    QString text = QStringLiteral(" \t");
    for (int i = seed; text.size() < characters; ++i)
        text += words[i % std::size(words)];
    return text + QStringLiteral("\n ");
}

// The largest filler for which every row fits the reply limit.
QByteArray filled(const char* key, const std::function<QJsonObject(int row, int filler)>& row)
{
    const auto body = [&](int filler) {
        QJsonArray list;
        for (int i = 0; i < rows; ++i)
            list.append(row(i, filler));
        return QJsonDocument(QJsonObject{{QLatin1StringView(key), list}}).toJson(QJsonDocument::Compact);
    };
    int filler = 2000;
    QByteArray text = body(filler);
    while (text.size() > replyLimit) {
        filler = int(double(filler) * double(replyLimit) / double(text.size())) - 8;
        text = body(filler);
    }
    return text;
}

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
