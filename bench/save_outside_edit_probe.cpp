// Whether another program's edits of the office document, made while the app saves it, cost any
// edit, the app's or the other program's. Each round opens a store on an office of 3,000 finished
// tasks, streams text into three running tasks and ends tasks, saved at once and later, on the
// main thread and beside it, so that a write of the app runs about a third of the time; meanwhile a child process rewrites office.json three times at random
// moments, each time adding a marker of its own to the company's name in the bytes that are there,
// in place (truncated and written) in some rounds and as a new file renamed over it in others.
// Once the child is done the app saves what is left, and the round is kept when office.json holds
// every edit of the app (each task, each ended task, each streamed text whole) and every marker is
// in office.json or in one of the kept copies beside it, as the app decodes them.
//
//     save_outside_edit_probe [ROUNDS [SEED]]
//
// Prints "kept N of ROUNDS" and the details of the first round that was not kept; round r runs on
// seed SEED + r - 1, so `save_outside_edit_probe 1 S` runs again the round of seed S.

#include "CoreApplication.h"
#include "SaveProbe.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

constexpr int officeTasks = 3000;
constexpr int runningTasks = 3;
// At most this many versions per round: the app keeps only the newest StateFile::outsideCopiesKept
// copies of other programs' versions, and one version may be kept twice when it changes while it is
// being kept.
constexpr int outsideWrites = 3;
constexpr int writeWindowMs = 2000;
constexpr std::chrono::milliseconds stepEvery{2};

QString markerOf(int seed, int write)
{
    return u"[outside %1-%2]"_s.arg(seed).arg(write);
}

// ---- The other program -------------------------------------------------------------------------

std::optional<QByteArray> readWhole(const QByteArray& name, QByteArray& error)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open it: " + QByteArray(std::strerror(errno));
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = "cannot read it: " + QByteArray(std::strerror(errno));
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    // In pieces, as a program that streams its output does: the file is half written for a while.
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(std::min<qsizetype>(bytes.size() - written, 64 * 1024)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// Adds `marker` to the company's name in the document's bytes, as a script that edits one value
// would; false when the bytes hold no company name.
bool addMarker(QByteArray& bytes, const QByteArray& marker)
{
    const qsizetype key = bytes.indexOf("\"companyName\"");
    if (key < 0)
        return false;
    qsizetype at = key + 13;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == ':' || bytes[at] == '\n'))
        ++at;
    if (at >= bytes.size() || bytes[at] != '"')
        return false;
    qsizetype end = at + 1;
    while (end < bytes.size() && bytes[end] != '"')
        end += bytes[end] == '\\' ? 2 : 1;
    if (end >= bytes.size())
        return false;
    bytes.insert(end, ' ' + marker);
    return true;
}

//     --outside-writer FILE SEED
// Rewrites FILE outsideWrites times at random moments of writeWindowMs, each with its marker; tells
// "wrote MARKER" after each, or "error WHAT" and stops.
int outsideWriter(const QByteArray& file, int seed)
{
    std::mt19937 random(quint32(seed) * 7919u);
    std::vector<int> moments(outsideWrites);
    for (int& moment : moments)
        moment = std::uniform_int_distribution<int>(0, writeWindowMs)(random);
    std::ranges::sort(moments);
    const bool inPlace = seed % 2 == 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int write = 1; write <= outsideWrites; ++write) {
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(moments[size_t(write - 1)]));
        const QByteArray marker = markerOf(seed, write).toUtf8();
        QByteArray error;
        auto bytes = readWhole(file, error);
        if (!bytes) {
            bench::tellLine("error before " + marker + ", office.json: " + error);
            return 1;
        }
        if (!addMarker(*bytes, marker)) {
            bench::tellLine("error before " + marker + ": office.json (" + QByteArray::number(bytes->size())
                            + " bytes) holds no company name");
            return 1;
        }
        if (inPlace) {
            const int fd = ::open(file.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            const bool written = fd >= 0 && writeAll(fd, *bytes);
            const QByteArray why(std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            if (!written) {
                bench::tellLine("error writing " + marker + " in place: " + why);
                return 1;
            }
        } else {
            const QByteArray temporary = file + ".outside-edit";
            const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            bool written = fd >= 0 && writeAll(fd, *bytes);
            if (fd >= 0)
                ::close(fd);
            written = written && ::rename(temporary.constData(), file.constData()) == 0;
            if (!written) {
                bench::tellLine("error writing " + marker + " renamed over: " + QByteArray(std::strerror(errno)));
                return 1;
            }
        }
        bench::tellLine("wrote " + marker + (inPlace ? " in place" : " renamed over"));
    }
    return 0;
}

// ---- The app -----------------------------------------------------------------------------------

struct Round {
    bool kept = false;
    QStringList failures;
    QStringList details; // what a failure is read with
    int outsideVersions = 0;
    int keptWhileSaved = 0; // versions that the app found in the middle of one of its writes
};

