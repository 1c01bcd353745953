#include "cloud/views/CloudServerExport.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lnh::cloud_server_export_test {
namespace {

using cloud::ServerExportHooks;
using cloud::ServerExportOutcome;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

class ServerExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(package() + u"/static"_s));
        test::writeFile(package() + u"/server.py"_s, "print('team server')\n");
        test::writeFile(package() + u"/README.md"_s, "# Deploying\n");
        test::writeFile(package() + u"/static/app.css"_s, "body {}\n");
        ASSERT_TRUE(QDir().mkpath(target()));
    }

    QString package() const { return dir.path() + u"/CloudOffice"_s; }
    QString target() const { return dir.path() + u"/exports"_s; }

    ServerExportHooks hooks(std::optional<QString> chosen)
    {
        ServerExportHooks hooks;
        hooks.chooseFolder = [chosen] { return chosen; };
        hooks.revealFolder = [this](const QString& folder) { revealed.append(folder); };
        hooks.packageFolder = package();
        return hooks;
    }

    QTemporaryDir dir;
    QStringList revealed;
};

const QRegularExpression keyShape(u"^[A-Za-z0-9_-]{43}=$"_s);

TEST_F(ServerExport, EachExportIsAFolderOfItsOwnWithNewKeys)
{
    QStringList setupCodes;
    QStringList masterKeys;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ServerExportOutcome outcome = cloud::exportServerPackage(hooks(target()));
        ASSERT_FALSE(outcome.issue.has_value()) << outcome.issue->toStdString();
        ASSERT_TRUE(outcome.serverExport.has_value());
        ASSERT_EQ(revealed.size(), round + 1);
        const QString folder = revealed.last();
        EXPECT_EQ(QFileInfo(folder).path(), target());
        EXPECT_TRUE(QRegularExpression(u"^LNH-Cloud-[0-9A-F]{8}$"_s).match(QFileInfo(folder).fileName()).hasMatch())
            << folder.toStdString();

        // The whole package, unchanged, plus the keys.
        EXPECT_EQ(readFile(folder + u"/server.py"_s), "print('team server')\n");
        EXPECT_EQ(readFile(folder + u"/README.md"_s), "# Deploying\n");
        EXPECT_EQ(readFile(folder + u"/static/app.css"_s), "body {}\n");
        EXPECT_EQ(entries(folder), (QStringList{u".env"_s, u"README.md"_s, u"server.py"_s, u"static"_s}));
        EXPECT_EQ(test::modeOf(folder), 0700u);
        EXPECT_EQ(test::modeOf(folder + u"/.env"_s), 0600u);

        const QByteArray env = readFile(folder + u"/.env"_s);
        ASSERT_TRUE(env.endsWith('\n'));
        const QList<QByteArray> lines = env.chopped(1).split('\n');
        ASSERT_EQ(lines.size(), 2) << env.toStdString();
        ASSERT_TRUE(lines[0].startsWith("LNH_CLOUD_SETUP_CODE="));
        ASSERT_TRUE(lines[1].startsWith("LNH_CLOUD_MASTER_KEY="));
        const QString setupCode = QString::fromUtf8(lines[0].mid(21));
        const QString masterKey = QString::fromUtf8(lines[1].mid(21));
        for (const QString& key : {setupCode, masterKey}) {
            EXPECT_EQ(key.size(), 44);
            EXPECT_TRUE(keyShape.match(key).hasMatch()) << key.toStdString();
        }
        EXPECT_NE(setupCode, masterKey);
        setupCodes.append(setupCode);
        masterKeys.append(masterKey);

        EXPECT_EQ(*outcome.serverExport,
                  u"Exported to "_s + folder + u". Follow README.md to deploy. Setup code: "_s + setupCode);
        EXPECT_FALSE(outcome.serverExport->contains(masterKey));
    }
    EXPECT_NE(revealed[0], revealed[1]);
    EXPECT_NE(setupCodes[0], setupCodes[1]);
    EXPECT_NE(masterKeys[0], masterKeys[1]);
    EXPECT_EQ(entries(target()).size(), 2);
}

TEST_F(ServerExport, NothingIsMadeWithoutAChoiceOrAPackage)
{
    struct Case {
        const char* what;
        std::optional<QString> chosen;
        std::function<void()> prepare;
        std::optional<QString> issue;
    };
    const QList<Case> cases{
        {"the choice is cancelled", std::nullopt, [] {}, std::nullopt},
        {"the package has no server.py", target(),
         [this] { ASSERT_TRUE(QFile::remove(package() + u"/server.py"_s)); }, cloud::serverPackageMissing},
        {"server.py is a folder", target(), [this] { ASSERT_TRUE(QDir().mkpath(package() + u"/server.py"_s)); },
         cloud::serverPackageMissing},
        {"there is no package folder", target(),
         [this] { ASSERT_TRUE(QDir(package()).removeRecursively()); }, cloud::serverPackageMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const ServerExportOutcome outcome = cloud::exportServerPackage(hooks(c.chosen));
        EXPECT_EQ(outcome.issue, c.issue);
        EXPECT_FALSE(outcome.serverExport.has_value());
        EXPECT_TRUE(entries(target()).isEmpty());
        EXPECT_TRUE(revealed.isEmpty());
    }
}

TEST_F(ServerExport, TheInstalledPackageIsLookedForBesideTheProgram)
{
    // The tests run from the build tree, where no package is installed.
    const QString installed = cloud::installedServerPackage();
    EXPECT_TRUE(installed.endsWith(u"/share/lanternhall/CloudOffice"_s)) << installed.toStdString();
    ServerExportHooks installedHooks = hooks(target());
    installedHooks.packageFolder.clear();
    if (QFileInfo(installed + u"/server.py"_s).exists())
        GTEST_SKIP() << "a package is installed beside the test program";
    const ServerExportOutcome outcome = cloud::exportServerPackage(installedHooks);
    EXPECT_EQ(outcome.issue, cloud::serverPackageMissing);
    EXPECT_TRUE(entries(target()).isEmpty());
}

TEST_F(ServerExport, AFolderThatCannotTakeTheExportIsToldInPlainWords)
{
    test::writeFile(dir.path() + u"/a-file"_s, "text");
    struct Case {
        const char* what;
        QString chosen;
        QString reason;
    };
    QList<Case> cases{
        {"the folder is gone", dir.path() + u"/gone"_s, u": it cannot be found."_s},
        {"a file was chosen", dir.path() + u"/a-file"_s, u": a file stands where a folder is expected."_s},
    };
    // Root writes anywhere.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(target()).constData(), 0500), 0);
        cases.append({"the folder cannot be written", target(), u": permission was denied."_s});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ServerExportOutcome outcome = cloud::exportServerPackage(hooks(c.chosen));
        ASSERT_TRUE(outcome.issue.has_value());
        EXPECT_TRUE(outcome.issue->startsWith(u"Could not create the folder “"_s + c.chosen + u"/LNH-Cloud-"_s))
            << outcome.issue->toStdString();
        EXPECT_TRUE(outcome.issue->endsWith(c.reason)) << outcome.issue->toStdString();
        EXPECT_FALSE(outcome.serverExport.has_value());
        EXPECT_TRUE(revealed.isEmpty());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target()).constData(), 0700), 0);
    EXPECT_TRUE(entries(target()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + u"/gone"_s));
}

} // namespace
} // namespace lnh::cloud_server_export_test
