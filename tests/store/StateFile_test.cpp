// The state file on disk: versions that other programs put there, documents that a rewrite would
// shorten, and what interrupted writes leave behind. None of the owner's bytes may vanish unseen.

#include "base/FunctionRef.h"
#include "model/Job.h"
#include "platform/BootTimer.h"
#include "store/OfficeStore.h"
#include "store/StateFile.h"
#include "support/Documents.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lnh {

namespace {

using namespace Qt::StringLiterals;

// Messages of the store's logging category while it lives.
class StateFileLog {
public:
    QStringList warnings() const { return log_.of(QtWarningMsg); }
    QStringList notes() const { return log_.of(QtInfoMsg); }

private:
    test::LogCapture log_{QStringLiteral("lanternhall.store")};
};

class StateFileTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return dir.path() + u'/' + relative; }

    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void write(const QString& file, const QByteArray& bytes, mode_t mode = 0644)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
    }

    // The way editors save: a new file put in the old one's place.
    static void replace(const QString& file, const QByteArray& bytes, mode_t mode = 0644)
    {
        write(file + u"~edit"_s, bytes, mode);
        ASSERT_EQ(::rename(QFile::encodeName(file + u"~edit"_s).constData(), QFile::encodeName(file).constData()), 0);
    }

    static mode_t modeOf(const QString& file)
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    // Copies of kind "external" or "before" beside `file`, oldest name first.
    static QStringList copies(const QString& file, const QString& kind)
    {
        const QFileInfo info(file);
        const QRegularExpression name(QRegularExpression::escape(info.fileName()) + u"\\."_s + kind
                                      + uR"(-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ(-\d+)?$)"_s);
        QStringList found;
        for (const QString& entry : info.absoluteDir().entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (name.match(entry).hasMatch())
                found.append(info.absoluteDir().filePath(entry));
        }
        return found;
    }

    static OfficeState saved(const QString& file)
    {
        auto state = decodeDocument<OfficeState>(read(file));
        EXPECT_TRUE(state) << state.error().text().toStdString();
        return state.value_or(OfficeState{});
    }

    static void rename(OfficeStore& store, const QString& name)
    {
        store.editState([&](OfficeState& state) { state.offices.first().name = name; });
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(StateFileTest, AVersionWrittenByAnotherProgramIsMovedAsideBeforeTheNextWrite)
{
    const QString file = path(u"office.json"_s);
    OfficeStore store(file);
    rename(store, u"Studio"_s);
    ASSERT_TRUE(test::awaited(store.saveNow()));

    // The owner edits the file while the app runs and keeps it private.
    OfficeState outside = store.state();
    outside.offices.first().name = u"Edited by hand"_s;
    const QByteArray outsideBytes = encodeDocument(outside);
    write(file, outsideBytes, 0600);

    StateFileLog log;
    rename(store, u"Renamed in the app"_s);
    ASSERT_TRUE(test::awaited(store.saveNow()));
    EXPECT_FALSE(store.saveIssue());

    const QStringList external = copies(file, u"external"_s);
    ASSERT_EQ(external.size(), 1);
    EXPECT_EQ(read(external.first()), outsideBytes);
    EXPECT_EQ(modeOf(external.first()), 0600u);
    EXPECT_EQ(modeOf(file), 0600u); // the app's version stands in for the owner's, mode and all

    store.flushPendingSave(); // the owner hears of it with the next write
    const OfficeState written = saved(file);
    EXPECT_EQ(written, store.state());
    EXPECT_EQ(written.offices.first().name, u"Renamed in the app"_s);
    ASSERT_TRUE(written.activity && !written.activity->isEmpty());
    const OfficeActivity& entry = written.activity->last();
    EXPECT_EQ(entry.kind, OfficeActivity::Kind::attention);
    EXPECT_EQ(entry.officeID, written.offices.first().id);
    EXPECT_TRUE(entry.detail.contains(external.first())) << entry.detail.toStdString();
    ASSERT_EQ(log.warnings().size(), 1) << log.warnings().join(u'\n').toStdString();
    EXPECT_TRUE(log.warnings().first().contains(external.first())) << log.warnings().first().toStdString();

    // The app's own writes are never taken for somebody else's.
    rename(store, u"Once more"_s);
    ASSERT_TRUE(test::awaited(store.saveNow()));
    store.queueSave();
    store.flushPendingSave();
    EXPECT_EQ(copies(file, u"external"_s), external);
}

TEST_F(StateFileTest, OnlyAnotherVersionOfTheFileIsMovedAside)
{
    struct Case {
        const char* what;
        void (*act)(const QString& file) = nullptr;
        int copies;
    };
    const auto sameBytesAgain = [](const QString& file) { write(file, read(file)); };
    const Case cases[] = {
        {"touched", [](const QString& file) {
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
         }, 0},
        {"written again with the same bytes", sameBytesAgain, 0},
        {"replaced by the same bytes", [](const QString& file) { replace(file, read(file)); }, 0},
        {"given a second name", [](const QString& file) {
             ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + u".link"_s).constData()), 0);
         }, 0},
        {"removed", [](const QString& file) { ASSERT_TRUE(QFile::remove(file)); }, 0},
        {"replaced by other bytes", [](const QString& file) {
             replace(file, read(file).replace("Before", "Edited"));
         }, 1},
        {"edited in place, size and modification time kept", [](const QString& file) {
             struct stat before {};
             ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const QByteArray bytes = f.readAll();
             ASSERT_TRUE(f.seek(bytes.indexOf("Before")));
             f.write("Edited");
             f.close();
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
         }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QString::fromLatin1(c.what).replace(u' ', u'-') + u"/office.json"_s);
        OfficeStore store(file);
        rename(store, u"Before"_s);
        ASSERT_TRUE(test::awaited(store.saveNow()));
        c.act(file);
        rename(store, u"After"_s);
        ASSERT_TRUE(test::awaited(store.saveNow()));
        EXPECT_EQ(copies(file, u"external"_s).size(), c.copies);
        store.flushPendingSave(); // a kept copy is told with the next write
        EXPECT_EQ(saved(file), store.state());
    }
}

// The failure is told where it is seen: once in the log, with the place in the document, and in
// saveIssue for the window; the file stays as it was.
TEST_F(StateFileTest, AFailedLoadIsLoggedOnceWithThePlaceThatFailed)
{
    const QByteArray minimal = test::readFixture(u"model/document-minimal.json"_s);
    QByteArray duplicate = minimal;
    duplicate.insert(duplicate.lastIndexOf('}'), R"(,"jobs":[])");
    QByteArray unknownStatus = minimal;
    unknownStatus.replace("\"queued\"", "\"paused\"");
    QByteArray future = minimal;
    future.replace("\"version\":2", "\"version\":3");
    const std::pair<QByteArray, const char*> cases[] = {
        {duplicate, "jobs: duplicate key"},
        {unknownStatus, "jobs[0].status: unknown value \"paused\""},
        {future, "version: 3"},
        {minimal.left(40), "not valid JSON at offset"},
    };
    for (const auto& [bytes, place] : cases) {
        SCOPED_TRACE(place);
        const QString file = path(u"office.json"_s);
        write(file, bytes);
        StateFileLog log;
        OfficeStore store(file);
        EXPECT_FALSE(store.diskReadable());
        ASSERT_TRUE(store.saveIssue());
        EXPECT_TRUE(store.saveIssue()->startsWith(u"Could not load saved data. "_s));
        ASSERT_EQ(log.warnings().size(), 1) << log.warnings().join(u'\n').toStdString();
        EXPECT_TRUE(log.warnings().first().contains(QLatin1StringView(place))) << log.warnings().first().toStdString();
        EXPECT_TRUE(log.warnings().first().contains(file)) << log.warnings().first().toStdString();
        EXPECT_FALSE(test::awaited(store.saveNow()));
        EXPECT_EQ(read(file), bytes);
        EXPECT_TRUE(copies(file, u"before"_s).isEmpty());
    }
}