QStringList folderListing(const QString& folder)
{
    QStringList lines;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        lines.append(u"  %1 (%2 bytes)"_s.arg(entry.fileName()).arg(entry.size()));
    return lines;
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
    test::LogCapture log(u"lanternhall.store"_s);
    bench::OfficeEdits expected;
    {
        OfficeStore store(file);
        bench::SaveWorkload work(store, quint32(seed), bench::SaveWorkload::Pace{.endOneIn = 15, .savedAtOnce = 50});
        work.start(runningTasks);

        QProcess writer;
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        QEventLoop loop;
        QObject::connect(&writer, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&writer, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer steps;
        QObject::connect(&steps, &QTimer::timeout, [&] { work.step(); });
        steps.start(stepEvery);
        // A bound for a machine that is very busy, never a verdict.
        QTimer::singleShot(std::chrono::minutes(5), &loop, &QEventLoop::quit);
        writer.start(self, {u"--outside-writer"_s, file, QString::number(seed)});
        loop.exec();
        steps.stop();
        if (writer.state() != QProcess::NotRunning) {
            writer.kill();
            writer.waitForFinished(-1);
            result.failures.append(u"The other program did not finish within five minutes."_s);
        }
        const QStringList told = QString::fromUtf8(writer.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        result.details.append(u"The other program told:"_s);
        for (const QString& line : told)
            result.details.append(u"  "_s + line);
        if (writer.exitStatus() != QProcess::NormalExit || writer.exitCode() != 0)
            result.failures.append(u"The other program stopped before its last write (%1)."_s
                                       .arg(writer.error() == QProcess::FailedToStart ? u"it did not start"_s
                                                                                       : u"exit code %1"_s.arg(writer.exitCode())));
        QStringList markers;
        for (const QString& line : told) {
            if (line.startsWith(u"wrote "_s))
                markers.append(line.mid(6, line.indexOf(u']') - 5));
        }
        result.outsideVersions = int(markers.size());

        if (!work.settle())
            result.failures.append(u"The last save failed: %1"_s.arg(store.saveIssue().value_or(QString())));
        expected = work.edits();
        expected.tasks = officeTaskIDs + expected.tasks;

        // (a) Every edit of the app is in office.json.
        const auto saved = bench::readDocument(file);
        if (!saved)
            result.failures.append(saved.error());
        else if (const auto missing = bench::firstMissingEdit(*saved, expected))
            result.failures.append(u"office.json lacks an edit of the app. "_s + *missing);

        // (b) Every version of the other program is in office.json or in a copy kept beside it.
        QStringList names;
        if (saved)
            names.append(u"office.json: "_s + saved->preferences.value_or(OfficePreferences{}).companyName.value_or(QString()));
        for (const StateFile::KeptCopy& copy : StateFile(file).keptCopies()) {
            const auto kept = bench::readDocument(copy.path);
            if (!kept) {
                result.failures.append(u"A kept copy is not whole: "_s + kept.error());
                continue;
            }
            names.append(QFileInfo(copy.path).fileName() + u": "_s
                         + kept->preferences.value_or(OfficePreferences{}).companyName.value_or(QString()));
        }
        for (const QString& marker : markers) {
            if (std::ranges::none_of(names, [&](const QString& name) { return name.contains(marker); }))
                result.failures.append(u"The version of the other program marked %1 is neither in office.json nor in a kept copy."_s.arg(marker));
        }
        result.details.append(u"The company's name in office.json and the copies beside it:"_s);
        for (const QString& name : names)
            result.details.append(u"  "_s + name);
    }
    const QStringList warnings = log.of(QtWarningMsg);
    result.keptWhileSaved = int(std::ranges::count_if(warnings, [](const QString& line) { return line.contains(u"while it was saved"_s); }));
    result.details.append(u"The folder:"_s);
    result.details += folderListing(dir.path());
    result.details.append(u"The store's log:"_s);
    for (const QString& line : log.all())
        result.details.append(u"  "_s + line);
    result.kept = result.failures.isEmpty();
    return result;
}

} // namespace
} // namespace lnh

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "--outside-writer")
        return lnh::outsideWriter(QByteArray(argv[2]), std::atoi(argv[3]));
    QCoreApplication& app = lnh::bench::application();
    const std::optional<lnh::bench::ProbeRounds> probe =
        lnh::bench::probeRounds(argc, argv, "save_outside_edit_probe", lnh::officeTasks);
    if (!probe)
        return 2;
    int versions = 0;
    int whileSaved = 0;
    return lnh::bench::runRounds<lnh::Round>(
        *probe, "save_outside_edit_probe", "kept",
        [&](int seed) { return lnh::runRound(probe->office, probe->taskIDs, seed, app.applicationFilePath()); },
        [](const lnh::Round& round) { return round.kept; },
        [&](const lnh::Round& round) {
            versions += round.outsideVersions;
            whileSaved += round.keptWhileSaved;
        },
        [&](double seconds) {
            std::printf("%d versions of the other program, %d of them found in the middle of a write of the app; %.0f s\n",
                        versions, whileSaved, seconds);
        });
}
