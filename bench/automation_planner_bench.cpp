// The occurrence planner once a minute over a year (525,600 instants), for an automation every five
// minutes and a daily one in a zone with clock changes, beside a plain pass that only reads the
// zone's offset at the same instants. The dispatch asks the planner for every enabled automation on
// every tick, so what it costs over reading the offset is reported as `ratio`.

#include "automations/AutomationPlanner.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <chrono>

namespace lnh {
namespace {

constexpr int instants = 525600;
const QString zoneID = QStringLiteral("America/New_York");

Date yearStart()
{
    return Date::fromDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
}

OfficeAutomation automation(AutomationTiming timing)
{
    OfficeAutomation automation;
    automation.officeID = newID();
    automation.agentID = newID();
    automation.title = QStringLiteral("Inbox sweep");
    automation.prompt = QStringLiteral("Sort what came in and report anything urgent.");
    automation.timing = timing;
    automation.timeZoneID = zoneID;
    automation.createdAt = yearStart();
    return automation;
}

qint64 offsetPass()
{
    const QTimeZone zone(zoneID.toUtf8());
    const QDateTime start = yearStart().toDateTime().toUTC();
    qint64 sum = 0;
    for (int i = 0; i < instants; ++i)
        sum += zone.offsetFromUtc(start.addSecs(qint64(i) * 60));
    return sum;
}

double plannerPass(const OfficeAutomation& automation)
{
    const Date start = yearStart();
    double sum = 0;
    for (int i = 0; i < instants; ++i) {
        const Date at = start.addingSeconds(60.0 * i);
        if (const auto latest = AutomationPlanner::latestOccurrence(automation, at))
            sum += latest->seconds;
    }
    return sum;
}

double secondsOf(const auto& pass)
{
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pass());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void ZoneOffsetPass(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(offsetPass());
    state.SetItemsProcessed(int64_t(state.iterations()) * instants);
}

void plannerBenchmark(benchmark::State& state, const OfficeAutomation& automation)
{
    const double plain = secondsOf([] { return offsetPass(); });
    double planner = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plannerPass(automation));
        planner += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * instants);
    state.counters["ratio"] = planner / double(state.iterations()) / plain;
}

void PlannerEveryFiveMinutes(benchmark::State& state)
{
    plannerBenchmark(state, automation(AutomationTiming::interval(5, yearStart())));
}

void PlannerDaily(benchmark::State& state)
{
    plannerBenchmark(state, automation(AutomationTiming::daily(2, 30)));
}

BENCHMARK(ZoneOffsetPass)->Unit(benchmark::kMillisecond);
BENCHMARK(PlannerEveryFiveMinutes)->Unit(benchmark::kMillisecond);
BENCHMARK(PlannerDaily)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lnh
