#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "lifecycle/AppLifecycle.h"
#include "lifecycle/BackupFolder.h"
#include "lifecycle/RestorePolicy.h"
#include "model/Job.h"
#include "runtime/RunServices.h"
#include "store/StoreFixture.h"
#include "support/Files.h"
#include "support/Tasks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <filesystem>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace lnh::backup_folder_test {

namespace {

namespace fs = std::filesystem;

constexpr qint64 MiB = 1024 * 1024;

// A file of `size` bytes that costs no disk: its bytes read as zeros.
QString sizedFile(const QString& path, qint64 size)
{
    test::writeFile(path, QByteArray());
    QFile(path).resize(size);
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int mode(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

JobAttachment attachment(const QString& path, const QString& name = QString())
{
    JobAttachment made;
    made.path = path;
    made.name = name.isEmpty() ? QFileInfo(path).fileName() : name;
    made.kind = QStringLiteral("file");
    return made;
}

QJsonObject readObject(const QString& path)
{
    return QJsonDocument::fromJson(readAll(path)).object();
}

void writeObject(const QString& path, const QJsonObject& object)
{
    test::writeFile(path, QJsonDocument(object).toJson());
}

// A stand-in for fsync that notes what it flushed (device and inode, which renames keep) and
// whether the backup was already in its place then, and fails the flush numbered `failing`.
struct Flushes {
    static inline QSet<std::pair<dev_t, ino_t>> flushed;
    static inline int count = 0;
    static inline int failing = 0;
    static inline QByteArray target;
    static inline bool targetSeen = false;

    static void reset(const QString& backup)
    {
        flushed.clear();
        count = 0;
        failing = 0;
        target = QFile::encodeName(backup);
        targetSeen = false;
    }
    static int flush(int fd)
    {
        struct stat info {};
        if (::lstat(target.constData(), &info) == 0)
            targetSeen = true;
        if (++count == failing) {
            errno = EIO;
            return -1;
        }
        if (::fstat(fd, &info) == 0)
            flushed.insert({info.st_dev, info.st_ino});
        return 0;
    }
    static bool wasFlushed(const QString& path)
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && flushed.contains({info.st_dev, info.st_ino});
    }
};

class BackupTest : public test::StoreTest {
protected:
    QString root() const { return store->folder(); }
    QString attachments() const { return root() + QStringLiteral("/Attachments"); }

    // A document whose one job carries `files`.
    OfficeState withAttachments(const QList<JobAttachment>& files)
    {
        addJob(JobStatus::done, [&](Job& job) { job.attachments = files; });
        return store->state();
    }

    std::expected<BackupManifest, LifecycleFailure> create(const OfficeState& state, const QString& target,
                                                           bool includeAssets = false, int (*flush)(int) = ::fsync)
    {
        return BackupArchive::create(state, target, includeAssets, {attachments(), root() + QStringLiteral("/ResultAssets")},
                                     std::nullopt, flush);
    }
};

} // namespace

TEST_F(BackupTest, ABackupCopiesWhatItMayAndListsTheRest)
{
    const QString outside = dir.path() + QStringLiteral("/Elsewhere/notes.txt");
    test::writeFile(outside, "elsewhere");
    const QString inside = test::writeFile(attachments() + QStringLiteral("/A/notes.txt"), "inside");
    QFile::link(inside, attachments() + QStringLiteral("/A/link.txt"));
    struct Case {
        QString path;
        bool copied;
    };
    const QList<Case> cases{
        {sizedFile(attachments() + QStringLiteral("/A/exact.bin"), 50 * MiB), true},
        {sizedFile(attachments() + QStringLiteral("/A/over.bin"), 50 * MiB + 1), false},
        {attachments() + QStringLiteral("/A/link.txt"), false},
        {test::writeFile(attachments() + QStringLiteral("/A/.env"), "TOKEN=1"), false},
        {test::writeFile(attachments() + QStringLiteral("/A/id.pem"), "key"), false},
        {outside, false},
        {test::writeFile(attachments() + QStringLiteral("/A/back\\slash.txt"), "backslash"), true},
        {inside, true},
        {inside, true}, // the same file twice is one copy
    };
    QList<JobAttachment> files;
    for (const Case& c : cases)
        files.append(attachment(c.path));
    files.append(attachment(attachments() + QStringLiteral("/A/gone.txt")));
    const OfficeState state = withAttachments(files);

    const QString target = dir.path() + QStringLiteral("/Out/Company-test.lnhbackup");
    QDir().mkpath(dir.path() + QStringLiteral("/Out"));
    const auto manifest = create(state, target);
    ASSERT_TRUE(manifest) << manifest.error().message().toStdString();
    ASSERT_EQ(manifest->assets.size(), 3);
    EXPECT_EQ(manifest->assets[0].bytes, 50 * MiB);
    EXPECT_TRUE(manifest->assets[1].relativePath.endsWith(QStringLiteral("/back_slash.txt")));
    EXPECT_EQ(manifest->omitted.size(), 6);
    EXPECT_EQ(manifest->omitted.first(), QStringLiteral("over.bin: Outside approved folders or above the backup file limit"));
    EXPECT_TRUE(manifest->omitted.last().startsWith(QStringLiteral("gone.txt: "))) << manifest->omitted.last().toStdString();
    EXPECT_EQ(mode(target), 0700);
    EXPECT_EQ(mode(target + u'/' + manifest->assets[1].relativePath), 0600);
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/Out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Company-test.lnhbackup")}); // no work folder left
    EXPECT_TRUE(readAll(target + QStringLiteral("/state.json")).contains("lnh-backup:\\/\\/assets\\/"));

    const QString restored = root() + QStringLiteral("/RestoredAssets/one");
    const auto loaded = BackupArchive::load(target, restored);
    ASSERT_TRUE(loaded) << loaded.error().message().toStdString();
    const QList<JobAttachment>& back = *loaded->jobs.last().attachments;
    for (qsizetype index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].path.toStdString());
        EXPECT_EQ(back[index].path.startsWith(restored + QStringLiteral("/assets/")), cases[index].copied);
        if (cases[index].copied)
            EXPECT_EQ(readAll(back[index].path), readAll(cases[index].path));
        else
            EXPECT_EQ(back[index].path, cases[index].path);
    }
    EXPECT_EQ(back[7].path, back[8].path);
    EXPECT_EQ(BackupArchive::load(target, restored).error().message(), QStringLiteral("The restore destination already exists."));
}

