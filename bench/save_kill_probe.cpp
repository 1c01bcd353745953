// Whether a kill -9 in the middle of the app's saves can leave the office document broken or
// older than a save that had ended. Each round a child process opens a store on an office of
// 3,000 finished tasks, starts three running tasks, and then streams text into them and ends
// tasks, saving nearly all the time (at once on the main thread, and later beside it); it tells
// each task it starts or ends and each save at once that begins and ends. At a moment drawn
// uniformly from the first killWindowMs after its first save, the probe kills it with SIGKILL,
// then reads office.json as the app does: the round counts as whole when the document decodes
// without a warning, a fresh store opens it without an issue or a warning, and it holds every
// task, ended as it was, that the last save the child reported as ended contained.
//
//     save_kill_probe [ROUNDS [SEED]]
//
// Prints "whole N of ROUNDS", how many kills left a write's temporary file behind (the kill came
// in the middle of a write) and the details of the first round that was not whole; round r runs
// on seed SEED + r - 1, so `save_kill_probe 1 S` runs again the round of seed S.

#include "CoreApplication.h"
#include "SaveProbe.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string_view>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

constexpr int officeTasks = 3000;
constexpr int runningTasks = 3;
constexpr int killWindowMs = 1500;

// ---- The app, killed ---------------------------------------------------------------------------

//     --saver FILE SEED
// Opens a store on FILE and works and saves until it is killed. Tells "ready" after its first
// save, "added ID" and "ended ID" as it starts and ends tasks, and "saving" and then "saved" or
// "failed" around each save at once.
int saver(const QString& file, int seed)
{
    QCoreApplication& app = bench::application();
    OfficeStore store(file);
    // Ends are saved at once nearly always, so that the child is in the middle of a write most of
    // the time.
    bench::SaveWorkload work(store, quint32(seed), bench::SaveWorkload::Pace{.endOneIn = 8, .savedAtOnce = 80});
    work.added = [](const QUuid& id) { bench::tellLine("added " + id.toByteArray(QUuid::WithoutBraces)); };
    work.ended = [](const QUuid& id) { bench::tellLine("ended " + id.toByteArray(QUuid::WithoutBraces)); };
    work.saving = [] { bench::tellLine("saving"); };
    work.saved = [](bool written) { bench::tellLine(written ? "saved" : "failed"); };
    work.start(runningTasks);
    bench::tellLine("ready");
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, [&] { work.step(); });
    steps.start(std::chrono::milliseconds(1));
    return app.exec();
}

// ---- The probe ---------------------------------------------------------------------------------

struct Round {
    bool whole = false;
    bool killedInWrite = false; // a write's temporary file was left beside the document
    bool killedInSave = false;  // the child had begun a save at once and not told its end
    QStringList failures;
    QStringList details;
};

// What the child told before it was killed, up to the last save it reported as ended.
struct Told {
    bench::OfficeEdits saved;
    bool saving = false;
    bool ready = false;
    int saves = 0;
};

Told readTold(const QByteArray& output)
{
    Told told;
    bench::OfficeEdits sofar;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("added "))
            sofar.tasks.append(QUuid::fromString(QLatin1StringView(line.mid(6))));
        else if (line.startsWith("ended "))
            sofar.ended.insert(QUuid::fromString(QLatin1StringView(line.mid(6))));
        else if (line == "saving")
            told.saving = true;
        else if (line == "saved") {
            told.saving = false;
            told.saved = sofar;
            ++told.saves;
        } else if (line == "failed")
            told.saving = false;
        else if (line == "ready")
            told.ready = true;
    }
    return told;
}

