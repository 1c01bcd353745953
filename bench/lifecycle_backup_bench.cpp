// A company backup and its restore for an office whose tasks carry 200 MB of attachments (400
// files of 500,000 bytes, among 2,000 finished tasks), each beside a plain copy of the same files
// in the same run. The backup reads every file whole, takes its SHA-256, writes it into the backup
// folder and writes the document and the manifest; the restore checks every digest again, writes
// the copies out, attaches each file to its task again through the attachment import and hands
// the document to the store. The plain copies copy the referenced files into a new folder (for the
// backup) and the backup folder's files into a new folder (for the restore).

#include "CoreApplication.h"
#include "SyntheticOffice.h"
#include "lifecycle/AppLifecycle.h"
#include "runtime/RunServices.h"
#include "store/OfficeStore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

namespace fs = std::filesystem;

constexpr int fileCount = 400;
constexpr qsizetype fileBytes = 500'000;

fs::path native(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

void removeTree(const QString& path)
{
    std::error_code ignored;
    fs::remove_all(native(path), ignored);
}

void runUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

// Copies every regular file below `from` into `to`, keeping the layout.
void plainCopy(const QString& from, const QString& to)
{
    fs::copy(native(from), native(to), fs::copy_options::recursive);
}

struct BigOffice {
    BigOffice()
    {
        bench::application();
        root = folder.path() + u"/data"_s;
        project = root + u"/Project"_s;
        QDir().mkpath(project);
        OfficeState state = bench::syntheticDocument(2000);
        state.offices.first().folder = project;
        QRandomGenerator random(67);
        QByteArray bytes(fileBytes, Qt::Uninitialized);
        for (int file = 0; file < fileCount; ++file) {
            random.fillRange(reinterpret_cast<quint32*>(bytes.data()), fileBytes / 4);
            const QString path = project + u"/file-%1.bin"_s.arg(file);
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            JobAttachment attachment;
            attachment.path = path;
            attachment.name = QFileInfo(path).fileName();
            attachment.kind = u"file"_s;
            Job& job = state.jobs[file / 10 * 5];
            job.attachments = job.attachments.value_or(QList<JobAttachment>{}) << attachment;
        }
        QFile document(root + u"/office.json"_s);
        document.open(QIODevice::WriteOnly);
        document.write(encodeDocument(state));
        document.close();
        store = std::make_unique<OfficeStore>(root + u"/office.json"_s);
        store->hooks.schedule = [] {};
        runtime::installRestoreImport(*store);
        lifecycle = std::make_unique<AppLifecycle>(*store, root, LifecycleSetup{folder.path() + u"/autostart"_s, QString()});
    }

    // One backup into `destination`, waited for.
    void backup(const QString& destination)
    {
        lifecycle->backups().backup(destination);
        runUntil([&] { return !lifecycle->backups().backupBusy(); });
        if (lifecycle->issue())
            qFatal("%s", qPrintable(*lifecycle->issue()));
    }

    QString onlyEntry(const QString& parent) const
    {
        return parent + u'/' + QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot).first();
    }

    QTemporaryDir folder;
    QString root;
    QString project;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<AppLifecycle> lifecycle;
};

BigOffice& office()
{
    static BigOffice made;
    return made;
}

void Backup(benchmark::State& state)
{
    BigOffice& big = office();
    const QString out = big.folder.path() + u"/backups"_s;
    for (auto _ : state) {
        big.backup(out);
        state.PauseTiming();
        removeTree(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * fileCount * fileBytes);
}
BENCHMARK(Backup)->Unit(benchmark::kMillisecond)->Iterations(5);

void BackupPlainCopy(benchmark::State& state)
{
    BigOffice& big = office();
    const QString out = big.folder.path() + u"/plain"_s;
    for (auto _ : state) {
        plainCopy(big.project, out);
        QFile::copy(big.root + u"/office.json"_s, out + u"/office.json"_s);
        state.PauseTiming();
        removeTree(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * fileCount * fileBytes);
}
BENCHMARK(BackupPlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

void Restore(benchmark::State& state)
{
    BigOffice& big = office();
    const QString kept = big.folder.path() + u"/kept"_s;
    removeTree(kept);
    big.backup(kept);
    const QString backup = big.onlyEntry(kept);
    for (auto _ : state) {
        big.lifecycle->backups().restore(backup);
        runUntil([&] { return !big.lifecycle->backups().backupBusy(); });
        if (big.lifecycle->issue())
            qFatal("%s", qPrintable(*big.lifecycle->issue()));
        state.PauseTiming();
        for (const char* name : {"RestoredAssets", "Attachments", "Backups"})
            removeTree(big.root + u'/' + QLatin1StringView(name));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * fileCount * fileBytes);
}
BENCHMARK(Restore)->Unit(benchmark::kMillisecond)->Iterations(5);

void RestorePlainCopy(benchmark::State& state)
{
    BigOffice& big = office();
    const QString kept = big.folder.path() + u"/kept"_s;
    if (!QFileInfo::exists(kept))
        big.backup(kept);
    const QString backup = big.onlyEntry(kept);
    const QString out = big.folder.path() + u"/plain-restore"_s;
    for (auto _ : state) {
        plainCopy(backup, out);
        state.PauseTiming();
        removeTree(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * fileCount * fileBytes);
}
BENCHMARK(RestorePlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace lnh