// A crash just after the backup took its place must not leave it there with empty files: every
// file and the folder are on disk before. A copy that cannot be flushed is listed as not copied,
// like one that cannot be written; the document, the manifest or the folder fail the backup.
TEST_F(BackupTest, EveryFileAndTheFolderAreOnDiskBeforeTheBackupTakesItsPlace)
{
    const auto filesOf = [](const QString& folder) {
        QStringList files;
        for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            files.append(it.next());
        return files;
    };
    const OfficeState state = withAttachments({attachment(test::writeFile(attachments() + QStringLiteral("/a.txt"), "first")),
                                               attachment(test::writeFile(attachments() + QStringLiteral("/B/b.txt"), "second"))});
    const QString out = dir.path() + QStringLiteral("/Out");
    QDir().mkpath(out);
    const QString target = out + QStringLiteral("/Company-flushed.lnhbackup");
    Flushes::reset(target);
    const auto manifest = create(state, target, false, Flushes::flush);
    ASSERT_TRUE(manifest) << manifest.error().message().toStdString();
    ASSERT_EQ(manifest->assets.size(), 2);
    EXPECT_FALSE(Flushes::targetSeen);
    EXPECT_TRUE(Flushes::wasFlushed(target));
    const QStringList files = filesOf(target);
    EXPECT_EQ(files.size(), 4); // the two copies, the document and the manifest
    for (const QString& file : files)
        EXPECT_TRUE(Flushes::wasFlushed(file)) << file.toStdString();

    const int flushes = Flushes::count;
    int refused = 0;
    int omitted = 0;
    for (int failing = 1; failing <= flushes; ++failing) {
        SCOPED_TRACE(failing);
        const QString again = out + QStringLiteral("/Company-%1.lnhbackup").arg(failing);
        Flushes::reset(again);
        Flushes::failing = failing;
        const auto made = create(state, again, false, Flushes::flush);
        if (!made) {
            ++refused;
            EXPECT_FALSE(QFileInfo::exists(again));
        } else {
            ++omitted;
            EXPECT_EQ(made->assets.size(), 1);
            EXPECT_EQ(made->omitted.size(), 1);
            for (const QString& file : filesOf(again))
                EXPECT_TRUE(Flushes::wasFlushed(file)) << file.toStdString();
            QDir(again).removeRecursively();
        }
        // No work folder is left either way.
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Company-flushed.lnhbackup")});
    }
    EXPECT_EQ(refused, 3); // the document, the manifest and the folder
    EXPECT_EQ(omitted, 2);
}

