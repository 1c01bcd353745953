#include "engines/Executables.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

const QString kTool = u"lnh-fake-tool"_s;

// A private home, data folder and PATH of two folders; the process's own are put back afterwards.
class ExecutablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char* name : {"HOME", "PATH", "XDG_DATA_HOME"})
            saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        home = root.filePath(u"home"_s);
        first = root.filePath(u"first"_s);
        second = root.filePath(u"second"_s);
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(u"data"_s)));
        // Empty entries are skipped.
        qputenv("PATH", QFile::encodeName(first + u"::"_s + second + u":"_s));
    }

    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

    // Places a file named like the tool in `folder`.
    QString place(const QString& folder, QFile::Permissions permissions = QFile::ReadOwner | QFile::ExeOwner)
    {
        QDir().mkpath(folder);
        const QString path = folder + u"/"_s + kTool;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_TRUE(file.setPermissions(permissions));
        return path;
    }

    static std::optional<QString> find(std::optional<QString> override = std::nullopt)
    {
        return Executables::find(EngineInfo{.id = u"codex"_s, .executable = kTool}, override);
    }

    QTemporaryDir root;
    QList<std::pair<const char*, std::optional<QByteArray>>> saved;
    QString home;
    QString first;
    QString second;
};

TEST_F(ExecutablesTest, SearchesTheProviderToolsThenPathThenTheUsualFolders)
{
    const QStringList inOrder{place(root.filePath(u"data/Tallowmere/provider-tools/bin"_s)), place(first),
                              place(second), place(home + u"/.local/bin"_s), place(home + u"/bin"_s)};
    for (const QString& expected : inOrder) {
        EXPECT_EQ(find(), expected);
        QFile::remove(expected);
    }
    EXPECT_EQ(find(), std::nullopt);
}

TEST_F(ExecutablesTest, PassesOverFilesThatCannotRunFoldersWithTheToolsNameAndRelativeFolders)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    place(root.filePath(u"relative"_s));
    qputenv("PATH", QFile::encodeName(u"relative:"_s + first + u":"_s + second));
    place(first, QFile::ReadOwner | QFile::WriteOwner);
    QDir().mkpath(second + u"/"_s + kTool);
    const QString runnable = place(home + u"/.local/bin"_s);
    EXPECT_EQ(find(), runnable);
    QDir::setCurrent(previous);
}

TEST_F(ExecutablesTest, TheProviderToolsFolderDefaultsToTheHomeDataFolder)
{
    qunsetenv("XDG_DATA_HOME");
    const QString tool = place(home + u"/.local/share/Tallowmere/provider-tools/bin"_s);
    place(first);
    EXPECT_EQ(find(), tool);
}

TEST_F(ExecutablesTest, AnOverrideIsUsedAloneWhenItIsSet)
{
    const QString onPath = place(first);
    const QString chosen = place(root.filePath(u"chosen"_s));
    const QString notRunnable = place(root.filePath(u"plain"_s), QFile::ReadOwner);
    const struct {
        const char* name;
        std::optional<QString> override;
        std::optional<QString> expected;
    } cases[] = {
        {"an executable file", chosen, chosen},
        {"a file that cannot run, even with the tool on PATH", notRunnable, std::nullopt},
        {"a missing file", root.filePath(u"missing"_s), std::nullopt},
        {"a folder", root.path(), std::nullopt},
        {"empty means no override", u""_s, onPath},
        {"absent", std::nullopt, onPath},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find(c.override), c.expected) << c.name;
}

TEST_F(ExecutablesTest, EnvironmentRebuildsPathAroundTheInheritedOne)
{
    qputenv("PATH", "/inherited/a:/inherited/b");
    qputenv("LNH_TEST_DROPPED", "1");
    const QString tail = u"/usr/bin:/bin:/usr/sbin:/sbin"_s;
    const struct {
        const char* name;
        QString executable;
        QStringList excluding;
        QString path;
    } cases[] = {
        {"inherited PATH in the middle", u"/opt/tools/codex"_s, {u"LNH_TEST_DROPPED"_s},
         u"/opt/tools:"_s + home + u"/.local/bin:/opt/homebrew/bin:/usr/local/bin:/inherited/a:/inherited/b:"_s + tail},
        {"PATH excluded", u"/opt/tools/codex"_s, {u"PATH"_s, u"LNH_TEST_NOT_SET"_s},
         u"/opt/tools:"_s + home + u"/.local/bin:/opt/homebrew/bin:/usr/local/bin:"_s + tail},
        {"a tool at the root", u"/codex"_s, {},
         u"/:"_s + home + u"/.local/bin:/opt/homebrew/bin:/usr/local/bin:/inherited/a:/inherited/b:"_s + tail},
        {"a bare name has no folder", u"codex"_s, {},
         home + u"/.local/bin:/opt/homebrew/bin:/usr/local/bin:/inherited/a:/inherited/b:"_s + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QMap<QString, QString> environment = Executables::environment(c.executable, c.excluding);
        EXPECT_EQ(environment.value(u"PATH"_s), c.path);
        EXPECT_EQ(environment.value(u"HOME"_s), home);
        EXPECT_EQ(environment.contains(u"LNH_TEST_DROPPED"_s), !c.excluding.contains(u"LNH_TEST_DROPPED"_s));
    }
    qunsetenv("LNH_TEST_DROPPED");
}

} // namespace
} // namespace lnh
