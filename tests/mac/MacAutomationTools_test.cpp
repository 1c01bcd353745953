// Finding the app-control helper beside the application and Peekaboo in the usual folders, reading
// Peekaboo's version, and what agents are told about it.

#include "mac/MacAutomationTools.h"
#include "platform/BootTimer.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

QString writeScript(const QString& path, const QString& body, bool executable = true)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    file.close();
    file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

TEST(MacAutomationTools, PeekabooFoldersComeFirstThenTheAbsoluteEntriesOfPath)
{
    const QStringList fixed{u"/opt/homebrew/bin"_s, u"/usr/local/bin"_s, u"/home/owner/.local/bin"_s};
    EXPECT_EQ(MacAutomationTools::peekabooFolders(u"/home/owner"_s, u":relative/bin::/opt/tools:/usr/local/bin"_s),
              (fixed + QStringList{u"/opt/tools"_s, u"/usr/local/bin"_s}));
    EXPECT_EQ(MacAutomationTools::peekabooFolders(u"/home/owner"_s, std::nullopt), fixed);
}

TEST(MacAutomationTools, PeekabooIsTheFirstExecutableInFolderOrder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString plain = root.filePath(u"plain"_s), first = root.filePath(u"first"_s),
                  second = root.filePath(u"second"_s), folder = root.filePath(u"folder"_s);
    writeScript(plain + u"/peekaboo"_s, u"exit 0"_s, false);
    writeScript(first + u"/peekaboo"_s, u"exit 0"_s);
    writeScript(second + u"/peekaboo"_s, u"exit 0"_s);
    ASSERT_TRUE(QDir().mkpath(folder + u"/peekaboo"_s));

    EXPECT_EQ(MacAutomationTools::peekaboo({folder, plain, first, second}), first + u"/peekaboo"_s);
    EXPECT_EQ(MacAutomationTools::peekaboo({second, first}), second + u"/peekaboo"_s);
    EXPECT_EQ(MacAutomationTools::peekaboo({folder, plain, root.filePath(u"missing"_s)}), std::nullopt);
}

TEST(MacAutomationTools, AppControlIsInstalledBesideTheApplication)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString prefix = QFileInfo(root.path()).canonicalFilePath();
    const QString program = writeScript(prefix + u"/bin/Lanternhall"_s, u"exit 0"_s);

    EXPECT_EQ(MacAutomationTools::appControl(program), std::nullopt);
    const QString beside = writeScript(prefix + u"/bin/LNHAppControl"_s, u"exit 0"_s);
    EXPECT_EQ(MacAutomationTools::appControl(program), beside);
    const QString installed = writeScript(prefix + u"/libexec/lanternhall/LNHAppControl"_s, u"exit 0"_s);
    EXPECT_EQ(MacAutomationTools::appControl(program), installed);
    // One that others may change is not run.
    QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther);
    EXPECT_EQ(MacAutomationTools::appControl(program), beside);
    EXPECT_EQ(MacAutomationTools::appControl(QString()), std::nullopt);
}

TEST(MacAutomationTools, VersionIsTheFirstLineNamingPeekabooOnSuccess)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString longName = QString(200, u'v');
    const struct {
        const char* name;
        QString script;
        std::optional<QString> version;
    } cases[] = {
        {"the first matching line, with the argument it was given",
         u"echo 'Usage line'; echo \"Peekaboo $*\"; echo 'Peekaboo 4'; echo 'Peekaboo 5' >&2"_s,
         u"Peekaboo --version"_s},
        {"runs in the temporary folder", u"echo \"Peekaboo in $(pwd)\""_s, u"Peekaboo in "_s + QDir::tempPath()},
        {"lower-case name", u"echo 'peekaboo 3.0'"_s, std::nullopt},
        {"name without a space", u"echo 'Peekaboo3.0'"_s, std::nullopt},
        {"only on standard error", u"echo 'Peekaboo 3.0' >&2"_s, std::nullopt},
        {"a failure status", u"echo 'Peekaboo 3.0'; exit 1"_s, std::nullopt},
        {"cut to 160 characters", u"echo 'Peekaboo "_s + longName + u"'"_s,
         QString(u"Peekaboo "_s + longName).left(160)},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tool = writeScript(root.filePath(u"tool%1/peekaboo"_s.arg(index++)), c.script);
        const auto result = test::begin(MacAutomationTools::peekabooVersion(tool));
        ASSERT_TRUE(test::waitFor(result));
        ASSERT_TRUE(result->value);
        EXPECT_EQ(*result->value, c.version);
    }

    const auto missing = test::begin(MacAutomationTools::peekabooVersion(root.filePath(u"missing/peekaboo"_s)));
    ASSERT_TRUE(test::waitFor(missing));
    ASSERT_TRUE(missing->value);
    EXPECT_EQ(*missing->value, std::nullopt);
}

TEST(MacAutomationTools, AHangingPeekabooIsStoppedAtTheLimit)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString started = root.filePath(u"started"_s);
    const QString tool = writeScript(root.filePath(u"bin/peekaboo"_s),
                                     u"echo 'Peekaboo 3.0'; : > '%1'; exec sleep 60"_s.arg(started));
    // No clock stops the tool: the limit is reached only when the test fires it.
    ManualBootTimers timers;
    const auto result = test::begin(MacAutomationTools::peekabooVersion(tool));
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(started); }, test::kGenerousWaitMs));
    EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds>{std::chrono::seconds(3)});
    EXPECT_EQ(timers.fire(), 1);
    ASSERT_TRUE(test::waitFor(result));
    ASSERT_TRUE(result->value);
    EXPECT_EQ(*result->value, std::nullopt);
    EXPECT_TRUE(timers.armed().isEmpty()) << "the child outlived the check";
}

TEST(MacAutomationTools, InstructionsNameTheFoundPeekabooInThisSystemsWords)
{
    EXPECT_EQ(MacAutomationTools::peekabooInstructions(std::nullopt),
              u"Peekaboo is not installed on this computer. Use the available AppleScript/Shortcuts tools; do not "
              "claim that visual UI automation is ready."_s);
    const QString found = MacAutomationTools::peekabooInstructions(u"/opt/tools/peekaboo"_s);
    EXPECT_TRUE(found.startsWith(u"Peekaboo is installed at /opt/tools/peekaboo. Use its direct CLI commands"_s));
    EXPECT_TRUE(found.contains(u"Use only the local computer the user requested"_s));
    EXPECT_EQ(found.count(u'\n'), 3);
    EXPECT_FALSE(found.contains(u"Mac"_s));
}

} // namespace
} // namespace lnh
