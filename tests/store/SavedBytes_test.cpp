// Every save writes, byte for byte, what encoding the whole document gives, however the document
// changed since the save before: the bytes that the encoder kept of an entry may never stand in
// for an entry that changed.

#include "model/Job.h"
#include "platform/BootTimer.h"
#include "store/OfficeStore.h"
#include "store/StateFile.h"
#include "store/StoreFixture.h"
#include "support/LogCapture.h"
#include "support/Tasks.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace lnh {

namespace {

using namespace Qt::StringLiterals;

QByteArray read(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Where the file first differs from what it should hold, with some of each from there.
std::string difference(const QByteArray& written, const QByteArray& expected)
{
    qsizetype at = 0;
    while (at < written.size() && at < expected.size() && written[at] == expected[at])
        ++at;
    const qsizetype from = std::max<qsizetype>(0, at - 40);
    return "at byte " + std::to_string(at) + " of " + std::to_string(written.size()) + "\n  written:  "
        + written.mid(from, 160).toStdString() + "\n  expected: " + expected.mid(from, 160).toStdString();
}

// A long run of the edits an office sees, in an order a seed draws, with saves of each kind
// between them.
class SavedBytesTest : public ::testing::Test {
protected:
    SavedBytesTest()
    {
        // Hundreds of writes: flushing each to disk adds nothing to what is tested.
        StateFile::syncToDisk = [](int) { return 0; };
        start();
    }
    ~SavedBytesTest() override
    {
        store.reset();
        StateFile::syncToDisk = ::fsync;
    }

    QString file() const { return dir.path() + u"/office.json"_s; }

    void start()
    {
        store = std::make_unique<OfficeStore>(file());
        office = store->state().offices.first().id;
    }

    int pick(int count) { return int(random.bounded(count)); }
    bool chance(int percent) { return pick(100) < percent; }

    QString phrase()
    {
        static const QString words[] = {u"report"_s, u"src/app.ts"_s, u"naïve"_s, u"日本語"_s, u"🎉"_s,
                                        u"\"quoted\""_s, u"line\nbreak"_s, u"back\\slash"_s, u"tab\t"_s, u"plain"_s};
        QString text;
        for (int n = 1 + pick(4); n > 0; --n)
            text += words[pick(int(std::size(words)))] + u' ';
        return text;
    }

    QUuid anyDesk() { return store->state().desks[pick(int(store->state().desks.size()))].id; }
    const Job* anyJob()
    {
        const QList<Job>& jobs = store->state().jobs;
        return jobs.isEmpty() ? nullptr : &jobs[pick(int(jobs.size()))];
    }

    void changeJob(Job& job)
    {
        switch (pick(9)) {
        case 0: job.title = phrase(); break;
        case 1: job.status = JobStatus(pick(int(allCases<JobStatus>().size()))); break;
        case 2: job.priority = TaskPriority(pick(int(allCases<TaskPriority>().size()))); break;
        case 3: job.queueOrder = chance(50) ? std::optional(pick(1000) / 7.0) : std::nullopt; break;
        case 4: job.question = chance(70) ? std::optional(phrase()) : std::nullopt; break;
        case 5:
            if (job.tokenUsage && chance(70))
                job.tokenUsage->output += 1 + pick(500);
            else
                job.tokenUsage = chance(80) ? std::optional(RunTokenUsage{pick(9000), 0, pick(900), std::nullopt, 200000, Date{double(pick(99999))}})
                                            : std::nullopt;
            break;
        case 6:
            if (job.runSteps && !job.runSteps->isEmpty())
                (*job.runSteps)[pick(int(job.runSteps->size()))].detail = phrase();
            break;
        case 7:
            if (job.livePlan && chance(60))
                job.livePlan->explanation = phrase();
            else
                job.livePlan = RunPlan{phrase(), {RunPlanStep{0, phrase(), u"pending"_s}}, Date{double(pick(99999))}};
            break;
        case 8: job.completedAt = chance(50) ? std::optional(Date{double(pick(99999))}) : std::nullopt; break;
        }
    }

    void streamText(Job& job)
    {
        job.text += phrase();
        if (chance(30))
            job.runSteps = job.runSteps.value_or(QList<RunStep>{}) << RunStep{newID(), Date{double(pick(99999))}, phrase(), phrase(), false};
    }

    template <class Record>
    static void removeAny(std::optional<QList<Record>>& list, int at)
    {
        if (list && !list->isEmpty())
            list->removeAt(at % list->size());
    }

    // What an edit of the document does, named for the failure's message.
    struct Operation {
        const char* name;
        std::function<void()> run;
    };

    std::vector<Operation> operations()
    {
        return {
            {"add a task", [&] {
                 test::addJobTo(*store, anyDesk(), office, JobStatus::queued, [&](Job& job) {
                     job.title = phrase();
                     job.text = phrase();
                     if (chance(50))
                         job.runSteps = QList<RunStep>{RunStep{newID(), Date{1}, phrase(), phrase(), false}};
                 });
             }},
            {"stream a task's text", [&] {
                 if (const Job* job = anyJob())
                     store->editTaskStampingCompletion(job->id, [&](Job& stored) { streamText(stored); });
             }},
            {"change a task", [&] {
                 if (const Job* job = anyJob())
                     store->editTaskStampingCompletion(job->id, [&](Job& stored) { changeJob(stored); });
             }},
            {"change a task as it stands", [&] {
                 if (const Job* job = anyJob())
                     store->editTaskUnstamped(job->id, [&](Job& stored) { changeJob(stored); });
             }},
            {"add a task at the end", [&] {
                 Job job;
                 job.deskID = anyDesk();
                 job.officeID = office;
                 job.title = phrase();
                 store->addTask(std::move(job));
             }},
            {"change a desk, leaving the tasks", [&] {
                 store->editOutsideTasks([&](OfficeState& state) { state.desks[pick(int(state.desks.size()))].role = phrase(); });
             }},
            // The store finds that the tasks changed after all, and counts it as a change of anything.
            {"change a task in an edit that was to leave them", [&] {
                 store->editOutsideTasks([&](OfficeState& state) {
                     if (!state.jobs.isEmpty())
                         changeJob(state.jobs[pick(int(state.jobs.size()))]);
                 });
             }},
            {"remove a task", [&] {
                 store->editState([&](OfficeState& state) {
                     if (!state.jobs.isEmpty())
                         state.jobs.removeAt(pick(int(state.jobs.size())));
                 });
             }},
            {"move a task", [&] {
                 store->editState([&](OfficeState& state) {
                     if (!state.jobs.isEmpty())
                         state.jobs.move(pick(int(state.jobs.size())), pick(int(state.jobs.size())));
                 });
             }},
            {"copy a task under its id", [&] {
                 store->editState([&](OfficeState& state) {
                     if (!state.jobs.isEmpty())
                         state.jobs.insert(pick(int(state.jobs.size())), state.jobs[pick(int(state.jobs.size()))]);
                 });
             }},
            {"add, change or remove a desk", [&] {
                 store->editState([&](OfficeState& state) {
                     if (state.desks.size() > 1 && chance(30))
                         state.desks.removeAt(1 + pick(int(state.desks.size()) - 1));
                     else if (chance(50))
                         state.desks[pick(int(state.desks.size()))].role = phrase();
                     else
                         state.desks.append(Desk{.officeID = office, .name = phrase(), .provider = u"claude"_s});
                 });
             }},
            {"record in the feed", [&] {
                 const Job* job = anyJob();
                 store->record(office, OfficeActivity::Kind(pick(int(allCases<OfficeActivity::Kind>().size()))), phrase(),
                               phrase(), job ? std::optional(job->id) : std::nullopt);
             }},
            {"read the inbox", [&] { store->markInboxRead(office); }},
            {"remove a feed entry", [&] { store->editState([&](OfficeState& state) { removeAny(state.activity, pick(50)); }); }},
            {"add, change or remove a result", [&] {
                 store->editState([&](OfficeState& state) {
                     QList<ProjectResult>& results = state.results.emplace(state.results.value_or(QList<ProjectResult>{}));
                     if (!results.isEmpty() && chance(60)) {
                         ProjectResult& result = results[pick(int(results.size()))];
                         if (chance(50))
                             result.title = phrase();
                         else
                             result.versions.append(ResultVersion{.number = result.versions.size() + 1, .summary = phrase(), .body = phrase()});
                     } else if (!results.isEmpty() && chance(40)) {
                         removeAny(state.results, pick(50));
                     } else {
                         results.insert(pick(int(results.size()) + 1), ProjectResult{.title = phrase()});
                     }
                 });
             }},
            {"count usage", [&] {
                 store->editState([&](OfficeState& state) {
                     QList<UsageLedgerEntry>& usage = state.usageHistory.emplace(state.usageHistory.value_or(QList<UsageLedgerEntry>{}));
                     if (!usage.isEmpty() && chance(60))
                         usage[pick(int(usage.size()))].input += 1 + pick(100);
                     else
                         usage.insert(chance(50) ? 0 : usage.size(), UsageLedgerEntry{office, anyDesk(), u"claude"_s, Date{double(pick(999))}});
                 });
             }},
            {"add or remove knowledge", [&] {
                 store->editState([&](OfficeState& state) {
                     if (state.knowledge && !state.knowledge->isEmpty() && chance(40))
                         removeAny(state.knowledge, pick(50));
                     else if (chance(10))
                         state.knowledge.reset();
                     else
                         state.knowledge = state.knowledge.value_or(QList<KnowledgeRecord>{})
                             << KnowledgeRecord{.officeID = office, .title = phrase(), .body = phrase()};
                 });
             }},
            {"edit many entries at once", [&] {
                 store->editState([&](OfficeState& state) {
                     state.offices.first().name = phrase();
                     for (Job& job : state.jobs) {
                         if (chance(30))
                             job.activity = phrase();
                     }
                 });
             }},
            {"replace the document with a changed copy", [&] {
                 OfficeState copy = store->state();
                 if (!copy.jobs.isEmpty())
                     changeJob(copy.jobs[pick(int(copy.jobs.size()))]);
                 store->setState(std::move(copy));
             }},
            {"replace the document with one read from its bytes", [&] {
                 store->setState(*decodeDocument<OfficeState>(encodeDocument(store->state())));
             }},
            {"another program rewrites the file", [&] {
                 settle();
                 OfficeState outside = *decodeDocument<OfficeState>(read(file()));
                 outside.offices.first().name = u"Edited elsewhere "_s + phrase();
                 if (!outside.jobs.isEmpty())
                     outside.jobs.removeFirst();
                 QFile f(file());
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                 f.write(encodeDocument(outside));
             }},
            {"another program touches the file", [&] {
                 settle();
                 const timespec times[2] = {{0, UTIME_OMIT}, {1000000000 + pick(1000), 0}};
                 ::utimensat(AT_FDCWD, QFile::encodeName(file()).constData(), times, 0);
             }},
            {"the app starts again", [&] {
                 settle();
                 store.reset();
                 start();
             }},
        };
    }

    // Every write asked for is done, also the one that tells of a version another program wrote.
    void settle()
    {
        store->flushPendingSave();
        for (int again = 0; again < 3 && store->savePending(); ++again)
            store->flushPendingSave();
    }

    ManualBootTimers timers;
    // The notes of every version another program wrote, which are not what this test reads.
    test::LogCapture log{u"lanternhall.store"_s};
    QTemporaryDir dir;
    QRandomGenerator random{20240611};
    std::unique_ptr<OfficeStore> store;
    QUuid office;
};

} // namespace

TEST_F(SavedBytesTest, EverySaveWritesWhatTheWholeDocumentEncodesTo)
{
    const std::vector<Operation> edits = operations();
    std::string since; // the edits since the last check
    for (int step = 0; step < 400; ++step) {
        const Operation& edit = edits[std::size_t(pick(int(edits.size())))];
        since += std::string(since.empty() ? "" : ", ") + edit.name;
        edit.run();
        switch (pick(4)) {
        case 0: // no write yet: the next one holds more changes
            continue;
        case 1:
            ASSERT_TRUE(test::awaited(store->saveNow())) << since;
            break;
        case 2: // the debounced write, beside the main thread
            store->queueSave();
            timers.fire();
            break;
        case 3: { // the same, with an edit while it writes
            store->queueSave();
            timers.fire();
            const Operation& meanwhile = edits[std::size_t(pick(4))];
            since += std::string(", while it writes: ") + meanwhile.name;
            meanwhile.run();
            store->queueSave();
            break;
        }
        }
        settle();
        ASSERT_FALSE(store->saveIssue()) << since;
        const QByteArray expected = encodeDocument(store->state());
        const QByteArray written = read(file());
        ASSERT_TRUE(written == expected) << "step " << step << " (" << since << "): " << difference(written, expected);
        since.clear();
    }
}

} // namespace lnh