Round runRound(const QByteArray& office, const QList<QUuid>& officeTaskIDs, int seed, const QString& self)
{
    Round result;
    QTemporaryDir dir;
    const std::expected<QString, QString> written = bench::writeOffice(dir.path(), office);
    if (!written) {
        result.failures.append(written.error());
        return result;
    }
    const QString file = *written;
    std::mt19937 random(quint32(seed) * 7919u);
    const int killAfter = std::uniform_int_distribution<int>(0, killWindowMs)(random);

    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray output;
    QEventLoop loop;
    QTimer kill;
    kill.setSingleShot(true);
    QObject::connect(&kill, &QTimer::timeout, [&] { child.kill(); });
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        const bool wasReady = output.contains("\nready\n") || output.startsWith("ready\n");
        output += child.readAllStandardOutput();
        if (!wasReady && (output.contains("\nready\n") || output.startsWith("ready\n")))
            kill.start(std::chrono::milliseconds(killAfter));
    });
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    // A bound for a machine that is very busy, never a verdict.
    QTimer::singleShot(std::chrono::minutes(5), &loop, &QEventLoop::quit);
    child.start(self, {u"--saver"_s, file, QString::number(seed)});
    loop.exec();
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(-1);
        result.failures.append(u"The child was not ready within five minutes."_s);
    }
    output += child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError();
    const Told told = readTold(output);
    result.details.append(u"Killed %1 ms after the child's first save; it told %2 lines, %3 saves at once ended."_s
                              .arg(killAfter)
                              .arg(output.count('\n'))
                              .arg(told.saves));
    if (!errors.isEmpty())
        result.details.append(u"The child's errors: "_s + QString::fromUtf8(errors).trimmed());
    if (child.exitStatus() != QProcess::CrashExit || !told.ready)
        result.failures.append(u"The child ended by itself before it was killed (exit code %1)."_s.arg(child.exitCode()));
    result.killedInSave = told.saving;
    for (const QFileInfo& entry : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        result.killedInWrite = result.killedInWrite || entry.fileName().contains(u".lnh-tmp-"_s);
        result.details.append(u"  %1 (%2 bytes)"_s.arg(entry.fileName()).arg(entry.size()));
    }

    bench::OfficeEdits expected = told.saved;
    expected.tasks = officeTaskIDs + expected.tasks;
    const auto saved = bench::readDocument(file);
    if (!saved)
        result.failures.append(saved.error());
    else if (const auto missing = bench::firstMissingEdit(*saved, expected))
        result.failures.append(u"office.json lacks what a save that ended held. "_s + *missing);
    if (saved) {
        test::LogCapture log(u"lanternhall.store"_s);
        OfficeStore fresh(file);
        if (fresh.saveIssue())
            result.failures.append(u"A fresh store opens it with an issue: "_s + *fresh.saveIssue());
        if (fresh.officeCopy())
            result.failures.append(u"A fresh store offers the copy %1 instead."_s.arg(fresh.officeCopy()->path));
        for (const QString& warning : log.of(QtWarningMsg))
            result.failures.append(u"A fresh store warns: "_s + warning);
        if (fresh.state().jobs.size() < saved->jobs.size())
            result.failures.append(u"A fresh store opens %1 tasks of the %2 saved."_s.arg(fresh.state().jobs.size()).arg(saved->jobs.size()));
    }
    result.whole = result.failures.isEmpty();
    return result;
}

} // namespace
} // namespace lnh

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "--saver")
        return lnh::saver(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    QCoreApplication& app = lnh::bench::application();
    const std::optional<lnh::bench::ProbeRounds> probe = lnh::bench::probeRounds(argc, argv, "save_kill_probe", lnh::officeTasks);
    if (!probe)
        return 2;
    int inWrite = 0;
    int inSave = 0;
    return lnh::bench::runRounds<lnh::Round>(
        *probe, "save_kill_probe", "whole",
        [&](int seed) { return lnh::runRound(probe->office, probe->taskIDs, seed, app.applicationFilePath()); },
        [](const lnh::Round& round) { return round.whole; },
        [&](const lnh::Round& round) {
            inWrite += round.killedInWrite ? 1 : 0;
            inSave += round.killedInSave ? 1 : 0;
        },
        [&](double seconds) {
            std::printf("%d kills left a write's temporary file behind, %d came during a save at once; %.0f s\n", inWrite,
                        inSave, seconds);
        });
}
