// The two path rules that decide which files may be copied out of their folder and which relative
// paths may be joined to one.

#include "workspaces/BackupArchive.h"
#include "workspaces/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

TEST(BackupArchivePaths, SafeRelativePathsStayInsideTheirFolder)
{
    struct Case {
        QString path;
        bool safe;
    };
    const QList<Case> cases{
        {QStringLiteral("assets/8D1F2C7A-4E5B-4C3D-9A1B-2C3D4E5F6A7B/report.pdf"), true},
        {QStringLiteral("report.pdf"), true},
        {QStringLiteral(".hidden/..dots/..."), true},
        {QString(), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("assets\\report.pdf"), false},
        {QStringLiteral("assets/re") + QChar(0) + QStringLiteral("port.pdf"), false},
        {QStringLiteral("assets//report.pdf"), false},
        {QStringLiteral("assets/"), false},
        {QStringLiteral("./report.pdf"), false},
        {QStringLiteral("assets/./report.pdf"), false},
        {QStringLiteral("../report.pdf"), false},
        {QStringLiteral("assets/.."), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.path));
        EXPECT_EQ(BackupArchive::safeRelativePath(c.path), c.safe);
    }
}

class PermittedAssetTest : public ::testing::Test {
protected:
    PermittedAssetTest() : base(workspaces::canonicalPath(dir.path())), root(base + QStringLiteral("/root")) {}

    QString file(const QString& relative, const QString& under = {})
    {
        const QString path = (under.isEmpty() ? root : under) + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        return path;
    }

    QTemporaryDir dir;
    QString base;
    QString root;
};

TEST_F(PermittedAssetTest, RefusesCredentialsAndEverythingOutsideTheRoots)
{
    const QString outside = base + QStringLiteral("/outside");
    file(QStringLiteral(".ssh/key.txt"));
    file(QStringLiteral("report.txt"), outside);
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/.ssh/key.txt"), root + QStringLiteral("/shown.txt")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/report.txt"), root + QStringLiteral("/away.txt")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/report.md"), root + QStringLiteral("/near.txt")));

    struct Case {
        QString file;
        bool permitted;
    };
    const QList<Case> cases{
        {file(QStringLiteral("report.md")), true},
        {file(QStringLiteral("sub/notes.txt")), true},
        {file(QStringLiteral("id_rsa.pub")), true},
        {file(QStringLiteral(".environment")), true},
        {root + QStringLiteral("/not-yet-written.txt"), true},
        {root + QStringLiteral("/near.txt"), true},
        {root, false},
        {outside + QStringLiteral("/report.txt"), false},
        {base + QStringLiteral("/rootless/report.md"), false},
        {root + QStringLiteral("/away.txt"), false},
        {root + QStringLiteral("/shown.txt"), false},
        {file(QStringLiteral("auth.json")), false},
        {file(QStringLiteral("Credentials")), false},
        {file(QStringLiteral("credentials.json")), false},
        {file(QStringLiteral("keychain")), false},
        {file(QStringLiteral(".env")), false},
        {file(QStringLiteral(".ENV.local")), false},
        {file(QStringLiteral("id_rsa")), false},
        {file(QStringLiteral("deploy/id_ed25519")), false},
        {file(QStringLiteral("server.PEM")), false},
        {file(QStringLiteral("tls.key")), false},
        {file(QStringLiteral("bundle.p12")), false},
        {file(QStringLiteral("bundle.pfx")), false},
        {file(QStringLiteral("login.keychain")), false},
        {file(QStringLiteral("login.keychain-db")), false},
        {file(QStringLiteral(".ssh/config")), false},
        {file(QStringLiteral("home/.AWS/config")), false},
        {file(QStringLiteral(".codex/history.jsonl")), false},
        {file(QStringLiteral(".gnupg/pubring.kbx")), false},
        {file(QStringLiteral("Library/Keychains/list.txt")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.file));
        EXPECT_EQ(BackupArchive::permittedAsset(c.file, {root}), c.permitted);
    }
}

TEST_F(PermittedAssetTest, AnyRootMayHoldTheFileAndLinksToRootsCount)
{
    const QString report = file(QStringLiteral("report.md"));
    const QString linkedRoot = base + QStringLiteral("/linked-root");
    ASSERT_TRUE(QFile::link(root, linkedRoot));

    struct Case {
        const char* name;
        QString file;
        QList<QString> roots;
        bool permitted;
    };
    const QList<Case> cases{
        {"no roots", report, {}, false},
        {"the second of two roots", report, {base + QStringLiteral("/elsewhere"), root}, true},
        {"a root given through a link", report, {linkedRoot}, true},
        {"a file given through a linked root", linkedRoot + QStringLiteral("/report.md"), {root}, true},
        {"the file system's root is no root of files", report, {QStringLiteral("/")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackupArchive::permittedAsset(c.file, c.roots), c.permitted);
    }
}

} // namespace
} // namespace lnh