TEST_F(BackupTest, OnlyTheFirst512FilesAreCopied)
{
    QList<JobAttachment> files;
    for (int index = 0; index < 513; ++index)
        files.append(attachment(test::writeFile(attachments() + QStringLiteral("/many/%1.txt").arg(index), QByteArray::number(index))));
    OfficeState state = store->state();
    for (qsizetype first = 0; first < files.size(); first += 12) {
        addJob(JobStatus::done, [&](Job& job) { job.attachments = files.mid(first, 12); });
    }
    const QString target = root() + QStringLiteral("/Company-many.lnhbackup");
    const auto manifest = create(store->state(), target);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->assets.size(), 512);
    EXPECT_EQ(manifest->omitted, QList<QString>{QStringLiteral("512.txt: Outside approved folders or above the backup file limit")});
    EXPECT_TRUE(BackupArchive::load(target, root() + QStringLiteral("/RestoredAssets/many")));
}

TEST_F(BackupTest, ResultFilesAreCopiedOnlyWhenAsked)
{
    const QString report = test::writeFile(root() + QStringLiteral("/ResultAssets/r/report.pdf"), "%PDF");
    test::addProjectTo(*store, office);
    store->editState([&](OfficeState& state) {
        ProjectResult result;
        result.projectID = state.projects->first().id;
        ResultVersion version;
        version.attachments = {{newID(), QString(), report}, {newID(), QStringLiteral("Site"), QStringLiteral("https://example.com/a.pdf")},
                               {newID(), QStringLiteral("Relative"), QStringLiteral("notes/a.txt")}};
        result.versions = {version};
        state.results = QList<ProjectResult>{result};
    });
    for (const bool include : {false, true}) {
        const QString target = root() + (include ? QStringLiteral("/with.lnhbackup") : QStringLiteral("/without.lnhbackup"));
        const auto manifest = create(store->state(), target, include);
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->assets.size(), include ? 1 : 0);
        EXPECT_TRUE(manifest->omitted.isEmpty());
        const auto loaded = BackupArchive::load(target, target + QStringLiteral("-restored"));
        ASSERT_TRUE(loaded);
        const QList<ResultAttachment>& back = loaded->results->first().versions.first().attachments;
        EXPECT_EQ(back[0].location.startsWith(target + QStringLiteral("-restored/assets/")), include);
        EXPECT_EQ(back[1].location, QStringLiteral("https://example.com/a.pdf"));
        EXPECT_EQ(back[2].location, QStringLiteral("notes/a.txt"));
    }
}

