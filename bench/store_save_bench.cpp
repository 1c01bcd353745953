// What a streamed piece of text costs the main thread, save included, in an office of 2,000 and
// 20,000 finished tasks: a piece arrives, its save's wait ends, and the next piece arrives while the
// document is written. What the write costs after that, wherever it runs, is left out of the
// figure; the next piece starts with nothing left to write.
//
// Beside it, what a write made at once costs the main thread and costs whole, what writing the same bytes plainly costs, and what
// the encoding of a save costs after one task changed, with the whole encoding it replaced.

#include "CoreApplication.h"
#include "SyntheticOffice.h"
#include "model/DocumentEncoder.h"
#include "platform/BootTimer.h"
#include "store/OfficeStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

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
        store.editTaskStampingCompletion(running, [](Job& job) { job.text += u"Reading the onboarding flow and its tests. "_s; });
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

BENCHMARK(BM_StreamedTextAndSave)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(16);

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
        store->editTaskStampingCompletion(last, [](Job& job) { job.title += u"."_s; });
        const Completion<bool> written = store->saveNow();
        benchmark::DoNotOptimize(written);
        state.PauseTiming();
        store->flushPendingSave();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_WriteAtOnce)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(4);

// The same for a task queued, as a message to an agent queues it: the task is added and written
// at once, and taken back if the write fails.
void BM_QueueAtOnce(benchmark::State& state)
{
    bench::application();
    QTemporaryDir dir;
    const std::unique_ptr<OfficeStore> store = storeWith(state, dir.path() + u"/office.json"_s);
    if (!store)
        return;
    const Job model = store->state().jobs.last();
    for (auto _ : state) {
        Job queued = model;
        queued.id = newID();
        queued.status = JobStatus::queued;
        const Completion<bool> written = store->saveNewTaskOrUndo(std::move(queued));
        benchmark::DoNotOptimize(written);
        state.PauseTiming();
        store->flushPendingSave();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_QueueAtOnce)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(8);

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
        store->editTaskStampingCompletion(last, [](Job& job) { job.title += u"."_s; });
        const Completion<bool> written = store->saveNow();
        store->flushPendingSave();
        if (!written.isDone())
            state.SkipWithError("the save did not end");
    }
}

BENCHMARK(BM_WriteAtOnceWhole)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(4);

// What the write costs at the least: the same bytes written to a new file in one call and,
// with the second argument 1, flushed to disk, as every write of the document is.
void BM_PlainWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray name = QFile::encodeName(dir.path() + u"/plain.json"_s);
    const QByteArray bytes = encodeDocument(bench::syntheticDocument(int(state.range(0))));
    for (auto _ : state) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool failed = fd < 0;
        for (qsizetype written = 0; !failed && written < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
            failed = n < 0;
            written += std::max<ssize_t>(n, 0);
        }
        failed = failed || (state.range(1) != 0 && ::fsync(fd) != 0);
        if (fd >= 0)
            ::close(fd);
        if (failed) {
            state.SkipWithError("could not write the file");
            return;
        }
    }
}

BENCHMARK(BM_PlainWrite)->Args({2000, 1})->Args({20000, 0})->Args({20000, 1})->Unit(benchmark::kMillisecond)->Iterations(4);

// What encoding the document for a save costs after one change: the encoder keeps the bytes of
// every entry it encoded before and encodes again what changed. The second argument is the change
// and how it is told:
// 0: one task changed, told as a change of anything, as an edit of the whole document is: every
//    entry is compared;
// 1: one task changed, told as a change of that task alone, as OfficeStore::editTaskStampingCompletion tells it;
// 2: a desk changed, told as a change that left the tasks alone, as OfficeStore::editOutsideTasks
//    tells it;
// 3: a task added at the end, told at its place, as OfficeStore::addTask tells it.
void BM_EncodeOneChange(benchmark::State& state)
{
    OfficeState document = bench::syntheticDocument(int(state.range(0)));
    const qsizetype last = document.jobs.size() - 1;
    DocumentEncoder encoder;
    quint64 revision = 1;
    encoder.encode(document, revision);
    for (auto _ : state) {
        switch (state.range(1)) {
        case 0:
            document.jobs[last].title += u"."_s;
            encoder.told(++revision);
            break;
        case 1:
            document.jobs[last].title += u"."_s;
            encoder.told(++revision, last);
            break;
        case 2:
            document.desks[1].goal = document.desks[1].goal.value_or(QString()) + u"."_s;
            encoder.toldTasksUnchanged(++revision);
            break;
        default: {
            Job added = document.jobs.at(last);
            added.id = QUuid::createUuid();
            document.jobs.append(std::move(added));
            encoder.told(++revision, document.jobs.size() - 1);
            break;
        }
        }
        const auto pieces = encoder.encode(document, revision);
        benchmark::DoNotOptimize(pieces.data());
    }
}

BENCHMARK(BM_EncodeOneChange)
    ->Args({2000, 1})
    ->Args({20000, 1})
    ->Args({20000, 0})
    ->Args({20000, 2})
    ->Args({20000, 3})
    ->Unit(benchmark::kMillisecond);

// The same document encoded whole, as every save did before the encoder kept its entries.
void BM_EncodeWhole(benchmark::State& state)
{
    OfficeState document = bench::syntheticDocument(int(state.range(0)));
    for (auto _ : state) {
        document.jobs.last().title += u"."_s;
        const QByteArray bytes = encodeDocument(document);
        benchmark::DoNotOptimize(bytes.constData());
    }
}

BENCHMARK(BM_EncodeWhole)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace lnh
