#pragma once

// What the two save probes share: an office at work on a store (text streamed into running tasks,
// tasks ended and new ones started, saved at once or later), what of its edits a document on disk
// must hold, the document read as the app reads it, and the plumbing of a probe's rounds.

#include "SyntheticOffice.h"
#include "model/Job.h"
#include "model/OfficeState.h"
#include "store/OfficeStore.h"
#include "store/StateFile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <random>

#include <unistd.h>

namespace lnh::bench {

using namespace Qt::StringLiterals;

// Writes one line to standard output in one call, unbuffered: a child that is killed has either
// told a line whole or not at all, and a reader never sees half of one.
inline void tellLine(const QByteArray& text)
{
    const QByteArray line = text + '\n';
    for (qsizetype written = 0; written < line.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += n;
    }
}

// A whole number of at least `least` from argument `at`, or `fallback` when there is none.
inline std::optional<int> numberArgument(int argc, char** argv, int at, int fallback, int least)
{
    if (at >= argc)
        return fallback;
    bool numeric = false;
    const int value = QString::fromLocal8Bit(argv[at]).toInt(&numeric);
    return numeric && value >= least ? std::optional(value) : std::nullopt;
}

// The rounds a probe was asked for ([ROUNDS [SEED]] after its name; round r has seed SEED+r-1, so
// "probe 1 S" runs one round again) and the office each of them starts from.
struct ProbeRounds {
    int rounds = 0;
    int seed = 0;
    QByteArray office;
    QList<QUuid> taskIDs;
};

// Nothing, after the usage is printed, when the arguments are not that.
inline std::optional<ProbeRounds> probeRounds(int argc, char** argv, const char* name, int tasks)
{
    const auto rounds = numberArgument(argc, argv, 1, 300, 1);
    const auto seed = numberArgument(argc, argv, 2, int(QDateTime::currentSecsSinceEpoch() % 100000) * 1000, 0);
    if (!rounds || !seed || argc > 3) {
        std::fprintf(stderr, "usage: %s [ROUNDS [SEED]]\n", name);
        return std::nullopt;
    }
    ProbeRounds made{.rounds = *rounds, .seed = *seed};
    const OfficeState document = averageSizedDocument(tasks);
    for (const Job& job : document.jobs)
        made.taskIDs.append(job.id);
    made.office = encodeDocument(document);
    std::printf("%d rounds from seed %d on an office of %d tasks (%lld bytes)\n", made.rounds, made.seed, tasks,
                static_cast<long long>(made.office.size()));
    std::fflush(stdout);
    return made;
}

// Runs every round (`run` is given the round's seed) and tells how many passed, every 25 rounds
// and at the end, where `summary` adds what `tally` counted and the seconds the rounds took; then
// the first round that did not pass, with its failures and details and how to run it alone. A
// round has `failures` and `details`. The exit status: 0 when every round passed.
template <class Round>
int runRounds(const ProbeRounds& probe, const char* name, const char* verdict, const std::function<Round(int seed)>& run,
              const std::function<bool(const Round&)>& passed, const std::function<void(const Round&)>& tally,
              const std::function<void(double seconds)>& summary)
{
    QElapsedTimer clock;
    clock.start();
    int passing = 0;
    std::optional<std::pair<int, Round>> firstFailure;
    for (int round = 1; round <= probe.rounds; ++round) {
        Round result = run(probe.seed + round - 1);
        tally(result);
        if (passed(result))
            ++passing;
        else if (!firstFailure)
            firstFailure.emplace(round, std::move(result));
        if (round % 25 == 0) {
            std::printf("  %d rounds, %d %s\n", round, passing, verdict);
            std::fflush(stdout);
        }
    }
    std::printf("%s %d of %d\n", verdict, passing, probe.rounds);
    summary(double(clock.elapsed()) / 1000.0);
    if (firstFailure) {
        const auto& [round, result] = *firstFailure;
        const int seed = probe.seed + round - 1;
        std::printf("\nRound %d (seed %d, run it alone with: %s 1 %d) was not %s:\n", round, seed, name, seed, verdict);
        for (const QString& failure : result.failures)
            std::printf("- %s\n", qPrintable(failure));
        for (const QString& line : result.details)
            std::printf("%s\n", qPrintable(line));
    }
    return passing == probe.rounds ? 0 : 1;
}

// Writes the office a round starts from into `folder`: the file's path, or why it could not.
inline std::expected<QString, QString> writeOffice(const QString& folder, const QByteArray& office)
{
    const QString file = folder + u"/office.json"_s;
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(office) != office.size())
        return std::unexpected(u"The office could not be written to %1."_s.arg(file));
    return file;
}

// The edits of an office that a document on disk must hold.
struct OfficeEdits {
    QList<QUuid> tasks;          // tasks that must be there
    QSet<QUuid> ended;           // tasks that must be finished
    QHash<QUuid, QString> texts; // tasks whose answer must be exactly this
};

