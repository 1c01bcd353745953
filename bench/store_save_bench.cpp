// What a streamed piece of text costs the main thread, save included, in an office of 2,000 and
// 20,000 finished tasks: a piece arrives, its save's wait ends, and the next piece arrives while the
// document is written. What the write costs after that, wherever it runs, is left out of the
// figure; the next piece starts with nothing left to write.

#include "CoreApplication.h"
#include "SyntheticOffice.h"
#include "platform/BootTimer.h"
#include "store/OfficeStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

void BM_StreamedTextAndSave(benchmark::State& state)
{
    bench::application();
    QTemporaryDir dir;
    const QString file = dir.path() + u"/office.json"_s;
    {
        OfficeState document = bench::syntheticDocument(int(state.range(0)));
        Job running = document.jobs.last();
        running.id = newID();
        running.status = JobStatus::running;
        running.completedAt.reset();
        running.text.clear();
        document.jobs.append(running);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(encodeDocument(document)) < 0) {
            state.SkipWithError("could not write the document");
            return;
        }
    }
    ManualBootTimers timers;
    OfficeStore store(file);
    const QUuid running = store.state().jobs.last().id;
    const auto stream = [&] {
        store.update(running, [](Job& job) { job.text += u"Reading the onboarding flow and its tests. "_s; });
        store.queueSave();
    };
    for (auto _ : state) {
        stream();
        timers.fire();
        stream();
        state.PauseTiming();
        store.flushPendingSave();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_StreamedTextAndSave)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(4);

// A store on a document of `tasks` finished tasks, as a year of work leaves it, once its start has
// been written; none when the document could not be put in place.
std::unique_ptr<OfficeStore> storeWith(benchmark::State& state, const QString& file)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(encodeDocument(bench::syntheticDocument(int(state.range(0))))) < 0) {
        state.SkipWithError("could not write the document");
        return nullptr;
    }
    out.close();
    auto store = std::make_unique<OfficeStore>(file);
    store->flushPendingSave();
    return store;
}

// What a write made at once costs the main thread, as after a task's end or an approval: the
// change, the call and the snapshot it hands to the thread that writes. The write itself is waited
// for outside the figure, so that every change finds no write under way.
void BM_WriteAtOnce(benchmark::State& state)
{
    bench::application();
    QTemporaryDir dir;
    const std::unique_ptr<OfficeStore> store = storeWith(state, dir.path() + u"/office.json"_s);
    if (!store)
        return;
    const QUuid last = store->state().jobs.last().id;
    for (auto _ : state) {
        store->update(last, [](Job& job) { job.title += u"."_s; });
        const Completion<bool> written = store->persist();
        benchmark::DoNotOptimize(written);
        state.PauseTiming();
        store->flushPendingSave();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_WriteAtOnce)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(4);

// The same save until its outcome is known: the document encoded, written and synced beside the
// main thread, and the result taken on it.
void BM_WriteAtOnceWhole(benchmark::State& state)
{
    bench::application();
    QTemporaryDir dir;
    const std::unique_ptr<OfficeStore> store = storeWith(state, dir.path() + u"/office.json"_s);
    if (!store)
        return;
    const QUuid last = store->state().jobs.last().id;
    for (auto _ : state) {
        store->update(last, [](Job& job) { job.title += u"."_s; });
        const Completion<bool> written = store->persist();
        store->flushPendingSave();
        if (!written.isDone())
            state.SkipWithError("the save did not end");
    }
}

BENCHMARK(BM_WriteAtOnceWhole)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
} // namespace lnh
