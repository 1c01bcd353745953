// Copies of result files into the result asset store: which workspace files are copied, where,
// with which modes, and how an existing copy is checked rather than overwritten.

#include "model/Job.h"
#include "model/Json.h"
#include "store/StoreFixture.h"
#include "workspaces/Folders.h"
#include "workspaces/ResultAssets.h"

#include "support/Failures.h"
#include "support/Files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh {
namespace {

const QString notInWorkspace = QStringLiteral("This attachment does not belong to an available workspace for this project.");
const QString notPermitted =
    QStringLiteral("This result attachment is not a regular, permitted file in its project workspace.");
const QString tooLarge = QStringLiteral("Result snapshots require regular files no larger than 50 MB.");
const QString copyChanged =
    QStringLiteral("An existing result snapshot changed unexpectedly. The saved evidence has not been overwritten.");

QString digest(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A file of `size` bytes that takes no room on disk.
QString sparseFile(const QString& path, qint64 size)
{
    test::writeFile(path, {});
    EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
    return path;
}

class ResultAssetCaptureTest : public ::testing::Test {
protected:
    ResultAssetCaptureTest()
        : base(workspaces::canonicalPath(dir.path())), workspace(base + QStringLiteral("/workspace")),
          store(base + QStringLiteral("/ResultAssets"))
    {
        QDir().mkpath(workspace);
    }

    ResultAssetResult<QString> capture(const QString& relative)
    {
        return ResultAssetSnapshot::capture(workspace + u'/' + relative, workspace, store);
    }

    QTemporaryDir dir;
    QString base;
    QString workspace;
    QString store;
};

TEST_F(ResultAssetCaptureTest, CopiesARegularFileByItsDigestAndName)
{
    const QByteArray bytes("# Findings\n");
    test::writeFile(workspace + QStringLiteral("/docs/report.md"), bytes);
    const ResultAssetResult<QString> copy = capture(QStringLiteral("docs/report.md"));
    const QString folder = store + u'/' + digest(bytes);
    ASSERT_TRUE(copy) << qPrintable(test::failureOf(copy));
    ASSERT_EQ(*copy, folder + QStringLiteral("/report.md"));
    QFile stored(*copy);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), bytes);
    EXPECT_EQ(test::modeOf(*copy), 0400u);
    EXPECT_EQ(test::modeOf(folder), 0700u);
    EXPECT_EQ(test::modeOf(store), 0700u);
    // Nothing but the copy is left in its folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("report.md")});
}

TEST_F(ResultAssetCaptureTest, RefusesWhatIsNoRegularPermittedFileOfTheWorkspace)
{
    test::writeFile(workspace + QStringLiteral("/real.md"), "real\n");
    test::writeFile(workspace + QStringLiteral("/docs/inner.md"), "inner\n");
    test::writeFile(base + QStringLiteral("/elsewhere/outside.md"), "outside\n");
    ASSERT_TRUE(QFile::link(workspace + QStringLiteral("/real.md"), workspace + QStringLiteral("/link.md")));
    ASSERT_TRUE(QFile::link(workspace + QStringLiteral("/docs"), workspace + QStringLiteral("/linked-docs")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(workspace + QStringLiteral("/pipe")).constData(), 0600), 0);
    sparseFile(workspace + QStringLiteral("/limit.bin"), ResultAssetSnapshot::maxBytes);
    sparseFile(workspace + QStringLiteral("/over.bin"), ResultAssetSnapshot::maxBytes + 1);

    struct Case {
        const char* name;
        QString source;
        QString failure; // empty: copied
    };
    const QList<Case> cases{
        {"a file of exactly 50 MB", QStringLiteral("limit.bin"), {}},
        {"one byte more", QStringLiteral("over.bin"), tooLarge},
        {"a symbolic link to a file of the workspace", QStringLiteral("link.md"), notPermitted},
        {"a file below a linked folder", QStringLiteral("linked-docs/inner.md"), notPermitted},
        {"a file of Git's own folder", QStringLiteral(".git/config"), notPermitted},
        {"an environment file", QStringLiteral(".env"), notPermitted},
        {"a private key", QStringLiteral("keys/id_rsa"), notPermitted},
        {"a file outside the workspace", QStringLiteral("../elsewhere/outside.md"), notPermitted},
        {"a named pipe", QStringLiteral("pipe"), tooLarge},
        {"a folder", QStringLiteral("docs"), tooLarge},
        {"a missing file", QStringLiteral("missing.md"),
         QStringLiteral("The result file is missing or cannot be read without following a symbolic link.")},
        {"a name the path rules refuse", QStringLiteral("back\\slash.md"), QStringLiteral("The result file path is invalid.")},
    };
    test::writeFile(workspace + QStringLiteral("/.git/config"), "[core]\n");
    test::writeFile(workspace + QStringLiteral("/.env"), "TOKEN=1\n");
    test::writeFile(workspace + QStringLiteral("/keys/id_rsa"), "key\n");
    test::writeFile(workspace + QStringLiteral("/back\\slash.md"), "slash\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultAssetResult<QString> copy = capture(c.source);
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(copy) << qPrintable(copy.error().message);
            EXPECT_EQ(QFileInfo(*copy).size(), ResultAssetSnapshot::maxBytes);
        } else {
            EXPECT_EQ(test::failureOf(copy), c.failure);
        }
    }
    EXPECT_EQ(test::failureOf(ResultAssetSnapshot::capture(workspace, workspace, store)), notPermitted);
}

