#include "model/Job.h"
#include "store/OfficeStore.h"
#include "platform/BootTimer.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "support/HeldWrites.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include <sys/stat.h>

namespace lnh {

namespace {

class OfficeStoreTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return dir.path() + u'/' + relative; }

    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void write(const QString& file, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    static void rename(OfficeStore& store, const QString& name)
    {
        OfficeState state = store.state();
        state.offices.first().name = name;
        store.setState(state);
    }

    // A running task of the store's first agent, whose streamed text the save tests change.
    static Job addRunningJob(OfficeStore& store)
    {
        Job job;
        job.deskID = store.state().desks.first().id;
        job.officeID = store.state().offices.first().id;
        job.status = JobStatus::running;
        store.editState([&](OfficeState& state) { state.jobs.append(job); });
        return job;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(OfficeStoreTest, MissingFileGivesAFreshOfficeThatIsWrittenAtOnce)
{
    const QString file = path(QStringLiteral("not/yet/there/office.json"));
    OfficeStore store(file);
    EXPECT_TRUE(store.diskReadable());
    EXPECT_FALSE(store.saveIssue());
    EXPECT_EQ(store.state().onboardingRequired, true);
    store.flushPendingSave(); // the write beside the main thread ends
    const auto saved = decodeDocument<OfficeState>(read(file));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, store.state());
}

TEST_F(OfficeStoreTest, LoadingMigratesRecoversAndNamesTheCompany)
{
    const QString file = path(QStringLiteral("office.json"));
    write(file, test::readFixture(QStringLiteral("model/document-interrupted.json")));
    OfficeStore store(file);

    EXPECT_EQ(store.state().preferences->companyName, QStringLiteral("Quillon GmbH"));
    EXPECT_EQ(store.interruptedLiaisonRoots().size(), 2);
    for (const Job& job : store.state().jobs)
        EXPECT_FALSE(isActive(job.status));
    store.flushPendingSave();
    const auto saved = decodeDocument<OfficeState>(read(file));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, store.state());
}

TEST_F(OfficeStoreTest, AnUnreadableDocumentIsNeverOverwritten)
{
    QByteArray broken = test::readFixture(QStringLiteral("model/document-minimal.json"));
    broken.replace("\"queued\"", "\"paused\"");
    QByteArray future = test::readFixture(QStringLiteral("model/document-minimal.json"));
    future.replace("\"version\":2", "\"version\":3");
    // Read with the last value winning, this document would lose every job at its first write.
    QByteArray duplicate = test::readFixture(QStringLiteral("model/document-minimal.json"));
    duplicate.insert(duplicate.lastIndexOf('}'), R"(,"jobs":[])");
    const std::pair<QByteArray, const char*> cases[] = {
        {duplicate, "Could not load saved data. The saved data is not in the expected format (jobs: duplicate key)."},
        {broken, "Could not load saved data. The saved data is not in the expected format (jobs[0].status: unknown value \"paused\")."},
        {future, "Could not load saved data. The saved data has format version 3, which this version of the app cannot read."},
        {"{\"version\":", "Could not load saved data. The saved data is not in the expected format ("},
    };
    for (const auto& [bytes, issue] : cases) {
        const QString file = path(QStringLiteral("office.json"));
        write(file, bytes);
        OfficeStore store(file);
        EXPECT_FALSE(store.diskReadable());
        ASSERT_TRUE(store.saveIssue());
        EXPECT_TRUE(store.saveIssue()->startsWith(QLatin1StringView(issue))) << store.saveIssue()->toStdString();
        EXPECT_EQ(store.state().offices.size(), 1); // a fresh office in memory

        rename(store, QStringLiteral("Changed"));
        EXPECT_FALSE(test::awaited(store.saveNow()));
        store.queueSave();
        store.flushPendingSave();
        EXPECT_FALSE(test::awaited(store.retryFailedSave()));
        const auto edit = test::awaited(store.saveRefusableEditOrUndo([](OfficeState&) -> Expected<void> { return {}; }));
        ASSERT_FALSE(edit);
        EXPECT_EQ(edit.error().message(), *store.saveIssue());
        EXPECT_EQ(read(file), bytes);
        EXPECT_TRUE(store.saveIssue()->startsWith(QLatin1StringView(issue)));
    }
}

TEST_F(OfficeStoreTest, AFailedWriteIsReportedAndRetriedUntilItSucceeds)
{
    const QString file = path(QStringLiteral("state/office.json"));
    OfficeStore store(file);
    store.flushPendingSave(); // the start's own write ends before the folder goes
    QSignalSpy spy(&store, &OfficeStore::changed);
    EXPECT_FALSE(test::awaited(store.retryFailedSave())); // nothing failed

    // A file where the folder should be makes every write fail, whoever runs the test.
    QDir(path(QStringLiteral("state"))).removeRecursively();
    write(path(QStringLiteral("state")), "in the way");
    rename(store, QStringLiteral("Renamed"));
    EXPECT_FALSE(test::awaited(store.saveNow()));
    ASSERT_TRUE(store.saveIssue());
    EXPECT_TRUE(store.saveIssue()->startsWith(QStringLiteral("Could not write local data. ")));
    EXPECT_EQ(store.state().offices.first().name, QStringLiteral("Renamed")); // memory keeps the change

    spy.clear();
    EXPECT_FALSE(test::awaited(store.retryFailedSave()));
    EXPECT_TRUE(spy.isEmpty()); // the same issue again tells nobody

    QFile::remove(path(QStringLiteral("state")));
    EXPECT_TRUE(test::awaited(store.retryFailedSave()));
    EXPECT_FALSE(store.saveIssue());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(decodeDocument<OfficeState>(read(file))->offices.first().name, QStringLiteral("Renamed"));
    EXPECT_FALSE(test::awaited(store.retryFailedSave()));
}

// The owner made the folder read-only: the app keeps its hands off, even where it could write
// anyway (the tests run as root), and says why nothing is saved until the owner allows it again.
TEST_F(OfficeStoreTest, AFolderTheOwnerMadeReadOnlyIsLeftAsItIs)
{
    const QString folder = path(QStringLiteral("state"));
    const QString file = folder + QStringLiteral("/office.json");
    const QByteArray folderName = QFile::encodeName(folder);
    const auto modeOf = [&] {
        struct stat info {};
        return ::stat(folderName.constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    const QString issue = QStringLiteral("Could not write local data. The folder “%1” is read-only, so nothing can be "
                                         "saved in it. The app leaves the folder as it is; allow changes to it to save "
                                         "again.")
                              .arg(folder);
    const struct {
        const char* label;
        bool saved; // a document is there already
    } cases[] = {{"an empty folder", false}, {"a folder with the saved office", true}};
    for (const auto& c : cases) {
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.saved) {
            OfficeStore earlier(file);
            rename(earlier, QStringLiteral("Before"));
            ASSERT_TRUE(test::awaited(earlier.saveNow()));
        }
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QByteArray bytes = read(file);
        ASSERT_EQ(::chmod(folderName.constData(), 0555), 0);

        OfficeStore store(file);
        EXPECT_TRUE(store.diskReadable()) << c.label;
        rename(store, QStringLiteral("After"));
        EXPECT_FALSE(test::awaited(store.saveNow())) << c.label;
        EXPECT_EQ(store.saveIssue(), issue) << c.label;
        EXPECT_FALSE(test::awaited(store.retryFailedSave())) << c.label;
        EXPECT_EQ(modeOf(), 0555u) << c.label;
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries) << c.label;
        EXPECT_EQ(read(file), bytes) << c.label;

        // Writable again, the folder is the app's to keep private, and the office is saved.
        ASSERT_EQ(::chmod(folderName.constData(), 0755), 0);
        EXPECT_TRUE(test::awaited(store.retryFailedSave())) << c.label;
        EXPECT_FALSE(store.saveIssue()) << c.label;
        EXPECT_EQ(modeOf(), 0700u) << c.label;
        EXPECT_EQ(decodeDocument<OfficeState>(read(file))->offices.first().name, QStringLiteral("After")) << c.label;
    }
}

// A large office is not written again at every start when loading changed nothing; a file that is
// open to others, or a document that changed, still is.
TEST_F(OfficeStoreTest, AStartThatChangesNothingLeavesTheFileAsItIs)
{
    const QString file = path(QStringLiteral("office.json"));
    // The status change time moves with every write and every rename of the file.
    const auto changedAt = [&] {
        struct stat info {};
        ::stat(QFile::encodeName(file).constData(), &info);
        return std::pair(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
    };
    { OfficeStore created(file); }
    { OfficeStore migrated(file); } // a fresh office gains what loading fills in
    const auto settled = changedAt();
    {
        OfficeStore again(file);
        EXPECT_FALSE(again.saveIssue());
        EXPECT_EQ(changedAt(), settled) << "an unchanged document is not rewritten";
        EXPECT_TRUE(test::awaited(again.saveNow()));
        EXPECT_EQ(changedAt(), settled) << "nor saved again unchanged";
        rename(again, QStringLiteral("Renamed"));
        EXPECT_TRUE(test::awaited(again.saveNow()));
        EXPECT_NE(changedAt(), settled);
        EXPECT_EQ(decodeDocument<OfficeState>(read(file))->offices.first().name, QStringLiteral("Renamed"));
    }

    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    OfficeStore opened(file);
    opened.flushPendingSave();
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions())
        << "a file others may read is written private";
}

TEST_F(OfficeStoreTest, ARefusableEditIsAllOrNothing)
{
    const QString file = path(QStringLiteral("state/office.json"));
    OfficeStore store(file);
    store.flushPendingSave();
    const OfficeState before = store.state();

    const auto refused = test::awaited(store.saveRefusableEditOrUndo([](OfficeState& state) -> Expected<void> {
        state.offices.first().name = QStringLiteral("Half done");
        return std::unexpected(RunFailure::blocked(QStringLiteral("Not allowed.")));
    }));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), RunFailure::blocked(QStringLiteral("Not allowed.")));
    EXPECT_EQ(store.state(), before);

    QDir(path(QStringLiteral("state"))).removeRecursively();
    write(path(QStringLiteral("state")), "in the way");
    const auto unsaved = test::awaited(store.saveRefusableEditOrUndo([](OfficeState& state) -> Expected<void> {
        state.offices.first().name = QStringLiteral("Unsaved");
        return {};
    }));
    ASSERT_FALSE(unsaved);
    EXPECT_EQ(unsaved.error().message(), *store.saveIssue());
    EXPECT_EQ(store.state(), before);

    QFile::remove(path(QStringLiteral("state")));
    const auto saved = test::awaited(store.saveRefusableEditOrUndo([](OfficeState& state) -> Expected<void> {
        state.offices.first().name = QStringLiteral("Saved");
        return {};
    }));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(store.saveIssue());
    EXPECT_EQ(decodeDocument<OfficeState>(read(file))->offices.first().name, QStringLiteral("Saved"));
}