TEST_F(BackupTest, LoadingRefusesABackupThatChanged)
{
    const QString file = test::writeFile(attachments() + QStringLiteral("/A/notes.txt"), "the notes");
    const QString good = root() + QStringLiteral("/good.lnhbackup");
    const auto manifest = create(withAttachments({attachment(file)}), good);
    ASSERT_TRUE(manifest && manifest->assets.size() == 1);
    const QString asset = manifest->assets.first().relativePath;

    const auto editManifest = [](const std::function<void(QJsonObject&)>& edit) {
        return [edit](const QString& folder) {
            QJsonObject object = readObject(folder + QStringLiteral("/manifest.json"));
            edit(object);
            writeObject(folder + QStringLiteral("/manifest.json"), object);
        };
    };
    const auto assetPath = [](const QString& path) {
        return [path](QJsonObject& object) {
            QJsonArray assets = object.value(QStringLiteral("assets")).toArray();
            QJsonObject first = assets.first().toObject();
            first.insert(QStringLiteral("relativePath"), path);
            assets.replace(0, first);
            object.insert(QStringLiteral("assets"), assets);
        };
    };
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> change;
        QString failure;
    };
    const QList<Case> cases{
        {"an edited state.json",
         [](const QString& folder) {
             QByteArray bytes = readAll(folder + QStringLiteral("/state.json"));
             bytes.replace("Dana", "Dina");
             test::writeFile(folder + QStringLiteral("/state.json"), bytes);
         },
         QStringLiteral("The backup state failed its integrity check.")},
        {"a changed copy",
         [asset](const QString& folder) { test::writeFile(folder + u'/' + asset, "the Notes"); },
         QStringLiteral("A backup file failed its integrity check.")},
        {"a copy replaced by a link",
         [asset, file](const QString& folder) {
             QFile::remove(folder + u'/' + asset);
             QFile::link(file, folder + u'/' + asset);
         },
         QStringLiteral("A backup asset has moved or is unsafe.")},
        {"a linked state.json",
         [](const QString& folder) {
             QFile::rename(folder + QStringLiteral("/state.json"), folder + QStringLiteral("/real.json"));
             QFile::link(folder + QStringLiteral("/real.json"), folder + QStringLiteral("/state.json"));
         },
         QStringLiteral("Backups may not contain symbolic links.")},
        {"a path with ..", editManifest(assetPath(QStringLiteral("assets/../state.json"))),
         QStringLiteral("Invalid backup asset path or size.")},
        {"a path outside assets", editManifest(assetPath(QStringLiteral("state.json"))),
         QStringLiteral("Invalid backup asset path or size.")},
        {"one path twice",
         editManifest([](QJsonObject& object) {
             QJsonArray assets = object.value(QStringLiteral("assets")).toArray();
             assets.append(assets.first());
             object.insert(QStringLiteral("assets"), assets);
         }),
         QStringLiteral("Invalid backup asset path or size.")},
        {"another format", editManifest([](QJsonObject& object) { object.insert(QStringLiteral("version"), 2); }),
         QStringLiteral("Unsupported backup format.")},
        {"an unlisted reference", editManifest([](QJsonObject& object) { object.insert(QStringLiteral("assets"), QJsonArray()); }),
         QStringLiteral("An input attachment is missing from the backup.")},
        {"a state.json of 64 MiB",
         [](const QString& folder) { sizedFile(folder + QStringLiteral("/state.json"), 64 * MiB); },
         QStringLiteral("This backup is too large to read safely.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = root() + QStringLiteral("/changed.lnhbackup");
        fs::remove_all(QFile::encodeName(folder).toStdString());
        fs::copy(QFile::encodeName(good).toStdString(), QFile::encodeName(folder).toStdString(), fs::copy_options::recursive);
        c.change(folder);
        const QString destination = root() + QStringLiteral("/RestoredAssets/changed");
        const auto loaded = BackupArchive::load(folder, destination);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message(), c.failure);
        EXPECT_FALSE(QFileInfo::exists(destination));
    }
}

