// The desktop entry rules of the app control helper: ids, folders and the Exec= line.

#include "DesktopEntries.h"

#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace appcontrol;
using lnh::test::ScopedEnvironment;

namespace {

void writeEntry(const QString& path, const QByteArray& body)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
}

} // namespace

TEST(AppControlDesktopEntries, ExecLineIsSplitWithoutAShell)
{
    struct Case {
        const char* exec;
        QStringList arguments;
    };
    const Case cases[] = {
        {"zenity --entry", {"zenity", "--entry"}},
        {"app %U", {"app"}},
        {"app --file=%f --x", {"app", "--file=", "--x"}},
        {"app 100%%", {"app", "100%"}},
        {R"("/opt/My App/run" "say \"hi\"" a\;b)", {"/opt/My App/run", R"(say "hi")", R"(a\;b)"}},
        {"sh -c 'echo hi; rm x'", {"sh", "-c", "'echo", "hi;", "rm", "x'"}},
        {R"(app "unterminated)", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(execArguments(QString::fromUtf8(c.exec)), c.arguments) << c.exec;
}

TEST(AppControlDesktopEntries, IdsComeFromTheFirstFolderThatHasThem)
{
    QTemporaryDir home;
    QTemporaryDir system;
    ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().toUtf8());
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", system.path().toUtf8());
    writeEntry(home.filePath("applications/org.example.Mine.desktop"),
               "[Desktop Entry]\nName=Mine\nName[de]=Meins\nExec=mine\nStartupWMClass=MineWin\n[Desktop Action new]\nExec=other\n");
    writeEntry(system.filePath("applications/org.example.Mine.desktop"), "[Desktop Entry]\nName=System copy\nExec=sys\n");
    writeEntry(system.filePath("applications/org/example/nested.desktop"), "[Desktop Entry]\nName=Nested\nExec=nested\n");
    writeEntry(home.filePath("applications/org.example.gone.desktop"), "[Desktop Entry]\nName=Gone\nHidden=true\n");
    writeEntry(system.filePath("applications/org.example.gone.desktop"), "[Desktop Entry]\nName=Still there\nExec=x\n");

    const auto mine = findDesktopEntry("ORG.EXAMPLE.MINE");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->id, "org.example.Mine");
    EXPECT_EQ(mine->name, "Mine");
    EXPECT_EQ(mine->exec, "mine");
    EXPECT_EQ(mine->startupWMClass, "MineWin");

    const auto nested = findDesktopEntry("org-example-nested");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->name, "Nested");

    // A hidden entry in the folder that takes precedence removes the app altogether.
    EXPECT_FALSE(findDesktopEntry("org.example.gone"));
    EXPECT_FALSE(findDesktopEntry("org.example.absent"));
}