// A state file larger than any document the app can hold, as a sparse file claims to be at no
// cost of disk, is refused from its size like any other document that cannot be read: the
// store opens a fresh office and never writes the file, instead of ending the start for want of
// memory.
TEST_F(StateFileTest, AStateFileTooLargeToReadIsRefusedFromItsSize)
{
    const QString file = path(u"office.json"_s);
    write(file, QByteArray(), 0600);
    constexpr qint64 claimed = qint64(100) << 30;
    ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), claimed), 0);
    StateFileLog log;
    OfficeStore store(file);
    EXPECT_FALSE(store.diskReadable());
    ASSERT_TRUE(store.saveIssue());
    EXPECT_TRUE(store.saveIssue()->startsWith(u"Could not load saved data. "_s)) << store.saveIssue()->toStdString();
    EXPECT_TRUE(store.saveIssue()->contains(QString::number(claimed))) << store.saveIssue()->toStdString();
    ASSERT_EQ(log.warnings().size(), 1) << log.warnings().join(u'\n').toStdString();
    EXPECT_TRUE(log.warnings().first().contains(file)) << log.warnings().first().toStdString();
    EXPECT_EQ(store.state().offices.size(), 1); // a fresh office in memory
    EXPECT_FALSE(test::awaited(store.saveNow()));
    EXPECT_EQ(QFileInfo(file).size(), claimed);
    EXPECT_TRUE(copies(file, u"before"_s).isEmpty());
}