TEST(BackupRestorePolicy, TheSameInstallationKeepsAccountsAndFolders)
{
    QTemporaryDir dir;
    OfficeState state = OfficeState::initial(QStringLiteral("Saved"));
    state.offices.first().folder = QStringLiteral("/projects/atlas");
    state.desks.first().sessionID = QStringLiteral("session");
    state.accounts = QList<AccountProfile>{{QStringLiteral("claude-1"), QStringLiteral("claude"), QStringLiteral("Mine")}};
    state.projectSessions = QList<ProjectSession>{ProjectSession{}};
    const auto job = [&](JobStatus status, TaskWorkspaceState workspaceState, const QString& path) {
        Job made;
        made.status = status;
        made.activity = QStringLiteral("As it was");
        TaskWorkspace workspace;
        workspace.state = workspaceState;
        workspace.path = path;
        made.workspace = workspace;
        return made;
    };
    const QString gone = dir.path() + QStringLiteral("/gone");
    state.jobs = {job(JobStatus::done, TaskWorkspaceState::active, gone), job(JobStatus::queued, TaskWorkspaceState::active, gone),
                  job(JobStatus::queued, TaskWorkspaceState::active, dir.path()),
                  job(JobStatus::queued, TaskWorkspaceState::integrated, gone)};

    BackupRestorePolicy::prepare(state, true, dir.path());
    const QString missing =
        QStringLiteral("This task's isolated workspace is missing. Review the original project before continuing.");
    const std::pair<JobStatus, QString> expected[] = {{JobStatus::done, missing},
                                                      {JobStatus::blocked, missing},
                                                      {JobStatus::queued, QStringLiteral("As it was")},
                                                      {JobStatus::queued, QStringLiteral("As it was")}};
    for (qsizetype index = 0; index < state.jobs.size(); ++index) {
        EXPECT_EQ(state.jobs[index].status, expected[index].first) << index;
        EXPECT_EQ(state.jobs[index].activity, expected[index].second) << index;
    }
    EXPECT_TRUE(state.offices.first().paused);
    EXPECT_EQ(state.offices.first().folder, QStringLiteral("/projects/atlas"));
    EXPECT_EQ(state.accounts->first().id, QStringLiteral("claude-1"));
    EXPECT_FALSE(state.desks.first().sessionID);
    EXPECT_EQ(state.desks.first().needsSessionRecap, true);
    EXPECT_TRUE(state.projectSessions->isEmpty());
}

