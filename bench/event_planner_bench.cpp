// One event pass of the runtime tick: the trigger events of the whole document, then the event
// each of 200 rules fires on, over documents of 5,000 and 20,000 finished tasks spread over the
// last week, with projects, results and the receipts of a week. Beside it, a plain pass reads the
// same jobs' completion times, statuses and texts. The pass runs every five seconds, so it must
// grow with the document no faster than the plain pass: `ratio` (event pass over plain pass)
// stays about the same from 5,000 to 20,000 jobs.

#include "SyntheticOffice.h"
#include "automations/EventAutomationPlanner.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace lnh {
namespace {

constexpr int ruleCount = 200;
constexpr double week = 604800;

const Date now = Date::fromDateTime(QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC));

struct EventOffice {
    OfficeState state;
    QList<OfficeEventRule> rules;
    QList<OfficeEventReceipt> receipts;
};

// Finished tasks over the week before now, a quarter of them delegated by the one before, one in
// fifty queued by a rule; a project for every 50 tasks, some changed and some due; a result with
// three versions for every project; 200 rules of every kind, a tenth of them scoped to a project,
// each with the receipts of ten events it already fired on.
EventOffice eventOffice(int jobCount)
{
    EventOffice office;
    office.state = bench::syntheticDocument(jobCount);
    OfficeState& state = office.state;
    const QUuid officeID = state.offices.first().id;
    const QUuid agentID = state.desks[1].id;

    const int projectCount = std::max(1, jobCount / 50);
    state.projects.emplace();
    state.results.emplace();
    for (int p = 0; p < projectCount; ++p) {
        OfficeProject project;
        project.officeID = officeID;
        project.name = QStringLiteral("Project %1").arg(p);
        project.status = p % 4 == 0 ? ProjectStatus::completed : ProjectStatus::active;
        project.nextStep = bench::repeatText(QStringLiteral("Compare the suppliers' offers."), 3);
        project.revision = 1 + p % 7;
        project.updatedAt = now.addingSeconds(-(p % 10) * week / 9);
        if (p % 3 == 0)
            project.dueDate = now.addingSeconds(3600.0 * (p % 48));
        state.projects->append(project);

        ProjectResult result;
        result.projectID = project.id;
        result.title = QStringLiteral("Report %1").arg(p);
        for (int v = 1; v <= 3; ++v) {
            ResultVersion version;
            version.number = v;
            version.summary = bench::repeatText(QStringLiteral("What changed in this version and why."), 20);
            version.createdAt = now.addingSeconds(-week * (3 - v) / 2.5 - p);
            result.versions.append(version);
        }
        state.results->append(result);
    }

    for (int i = 0; i < state.jobs.size(); ++i) {
        Job& job = state.jobs[i];
        job.routed = std::nullopt;
        job.parentID = i % 4 == 3 ? std::optional(state.jobs[i - 1].id) : std::nullopt;
        if (i % 50 == 0)
            job.eventRuleID = newID();
        job.projectID = state.projects->at(i % projectCount).id;
        job.completedAt = now.addingSeconds(-week * double(i) / double(jobCount));
    }

    const auto kinds = allCases<OfficeEventKind>();
    for (int r = 0; r < ruleCount; ++r) {
        OfficeEventRule rule;
        rule.officeID = officeID;
        rule.agentID = agentID;
        rule.title = QStringLiteral("Rule %1").arg(r);
        rule.prompt = QStringLiteral("Look at what happened and follow up.");
        rule.kind = kinds[std::size_t(r) % kinds.size()];
        rule.enabled = true;
        rule.createdAt = now.addingSeconds(-2 * week);
        rule.cooldownMinutes = 1;
        rule.dailyLimit = 100;
        if (r % 10 == 0)
            rule.projectID = state.projects->at(r % projectCount).id;
        office.rules.append(rule);
    }

    // Each rule already fired on the ten oldest events of its kind, so that it looks past them.
    const QList<OfficeTriggerEvent> events = EventAutomationPlanner::candidates(state, now);
    for (const OfficeEventRule& rule : office.rules) {
        int fired = 0;
        for (const OfficeTriggerEvent& event : events) {
            if (fired == 10)
                break;
            if (event.kind != rule.kind)
                continue;
            office.receipts.append(OfficeEventReceipt{OfficeEventReceipt::occurrenceKey(rule.id, event.key), rule.id,
                                                      event.occurredAt, now.addingSeconds(-week / 2), event.title,
                                                      newID()});
            ++fired;
        }
    }
    return office;
}

qsizetype plainPass(const OfficeState& state)
{
    const Date cutoff = now.addingSeconds(-week);
    qsizetype sum = 0;
    for (const Job& job : state.jobs) {
        if (job.completedAt && *job.completedAt >= cutoff && job.status != JobStatus::stopped)
            sum += job.title.size() + job.text.size() + job.attempts;
    }
    return sum;
}

qsizetype eventPass(const EventOffice& office)
{
    const QList<OfficeTriggerEvent> events = EventAutomationPlanner::candidates(office.state, now);
    qsizetype fired = events.size();
    for (const OfficeEventRule& rule : office.rules) {
        if (EventAutomationPlanner::next(rule, events, office.receipts, now))
            ++fired;
    }
    return fired;
}

double secondsOf(const auto& pass)
{
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pass());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void PlainJobPass(benchmark::State& state)
{
    const EventOffice office = eventOffice(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(plainPass(office.state));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void EventPass(benchmark::State& state)
{
    const EventOffice office = eventOffice(int(state.range(0)));
    // The plain pass is short: the best of several runs is its steady cost.
    double plain = secondsOf([&] { return plainPass(office.state); });
    for (int i = 0; i < 20; ++i)
        plain = std::min(plain, secondsOf([&] { return plainPass(office.state); }));
    double events = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(eventPass(office));
        events += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    state.counters["ratio"] = events / double(state.iterations()) / plain;
}

BENCHMARK(PlainJobPass)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(EventPass)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lnh