TEST_F(StateFileTest, ARewriteThatWouldLoseSomethingKeepsTheOriginalFirst)
{
    // A document as this build writes it, with a job.
    QByteArray own;
    {
        const QString file = path(u"own/office.json"_s);
        OfficeStore store(file);
        rename(store, u"Studio"_s);
        store.editState([](OfficeState& state) {
            Job job;
            job.deskID = state.desks.first().id;
            job.officeID = state.offices.first().id;
            job.title = u"Plan"_s;
            job.status = JobStatus::done;
            state.jobs.append(job);
        });
        ASSERT_TRUE(test::awaited(store.saveNow()));
        own = read(file);
    }
    const auto edited = [&](const char* from, const QByteArray& to) {
        QByteArray bytes = own;
        EXPECT_TRUE(bytes.contains(from)) << from;
        return bytes.replace(from, to);
    };
    struct Case {
        const char* what;
        QByteArray original;
        bool kept;
    };
    const Case cases[] = {
        {"as this build writes it", own, false},
        {"in another layout", QJsonDocument::fromJson(own).toJson(QJsonDocument::Indented), false},
        {"with an absent member written as null", edited("\"title\":\"Plan\"", "\"title\":\"Plan\",\"question\":null"), false},
        {"with an unknown member", edited("\"version\":2", "\"version\":2,\"floorPlan\":{\"rooms\":[1,2]}"), true},
        {"with an unknown member in a job", edited("\"title\":\"Plan\"", "\"title\":\"Plan\",\"estimate\":3"), true},
        {"of version 1", edited("\"version\":2", "\"version\":1"), true},
        {"with text that is not UTF-8", edited("\"name\":\"Studio\"", "\"name\":\"Stu\xff" "dio\""), true},
        {"with half of a surrogate pair", edited("\"name\":\"Studio\"", "\"name\":\"Studio \\ud800\""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QString::fromLatin1(c.what).replace(u' ', u'-') + u"/office.json"_s);
        write(file, c.original, 0640);
        {
            OfficeStore store(file);
            EXPECT_TRUE(store.diskReadable());
            store.flushPendingSave();
            EXPECT_FALSE(store.saveIssue());
            EXPECT_EQ(saved(file), store.state()); // the first write happened
        }
        const QStringList before = copies(file, u"before"_s);
        ASSERT_EQ(before.size(), c.kept ? 1 : 0);
        if (!c.kept)
            continue;
        EXPECT_EQ(read(before.first()), c.original);
        EXPECT_EQ(modeOf(before.first()), 0640u);

        // The same original again (the write failed, or the owner put it back) is kept once.
        write(file, c.original, 0640);
        { OfficeStore again(file); }
        EXPECT_EQ(copies(file, u"before"_s), before);
        // Another original gets its own copy.
        QByteArray other = c.original;
        other.insert(other.lastIndexOf('}'), R"(,"laterStill":true)");
        write(file, other, 0600);
        { OfficeStore again(file); }
        QStringList now = copies(file, u"before"_s);
        ASSERT_EQ(now.size(), 2);
        ASSERT_TRUE(now.removeOne(before.first()));
        EXPECT_EQ(read(now.first()), other);
        EXPECT_EQ(modeOf(now.first()), 0600u);
    }
}

// Unknown members are read past, however large; the copy keeps every byte of them.
TEST_F(StateFileTest, AHugeUnknownMemberLoadsAndSurvivesInTheCopy)
{
    const QString file = path(u"office.json"_s);
    OfficeState state = OfficeState::initial(u"Studio"_s);
    state.offices.first().name = u"Large"_s;
    state.migrate();
    QByteArray original = encodeDocument(state);
    original.insert(original.size() - 1, ",\"attachment\":\"" + QByteArray(200 * 1024 * 1024, 'x') + '"');
    write(file, original);
    const qint64 size = original.size();
    const QByteArray digest = QCryptographicHash::hash(original, QCryptographicHash::Sha256);
    original.clear();

    {
        OfficeStore store(file);
        EXPECT_TRUE(store.diskReadable());
        EXPECT_EQ(store.state().offices.first().name, u"Large"_s);
    }
    EXPECT_LT(QFileInfo(file).size(), 100000);
    const QStringList before = copies(file, u"before"_s);
    ASSERT_EQ(before.size(), 1);
    QFile copy(before.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.size(), size);
    QCryptographicHash copied(QCryptographicHash::Sha256);
    ASSERT_TRUE(copied.addData(&copy));
    EXPECT_EQ(copied.result(), digest);
}

namespace {

// What StateFile flushes to disk, in order, while it lives; `failing` makes the flush of a folder or
// of a file with a name ending so fail as a full disk would.
struct Flushes {
    struct Flush {
        QString path;
        mode_t mode = 0;
        bool folder = false;
        QByteArray stateFile; // office.json beside it at that moment
    };
    Flushes() { StateFile::syncToDisk = &record; }
    ~Flushes()
    {
        StateFile::syncToDisk = ::fsync;
        seen().clear();
        failing() = QString();
    }
    static QList<Flush>& seen()
    {
        static QList<Flush> flushes;
        return flushes;
    }
    // "folder", or the end of a file's name
    static QString& failing()
    {
        static QString which;
        return which;
    }

private:
    static int record(int fd)
    {
        struct stat info {};
        ::fstat(fd, &info);
        const QString path = QFileInfo(u"/proc/self/fd/"_s + QString::number(fd)).symLinkTarget();
        const bool folder = S_ISDIR(info.st_mode);
        QFile file((folder ? path : QFileInfo(path).absolutePath()) + u"/office.json"_s);
        seen().append({path, mode_t(info.st_mode & 07777), folder, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()});
        if (!failing().isEmpty() && (folder ? failing() == u"folder" : path.endsWith(failing()))) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    }
};

} // namespace

// Only what the save itself leaves behind is removed, and only once no save can still be making
// it; the owner's own copies beside the file stay, whatever they are called.
TEST_F(StateFileTest, OnlyTemporaryFilesOfInterruptedWritesAreRemovedAtLoad)
{
    const QString file = path(u"office.json"_s);
    // A write killed midway leaves its temporary file under the name the save gave it.
    QString leftover;
    {
        Flushes flushes;
        test::awaited(OfficeStore(file).saveNow());
        for (const Flushes::Flush& flush : flushes.seen()) {
            if (!flush.folder && flush.path != file)
                leftover = QFileInfo(flush.path).fileName();
        }
    }
    ASSERT_FALSE(leftover.isEmpty());
    ASSERT_FALSE(QFileInfo::exists(path(leftover)));

    const QByteArray partial = read(file).left(30);
    const qint64 hourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
    struct Case {
        QString name;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        {leftover, true, true},
        {u"office.json.lnh-tmp-a1B2c3"_s, true, true},
        {u"office.json.lnh-tmp-Xy9zQ0"_s, false, false}, // a save under way may be writing it
        {u"office.json.Backup"_s, true, false},
        {u"office.json.Monday"_s, true, false},
        {u"office.json.Friday"_s, true, false},
        {u"office.json.backup"_s, true, false},
        {u"office.json.AbCdEf"_s, true, false},
        {u"office.json.lnh-tmp-a1B2c"_s, true, false},
        {u"office.json.lnh-tmp-a1B2c3d"_s, true, false},
        {u"office.json.lnh-tmp-a1-2c3"_s, true, false},
        {u"office.json.lnh-tmp-a1B2c3.Backup"_s, true, false},
        {u"office.json.before-2025-01-01T00-00-00Z"_s, true, false},
        {u"office.json.external-2025-01-01T00-00-00Z"_s, true, false},
        {u"office.jsonxlnh-tmp-a1B2c3"_s, true, false},
        {u"other.json.lnh-tmp-a1B2c3"_s, true, false},
    };
    const auto age = [&](const QString& name) {
        const timespec times[2] = {{hourAgo, 0}, {hourAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(name)).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << name.toStdString();
    };
    for (const Case& c : cases) {
        write(path(c.name), partial);
        if (c.old)
            age(c.name);
    }
    ASSERT_TRUE(QDir().mkpath(path(u"office.json.lnh-tmp-QwErTy"_s)));
    age(u"office.json.lnh-tmp-QwErTy"_s);
    ASSERT_EQ(::symlink("office.json.Backup", QFile::encodeName(path(u"office.json.lnh-tmp-ZxCvBn"_s)).constData()), 0);
    age(u"office.json.lnh-tmp-ZxCvBn"_s);

    StateFileLog log;
    OfficeStore store(file);
    EXPECT_TRUE(store.diskReadable());
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(path(c.name)), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(path(u"office.json.lnh-tmp-QwErTy"_s)).isDir());
    EXPECT_TRUE(QFileInfo(path(u"office.json.lnh-tmp-ZxCvBn"_s)).isSymLink());
    EXPECT_EQ(log.notes().filter(u"office.json.lnh-tmp-a1B2c3"_s).size(), 1) << log.notes().join(u'\n').toStdString();
}

TEST_F(StateFileTest, ATemporaryFileIsLeftUntilItHasNotChangedForAWhile)
{
    const QString file = path(u"office.json"_s);
    const QString temporary = path(u"office.json.lnh-tmp-a1B2c3"_s);
    write(temporary, "{\"version\":");
    const QDateTime changed = QFileInfo(temporary).lastModified().toUTC();
    StateFile state(file);
    const std::pair<qint64, bool> cases[] = {
        {-60, false}, // changed after this moment: a clock put back, or a save of another process
        {0, false},
        {StateFile::staleTemporaryAge - 1, false},
        {StateFile::staleTemporaryAge + 1, true},
    };
    for (const auto& [later, removed] : cases) {
        SCOPED_TRACE(later);
        EXPECT_EQ(state.removeStaleTemporaries(changed.addSecs(later)).size(), removed ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(temporary), !removed);
    }
}

// Ages and the names of copies are read from the office's clock, which a test can set.
TEST_F(StateFileTest, TemporariesAgeAndCopiesAreNamedOnTheOfficesClock)
{
    const QString file = path(u"office.json"_s);
    const QString temporary = path(u"office.json.lnh-tmp-a1B2c3"_s);
    write(temporary, "{\"version\":");
    test::ManualClock clock;
    StateFile state(file);
    EXPECT_TRUE(state.removeStaleTemporaries().isEmpty());
    clock.advance(std::chrono::seconds(StateFile::staleTemporaryAge + 1));
    EXPECT_EQ(state.removeStaleTemporaries(), QStringList{temporary});

    clock.set(Date::fromDateTime(QDateTime(QDate(2031, 2, 3), QTime(4, 5, 6), Qt::UTC)));
    ASSERT_TRUE(state.write("{}").has_value());
    write(file, "{\"theirs\":1}");
    const std::optional<QString> copy = state.setAsideOutsideVersion().value();
    ASSERT_TRUE(copy);
    EXPECT_EQ(QFileInfo(*copy).fileName(), u"office.json.external-2031-02-03T04-05-06Z"_s);
}

namespace {

// The state file as a link the owner put in its place, to a file elsewhere (a synced folder, say).
struct LinkedFile {
    const char* name;
    QList<std::pair<QString, QByteArray>> links; // each link, from the state file on, and the text it holds
    QString target;                               // the file at the end of the links
};

} // namespace

class LinkedStateFileTest : public StateFileTest {
protected:
    QList<LinkedFile> cases() const
    {
        return {
            {"a link to a file in another folder",
             {{u"office/office.json"_s, QFile::encodeName(path(u"synced/office.json"_s))}},
             u"synced/office.json"_s},
            {"a relative link to a file of another name", {{u"office/office.json"_s, "../synced/state.json"}}, u"synced/state.json"_s},
            {"a link to a link",
             {{u"office/office.json"_s, QFile::encodeName(path(u"hop/office.json"_s))},
              {u"hop/office.json"_s, "../synced/office.json"}},
             u"synced/office.json"_s},
        };
    }

    // A fresh layout of `c`: the target holds an office named "Before". Returns the state file.
    QString lay(const LinkedFile& c)
    {
        for (const char* folder : {"office", "hop", "synced"})
            QDir(path(QString::fromLatin1(folder))).removeRecursively();
        {
            OfficeStore first(path(c.target));
            rename(first, u"Before"_s);
            EXPECT_TRUE(test::awaited(first.saveNow()));
        }
        for (const auto& [link, text] : c.links) {
            EXPECT_TRUE(QDir().mkpath(QFileInfo(path(link)).absolutePath()));
            EXPECT_EQ(::symlink(text.constData(), QFile::encodeName(path(link)).constData()), 0) << link.toStdString();
        }
        return path(c.links.first().first);
    }

    // Every link is still a link holding the same text.
    void expectLinksKept(const LinkedFile& c) const
    {
        for (const auto& [link, text] : c.links) {
            char held[4096] = {};
            const ssize_t length = ::readlink(QFile::encodeName(path(link)).constData(), held, sizeof held - 1);
            EXPECT_EQ(QByteArray(held, std::max<ssize_t>(length, 0)), text) << link.toStdString();
        }
    }

    // Nothing but the link lies beside the state file: no temporary, no copy.
    void expectNothingBesideTheLink() const
    {
        EXPECT_EQ(QDir(path(u"office"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{u"office.json"_s});
    }
};

// The owner's link stays a link and the document goes to the file at its end; what a write killed
// midway left beside that file is removed at the next start, under the same rules as beside the
// state file itself.
TEST_F(LinkedStateFileTest, ALinkedStateFileIsWrittenThroughAndItsTemporariesRemoved)
{
    const qint64 hourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
    const auto age = [&](const QString& file) {
        const timespec times[2] = {{hourAgo, 0}, {hourAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    for (const LinkedFile& c : cases()) {
        SCOPED_TRACE(c.name);
        const QString file = lay(c);
        const QString target = path(c.target);
        const QByteArray before = read(target);
        // Left by writes killed midway: one through the link, one from before the link was there.
        const QString throughLink = target + u".lnh-tmp-a1B2c3"_s;
        const QString beforeLink = file + u".lnh-tmp-d4E5f6"_s;
        // The owner's, however much it looks like a leftover.
        const QString owners = target + u".lnh-tmp-a1B2c"_s;
        for (const QString& leftover : {throughLink, beforeLink, owners}) {
            write(leftover, before.left(30), 0600);
            age(leftover);
        }

        OfficeStore store(file);
        EXPECT_TRUE(store.diskReadable());
        EXPECT_FALSE(QFileInfo::exists(throughLink));
        EXPECT_FALSE(QFileInfo::exists(beforeLink));
        EXPECT_TRUE(QFileInfo::exists(owners));
        EXPECT_EQ(store.state().offices.first().name, u"Before"_s);

        rename(store, u"After"_s);
        ASSERT_TRUE(test::awaited(store.saveNow()));
        EXPECT_FALSE(store.saveIssue());
        expectLinksKept(c);
        EXPECT_EQ(saved(target), store.state());
        EXPECT_EQ(saved(target).offices.first().name, u"After"_s);
        EXPECT_EQ(modeOf(target), 0600u);
        expectNothingBesideTheLink();
        EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QFileInfo(target).fileName(), QFileInfo(owners).fileName()}));
    }
}

// The copies that keep the owner's versions lie beside the file they are versions of, at the end of
// the link: that is where a version can be moved aside by renaming it (the link's folder may be on
// another file system), and the link itself is never what is moved aside.
TEST_F(LinkedStateFileTest, CopiesOfALinkedStateFileLieBesideTheFileAtItsEnd)
{
    for (const LinkedFile& c : cases()) {
        SCOPED_TRACE(c.name);
        const QString file = lay(c);
        const QString target = path(c.target);

        // Another program (the sync) puts a version of its own there while the app runs.
        QByteArray outsideBytes;
        {
            OfficeStore store(file);
            OfficeState outside = store.state();
            outside.offices.first().name = u"Edited elsewhere"_s;
            outsideBytes = encodeDocument(outside);
            replace(target, outsideBytes, 0600);
            rename(store, u"After"_s);
            ASSERT_TRUE(test::awaited(store.saveNow()));
            EXPECT_FALSE(store.saveIssue());
        }
        const QStringList external = copies(target, u"external"_s);
        ASSERT_EQ(external.size(), 1);
        EXPECT_EQ(read(external.first()), outsideBytes);
        expectLinksKept(c);
        EXPECT_EQ(saved(target).offices.first().name, u"After"_s);
        expectNothingBesideTheLink();

        // A document this build would lose something of on its rewrite is kept first.
        QByteArray newer = read(target);
        newer.replace("\"version\":2", "\"version\":2,\"floorPlan\":{\"rooms\":[1,2]}");
        write(target, newer, 0600);
        {
            OfficeStore again(file);
            EXPECT_TRUE(again.diskReadable());
            EXPECT_FALSE(again.saveIssue());
        }
        const QStringList before = copies(target, u"before"_s);
        ASSERT_EQ(before.size(), 1);
        EXPECT_EQ(read(before.first()), newer);
        expectLinksKept(c);
        expectNothingBesideTheLink();
    }
}

// The document can hold a tool's printed error with its tokens: nobody else may read it, neither
// the file nor the temporary file it is written as, nor list the folder.
TEST_F(StateFileTest, TheFileAndItsFolderArePrivateAfterEverySave)
{
    const QString folder = path(u"shared"_s);
    const QString file = folder + u"/office.json"_s;
    const auto open = [&] {
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    };
    Flushes flushes;
    {
        OfficeStore store(path(u"new/nested/office.json"_s));
        store.flushPendingSave();
        EXPECT_EQ(modeOf(path(u"new/nested"_s)), 0700u);
        EXPECT_EQ(modeOf(path(u"new/nested/office.json"_s)), 0600u);
    }
    { test::awaited(OfficeStore(file).saveNow()); }
    open();
    flushes.seen().clear();
    OfficeStore store(file); // the save at load
    store.flushPendingSave();
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    open();
    rename(store, u"Later"_s);
    ASSERT_TRUE(test::awaited(store.saveNow()));
    EXPECT_FALSE(store.saveIssue());
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(saved(file).offices.first().name, u"Later"_s);
    // Private before it took the file's name.
    ASSERT_EQ(flushes.seen().size(), 2);
    for (const Flushes::Flush& flush : flushes.seen()) {
        EXPECT_NE(flush.path, file);
        EXPECT_EQ(flush.mode, 0600u) << flush.path.toStdString();
    }
}

// The copy is what is left of the owner's document if the machine stops while the file is being
// rewritten: it and its name are on disk before the rewrite begins, or the rewrite does not happen.
TEST_F(StateFileTest, TheCopyBeforeARewriteIsOnDiskBeforeTheRewrite)
{
    QByteArray original;
    {
        OfficeStore store(path(u"own/office.json"_s));
        rename(store, u"Studio"_s);
        ASSERT_TRUE(test::awaited(store.saveNow()));
        original = read(path(u"own/office.json"_s)).replace("\"version\":2", "\"version\":2,\"floorPlan\":[1]");
    }
    {
        SCOPED_TRACE("flushed");
        const QString file = path(u"flushed/office.json"_s);
        write(file, original);
        Flushes flushes;
        { OfficeStore store(file); }
        const QStringList kept = copies(file, u"before"_s);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(read(kept.first()), original);
        // The copy, then its folder, each while the file still held the original.
        ASSERT_GE(flushes.seen().size(), 3);
        EXPECT_EQ(flushes.seen()[0].path, kept.first());
        EXPECT_TRUE(flushes.seen()[1].folder);
        EXPECT_EQ(flushes.seen()[1].path, QFileInfo(file).absolutePath());
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(flushes.seen()[i].stateFile, original) << i;
        EXPECT_NE(read(file), original);
    }
    struct Case {
        const char* what;
        QString failing;
        bool earlierCopy;
    };
    const Case cases[] = {
        {"the copy cannot be flushed", u"Z"_s, false},
        {"its folder cannot be flushed", u"folder"_s, false},
        {"an earlier copy cannot be flushed", u"Z"_s, true},
        {"the folder of an earlier copy cannot be flushed", u"folder"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QString::fromLatin1(c.what).replace(u' ', u'-') + u"/office.json"_s);
        write(file, original);
        QString earlier;
        if (c.earlierCopy) {
            earlier = file + u".before-2025-01-01T00-00-00Z"_s;
            write(earlier, original);
        }
        Flushes flushes;
        flushes.failing() = c.failing;
        OfficeStore store(file);
        EXPECT_FALSE(store.diskReadable());
        ASSERT_TRUE(store.saveIssue());
        EXPECT_TRUE(store.saveIssue()->contains(u"could not keep a copy"_s, Qt::CaseInsensitive)) << store.saveIssue()->toStdString();
        EXPECT_FALSE(test::awaited(store.saveNow()));
        EXPECT_EQ(read(file), original);
        EXPECT_EQ(copies(file, u"before"_s), c.earlierCopy ? QStringList{earlier} : QStringList{});
    }
}

namespace {

// Runs `edit` once, at the last moment of the next write before its file is put in place: the
// flush of its temporary file. That is where another program's save would meet it.
struct EditDuringWrite {
    explicit EditDuringWrite(std::function<void()> edit)
    {
        pending() = std::move(edit);
        StateFile::syncToDisk = &flush;
    }
    ~EditDuringWrite()
    {
        StateFile::syncToDisk = ::fsync;
        pending() = nullptr;
    }
    static std::function<void()>& pending()
    {
        static std::function<void()> edit;
        return edit;
    }

private:
    static int flush(int fd)
    {
        const QString path = QFileInfo(u"/proc/self/fd/"_s + QString::number(fd)).symLinkTarget();
        if (path.contains(u".lnh-tmp-"_s) && pending())
            std::exchange(pending(), nullptr)();
        return ::fsync(fd);
    }
};

} // namespace

// The check for outside versions and the write that follows are two steps; a save of another
// program that lands between them is kept too, and only the app's own last version is dropped.
TEST_F(StateFileTest, AVersionWrittenWhileTheAppSavesIsKept)
{
    const QString file = path(u"office.json"_s);
    struct Case {
        const char* name;
        std::function<void(const QString&)> edit;
        std::optional<QByteArray> kept; // what the copy must hold, or no copy
    };
    const Case cases[] = {
        {"another file put in its place", [&](const QString& f) { replace(f, "outside edit"); }, "outside edit"},
        {"written in place", [&](const QString& f) { write(f, "edited in place, and longer"); }, "edited in place, and longer"},
        {"written in place, same length", [&](const QString& f) { write(f, "last"); }, "last"},
        {"the same bytes written again", [&](const QString& f) { replace(f, "app!"); }, std::nullopt},
        {"removed", [&](const QString& f) { QFile::remove(f); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& copy : copies(file, u"external"_s))
            QFile::remove(copy);
        write(file, "app!", 0600);
        StateFile state(file);
        ASSERT_TRUE(state.read());
        ASSERT_EQ(state.setAsideOutsideVersion().value(), std::nullopt);

        StateFileLog log;
        EditDuringWrite during([&] { c.edit(file); });
        const auto written = state.write("the app's new version");
        ASSERT_TRUE(written) << written.error().toStdString();
        EXPECT_EQ(read(file), "the app's new version");
        const QStringList external = copies(file, u"external"_s);
        if (c.kept) {
            ASSERT_EQ(external.size(), 1);
            EXPECT_EQ(written->value_or(QString()), external.first());
            EXPECT_EQ(read(external.first()), *c.kept);
            EXPECT_EQ(log.warnings().size(), 1);
        } else {
            EXPECT_EQ(*written, std::nullopt);
            EXPECT_TRUE(external.isEmpty()) << external.join(u' ').toStdString();
        }
        EXPECT_TRUE(QDir(dir.path()).entryList({u"*lnh-tmp*"_s}, QDir::Files | QDir::Hidden).isEmpty());
        // What the app wrote is what it knows now: the next write keeps nothing more.
        ASSERT_EQ(state.setAsideOutsideVersion().value(), std::nullopt);
        ASSERT_EQ(state.write("and again").value(), std::nullopt);
        EXPECT_EQ(copies(file, u"external"_s), external);
    }
}

// The owner hears of a version kept that way in the feed, which the next write saves.
TEST_F(StateFileTest, TheOwnerHearsOfAVersionKeptDuringASave)
{
    const QString file = path(u"office.json"_s);
    OfficeStore store(file);
    rename(store, u"Studio"_s);
    ASSERT_TRUE(test::awaited(store.saveNow()));
    {
        EditDuringWrite during([&] { replace(file, "{\"edited\":true}"); });
        rename(store, u"Renamed in the app"_s);
        ASSERT_TRUE(test::awaited(store.saveNow()));
    }
    const QStringList external = copies(file, u"external"_s);
    ASSERT_EQ(external.size(), 1);
    EXPECT_EQ(read(external.first()), "{\"edited\":true}");
    EXPECT_TRUE(store.savePending());
    store.flushPendingSave();
    const OfficeState written = saved(file);
    EXPECT_EQ(written.offices.first().name, u"Renamed in the app"_s);
    ASSERT_TRUE(written.activity && !written.activity->isEmpty());
    EXPECT_EQ(written.activity->last().title, u"Saved data changed outside the app"_s);
    EXPECT_TRUE(written.activity->last().detail.contains(external.first()));
    EXPECT_EQ(copies(file, u"external"_s), external);
}

// A debounced write runs beside the main thread, from a snapshot of the document; a version of
// another program that lands before it looks, or while it writes, is kept all the same, and the
// owner hears of it with the write after.
TEST_F(StateFileTest, AVersionWrittenWhileASaveRunsBesideTheMainThreadIsKept)
{
    struct Case {
        const char* when;
        bool duringWrite;
    };
    const Case cases[] = {{"before the write looks", false}, {"while it writes", true}};
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString file = folder.path() + u"/office.json"_s;
        ManualBootTimers timers;
        OfficeStore store(file);
        rename(store, u"Studio"_s);
        ASSERT_TRUE(test::awaited(store.saveNow()));

        rename(store, u"Renamed in the app"_s);
        store.queueSave();
        {
            EditDuringWrite during([&] { replace(file, "{\"edited\":true}"); });
            if (!c.duringWrite)
                std::exchange(EditDuringWrite::pending(), nullptr)(); // now, before the write starts
            ASSERT_EQ(timers.fire(), 1) << c.when;
            store.flushPendingSave(); // waits for the write that runs beside the main thread
        }
        EXPECT_FALSE(store.saveIssue()) << c.when;
        const QStringList external = copies(file, u"external"_s);
        ASSERT_EQ(external.size(), 1) << c.when;
        EXPECT_EQ(read(external.first()), "{\"edited\":true}") << c.when;
        EXPECT_EQ(saved(file).offices.first().name, u"Renamed in the app"_s) << c.when;

        EXPECT_TRUE(store.savePending()) << c.when;
        EXPECT_EQ(timers.armed(), QList{OfficeStore::saveDelay}) << c.when;
        store.flushPendingSave();
        const OfficeState written = saved(file);
        EXPECT_EQ(written, store.state()) << c.when;
        ASSERT_TRUE(written.activity && !written.activity->isEmpty()) << c.when;
        EXPECT_EQ(written.activity->last().title, u"Saved data changed outside the app"_s) << c.when;
        EXPECT_TRUE(written.activity->last().detail.contains(external.first())) << c.when;
        EXPECT_EQ(copies(file, u"external"_s), external) << c.when;
    }
}

// A quit changes the document many times over; while saves are held, none is written, and the
// end of the hold writes once.
TEST_F(StateFileTest, HeldSavesAreWrittenOnceWhenTheHoldEnds)
{
    const QString file = path(u"office.json"_s);
    OfficeStore store(file);
    ASSERT_TRUE(test::awaited(store.saveNow()));
    const QByteArray before = read(file);
    {
        const auto outer = store.holdSaves();
        {
            const auto inner = store.holdSaves();
            rename(store, u"First"_s);
            EXPECT_TRUE(test::awaited(store.saveNow()));
        }
        rename(store, u"Second"_s);
        EXPECT_TRUE(test::awaited(store.saveNow()));
        EXPECT_EQ(read(file), before);
        EXPECT_TRUE(test::awaited(outer->release()));
        EXPECT_EQ(saved(file).offices.first().name, u"Second"_s);
        rename(store, u"After the hold"_s);
    } // a hold released already writes nothing more
    EXPECT_EQ(saved(file).offices.first().name, u"Second"_s);
}

// A program that keeps rewriting the file while the app saves would leave a copy per save; only
// the newest few stay, the owner's other files beside it whatever their names, and the log says
// which went. Both ways a version is kept (before a write and during one) prune alike.
TEST_F(StateFileTest, OnlyTheNewestOutsideCopiesStay)
{
    struct Case {
        const char* name;
        // Has `edit` change the file so that `state.write` keeps the outside version.
        std::function<void(StateFile&, const std::function<void()>& edit, const QByteArray& bytes)> save;
    };
    const Case cases[] = {
        {"set aside before the write",
         [](StateFile& state, FunctionRef<void()> edit, const QByteArray& bytes) {
             edit();
             ASSERT_TRUE(state.setAsideOutsideVersion().value());
             ASSERT_EQ(state.write(bytes).value(), std::nullopt);
         }},
        {"kept during the write",
         [](StateFile& state, const std::function<void()>& edit, const QByteArray& bytes) {
             EditDuringWrite during(edit);
             ASSERT_TRUE(state.write(bytes).value());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name).replace(u' ', u'-') + u"/office.json"_s);
        // The copies of an earlier race, all older than any made now.
        for (int i = 1; i <= 100; ++i)
            write(file + u".external-2024-05-01T10-00-00Z"_s + (i == 1 ? QString() : u'-' + QString::number(i)),
                  "race " + QByteArray::number(i), 0600);
        const QStringList owners{file + u".external-notes"_s, file + u".external-2024-05-01T10-00-00Z.bak"_s,
                                 file + u".external-2024-05-01T10-00-00Z-0"_s};
        for (const QString& own : owners)
            write(own, "the owner's", 0600);
        write(file, "app 0", 0600);
        StateFile state(file);
        ASSERT_TRUE(state.read());

        StateFileLog log;
        // More copies than are kept, so that names which pruning freed come round again.
        for (int i = 1; i <= 9; ++i)
            c.save(state, [&] { replace(file, "outside " + QByteArray::number(i), 0600); }, "app " + QByteArray::number(i));

        EXPECT_EQ(read(file), "app 9");
        QByteArrayList kept;
        for (const QString& copy : copies(file, u"external"_s)) {
            if (!owners.contains(copy))
                kept.append(read(copy));
        }
        std::ranges::sort(kept);
        EXPECT_EQ(kept, (QByteArrayList{"outside 5", "outside 6", "outside 7", "outside 8", "outside 9"}));
        for (const QString& own : owners)
            EXPECT_EQ(read(own), "the owner's") << own.toStdString();
        const QStringList pruned = log.notes().filter(u"the newest 5 are kept"_s);
        ASSERT_FALSE(pruned.isEmpty()) << log.notes().join(u'\n').toStdString();
        // The first copy made now sends all but the newest four of the race's away.
        EXPECT_TRUE(pruned.first().startsWith(u"Removed 96 of the copies "_s)) << pruned.first().toStdString();
    }
}

// Reading with a bound: a file past it is refused from its size, and only an ordinary file is
// read at all (a pipe in its place would hold the load up for ever).
TEST_F(StateFileTest, AReadWithALimitRefusesWhatIsTooLargeOrNotAFile)
{
    struct Case {
        const char* name;
        void (*make)(const QString&) = nullptr;
        std::optional<QByteArray> read; // what the read answers, or a refusal
    };
    const Case cases[] = {
        {"at the limit", [](const QString& f) { write(f, QByteArray(64, 'a')); }, QByteArray(64, 'a')},
        {"one byte past it", [](const QString& f) { write(f, QByteArray(65, 'a')); }, std::nullopt},
        {"far past it, with holes", [](const QString& f) {
             write(f, "{");
             ASSERT_EQ(::truncate(QFile::encodeName(f).constData(), 300'000'000), 0);
         }, std::nullopt},
        {"a pipe", [](const QString& f) { ASSERT_EQ(::mkfifo(QFile::encodeName(f).constData(), 0600), 0); }, std::nullopt},
        {"a folder", [](const QString& f) { ASSERT_TRUE(QDir().mkpath(f)); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name).replace(u' ', u'-') + u"/state.json"_s);
        QDir().mkpath(QFileInfo(file).path());
        c.make(file);
        StateFile state(file);
        const auto answer = state.read(64);
        if (c.read) {
            ASSERT_TRUE(answer) << answer.error().toStdString();
            EXPECT_EQ(answer->value_or(QByteArray()), *c.read);
        } else {
            ASSERT_FALSE(answer);
            EXPECT_TRUE(answer.error().contains(file)) << answer.error().toStdString();
        }
    }
}

// A write of the bytes in pieces, as the document encoder hands them over, is known afterwards as
// the same bytes however they were cut: written again whole, nothing is written, and a touch of
// the file is not taken for another program's version (the file is read back in parts for that:
// it is larger than one of them).
TEST_F(StateFileTest, BytesWrittenInPiecesAreKnownAsTheSameBytesWhole)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 1'200'000; ++i)
        bytes += "{\"step\":" + QByteArray::number(i) + ",\"text\":\"" + QByteArray(i % 97, char('a' + i % 26)) + "\"},";
    const auto cut = [&](QList<qsizetype> ends) {
        QList<QByteArrayView> pieces;
        qsizetype from = 0;
        for (const qsizetype end : ends) {
            pieces.append(QByteArrayView(bytes).sliced(from, end - from));
            from = end;
        }
        pieces.append(QByteArrayView(bytes).sliced(from));
        return pieces;
    };
    QList<qsizetype> small;
    for (qsizetype end = 1531; end < bytes.size(); end += 1531)
        small.append(end);
    const struct {
        const char* what;
        QList<QByteArrayView> pieces;
    } cases[] = {
        {"one piece", cut({})},
        {"many small pieces", cut(small)},
        {"pieces across the digest's blocks", cut({70'000, 70'001, 140'000})},
        {"empty pieces among them", cut({0, 10, 10, 65'536, 65'536, bytes.size()})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = path(QString::fromLatin1(c.what).replace(u' ', u'-') + u"/office.json"_s);
        QDir().mkpath(QFileInfo(name).path());
        StateFile file(name);
        ASSERT_TRUE(file.read());
        ASSERT_TRUE(file.write(std::span(c.pieces.constData(), std::size_t(c.pieces.size()))));
        EXPECT_EQ(read(name), bytes);
        struct stat written {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &written), 0);

        ASSERT_TRUE(file.write(bytes));
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, written.st_ino) << "written again";

        const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, 0), 0);
        const auto aside = file.setAsideOutsideVersion();
        ASSERT_TRUE(aside);
        EXPECT_FALSE(*aside) << "kept as another program's version";
    }
}

// The digest of the bytes read is made beside the reader's work, but the bytes are the reader's
// alone once it is made: a large document does not stay in memory after the reader lets it go.
TEST_F(StateFileTest, TheBytesReadAreLetGoOfOnceTheirDigestIsMade)
{
    const QString name = path(u"office.json"_s);
    const QByteArray bytes(3'000'000, 'x');
    {
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    StateFile file(name);
    auto read = file.read();
    ASSERT_TRUE(read && *read);
    // A file touched since is compared with the digest, which it waits for.
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, 0), 0);
    const auto aside = file.setAsideOutsideVersion();
    ASSERT_TRUE(aside);
    EXPECT_FALSE(*aside) << "kept as another program's version";
    EXPECT_TRUE((*read)->isDetached()) << "the digest still holds the bytes";
}