TEST(BackupRestorePolicy, AnotherInstallationReconnectsEverything)
{
    OfficeState state = OfficeState::initial(QStringLiteral("Saved"));
    Office& office = state.offices.first();
    office.folder = QStringLiteral("/projects/atlas");
    office.projectLibraryFolders = QList<QString>{QStringLiteral("/library")};
    office.macAccess = MacAccessPolicy{MacAccessMode::folders, {QStringLiteral("/home/someone")}};
    OpenClawConnection gateway;
    gateway.credentialID = QStringLiteral("token");
    const QUuid conversation = gateway.conversationID;
    office.openClaw = gateway;
    RemoteMessage message;
    message.pending = true;
    message.recoveryPending = true;
    office.remoteMessages = QList<RemoteMessage>{message};
    const QUuid officeID = office.id;
    const auto desk = [&](const QString& provider) {
        Desk made;
        made.officeID = officeID;
        made.provider = provider;
        return made;
    };
    state.desks = {desk(QStringLiteral("codex")), desk(QStringLiteral("codex-second")), desk(QStringLiteral("mystery"))};
    state.accounts = QList<AccountProfile>{{QStringLiteral("codex-second"), QStringLiteral("codex"), QStringLiteral("Second")},
                                           {QStringLiteral("openai-key"), QStringLiteral("api-openai"), QStringLiteral("Keys")},
                                           {QStringLiteral("odd"), QStringLiteral("unknown-family"), QStringLiteral("Odd")}};
    state.executableOverrides.insert(QStringLiteral("codex"), QStringLiteral("/tmp/codex"));
    state.subscriptionNames = QMap<QString, QString>{{QStringLiteral("codex"), QStringLiteral("Work")}};
    const auto job = [](JobStatus status) {
        Job made;
        made.status = status;
        made.activity = QStringLiteral("As it was");
        made.executionPath = QStringLiteral("/projects/atlas");
        return made;
    };
    state.jobs = {job(JobStatus::approval), job(JobStatus::queued), job(JobStatus::failed), job(JobStatus::done)};

    BackupRestorePolicy::prepare(state, false, QStringLiteral("/data"));
    // Accounts sorted by their old ids: codex, codex-second, mystery (unknown: left alone), odd
    // (unknown: dropped), openai-key.
    ASSERT_EQ(state.accounts->size(), 3);
    const AccountProfile& first = state.accounts->at(0);
    EXPECT_TRUE(first.id.startsWith(QStringLiteral("codex-restored-")));
    EXPECT_EQ(first.id.size(), QStringLiteral("codex-restored-").size() + 36);
    EXPECT_EQ(first.id, first.id.toLower());
    EXPECT_EQ(first.name, QStringLiteral("Codex · Reconnect"));
    EXPECT_EQ(first.home, QStringLiteral("/data/accounts/") + first.id);
    EXPECT_FALSE(first.credentialID);
    EXPECT_EQ(state.accounts->at(1).name, QStringLiteral("Second · Reconnect"));
    EXPECT_NE(state.accounts->at(1).id, first.id);
    EXPECT_EQ(state.accounts->at(2).name, QStringLiteral("Keys · Reconnect"));
    EXPECT_EQ(state.accounts->at(2).provider, QStringLiteral("api-openai"));
    EXPECT_FALSE(state.accounts->at(2).home);
    EXPECT_EQ(state.desks[0].provider, first.id);
    EXPECT_EQ(state.desks[1].provider, state.accounts->at(1).id);
    EXPECT_EQ(state.desks[2].provider, QStringLiteral("mystery"));
    EXPECT_TRUE(state.executableOverrides.isEmpty());
    EXPECT_FALSE(state.subscriptionNames);

    const Office& restored = state.offices.first();
    EXPECT_TRUE(restored.paused);
    EXPECT_FALSE(restored.folder);
    EXPECT_EQ(restored.projectLibraryFolders, QList<QString>{});
    EXPECT_EQ(restored.macAccess, MacAccessPolicy{});
    EXPECT_FALSE(restored.openClaw->credentialID);
    EXPECT_NE(restored.openClaw->conversationID, conversation);
    EXPECT_FALSE(restored.remoteMessages->first().pending);
    EXPECT_EQ(restored.remoteMessages->first().recoverySuppressed, true);

    const QString stopped =
        QStringLiteral("Restored on another installation. Reconnect accounts and choose local folders before retrying.");
    const std::pair<JobStatus, QString> expected[] = {{JobStatus::stopped, stopped},
                                                      {JobStatus::stopped, stopped},
                                                      {JobStatus::failed, QStringLiteral("As it was")},
                                                      {JobStatus::done, QStringLiteral("As it was")}};
    for (qsizetype index = 0; index < state.jobs.size(); ++index) {
        EXPECT_EQ(state.jobs[index].status, expected[index].first) << index;
        EXPECT_EQ(state.jobs[index].activity, expected[index].second) << index;
        EXPECT_FALSE(state.jobs[index].executionPath);
        EXPECT_EQ(state.jobs[index].remoteRecoverySuppressed, true);
        EXPECT_EQ(state.jobs[index].cloudRecoverySuppressed, true);
    }
}

namespace {

class LifecycleBackups : public BackupTest {
protected:
    LifecycleBackups()
    {
        runtime::installRuntime(*store);
        test::setUpCompany(*store);
    }

