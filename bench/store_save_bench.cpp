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

// What a write made at once costs the main thread, as after a task's end or an approval: the whole
// document is encoded and written, and the write waits for the disk.
void BM_WriteAtOnce(benchmark::State& state)
{
    bench::application();
    QTemporaryDir dir;
    const QString file = dir.path() + u"/office.json"_s;
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(encodeDocument(bench::syntheticDocument(int(state.range(0))))) < 0) {
            state.SkipWithError("could not write the document");
            return;
        }
    }
    OfficeStore store(file);
    const QUuid last = store.state().jobs.last().id;
    for (auto _ : state) {
        store.update(last, [](Job& job) { job.title += u"."_s; });
        store.persist();
    }
}

BENCHMARK(BM_WriteAtOnce)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
} // namespace lnh