// A state file this account may not read is not taken for no file at all: the read fails, so the
// load fails and nothing is written over the owner's document. Root reads any file whatever its
// mode, so under root the read is made in a child process that has become an account without
// rights, on a folder and a file given to that account.
TEST_F(StateFileTest, AFileThatCannotBeReadIsRefusedNotTakenForNone)
{
    const QString file = path(u"office.json"_s);
    const QByteArray bytes = "{\"version\":2}";
    write(file, bytes, 0000);
    const auto readAnswer = [&]() -> int {
        StateFile state(file);
        const auto answer = state.read();
        if (answer)
            return 1; // read, or taken for none
        return answer.error().isEmpty() ? 2 : 0;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(readAnswer(), 0);
    } else {
        constexpr uid_t nobody = 65534;
        ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), nobody, nobody), 0);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), nobody, nobody), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only what the read needs runs here: no events, no other threads.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
                || ::setresuid(nobody, nobody, nobody) != 0)
                ::_exit(3);
            ::_exit(readAnswer());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read anyway, 2: refused without a reason, 3: could not give up root";
    }
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_EQ(read(file), bytes);
}

// A save after another program's edit keeps that edit beside the file, and at no moment of the
// save is there no file by the file's name: a start in that moment would open an empty office.
// Each save is watched at every flush it makes, which is when a kill would find the disk.
TEST_F(StateFileTest, TheFileKeepsItsNameThroughEverySaveAfterAnOutsideEdit)
{
    const QString file = path(u"office.json"_s);
    OfficeStore store(file);
    rename(store, u"Studio"_s);
    ASSERT_TRUE(test::awaited(store.saveNow()));
    QByteArrayList outside;
    for (int i = 1; i <= 7; ++i) {
        SCOPED_TRACE(i);
        OfficeState edited = store.state();
        edited.offices.first().name = u"Edited outside "_s + QString::number(i);
        outside.append(encodeDocument(edited));
        // Edited in place on odd turns, replaced whole on even ones.
        if (i % 2 != 0)
            write(file, outside.last(), 0600);
        else
            replace(file, outside.last(), 0600);
        Flushes flushes;
        rename(store, u"Saved by the app "_s + QString::number(i));
        ASSERT_TRUE(test::awaited(store.saveNow()));
        ASSERT_FALSE(flushes.seen().isEmpty());
        for (const Flushes::Flush& flush : flushes.seen())
            EXPECT_FALSE(flush.stateFile.isEmpty()) << "no office.json while " << flush.path.toStdString() << " was flushed";
        EXPECT_EQ(saved(file).offices.first().name, u"Saved by the app "_s + QString::number(i));
    }
    // Each outside version is kept whole under its own name, and only the newest few stay.
    QByteArrayList kept;
    for (const QString& copy : copies(file, u"external"_s))
        kept.append(read(copy));
    std::ranges::sort(kept);
    QByteArrayList newest = outside.mid(outside.size() - StateFile::outsideCopiesKept);
    std::ranges::sort(newest);
    EXPECT_EQ(kept, newest);
}