// The first of the edits that `document` lacks, as a sentence; nothing when it holds them all.
inline std::optional<QString> firstMissingEdit(const OfficeState& document, const OfficeEdits& edits)
{
    QHash<QUuid, const Job*> jobs;
    jobs.reserve(document.jobs.size());
    for (const Job& job : document.jobs)
        jobs.insert(job.id, &job);
    for (const QUuid& id : edits.tasks) {
        if (!jobs.contains(id))
            return u"The task %1 is missing (the document holds %2 tasks)."_s.arg(id.toString(QUuid::WithoutBraces)).arg(jobs.size());
    }
    for (const QUuid& id : edits.ended) {
        const Job* job = jobs.value(id);
        if (!job)
            return u"The ended task %1 is missing."_s.arg(id.toString(QUuid::WithoutBraces));
        if (!isFinished(job->status))
            return u"The task %1 was ended but is saved as %2."_s.arg(id.toString(QUuid::WithoutBraces), QString(rawValue(job->status)));
    }
    for (auto text = edits.texts.cbegin(); text != edits.texts.cend(); ++text) {
        const Job* job = jobs.value(text.key());
        if (!job)
            return u"The streamed task %1 is missing."_s.arg(text.key().toString(QUuid::WithoutBraces));
        if (job->text != text.value())
            return u"The streamed task %1 is saved with %2 characters of text instead of its %3: %4"_s
                .arg(text.key().toString(QUuid::WithoutBraces))
                .arg(job->text.size())
                .arg(text.value().size())
                .arg(job->text.size() < text.value().size() && text.value().startsWith(job->text)
                         ? u"the last pieces are missing."_s
                         : u"the text differs."_s);
    }
    return std::nullopt;
}

// The document in `path` as the app reads it: its state file's reader, its decoder. An error when
// there is no file, it cannot be read, it does not decode, or decodes only with parts of it left
// out or repaired.
inline std::expected<OfficeState, QString> readDocument(const QString& path)
{
    StateFile file(path);
    auto bytes = file.read();
    if (!bytes)
        return std::unexpected(u"%1 could not be read: %2"_s.arg(path, bytes.error()));
    if (!*bytes)
        return std::unexpected(u"%1 is missing."_s.arg(path));
    DocumentNotes notes;
    auto document = decodeDocument<OfficeState>(**bytes, &notes);
    if (!document)
        return std::unexpected(u"%1 (%2 bytes) does not decode: %3"_s.arg(path).arg((*bytes)->size()).arg(document.error().text()));
    if (notes.unknownMembers || notes.repairedText)
        return std::unexpected(u"%1 decodes only with %2."_s.arg(path, notes.unknownMembers ? u"unknown members"_s : u"repaired text"_s));
    return std::move(*document);
}

// An office at work, through the store's own operations: each step streams a piece of text into
// one of its running tasks and asks for a save; now and then a step ends a running task, starts a
// new one in its place, and saves at once or asks for a save.
class SaveWorkload {
public:
    struct Pace {
        int endOneIn = 80;      // one step in this many ends a task
        int savedAtOnce = 50;   // the percentage of ends saved at once rather than later
    };
    // Told as they happen, for a process that reports them.
    std::function<void(const QUuid&)> added;
    std::function<void(const QUuid&)> ended;
    std::function<void()> saving;
    std::function<void(bool written)> saved;

    SaveWorkload(OfficeStore& store, quint32 seed, Pace pace) : store_(store), random_(seed), pace_(pace)
    {
        for (const Job& job : store.state().jobs)
            edits_.tasks.append(job.id);
    }

    // Starts `running` tasks and saves them.
    void start(int running)
    {
        for (int i = 0; i < running; ++i)
            addRunning();
        saveNow();
    }

    void step()
    {
        if (running_.isEmpty())
            return;
        const QUuid id = running_[pick(running_.size())];
        const QString piece = u"Piece %1: read src/onboarding/flow.ts and its tests \u2014 all pass. "_s.arg(++pieces_);
        store_.editTaskStampingCompletion(id, [&](Job& job) {
            job.text += piece;
            job.activity = u"Writing the answer."_s;
        });
        edits_.texts[id] += piece;
        store_.queueSave();
        if (pick(pace_.endOneIn) != 0)
            return;
        const qsizetype at = pick(running_.size());
        const QUuid finished = running_.takeAt(at);
        store_.editTaskStampingCompletion(finished, [](Job& job) {
            job.status = JobStatus::done;
            job.activity = u"Task completed."_s;
        });
        edits_.ended.insert(finished);
        if (ended)
            ended(finished);
        addRunning();
        if (pick(100) < pace_.savedAtOnce)
            saveNow();
        else
            store_.queueSave();
    }

    // Writes everything the office holds now, and the feed entries that writes add, until no
    // save is left to do; false when a write failed.
    bool settle()
    {
        for (int round = 0; round < 10; ++round) {
            (void)store_.saveNow();
            store_.flushPendingSave();
            if (store_.saveIssue())
                return false;
            if (!store_.savePending())
                return true;
        }
        return !store_.savePending();
    }

    const OfficeEdits& edits() const { return edits_; }

private:
    qsizetype pick(qsizetype count) { return std::uniform_int_distribution<qsizetype>(0, count - 1)(random_); }

    void addRunning()
    {
        const OfficeState& state = store_.state();
        Job job;
        job.officeID = state.offices.first().id;
        job.deskID = state.desks[1 + pick(state.desks.size() - 1)].id;
        job.title = u"Answer the owner's question %1"_s.arg(edits_.tasks.size());
        job.prompt = u"Please look at the onboarding flow and tell me what the welcome page asks."_s;
        job.status = JobStatus::running;
        job.activity = u"Reading the project."_s;
        store_.editState([&](OfficeState& document) { document.jobs.append(job); });
        running_.append(job.id);
        edits_.tasks.append(job.id);
        edits_.texts.insert(job.id, QString());
        if (added)
            added(job.id);
    }

    // A write at once, as after a task's end; waits until it is written.
    void saveNow()
    {
        if (saving)
            saving();
        (void)store_.saveNow();
        store_.flushPendingSave();
        if (saved)
            saved(!store_.saveIssue());
    }

    OfficeStore& store_;
    std::mt19937 random_;
    Pace pace_;
    OfficeEdits edits_;
    QList<QUuid> running_;
    int pieces_ = 0;
};

} // namespace lnh::bench
