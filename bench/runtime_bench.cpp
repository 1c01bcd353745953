// The office runtime's hot paths: a scheduling pass over many offices with a long queue, a long
// stream of response text into one job that is near its length limit, and the runtime's tick in an
// office with a long history of finished tasks. Each is run at several sizes so that its growth
// shows.

#include "CoreApplication.h"
#include "engines/AgentEngine.h"
#include "engines/EngineRun.h"
#include "SyntheticOffice.h"
#include "runtime/LiveRuns.h"
#include "runtime/OfficeRuntime.h"
#include "runtime/RunEvents.h"
#include "runtime/RunServices.h"
#include "runtime/Scheduling.h"
#include "store/OfficeStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace lnh {
namespace {

using bench::application;

// A document of `offices` local offices, each with one director and four agents, one of them
// working on a running job, and `queued` queued jobs spread over the agents. Every queued job
// waits on a busy desk, so the pass tests every one of them and starts none.
OfficeState crowdedOffice(int offices, int queued)
{
    OfficeState state = OfficeState::initial(QStringLiteral("Bench"));
    state.offices.clear();
    state.desks.clear();
    QList<Desk> agents;
    for (int o = 0; o < offices; ++o) {
        Office office;
        office.name = QStringLiteral("Office %1").arg(o);
        office.driver = Office::localDriver;
        office.folder = QStringLiteral("/tmp");
        state.offices.append(office);
        state.desks.append(OfficeState::coordinator(office.id));
        for (int a = 0; a < 4; ++a) {
            Desk desk;
            desk.officeID = office.id;
            desk.name = QStringLiteral("Agent %1-%2").arg(o).arg(a);
            desk.provider = QStringLiteral("claude");
            desk.access = Access::edit;
            state.desks.append(desk);
            agents.append(desk);
            if (a == 0) {
                Job running;
                running.deskID = desk.id;
                running.officeID = office.id;
                running.title = QStringLiteral("Running");
                running.prompt = QStringLiteral("Work");
                running.status = JobStatus::running;
                state.jobs.append(running);
            }
        }
    }
    for (int i = 0; i < queued; ++i) {
        const Desk& desk = agents[i % agents.size()];
        Job job;
        job.deskID = desk.id;
        job.officeID = desk.officeID;
        job.title = QStringLiteral("Queued %1").arg(i);
        job.prompt = QStringLiteral("Later");
        job.priority = static_cast<TaskPriority>(i % 4);
        job.queueOrder = double(i % 97);
        state.jobs.append(job);
    }
    return state;
}

// Running jobs have live records with their recorded scopes, as runs of this app do.
void recordLiveRuns(OfficeStore& store)
{
    for (const Job& job : store.state().jobs) {
        if (job.status != JobStatus::running)
            continue;
        ActiveRun record;
        record.run = EngineRun::create([](const EngineEvent&) {});
        record.scope = runtime::executionScope(store, *store.desk(job.deskID), *store.state().office(job.officeID), &job);
        runtime::liveRuns(store).active.insert(job.id, record);
    }
}

void SchedulingPass(benchmark::State& bench)
{
    application();
    QTemporaryDir folder;
    OfficeStore store(folder.path() + QStringLiteral("/office.json"));
    store.setState(crowdedOffice(20, int(bench.range(0))));
    recordLiveRuns(store);
    for (auto _ : bench)
        runtime::schedulePass(store);
    bench.SetComplexityN(bench.range(0));
}
BENCHMARK(SchedulingPass)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond)->Complexity();

// 10,000 pieces of response text into one live job whose text is just below its 160,000-character
// limit, so that the limit is crossed and enforced again and again.
void StreamedText(benchmark::State& bench)
{
    application();
    QTemporaryDir folder;
    OfficeStore store(folder.path() + QStringLiteral("/office.json"));
    const QUuid office = store.state().offices.first().id;
    Desk desk;
    desk.officeID = office;
    desk.name = QStringLiteral("Dana");
    desk.provider = QStringLiteral("claude");
    store.editState([&](OfficeState& state) { state.desks.append(desk); });
    const EngineEvent piece{EngineEvent::Text{QStringLiteral("A streamed piece of an answer, ")}};
    const int events = int(bench.range(0));
    for (auto _ : bench) {
        bench.PauseTiming();
        Job job;
        job.deskID = desk.id;
        job.officeID = office;
        job.title = QStringLiteral("Long answer");
        job.prompt = QStringLiteral("Write");
        job.status = JobStatus::running;
        job.text = QString(159000, u'x');
        store.editState([&](OfficeState& state) {
            state.jobs.clear();
            state.jobs.append(job);
        });
        ActiveRun record;
        record.run = EngineRun::create([](const EngineEvent&) {});
        record.textCounter.reset(job.text);
        runtime::liveRuns(store).active.clear();
        runtime::liveRuns(store).active.insert(job.id, record);
        bench.ResumeTiming();
        for (int i = 0; i < events; ++i)
            runtime::consume(store, piece, job.id, desk);
    }
    bench.SetComplexityN(events);
}
BENCHMARK(StreamedText)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

