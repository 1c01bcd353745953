// The office window with a long history: thousands of finished tasks on one office, as an owner has
// after a few months. Each figure stands beside a plain pass over the same document in the same
// run, so that it reads as a ratio:
// - one store change (a streamed piece of text on the one running task) through the whole
//   window's refresh and repaint, beside one loop over every task of the document;
// - start-up, from reading the document to the window's first paint, beside reading and decoding
//   the same document alone.

#include "SyntheticOffice.h"
#include "engines/AgentEngine.h"
#include "engines/EngineRun.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunEvents.h"
#include "store/OfficeStore.h"
#include "ui/office/OfficeView.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace lnh;

// The synthetic office with one running task of the first agent and a full activity feed.
OfficeState officeWithHistory(int finished)
{
    OfficeState state = bench::syntheticDocument(finished);
    const Office& office = state.offices.first();
    const Desk& desk = state.desks[1];
    Job running;
    running.deskID = desk.id;
    running.officeID = office.id;
    running.title = QStringLiteral("Write the release notes");
    running.prompt = QStringLiteral("Write the release notes for this week.");
    running.status = JobStatus::running;
    state.jobs.append(running);
    QList<OfficeActivity> feed;
    for (int i = 0; i < 800; ++i) {
        const Job& job = state.jobs[qsizetype(i) * state.jobs.size() / 800];
        feed.append(OfficeActivity{newID(), office.id, OfficeActivity::Kind::result, QStringLiteral("Task completed"),
                                   job.title, job.id, Date::now(), true});
    }
    state.activity = feed;
    return state;
}

void writeDocument(const QString& file, int finished)
{
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(encodeDocument(officeWithHistory(finished)));
}

[[gnu::noinline]] void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void StoreChangeRefresh(benchmark::State& bench)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/office.json");
    writeDocument(file, int(bench.range(0)));
    OfficeStore store(file);
    // Saves are no part of the window's refresh.
    const auto hold = store.holdSaves();
    const Job& last = store.state().jobs.last();
    const QUuid jobID = last.id;
    const Desk desk = *store.desk(last.deskID);
    ActiveRun record;
    record.run = EngineRun::create([](const EngineEvent&) {});
    runtime::liveRuns(store).active.insert(jobID, record);
    OfficeView view(store);
    view.resize(1440, 900);
    view.show();
    settle();
    const EngineEvent piece{EngineEvent::Text{QStringLiteral("A streamed piece of an answer, ")}};
    for (auto _ : bench) {
        runtime::consume(store, piece, jobID, desk);
        settle();
    }
    bench.SetComplexityN(bench.range(0));
}
BENCHMARK(StoreChangeRefresh)->Arg(500)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

void Startup(benchmark::State& bench)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/office.json");
    writeDocument(file, int(bench.range(0)));
    for (auto _ : bench) {
        OfficeStore store(file);
        OfficeView view(store);
        view.resize(1440, 900);
        view.show();
        settle();
    }
}
BENCHMARK(Startup)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void ReadAndDecode(benchmark::State& bench)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/office.json");
    writeDocument(file, int(bench.range(0)));
    for (auto _ : bench) {
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        auto decoded = decodeDocument<OfficeState>(in.readAll());
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(ReadAndDecode)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
