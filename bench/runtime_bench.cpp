// The office runtime's two hot paths: a scheduling pass over many offices with a long queue, and a
// long stream of response text into one job that is near its length limit. Both are run at several
// sizes so that their growth shows.

#include "engines/AgentEngine.h"
#include "engines/EngineRun.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunEvents.h"
#include "runtime/Scheduling.h"
#include "store/OfficeStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace lnh {
namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "runtime_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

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

void SchedulingPass(benchmark::State& bench)
{
    application();
    QTemporaryDir folder;
    OfficeStore store(folder.path() + QStringLiteral("/office.json"));
    store.setState(crowdedOffice(20, int(bench.range(0))));
    // Running jobs have live records with their recorded scopes, as runs of this app do.
    for (const Job& job : store.state().jobs) {
        if (job.status != JobStatus::running)
            continue;
        ActiveRun record;
        record.run = EngineRun::create([](const EngineEvent&) {});
        record.scope = runtime::executionScope(store, *store.desk(job.deskID), *store.state().office(job.officeID), &job);
        runtime::liveRuns(store).active.insert(job.id, record);
    }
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

} // namespace
} // namespace lnh