// A kill at the worst moment of such a save, the last flush before the new version takes the
// name, leaves the outside version in place: the next start opens it with every task.
TEST_F(StateFileTest, AKillDuringASaveAfterAnOutsideEditLeavesTheOfficeWhole)
{
    const QString file = path(u"office.json"_s);
    QByteArray appVersion;
    QByteArray outsideVersion;
    {
        OfficeStore store(file);
        store.editState([](OfficeState& state) {
            for (int i = 0; i < 40; ++i)
                test::addJobTo(state, state.desks.first().id, state.offices.first().id);
        });
        ASSERT_TRUE(test::awaited(store.saveNow()));
        appVersion = read(file);
        OfficeState edited = store.state();
        test::addJobTo(edited, edited.desks.first().id, edited.offices.first().id);
        outsideVersion = encodeDocument(edited);
    }
    const QByteArray newVersion = appVersion + ' ';
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only file work here: no events, no other threads.
        StateFile state(file);
        if (!state.read())
            ::_exit(3);
        replace(file, outsideVersion, 0600); // another program's save
        StateFile::syncToDisk = [](int fd) -> int {
            if (QFileInfo(u"/proc/self/fd/"_s + QString::number(fd)).symLinkTarget().contains(u".lnh-tmp-"_s))
                ::raise(SIGKILL);
            return ::fsync(fd);
        };
        if (!state.setAsideOutsideVersion())
            ::_exit(4);
        (void)state.write(newVersion);
        ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_EQ(read(file), outsideVersion);
    OfficeStore store(file);
    EXPECT_FALSE(store.saveIssue());
    EXPECT_EQ(store.state().jobs.size(), 41);
    EXPECT_FALSE(store.officeCopy());
}