    QStringList snapshots() const
    {
        return QDir(root() + QStringLiteral("/Snapshots")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    AppLifecycle lifecycle{*store, store->folder(), LifecycleSetup{dir.path() + QStringLiteral("/autostart"), QString()}};
};

} // namespace

TEST_F(LifecycleBackups, BackupsInSnapshotsAreListedAndPrunedChosenFoldersAreNot)
{
    for (int day = 10; day < 25; ++day)
        QDir().mkpath(root() + QStringLiteral("/Snapshots/Company-2020-01-%1T08-00-00Z-AAAAAA.lnhbackup").arg(day));
    QDir().mkpath(root() + QStringLiteral("/Snapshots/Company-2019-not-a-backup"));
    const QString file = test::writeFile(attachments() + QStringLiteral("/A/notes.txt"), "the notes");
    addJob(JobStatus::done, [&](Job& job) { job.attachments = QList<JobAttachment>{attachment(file), attachment(root() + QStringLiteral("/gone.txt"))}; });

    test::finish(lifecycle.backups().backup());
    EXPECT_FALSE(lifecycle.issue());
    EXPECT_EQ(lifecycle.notice(), QStringLiteral(
        "Backup saved. 1 attachment files included. 1 file references could not be copied; see manifest.json."));
    EXPECT_FALSE(lifecycle.backups().backupBusy());
    ASSERT_EQ(lifecycle.backups().backupURLs().size(), 14);
    EXPECT_TRUE(QFileInfo(lifecycle.backups().backupURLs().first()).fileName().startsWith(QStringLiteral("Company-20")));
    EXPECT_FALSE(lifecycle.backups().backupURLs().first().contains(QStringLiteral("2020-01")));
    EXPECT_TRUE(lifecycle.backups().backupURLs().last().endsWith(QStringLiteral("Company-2020-01-12T08-00-00Z-AAAAAA.lnhbackup")));
    EXPECT_TRUE(snapshots().contains(QStringLiteral("Company-2019-not-a-backup")));
    const std::optional<Date> last = lifecycle.preferences().lastBackupAt;
    ASSERT_TRUE(last);
    ASSERT_TRUE(lifecycle.preferences().installationID);
    EXPECT_EQ(BackupArchive::readManifest(lifecycle.backups().backupURLs().first())->installationID, lifecycle.preferences().installationID);

    const QString chosen = dir.path() + QStringLiteral("/Chosen");
    test::finish(lifecycle.backups().backup(chosen));
    EXPECT_EQ(QDir(chosen).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_EQ(lifecycle.preferences().lastBackupAt, last);
    EXPECT_EQ(lifecycle.backups().backupURLs().size(), 14);

    store->saveIssue.set(QStringLiteral("Could not write local data. Disk full."));
    test::finish(lifecycle.backups().backup());
    EXPECT_EQ(lifecycle.issue(), QStringLiteral("Resolve the company data error before backing up."));
}

TEST_F(LifecycleBackups, ARestoreBringsBackTheCompanyWithItsFiles)
{
    const QString kept = test::writeFile(attachments() + QStringLiteral("/A/brief.txt"), "the brief");
    const QString report = test::writeFile(root() + QStringLiteral("/ResultAssets/r/report.txt"), "the report");
    const QUuid keptJob = addJob(JobStatus::queued, [&](Job& job) { job.attachments = QList<JobAttachment>{attachment(kept, QStringLiteral("Brief"))}; });
    const QUuid lostJob = addJob(JobStatus::queued, [&](Job& job) {
        job.attachments = QList<JobAttachment>{attachment(dir.path() + QStringLiteral("/outside.txt"))};
    });
    const QUuid project = test::addProjectTo(*store, office);
    store->editState([&](OfficeState& state) {
        ProjectResult result;
        result.projectID = project;
        ResultVersion version;
        version.attachments = {{newID(), QStringLiteral("Report"), report}};
        result.versions = {version};
        state.results = QList<ProjectResult>{result};
    });
    lifecycle.updatePreferences([](LifecyclePreferences& p) { p.includeResultFiles = true; });
    test::finish(lifecycle.backups().backup());
    ASSERT_EQ(lifecycle.backups().backupURLs().size(), 1);
    const QString backup = lifecycle.backups().backupURLs().first();

    store->editState([](OfficeState& state) { state.offices.first().name = QStringLiteral("Changed since"); });
    test::finish(lifecycle.backups().restore(backup));
    ASSERT_FALSE(lifecycle.issue()) << lifecycle.issue()->toStdString();
    EXPECT_EQ(lifecycle.notice(), QStringLiteral(
        "Company restored. Offices are paused; sessions will start fresh. Review work before resuming."));
    const OfficeState& now = store->state();
    EXPECT_NE(now.offices.first().name, QStringLiteral("Changed since"));
    EXPECT_TRUE(now.offices.first().paused);
    const Job* restoredJob = store->job(keptJob);
    ASSERT_TRUE(restoredJob && restoredJob->attachments);
    const JobAttachment& brief = restoredJob->attachments->first();
    EXPECT_EQ(brief.name, QStringLiteral("Brief"));
    EXPECT_TRUE(brief.path.startsWith(attachments() + u'/'));
    EXPECT_NE(brief.path, kept);
    EXPECT_EQ(readAll(brief.path), QByteArray("the brief"));
    EXPECT_EQ(store->job(lostJob)->status, JobStatus::blocked);
    EXPECT_EQ(store->job(lostJob)->activity, QStringLiteral(
        "An input attachment was not included or is unavailable. Attach the file again before continuing."));
    const QString location = now.results->first().versions.first().attachments.first().location;
    EXPECT_TRUE(location.startsWith(root() + QStringLiteral("/RestoredAssets/"))) << location.toStdString();
    EXPECT_EQ(readAll(location), QByteArray("the report"));
    EXPECT_TRUE(QDir(root()).entryList({QStringLiteral("restore-*")}).isEmpty());
    EXPECT_FALSE(lifecycle.backups().backupBusy());

    // A manifest without the installation counts as another installation's.
    QJsonObject manifest = readObject(backup + QStringLiteral("/manifest.json"));
    manifest.remove(QStringLiteral("installationID"));
    writeObject(backup + QStringLiteral("/manifest.json"), manifest);
    test::finish(lifecycle.backups().restore(backup));
    EXPECT_EQ(lifecycle.notice(), QStringLiteral(
        "Company restored from another installation. Reconnect subscriptions and remote offices, then choose local "
        "folders and permissions before resuming."));
    EXPECT_EQ(store->job(keptJob)->status, JobStatus::stopped);
}

TEST_F(LifecycleBackups, ARestoreIsRefusedWhileWorkRunsAndLeavesNothingWhenItFails)
{
    test::finish(lifecycle.backups().backup());
    const QString backup = lifecycle.backups().backupURLs().first();
    const OfficeState before = store->state();

    auto* flow = new AccountLoginFlow(store.get());
    flow->setPhase(AccountLoginFlow::Phase::waiting);
    accounts::status(*store).loginFlows.set({{QStringLiteral("claude"), flow}});
    test::finish(lifecycle.backups().restore(backup));
    EXPECT_EQ(lifecycle.issue(), QStringLiteral("Finish running tasks and sign-ins before restoring."));
    accounts::status(*store).loginFlows.set({});

    QByteArray bytes = readAll(backup + QStringLiteral("/state.json"));
    bytes.replace("Dana", "Dina");
    test::writeFile(backup + QStringLiteral("/state.json"), bytes);
    test::finish(lifecycle.backups().restore(backup));
    EXPECT_EQ(lifecycle.issue(), QStringLiteral("Restore failed: The backup state failed its integrity check."));
    EXPECT_EQ(store->state(), before);
    EXPECT_TRUE(QDir(root() + QStringLiteral("/RestoredAssets")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(lifecycle.backups().backupBusy());
}

} // namespace lnh::backup_folder_test
