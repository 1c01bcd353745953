// Where the running program came from, and the shell words and install command that the owner's
// texts build from it, run by a real shell.

#include "platform/InstallLayout.h"

#include "support/Files.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

QString printedByShell(const QString& script)
{
    QProcess shell;
    shell.start(u"/bin/bash"_s, {u"-c"_s, script});
    EXPECT_TRUE(shell.waitForFinished(60'000));
    return QString::fromUtf8(shell.readAllStandardOutput());
}

TEST(InstallLayout, TellsAnInstallABuildAndAnythingElseApart)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString base = QDir(root.path()).canonicalPath();
    const auto file = [&](const QString& relative) { test::writeFile(base + u'/' + relative, "x"); };
    // An install as `cmake --install` lays it out, one whose list of files is missing, a configured
    // build, a folder of that build (which has its own cmake_install.cmake but no cache) and a
    // program that was copied somewhere.
    for (const QString& name : {u"opt/lanternhall/bin/Lanternhall"_s, u"opt/lanternhall/share/lanternhall/release.json"_s,
                                u"half/bin/Lanternhall"_s, u"my build/Lanternhall"_s, u"my build/CMakeCache.txt"_s,
                                u"my build/cmake_install.cmake"_s, u"my build/tests/test_program"_s,
                                u"my build/tests/cmake_install.cmake"_s, u"copied/Lanternhall"_s,
                                u"shared/share/lanternhall/release.json"_s, u"shared/Lanternhall"_s})
        file(name);
    using Kind = platform::InstallLayout::Kind;
    const struct {
        QString program;
        platform::InstallLayout layout;
    } cases[] = {
        {u"opt/lanternhall/bin/Lanternhall"_s, {Kind::installed, base + u"/opt/lanternhall"_s}},
        {u"half/bin/Lanternhall"_s, {}},
        {u"my build/Lanternhall"_s, {Kind::build, base + u"/my build"_s}},
        {u"my build/tests/test_program"_s, {}},
        {u"copied/Lanternhall"_s, {}},
        // The list of files counts only above a bin folder.
        {u"shared/Lanternhall"_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        EXPECT_EQ(platform::InstallLayout::of(base + u'/' + c.program), c.layout);
    }
    EXPECT_EQ(platform::InstallLayout::of(QString()), platform::InstallLayout());
}

TEST(InstallLayout, AQuotedWordReachesTheProgramAsItIs)
{
    const QString words[] = {u"/opt/lanternhall"_s, u"/home/ada/My Apps"_s, u"/home/o'brien/build"_s, u"$HOME"_s,
                             u"`id`"_s, u"a\"b"_s, u"*"_s, u"~"_s, u"two\nlines"_s, u"semi;colon"_s, u"<prefix>"_s,
                             QString(), u"caf\u00e9"_s};
    for (const QString& word : words) {
        SCOPED_TRACE(word.toStdString());
        EXPECT_EQ(printedByShell(u"printf %s "_s + platform::shellQuoted(word)), word);
    }
    // A word that needs nothing stays readable.
    EXPECT_EQ(platform::shellQuoted(u"/opt/lanternhall/share/lanternhall/systemd"_s),
              u"/opt/lanternhall/share/lanternhall/systemd"_s);
}

TEST(InstallLayout, TheInstallCommandNamesTheRealBuildFolder)
{
    QTemporaryDir stands;
    ASSERT_TRUE(stands.isValid());
    // Stand-ins for sudo and cmake that print their arguments, one a line.
    test::writeFile(stands.filePath(u"sudo"_s), "#!/bin/sh\necho sudo; printf '%s\\n' \"$@\"; exec \"$@\"\n", 0700);
    test::writeFile(stands.filePath(u"cmake"_s), "#!/bin/sh\necho cmake; printf '%s\\n' \"$@\"\n", 0700);
    const QString home = QDir::homePath();
    const struct {
        platform::InstallOwner owner;
        QString printed;
    } cases[] = {
        {platform::InstallOwner::user,
         u"cmake\n--install\n/work/ada's build\n--prefix\n"_s + home + u"/.local/opt/lanternhall\n"_s},
        {platform::InstallOwner::root,
         u"sudo\ncmake\n--install\n/work/ada's build\n--prefix\n/opt/lanternhall\ncmake\n--install\n/work/ada's build\n"
         "--prefix\n/opt/lanternhall\n"_s},
    };
    for (const auto& c : cases) {
        const QString command = platform::installCommand(u"/work/ada's build"_s, c.owner);
        SCOPED_TRACE(command.toStdString());
        EXPECT_EQ(printedByShell(u"PATH="_s + platform::shellQuoted(stands.path()) + u":/usr/bin:/bin; "_s + command), c.printed);
        // What the owner starts afterwards lies in the folder the command installs to.
        EXPECT_TRUE(platform::advisedProgram(c.owner).startsWith(platform::advisedPrefix(c.owner) + u"/bin/"_s));
    }
}

} // namespace
} // namespace lnh