// A document that is gone or holds no task, beside a copy that holds tasks, is what a lost save
// or a start after one leaves: the store offers the copy instead of taking the empty office for
// the owner's, and the copy outlives any number of later outside copies.
TEST_F(StateFileTest, AnEmptyOfficeBesideACopyWithTasksIsOfferedTheCopy)
{
    QByteArray withTasks;
    QByteArray empty;
    {
        OfficeStore store(path(u"made/office.json"_s));
        empty = encodeDocument(store.state());
        store.editState([](OfficeState& state) {
            for (int i = 0; i < 3; ++i)
                test::addJobTo(state, state.desks.first().id, state.offices.first().id);
        });
        withTasks = encodeDocument(store.state());
    }
    struct Case {
        const char* what;
        std::optional<QByteArray> document; // none: no file
        const char* copyKind;
        bool offered;
    };
    const Case cases[] = {
        {"a missing file beside an outside copy", std::nullopt, "external", true},
        {"a new office beside an outside copy", empty, "external", true},
        {"a new office beside the copy before a rewrite", empty, "before", true},
        {"an office with tasks", withTasks, "external", false},
        {"a copy without tasks", empty, "none", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QString::fromLatin1(c.what).replace(u' ', u'-') + u"/office.json"_s);
        const QString copy = file + u'.' + QString::fromLatin1(c.copyKind) + u"-2026-01-05T09-00-00Z"_s;
        write(copy, c.copyKind == std::string_view("none") ? empty + "  " : withTasks, 0600);
        if (c.document)
            write(file, *c.document, 0600);
        OfficeStore store(file);
        ASSERT_TRUE(test::waitUntil([&] { return !store.lookingForOfficeCopy(); }, test::kGenerousWaitMs));
        if (!c.offered) {
            EXPECT_FALSE(store.officeCopy());
            continue;
        }
        ASSERT_TRUE(store.officeCopy());
        EXPECT_EQ(store.officeCopy()->path, copy);
        EXPECT_EQ(store.officeCopy()->tasks, 3);
        EXPECT_EQ(read(copy), withTasks);
        if (c.copyKind != std::string_view("external"))
            continue;
        // Later outside edits make copies of their own; the one with the tasks stays.
        for (int i = 1; i <= StateFile::outsideCopiesKept + 2; ++i) {
            replace(file, empty + QByteArray(i, ' '), 0600);
            rename(store, u"Saved "_s + QString::number(i));
            ASSERT_TRUE(test::awaited(store.saveNow()));
        }
        EXPECT_EQ(copies(file, u"external"_s).size(), StateFile::outsideCopiesKept + 1);
        EXPECT_EQ(read(copy), withTasks);
    }
}