// An office with `finished` finished tasks and ten open ones that give the scheduling pass real
// work and admit none: a running task, three more queued for its busy agent, five queued for idle
// agents whom the office's one editing worker at a time holds back, and one that waits for the
// running task to finish.
OfficeState officeWithHistory(int finished)
{
    OfficeState state = bench::syntheticDocument(finished);
    const Office& office = state.offices.first();
    const auto open = [&](const Desk& desk, JobStatus status, int order) {
        Job job;
        job.deskID = desk.id;
        job.officeID = office.id;
        job.title = QStringLiteral("Open task %1").arg(order);
        job.prompt = QStringLiteral("Please look at the release checklist.");
        job.status = status;
        job.priority = static_cast<TaskPriority>(order % 3);
        job.queueOrder = double(finished + order);
        state.jobs.append(job);
        return job.id;
    };
    // Desk 0 is the director; the agents follow.
    const QUuid running = open(state.desks[1], JobStatus::running, 0);
    for (int i = 1; i <= 3; ++i)
        open(state.desks[1], JobStatus::queued, i);
    for (int i = 4; i <= 8; ++i)
        open(state.desks[i - 2], JobStatus::queued, i);
    const QUuid waiting = open(state.desks[7], JobStatus::queued, 9);
    state.job(waiting)->dependencyID = running;
    return state;
}

// A store on `document` with the runtime installed as the app installs it, after a first tick
// (which settles the account checks and builds what the store derives from the document). Saves
// are held for as long as the store lives: a tick that changes nothing saves nothing anyway, and a
// hold keeps a write out of the figures if one does.
struct TickedStore {
    QTemporaryDir folder;
    OfficeStore store;
    std::unique_ptr<OfficeStore::SaveHold> hold;

    explicit TickedStore(OfficeState document) : store(folder.path() + QStringLiteral("/office.json"))
    {
        runtime::installRuntime(store);
        hold = store.holdSaves();
        store.setState(std::move(document));
        recordLiveRuns(store);
        runtime::runtimeTick(store, false, Date::now());
    }
};

// One tick of the runtime in an office with ten open tasks beside `finished` finished ones.
void RuntimeTick(benchmark::State& bench)
{
    application();
    TickedStore office(officeWithHistory(int(bench.range(0))));
    for (auto _ : bench)
        runtime::runtimeTick(office.store, false, Date::now());
    bench.counters["finished"] = double(bench.range(0));
}
BENCHMARK(RuntimeTick)->Arg(0)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The same tick in two offices side by side, taken in turns so that both see the same machine: ten
// open tasks only, and the same ten beside 5,000 finished tasks. The ratio of the two is what the
// history costs; a tick whose work follows the open tasks only keeps it near one.
void RuntimeTickOverHistory(benchmark::State& bench)
{
    application();
    TickedStore openOnly(officeWithHistory(0));
    TickedStore withHistory(officeWithHistory(5000));
    using Clock = std::chrono::steady_clock;
    Clock::duration openOnlyTime{};
    Clock::duration withHistoryTime{};
    for (auto _ : bench) {
        const Clock::time_point start = Clock::now();
        runtime::runtimeTick(openOnly.store, false, Date::now());
        const Clock::time_point middle = Clock::now();
        runtime::runtimeTick(withHistory.store, false, Date::now());
        const Clock::time_point end = Clock::now();
        openOnlyTime += middle - start;
        withHistoryTime += end - middle;
    }
    const auto microseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / double(bench.iterations());
    };
    bench.counters["open_only_us"] = microseconds(openOnlyTime);
    bench.counters["with_5000_finished_us"] = microseconds(withHistoryTime);
    bench.counters["ratio"] = microseconds(withHistoryTime) / microseconds(openOnlyTime);
}
BENCHMARK(RuntimeTickOverHistory)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lnh

