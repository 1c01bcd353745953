// A team state reply of nearly 8 MiB, the largest the client accepts, read into a team snapshot as
// every refresh reads one: parsed, each record's keys and types checked, every list kept. Beside
// it, Qt's JSON parser alone reads the same bytes; what the snapshot reader costs over that is
// reported as `ratio`.

#include "cloud/CloudRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace lnh {
namespace {

constexpr qsizetype replyLimit = 8'388'608;

QJsonObject member(int i)
{
    return {{QStringLiteral("id"), QStringLiteral("member-%1").arg(i)},
            {QStringLiteral("name"), QStringLiteral("Teammate %1").arg(i)},
            {QStringLiteral("role"), i == 0 ? QStringLiteral("owner") : QStringLiteral("member")},
            {QStringLiteral("revoked"), i % 17 == 16 ? 1 : 0}};
}

// A team of 40 members, 30 offices with 6 agents each, mail between them, and as many finished
// tasks with their prompts and results as fit under the limit.
QByteArray stateReply()
{
    static const QByteArray body = [] {
        QJsonArray members;
        for (int i = 0; i < 40; ++i)
            members.append(member(i));
        QJsonArray offices;
        QJsonArray agents;
        for (int o = 0; o < 30; ++o) {
            const QString officeID = QStringLiteral("office-%1").arg(o);
            offices.append(QJsonObject{{QStringLiteral("id"), officeID},
                                       {QStringLiteral("name"), QStringLiteral("Office %1").arg(o)},
                                       {QStringLiteral("purpose"), QStringLiteral("Shared context of office %1.").arg(o)},
                                       {QStringLiteral("paused"), o % 9 == 8},
                                       {QStringLiteral("providers"), QJsonArray{QStringLiteral("openai"), QStringLiteral("anthropic")}}});
            for (int a = 0; a < 6; ++a)
                agents.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("agent-%1-%2").arg(o).arg(a)},
                                          {QStringLiteral("office_id"), officeID},
                                          {QStringLiteral("name"), QStringLiteral("Agent %1").arg(a)},
                                          {QStringLiteral("role"), QStringLiteral("Reviews the figures and writes the summary.")},
                                          {QStringLiteral("provider"), QStringLiteral("openai")},
                                          {QStringLiteral("model"), QStringLiteral("gpt-5")},
                                          {QStringLiteral("access"), a == 0 ? QStringLiteral("edit") : QStringLiteral("review")},
                                          {QStringLiteral("director"), a == 0 ? 1 : 0}});
        }
        QJsonArray mail;
        for (int m = 0; m < 200; ++m)
            mail.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("mail-%1").arg(m)},
                                    {QStringLiteral("sender_id"), QStringLiteral("member-%1").arg(m % 40)},
                                    {QStringLiteral("target_id"), QStringLiteral("member-%1").arg((m + 1) % 40)},
                                    {QStringLiteral("prompt"), QStringLiteral("Please check the route for delivery %1.").arg(m)},
                                    {QStringLiteral("state"), m % 3 ? QStringLiteral("done") : QStringLiteral("pending")},
                                    {QStringLiteral("response"), m % 3 ? QStringLiteral("Checked; two stops moved.") : QString()},
                                    {QStringLiteral("created"), 1767225600.0 + m * 0.25}});
        const QJsonObject head{{QStringLiteral("teamName"), QStringLiteral("Harbour")},
                               {QStringLiteral("member"), member(0)},
                               {QStringLiteral("members"), members},
                               {QStringLiteral("offices"), offices},
                               {QStringLiteral("agents"), agents},
                               {QStringLiteral("tasks"), QJsonArray()},
                               {QStringLiteral("mail"), mail}};
        QByteArray text = QJsonDocument(head).toJson(QJsonDocument::Compact);
        // The tasks go in as text, so that filling up to the limit needs no repeated serialising.
        const QByteArray emptyTasks = "\"tasks\":[]";
        const qsizetype at = text.indexOf(emptyTasks) + emptyTasks.size() - 1;
        QByteArray tasks;
        const QString prompt = QStringLiteral("Sum the quarter's invoices per customer and flag every gap. ").repeated(6);
        const QString output = QStringLiteral("Customer totals are in the table; three gaps were found. ").repeated(12);
        for (int t = 0;; ++t) {
            const QJsonObject task{{QStringLiteral("id"), QStringLiteral("task-%1").arg(t)},
                                   {QStringLiteral("office_id"), QStringLiteral("office-%1").arg(t % 30)},
                                   {QStringLiteral("agent_id"), QStringLiteral("agent-%1-%2").arg(t % 30).arg(t % 6)},
                                   {QStringLiteral("member_id"), QStringLiteral("member-%1").arg(t % 40)},
                                   {QStringLiteral("prompt"), prompt},
                                   {QStringLiteral("status"), t % 5 ? QStringLiteral("done") : QStringLiteral("running")},
                                   {QStringLiteral("output"), output},
                                   {QStringLiteral("error"), QString()},
                                   {QStringLiteral("created"), 1767225600.0 + t},
                                   {QStringLiteral("updated"), 1767225600.5 + t}};
            const QByteArray item = (tasks.isEmpty() ? QByteArray() : QByteArray(",")) + QJsonDocument(task).toJson(QJsonDocument::Compact);
            if (text.size() + tasks.size() + item.size() > replyLimit)
                break;
            tasks += item;
        }
        text.insert(at, tasks);
        return text;
    }();
    return body;
}

double secondsOf(const auto& pass)
{
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pass());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

qsizetype parseOnly()
{
    return QJsonDocument::fromJson(stateReply()).object().size();
}

void ParseStateReply(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseOnly());
    state.SetBytesProcessed(int64_t(state.iterations()) * stateReply().size());
}

void DecodeStateReply(benchmark::State& state)
{
    const QByteArray body = stateReply();
    // The best of three parses, so that one slow pass on a busy machine does not flatter the ratio.
    double parse = secondsOf([] { return parseOnly(); });
    for (int pass = 0; pass < 2; ++pass)
        parse = std::min(parse, secondsOf([] { return parseOnly(); }));
    double decode = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const CloudDecoded<CloudTeamSnapshot> snapshot = cloud::decodeReply<CloudTeamSnapshot>(body);
        decode += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!snapshot) {
            state.SkipWithError("The state reply did not decode.");
            return;
        }
        benchmark::DoNotOptimize(snapshot->tasks.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
    state.counters["bytes"] = double(body.size());
    state.counters["ratio"] = decode / double(state.iterations()) / parse;
}

BENCHMARK(ParseStateReply)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeStateReply)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lnh