// The copies are read beside the start, never beyond what a document may hold: one that cannot be
// read within that, however large it claims to be, is left out with a line in the log, and the
// store opens all the same; an older copy that can be read is still offered.
TEST_F(StateFileTest, ACopyTooLargeToReadIsLeftOutOfTheOffer)
{
    const auto office = [](int tasks) {
        OfficeState state = OfficeState::initial();
        for (int i = 0; i < tasks; ++i)
            test::addJobTo(state, state.desks.first().id, state.offices.first().id);
        return encodeDocument(state);
    };
    const QByteArray empty = encodeDocument(OfficeState::initial());
    const QByteArray three = office(3);
    const QByteArray forty = office(40);
    struct Case {
        const char* what;
        std::optional<QByteArray> newest; // none: a sparse file of 100 GiB
        std::optional<QByteArray> older;  // a copy made a day before
        std::optional<qint64> limit;      // the documents' limit in force, when not the app's own
        bool olderOffered;
    };
    const Case cases[] = {
        {"a sparse copy of 100 GiB alone", std::nullopt, std::nullopt, std::nullopt, false},
        {"a sparse copy of 100 GiB before one with tasks", std::nullopt, three, std::nullopt, true},
        {"a document with tasks over the limit", forty, std::nullopt, forty.size() - 1, false},
        {"a document over the limit before one within it", forty, three, forty.size() - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 appLimit = OfficeStore::documentLimit;
        const auto restore = qScopeGuard([&] { OfficeStore::documentLimit = appLimit; });
        OfficeStore::documentLimit = c.limit.value_or(appLimit);
        const QString file = path(QString::fromLatin1(c.what).replace(u' ', u'-') + u"/office.json"_s);
        write(file, empty, 0600);
        const QString newest = file + u".external-2026-01-05T09-00-00Z"_s;
        const QString older = file + u".external-2026-01-04T09-00-00Z"_s;
        if (c.newest) {
            write(newest, *c.newest, 0600);
        } else {
            write(newest, QByteArray(), 0600);
            ASSERT_EQ(::truncate(QFile::encodeName(newest).constData(), qint64(100) << 30), 0);
        }
        if (c.older)
            write(older, *c.older, 0600);
        const qint64 newestSize = QFileInfo(newest).size();

        StateFileLog log;
        {
            OfficeStore store(file);
            EXPECT_FALSE(store.saveIssue());
            EXPECT_TRUE(store.diskReadable());
            ASSERT_TRUE(test::waitUntil([&] { return !store.lookingForOfficeCopy(); }, test::kGenerousWaitMs));
            if (c.olderOffered) {
                ASSERT_TRUE(store.officeCopy());
                EXPECT_EQ(store.officeCopy()->path, older);
                EXPECT_EQ(store.officeCopy()->tasks, 3);
            } else {
                EXPECT_FALSE(store.officeCopy());
            }
        }
        const QStringList about = log.warnings().filter(QFileInfo(newest).fileName());
        ASSERT_EQ(about.size(), 1) << log.warnings().join(u'\n').toStdString();
        EXPECT_TRUE(about.first().contains(u"not looked at"_s) && about.first().contains(QString::number(newestSize)))
            << about.first().toStdString();
        // Left as it was: only the owner removes a copy.
        EXPECT_EQ(QFileInfo(newest).size(), newestSize);
    }
}

} // namespace lnh