namespace {

// What a caller changes and saves in the tests below: the office's name, a member of the first
// job and a list that was not there before.
void editForTheSave(OfficeState& state)
{
    state.offices.first().name = QStringLiteral("Edited");
    state.jobs.first().title = QStringLiteral("Edited");
    OfficeProject project;
    project.officeID = state.offices.first().id;
    project.name = QStringLiteral("Atlas");
    state.projects = QList{project};
}

} // namespace

// A save is written beside the main thread, and the document changes meanwhile: a failed write
// takes back what the caller that waits for it changed, and nothing that changed since.
TEST_F(OfficeStoreTest, AFailedSaveTakesBackItsEditAndKeepsWhatChangedMeanwhile)
{
    struct Case {
        const char* name;
        // Changes the document with editForTheSave and saves it; true when it was written.
        QCoro::Task<bool> (*save)(OfficeStore& store);
    };
    const Case cases[] = {
        {"edited and saved in one", [](OfficeStore& store) -> QCoro::Task<bool> {
             co_return co_await store.saveEditOrUndo(editForTheSave);
         }},
        {"edited in steps, then saved", [](OfficeStore& store) -> QCoro::Task<bool> {
             OfficeState earlier = store.state();
             store.editState(editForTheSave);
             co_return co_await store.saveChangesSinceOrUndo(std::move(earlier));
         }},
        {"an edit that may refuse", [](OfficeStore& store) -> QCoro::Task<bool> {
             const Expected<void> saved = co_await store.saveRefusableEditOrUndo([](OfficeState& state) -> Expected<void> {
                 editForTheSave(state);
                 return {};
             });
             if (!saved)
                 EXPECT_EQ(saved.error().message(), store.saveIssue().value_or(QString()));
             co_return saved.has_value();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeStore store(path(QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral("/office.json")));
        const Job streaming = addRunningJob(store);
        ASSERT_TRUE(test::awaited(store.saveNow()));
        OfficeState expected = store.state();
        Job queued;
        queued.deskID = streaming.deskID;
        queued.officeID = streaming.officeID;
        queued.title = QStringLiteral("Queued meanwhile");
        const auto meanwhile = [&](OfficeState& state) {
            state.jobs.first().text = QStringLiteral("Streamed meanwhile"); // the record the save edited
            state.offices.first().memory = QStringLiteral("Kept");
            state.jobs.append(queued);
        };
        {
            test::HeldWrites writes;
            QCoro::Task<bool> saving = c.save(store);
            ASSERT_TRUE(writes.reached());
            store.editState(meanwhile);
            writes.letGo(false);
            EXPECT_FALSE(test::awaited(std::move(saving))) << "the caller hears of the failure";
        }
        ASSERT_TRUE(store.saveIssue());
        meanwhile(expected);
        EXPECT_EQ(store.state(), expected);
    }
}

// While a write runs, the document's list of tasks has no second owner after a change whose
// tasks the store knows, so that a task streaming meanwhile does not copy every task of a long
// history; only a change of anything leaves the list with the write. A failed write takes back
// what its edit changed, and the task streamed meanwhile stays.
TEST_F(OfficeStoreTest, AWriteUnderWaySharesTheTasksOnlyAfterAChangeOfAnything)
{
    struct Case {
        const char* name;
        QCoro::Task<bool> (*save)(OfficeStore& store, QUuid streaming);
        bool tasksShared;
        // What the failed write leaves of the edit: the office's memory, and the count of tasks.
        QString memory;
        qsizetype tasks;
    };
    const Case cases[] = {
        {"a task changed alone", [](OfficeStore& store, QUuid streaming) -> QCoro::Task<bool> {
             store.editTaskStampingCompletion(streaming, [](Job& job) { job.title = QStringLiteral("Renamed"); });
             co_return co_await store.saveNow();
         }, false, QString(), 1},
        {"a task queued", [](OfficeStore& store, QUuid streaming) -> QCoro::Task<bool> {
             Job queued;
             queued.deskID = store.job(streaming)->deskID;
             queued.officeID = store.job(streaming)->officeID;
             co_return co_await store.saveNewTaskOrUndo(queued);
         }, false, QString(), 1},
        {"an office changed beside the tasks", [](OfficeStore& store, QUuid) -> QCoro::Task<bool> {
             co_return co_await store.saveEditOrUndo([](OfficeState& state) { state.offices.first().memory = QStringLiteral("Edited"); });
         }, false, QString(), 1},
        {"an edit that may refuse, beside the tasks", [](OfficeStore& store, QUuid) -> QCoro::Task<bool> {
             const Expected<void> saved = co_await store.saveRefusableEditOrUndo([](OfficeState& state) -> Expected<void> {
                 state.offices.first().memory = QStringLiteral("Edited");
                 return {};
             });
             co_return saved.has_value();
         }, false, QString(), 1},
        {"a change of anything", [](OfficeStore& store, QUuid) -> QCoro::Task<bool> {
             co_return co_await store.saveEditOrUndo([](OfficeState& state) {
                 state.offices.first().memory = QStringLiteral("Edited");
                 state.jobs.append(state.jobs.first());
                 state.jobs.last().id = newID();
             });
         }, true, QString(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral("/office.json"));
        OfficeStore store(file);
        const QUuid streaming = addRunningJob(store).id;
        ASSERT_TRUE(test::awaited(store.saveNow()));
        {
            test::HeldWrites writes;
            QCoro::Task<bool> saved = c.save(store, streaming);
            ASSERT_TRUE(writes.reached());
            EXPECT_EQ(!store.state().jobs.isDetached(), c.tasksShared);
            store.editTaskStampingCompletion(streaming, [](Job& job) { job.text += QStringLiteral("Streamed meanwhile."); });
            writes.letGo(false);
            EXPECT_FALSE(test::awaited(std::move(saved)));
        }
        EXPECT_EQ(store.state().offices.first().memory.value_or(QString()), c.memory);
        EXPECT_EQ(store.state().jobs.size(), c.tasks);
        EXPECT_EQ(store.job(streaming)->text, QStringLiteral("Streamed meanwhile."));
        store.retryFailedSave();
        store.flushPendingSave();
        EXPECT_EQ(read(file), encodeDocument(store.state()));
    }
}

// Saves asked for while one is written follow it, once, with the document as it is by then; each
// caller hears of its save in the order they asked.
TEST_F(OfficeStoreTest, SavesAskedWhileOneRunsFollowItOnceAndInOrder)
{
    const QString file = path(QStringLiteral("office.json"));
    OfficeStore store(file);
    store.flushPendingSave();
    const auto savedName = [&] { return decodeDocument<OfficeState>(read(file))->offices.first().name; };
    test::HeldWrites writes(2);

    rename(store, QStringLiteral("First"));
    const Completion<bool> first = store.saveNow();
    ASSERT_TRUE(writes.reached());
    rename(store, QStringLiteral("Second"));
    const Completion<bool> second = store.saveNow();
    rename(store, QStringLiteral("Third"));
    const Completion<bool> third = store.saveNow();
    EXPECT_EQ(writes.writes(), 1) << "one write at a time";

    writes.letGo(true);
    EXPECT_TRUE(test::awaited(first));
    ASSERT_TRUE(writes.reached(2));
    EXPECT_EQ(savedName(), QStringLiteral("First")) << "written as it was when asked";
    EXPECT_FALSE(second.isDone());
    EXPECT_FALSE(third.isDone());

    writes.letGo(true);
    EXPECT_TRUE(test::awaited(second));
    EXPECT_TRUE(test::awaited(third));
    store.flushPendingSave();
    EXPECT_EQ(writes.writes(), 2) << "the two asked meanwhile share one write";
    EXPECT_EQ(savedName(), QStringLiteral("Third"));
    EXPECT_FALSE(store.saveIssue());
    EXPECT_FALSE(store.savePending());
}

// A store that goes while a save is written, with another asked for after it, waits for both:
// the newest document is on disk, and those who await the saves hear of them once the store is
// gone.
TEST_F(OfficeStoreTest, AStoreThatGoesWhileItWritesEndsWithTheNewestDocumentWritten)
{
    const QString file = path(QStringLiteral("office.json"));
    auto store = std::make_unique<OfficeStore>(file);
    store->flushPendingSave();
    test::HeldWrites writes;
    rename(*store, QStringLiteral("Being written"));
    const Completion<bool> first = store->saveNow();
    ASSERT_TRUE(writes.reached());
    rename(*store, QStringLiteral("Asked meanwhile"));
    const Completion<bool> second = store->saveNow();
    // The held write goes on while the store, going, waits for it.
    std::thread release([&] { writes.letGo(true); });
    store.reset();
    release.join();
    EXPECT_EQ(decodeDocument<OfficeState>(read(file))->offices.first().name, QStringLiteral("Asked meanwhile"));
    EXPECT_TRUE(test::awaited(first));
    EXPECT_TRUE(test::awaited(second));
}

TEST_F(OfficeStoreTest, QueuedSavesShareOneWindow)
{
    ManualBootTimers timers; // the window ends when the test says
    const QString file = path(QStringLiteral("office.json"));
    OfficeStore store(file);
    store.flushPendingSave(); // the start's own write ends
    const auto savedName = [&] { return decodeDocument<OfficeState>(read(file))->offices.first().name; };

    rename(store, QStringLiteral("First"));
    store.queueSave();
    EXPECT_EQ(timers.armed(), QList{OfficeStore::saveDelay});
    rename(store, QStringLiteral("Second"));
    store.queueSave(); // inside the window: no second write, no later deadline
    EXPECT_TRUE(store.savePending());
    EXPECT_NE(savedName(), QStringLiteral("Second"));
    ASSERT_EQ(timers.fire(), 1) << "one write for both";
    EXPECT_FALSE(store.savePending());
    store.flushPendingSave(); // waits for the write, which runs beside the main thread
    EXPECT_EQ(savedName(), QStringLiteral("Second"));

    rename(store, QStringLiteral("Third"));
    store.queueSave();
    store.flushPendingSave(); // cancelling the wait writes at once
    EXPECT_FALSE(store.savePending());
    EXPECT_TRUE(timers.armed().isEmpty());
    EXPECT_EQ(savedName(), QStringLiteral("Third"));
}

// A running task streams many pieces a second, and each write encodes the whole office: while
// only its live fields change, the write waits longer, and any other change brings it forward.
TEST_F(OfficeStoreTest, StreamedTextWaitsLongerForItsWriteThanOtherChanges)
{
    ManualBootTimers timers;
    const QString file = path(QStringLiteral("office.json"));
    OfficeStore store(file);
    const Job job = addRunningJob(store);
    store.flushPendingSave();
    ASSERT_TRUE(test::awaited(store.saveNow()));

    enum class Change { text, title };
    struct Case {
        const char* name;
        QList<Change> changes;
        std::chrono::milliseconds wait;
    };
    const Case cases[] = {
        {"streamed text alone", {Change::text, Change::text}, OfficeStore::liveSaveDelay},
        {"text, then the task's title", {Change::text, Change::title}, OfficeStore::saveDelay},
        {"the task's title, then text", {Change::title, Change::text}, OfficeStore::saveDelay},
        // The write before saved the title: what follows it is text alone again.
        {"text after a saved title", {Change::text}, OfficeStore::liveSaveDelay},
    };
    int piece = 0;
    for (const Case& c : cases) {
        for (const Change change : c.changes) {
            store.editTaskStampingCompletion(job.id, [&](Job& stored) {
                if (change == Change::text)
                    stored.text += QStringLiteral("piece %1 ").arg(++piece);
                else
                    stored.title = QStringLiteral("Title %1").arg(++piece);
            });
            store.queueSave();
        }
        EXPECT_EQ(timers.armed(), QList{c.wait}) << c.name;
        if (c.wait != OfficeStore::saveDelay) {
            EXPECT_EQ(timers.fire(OfficeStore::saveDelay), 0) << c.name;
            EXPECT_NE(decodeDocument<OfficeState>(read(file)), store.state()) << c.name;
        }
        EXPECT_EQ(timers.fire(c.wait), 1) << c.name;
        store.flushPendingSave(); // waits for the write beside the main thread
        const auto saved = decodeDocument<OfficeState>(read(file));
        ASSERT_TRUE(saved) << c.name;
        EXPECT_EQ(*saved, store.state()) << c.name;
        EXPECT_FALSE(store.savePending()) << c.name;
    }
}

// The quit writes what the tasks streamed last, after any write that was under way.
TEST_F(OfficeStoreTest, TheQuitWritesTheLatestStreamedText)
{
    ManualBootTimers timers;
    const QString file = path(QStringLiteral("office.json"));
    OfficeStore store(file);
    const Job job = addRunningJob(store);
    ASSERT_TRUE(test::awaited(store.saveNow()));
    const auto savedText = [&] { return decodeDocument<OfficeState>(read(file))->jobs.last().text; };

    store.editTaskStampingCompletion(job.id, [](Job& stored) { stored.text = QStringLiteral("First"); });
    store.queueSave();
    ASSERT_EQ(timers.fire(OfficeStore::liveSaveDelay), 1); // a write of "First" starts
    store.editTaskStampingCompletion(job.id, [](Job& stored) { stored.text = QStringLiteral("First, then more"); });
    store.queueSave();
    {
        const auto hold = store.holdSaves(); // as the quit does while it stops the runs
        store.editTaskStampingCompletion(job.id, [](Job& stored) { stored.text = QStringLiteral("First, then more, then the end"); });
        store.queueSave();
        store.flushPendingSave();
    }
    store.flushPendingSave(); // as the quit does once the hold has ended
    EXPECT_EQ(savedText(), QStringLiteral("First, then more, then the end"));
    EXPECT_FALSE(store.saveIssue());
}

// A write beside the main thread that fails says so as any other and is tried again.
TEST_F(OfficeStoreTest, AFailedWriteBesideTheMainThreadIsReportedAndRetried)
{
    ManualBootTimers timers;
    const QString file = path(QStringLiteral("state/office.json"));
    OfficeStore store(file);
    store.flushPendingSave();
    QDir(path(QStringLiteral("state"))).removeRecursively();
    write(path(QStringLiteral("state")), "in the way");
    rename(store, QStringLiteral("Renamed"));
    store.queueSave();
    ASSERT_EQ(timers.fire(), 1);
    store.flushPendingSave();
    ASSERT_TRUE(store.saveIssue());
    EXPECT_TRUE(store.saveIssue()->startsWith(QStringLiteral("Could not write local data. ")));

    QFile::remove(path(QStringLiteral("state")));
    EXPECT_TRUE(test::awaited(store.retryFailedSave()));
    EXPECT_FALSE(store.saveIssue());
    EXPECT_EQ(decodeDocument<OfficeState>(read(file))->offices.first().name, QStringLiteral("Renamed"));
}

TEST_F(OfficeStoreTest, ObserversHearOfChangedValuesOnly)
{
    OfficeStore store(path(QStringLiteral("office.json")));
    QSignalSpy spy(&store, &OfficeStore::changed);
    store.setState(store.state()); // the document always tells
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(test::awaited(store.saveNow())); // no issue before, none after
    EXPECT_EQ(spy.count(), 1);
}

} // namespace lnh

namespace lnh {

TEST_F(OfficeStoreTest, OnlyTheDefaultStateFileImportsTheLegacyCodexAccount)
{
    // The default file lives under the data folder, which follows XDG_DATA_HOME.
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    const QString file = OfficeStore::defaultFile();
    ASSERT_TRUE(file.startsWith(dir.path()));
    const QString legacy = QFileInfo(file).absolutePath() + QStringLiteral("/accounts/codex-secondary");
    write(legacy + QStringLiteral("/auth.json"), "{}");

    {
        OfficeStore store(file);
        ASSERT_TRUE(store.state().accounts);
        ASSERT_EQ(store.state().accounts->size(), 1);
        EXPECT_EQ(store.state().accounts->first(),
                  (AccountProfile{QStringLiteral("codex-secondary"), QStringLiteral("codex"), QStringLiteral("Codex · Subscription 2"), legacy, std::nullopt}));
    }
    {
        // A present list, even an empty one, is left alone.
        OfficeState state = OfficeState::initial(QStringLiteral("Desk"));
        state.accounts = QList<AccountProfile>{};
        write(file, encodeDocument(state));
        EXPECT_TRUE(OfficeStore(file).state().accounts->isEmpty());
    }
    {
        const QString elsewhere = path(QStringLiteral("other/office.json"));
        write(QFileInfo(elsewhere).absolutePath() + QStringLiteral("/accounts/codex-secondary/auth.json"), "{}");
        EXPECT_FALSE(OfficeStore(elsewhere).state().accounts);
    }
    if (savedHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedHome);
}

} // namespace lnh

#include "accounts/Providers.h"
#include "engines/FakeEngine.h"
#include "support/Tasks.h"

namespace lnh {

TEST_F(OfficeStoreTest, SavedAccountsAreRegisteredAndShownByTheOwnersNames)
{
    EngineRegistry::setFactory(EngineRegistry::Kind::claude, [](const QString& family, const std::optional<AccountProfile>& profile) {
        auto engine = std::make_shared<test::FakeEngine>();
        engine->descriptor.id = profile ? profile->id : family;
        engine->descriptor.label = QStringLiteral("Claude Code");
        engine->descriptor.providerID = family;
        return std::shared_ptr<const AgentEngine>(engine);
    });
    OfficeState state = OfficeState::initial(QStringLiteral("Desk"));
    state.accounts = QList<AccountProfile>{{QStringLiteral("claude-1"), QStringLiteral("claude"), QStringLiteral("Work")},
                                           {QStringLiteral("claude-2"), QStringLiteral("claude"), QStringLiteral("Home")}};
    state.subscriptionNames = QMap<QString, QString>{{QStringLiteral("claude-2"), QStringLiteral("Evenings")}};
    const QString file = path(QStringLiteral("office.json"));
    write(file, encodeDocument(state));

    OfficeStore store(file, EngineRegistry{});
    QStringList labels;
    for (const EngineInfo& info : accounts::providers(store))
        labels.append(info.id + u'=' + info.label);
    EXPECT_EQ(labels, (QStringList{QStringLiteral("claude-1=Claude Code"), QStringLiteral("claude-2=Evenings")}));
    EngineRegistry::setFactory(EngineRegistry::Kind::claude, {});
}

TEST_F(OfficeStoreTest, LookupsOfUnknownIdsFindNothing)
{
    OfficeStore store(path(QStringLiteral("office.json")));
    EXPECT_FALSE(store.job(newID()));
    EXPECT_FALSE(store.desk(newID()));
    EXPECT_TRUE(store.desk(store.state().desks.first().id));
}


namespace {

// Live states whose making makes others: each inner one takes a new slot, so the list of slots
// grows (and moves) while the outer one is still being made.
template <int N>
struct InnerLiveState : LiveState {};

struct OuterLiveState : LiveState {
    explicit OuterLiveState(OfficeStore& store)
    {
        ++made;
        [&]<int... N>(std::integer_sequence<int, N...>) { (store.live<InnerLiveState<N>>(), ...); }(
            std::make_integer_sequence<int, 40>());
    }
    static inline int made = 0;
};

} // namespace

TEST_F(OfficeStoreTest, ALiveStateThatMakesOthersWhileItIsMadeIsKeptOnce)
{
    OfficeStore store(path(QStringLiteral("office.json")));
    OuterLiveState& first = store.live<OuterLiveState>();
    OuterLiveState& again = store.live<OuterLiveState>();
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(OuterLiveState::made, 1);
}

} // namespace lnh