TEST_F(ResultAssetCaptureTest, AnExistingCopyIsCheckedAndNeverOverwritten)
{
    const QByteArray bytes("chart data\n");
    test::writeFile(workspace + QStringLiteral("/chart.csv"), bytes);
    test::writeFile(workspace + QStringLiteral("/copy/chart-again.csv"), bytes);
    const ResultAssetResult<QString> first = capture(QStringLiteral("chart.csv"));
    ASSERT_TRUE(first) << qPrintable(first.error().message);

    // The same bytes under the same name reuse the copy; under another name they sit beside it.
    struct stat before{};
    ASSERT_EQ(::stat(QFile::encodeName(*first).constData(), &before), 0);
    EXPECT_EQ(capture(QStringLiteral("chart.csv")), first);
    struct stat after{};
    ASSERT_EQ(::stat(QFile::encodeName(*first).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    const ResultAssetResult<QString> second = capture(QStringLiteral("copy/chart-again.csv"));
    ASSERT_TRUE(second);
    EXPECT_EQ(QFileInfo(*second).path(), QFileInfo(*first).path());

    struct Case {
        const char* name;
        std::function<void(const QString& copy)> tamper;
    };
    const QList<Case> cases{
        {"other bytes of the same length",
         [](const QString& copy) {
             QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
             test::writeFile(copy, "chart DATA\n");
         }},
        {"bytes added",
         [](const QString& copy) {
             QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
             test::writeFile(copy, "chart data\nmore\n");
         }},
        {"a link in its place",
         [this](const QString& copy) {
             QFile::remove(copy);
             QFile::link(workspace + QStringLiteral("/chart.csv"), copy);
         }},
        {"a folder in its place",
         [](const QString& copy) {
             QFile::remove(copy);
             QDir().mkpath(copy);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(*first);
        QDir().rmdir(*first);
        ASSERT_TRUE(capture(QStringLiteral("chart.csv")));
        c.tamper(*first);
        const auto found = [&] {
            QFile file(*first);
            return std::pair(QFileInfo(*first).isSymLink(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        };
        const auto before = found();
        EXPECT_EQ(test::failureOf(capture(QStringLiteral("chart.csv"))), copyChanged);
        // What was found stays as it was.
        EXPECT_EQ(found(), before);
    }
}

TEST_F(ResultAssetCaptureTest, ReadsOnlyWhatItReachesWithoutALink)
{
    test::writeFile(workspace + QStringLiteral("/docs/report.md"), "report\n");
    ASSERT_TRUE(QFile::link(workspace + QStringLiteral("/docs"), workspace + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(workspace + QStringLiteral("/docs/report.md"), workspace + QStringLiteral("/docs/alias.md")));
    ASSERT_TRUE(QFile::link(workspace, base + QStringLiteral("/linked-workspace")));

    struct Case {
        const char* name;
        QString relative;
        QString under;
        QString failure; // empty: read
    };
    const QList<Case> cases{
        {"a plain path", QStringLiteral("docs/report.md"), workspace, {}},
        {"doubled and trailing slashes", QStringLiteral("docs//report.md/"), workspace, {}},
        {"nothing", QString(), workspace, QStringLiteral("Choose a result file.")},
        {"only slashes", QStringLiteral("//"), workspace, QStringLiteral("Choose a result file.")},
        {"a folder that is a link", QStringLiteral("docs/report.md"), base + QStringLiteral("/linked-workspace"),
         QStringLiteral("The workspace cannot be opened for preserving this result.")},
        {"a missing folder", QStringLiteral("docs/report.md"), base + QStringLiteral("/missing"),
         QStringLiteral("The workspace cannot be opened for preserving this result.")},
        {"a linked folder on the way", QStringLiteral("linked/report.md"), workspace,
         QStringLiteral("A result folder moved or contains a symbolic link. Save the real file in the workspace and retry.")},
        {"a missing folder on the way", QStringLiteral("gone/report.md"), workspace,
         QStringLiteral("A result folder moved or contains a symbolic link. Save the real file in the workspace and retry.")},
        {"a link as the file", QStringLiteral("docs/alias.md"), workspace,
         QStringLiteral("The result file is missing or cannot be read without following a symbolic link.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultAssetResult<QByteArray> read = ResultAssetSnapshot::readWithoutSymlinks(c.relative, c.under);
        if (c.failure.isEmpty())
            EXPECT_EQ(read, QByteArray("report\n"));
        else
            EXPECT_EQ(read ? QStringLiteral("read") : read.error().message, c.failure);
    }
}

// The store's step over a version's attachments, with task workspaces recorded on jobs.
class SnapshotAttachmentsTest : public test::StoreTest {
protected:
    SnapshotAttachmentsTest()
        : project(newID()), workspacesRoot(workspaces::canonicalPath(workspaces::projectWorkspacesRoot(*store)))
    {
    }

    // A job with a workspace of `projectID` in the given state; returns the workspace's folder.
    QString addWorkspace(const QUuid& projectID, TaskWorkspaceState state = TaskWorkspaceState::active,
                         const std::optional<QString>& path = std::nullopt)
    {
        QString folder;
        addJob(JobStatus::done, [&](Job& job) {
            folder = path.value_or(workspacesRoot + u'/' + job.id.toString(QUuid::WithoutBraces).toLower());
            TaskWorkspace workspace;
            workspace.jobID = job.id;
            workspace.projectID = projectID;
            workspace.path = folder;
            workspace.branch = QStringLiteral("lnh/task");
            workspace.state = state;
            job.workspace = workspace;
        });
        QDir().mkpath(folder);
        return folder;
    }

    QUuid project;
    QString workspacesRoot;
};

TEST_F(SnapshotAttachmentsTest, ReplacesWorkspaceFilesByTheirCopiesAndKeepsTheRest)
{
    const QString workspace = addWorkspace(project);
    const QByteArray bytes("summary\n");
    const QString inWorkspace = test::writeFile(workspace + QStringLiteral("/out/summary.md"), bytes);
    const QString inProject = test::writeFile(QDir(store->folder()).filePath(QStringLiteral("project/plan.md")), "plan\n");
    const QStringList locations{QStringLiteral("https://example.com/report"), QStringLiteral("HTTP://example.com/a"),
                                QStringLiteral("notes/relative.md"), inProject, inWorkspace};

    const ResultAssetResult<QStringList> saved = workspaces::snapshotWorkspaceAttachments(*store, locations, project);
    ASSERT_TRUE(saved) << qPrintable(saved.error().message);
    const QString root = workspaces::resultAssetStorageRoot(*store);
    QStringList expected = locations;
    expected.last() = root + u'/' + digest(bytes) + QStringLiteral("/summary.md");
    EXPECT_EQ(*saved, expected);

    // Without a workspace file nothing is copied, and the store is not even made.
    QDir(root).removeRecursively();
    EXPECT_EQ(workspaces::snapshotWorkspaceAttachments(*store, locations.mid(0, 4), project), locations.mid(0, 4));
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST_F(SnapshotAttachmentsTest, AFileMustLieInAnAvailableWorkspaceOfTheProject)
{
    struct Case {
        const char* name;
        std::function<QString()> workspace; // the folder the file is written in
    };
    const QList<Case> cases{
        {"no workspace recorded", [&]() -> QString { return workspacesRoot + QStringLiteral("/unrecorded"); }},
        {"a workspace of another project", [&]() -> QString { return addWorkspace(newID()); }},
        {"a removed workspace", [&]() -> QString { return addWorkspace(project, TaskWorkspaceState::removed); }},
        {"a workspace not named by its task",
         [&]() -> QString {
             return addWorkspace(project, TaskWorkspaceState::active, workspacesRoot + QStringLiteral("/renamed"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = test::writeFile(c.workspace() + QStringLiteral("/result.md"), "result\n");
        const ResultAssetResult<QStringList> saved = workspaces::snapshotWorkspaceAttachments(*store, {file}, project);
        EXPECT_EQ(saved ? QStringLiteral("saved") : saved.error().message, notInWorkspace);
    }

    // An integrated workspace still holds its files until it is removed.
    const QString integrated = addWorkspace(project, TaskWorkspaceState::integrated);
    const QString file = test::writeFile(integrated + QStringLiteral("/result.md"), "result\n");
    EXPECT_TRUE(workspaces::snapshotWorkspaceAttachments(*store, {file}, project));
}

TEST_F(SnapshotAttachmentsTest, AFailureEndsTheStepAndKeepsEarlierCopies)
{
    const QString workspace = addWorkspace(project);
    const QString first = test::writeFile(workspace + QStringLiteral("/first.md"), "first\n");
    const QString secret = test::writeFile(workspace + QStringLiteral("/.env"), "TOKEN=1\n");
    const ResultAssetResult<QStringList> saved =
        workspaces::snapshotWorkspaceAttachments(*store, {first, secret, QStringLiteral("https://example.com")}, project);
    EXPECT_EQ(saved ? QStringLiteral("saved") : saved.error().message, notPermitted);
    EXPECT_TRUE(QFileInfo::exists(workspaces::resultAssetStorageRoot(*store) + u'/' + digest("first\n")
                                  + QStringLiteral("/first.md")));
}

} // namespace
} // namespace lnh
