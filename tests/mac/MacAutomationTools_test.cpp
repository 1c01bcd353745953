// Finding the app control helper beside the application, asking it whether the display takes
// input, and what agents are told about it.

#include "mac/MacAutomationTools.h"
#include "mac/MacSystemPermission.h"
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

TEST(MacAutomationTools, InputIsWhatTheHelpersStatusAnswerSaysOnSuccess)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString answer = u"{\"success\":true,\"data\":{\"session\":\"x11\",\"permissions\":["
                           "{\"name\":\"accessibility\",\"granted\":true},{\"name\":\"input\",\"granted\":%1}]}}"_s;
    const struct {
        const char* name;
        QString script;
        std::optional<bool> input;
    } cases[] = {
        {"input offered, asked for the status", u"[ \"$*\" = 'permissions status --json' ] && echo '%1'"_s.arg(answer.arg(u"true"_s)),
         true},
        {"input not offered", u"echo '%1'"_s.arg(answer.arg(u"false"_s)), false},
        {"the first answer counts", u"echo '%1'; echo '%2'"_s.arg(answer.arg(u"false"_s), answer.arg(u"true"_s)), false},
        {"a failure status", u"echo '%1'; exit 1"_s.arg(answer.arg(u"true"_s)), std::nullopt},
        {"a failed answer", u"echo '{\"success\":false,\"data\":{\"permissions\":[{\"name\":\"input\",\"granted\":true}]}}'"_s,
         std::nullopt},
        {"not a boolean", u"echo '%1'"_s.arg(answer.arg(u"\"yes\""_s)), std::nullopt},
        {"only on standard error", u"echo '%1' >&2"_s.arg(answer.arg(u"true"_s)), std::nullopt},
        {"not JSON", u"echo 'input: yes'"_s, std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tool = writeScript(root.filePath(u"tool%1/LNHAppControl"_s.arg(index++)), c.script);
        const auto result = test::begin(macSystemPermission::helperInput(tool));
        ASSERT_TRUE(test::waitFor(result));
        ASSERT_TRUE(result->value);
        EXPECT_EQ(*result->value, c.input);
    }

    const auto missing = test::begin(macSystemPermission::helperInput(root.filePath(u"missing/LNHAppControl"_s)));
    ASSERT_TRUE(test::waitFor(missing));
    ASSERT_TRUE(missing->value);
    EXPECT_EQ(*missing->value, std::nullopt);
}

TEST(MacAutomationTools, AHangingHelperIsStoppedAtTheLimit)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString started = root.filePath(u"started"_s);
    const QString tool = writeScript(root.filePath(u"bin/LNHAppControl"_s), u": > '%1'; exec sleep 60"_s.arg(started));
    // No clock stops the helper: the limit is reached only when the test fires it.
    ManualBootTimers timers;
    const auto result = test::begin(macSystemPermission::helperInput(tool));
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(started); }, test::kGenerousWaitMs));
    EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds>{std::chrono::seconds(3)});
    EXPECT_EQ(timers.fire(), 1);
    ASSERT_TRUE(test::waitFor(result));
    ASSERT_TRUE(result->value);
    EXPECT_EQ(*result->value, std::nullopt);
    EXPECT_TRUE(timers.armed().isEmpty()) << "the child outlived the check";
}

TEST(MacAutomationTools, InstructionsNameTheFoundHelperAndOnlyThisSystemsTools)
{
    const QString absent = MacAutomationTools::appControlInstructions(std::nullopt);
    EXPECT_EQ(absent, u"The app control helper is not installed on this computer. Do not claim that visual UI "
                      "automation is ready, and do not try to control apps another way."_s);
    const QString found = MacAutomationTools::appControlInstructions(u"/opt/lanternhall/LNHAppControl"_s);
    EXPECT_TRUE(found.startsWith(u"The app control helper is installed at /opt/lanternhall/LNHAppControl. Run its "
                                 "commands directly"_s));
    EXPECT_TRUE(found.contains(u"`/opt/lanternhall/LNHAppControl permissions status --json`"_s));
    EXPECT_TRUE(found.contains(u"Use only this computer and the app the user requested"_s));
    EXPECT_TRUE(found.contains(u"Never change security settings or approve authentication dialogs yourself."_s));
    EXPECT_EQ(found.count(u'\n'), 3);
    for (const QString& text : {absent, found}) {
        for (const QString& foreign : {u"Peekaboo"_s, u"AppleScript"_s, u"Shortcuts"_s, u"Mac"_s})
            EXPECT_FALSE(text.contains(foreign, Qt::CaseInsensitive)) << foreign.toStdString();
    }
}

} // namespace
} // namespace lnh
