#include "WakeEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace std::chrono_literals;

namespace lnh::wake_system_command_test {
namespace {

using Kind = WakeFailure::Kind;

// Small limits, so that a command that overstays is given up on at once; the kill step's limit
// is generous because it only bounds the wait for a process that is already being killed.
constexpr WakeCommandLimits shortLimits {100ms, 100ms, 10000ms, 100ms, 1024 * 1024};

// Fake power commands: shell scripts in a folder of their own.
class WakeSystemCommandRun : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QString script(const QByteArray& body)
    {
        const QString path = folder_.filePath(QStringLiteral("command"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + '\n');
        file.close();
        EXPECT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        return path;
    }

    QString path(const QString& name) const { return folder_.filePath(name); }

    // The process id a fake command left in `name`.
    pid_t pidIn(const QString& name) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return pid_t(file.readAll().trimmed().toInt());
    }

    static bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

    QTemporaryDir folder_;
};

TEST_F(WakeSystemCommandRun, PassesArgumentsAndReturnsStatusWithInterleavedOutput)
{
    const WakeSystemCommand command(script("printf '%s\\n' \"$@\"\necho err >&2\necho out\nexit 3"));
    const auto result = command.run({QStringLiteral("repeat"), QStringLiteral("wake"), QStringLiteral("MTWRF"), QStringLiteral("07:05:00")});
    ASSERT_TRUE(result.has_value()) << qPrintable(result.error().code());
    EXPECT_EQ(result->exitCode, 3);
    EXPECT_EQ(result->output, QStringLiteral("repeat\nwake\nMTWRF\n07:05:00\nerr\nout\n"));
}

// The command sees only its own fixed environment, the root folder and no input, whatever the
// caller's environment and folder are.
TEST_F(WakeSystemCommandRun, RunsInAFixedEnvironment)
{
    qputenv("LNH_WAKE_TEST_LEAK", "1");
    const WakeSystemCommand command(script("env | sort\npwd\ncat\necho end"));
    const auto result = command.run({});
    qunsetenv("LNH_WAKE_TEST_LEAK");
    ASSERT_TRUE(result.has_value()) << qPrintable(result.error().code());
    EXPECT_EQ(result->output, QStringLiteral("LANG=C\nLC_ALL=C\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\nPWD=/\n/\nend\n"));
}

TEST_F(WakeSystemCommandRun, OutputUpToTheCapIsKeptAndOneByteMoreIsUnreadable)
{
    const struct {
        qsizetype bytes;
        bool kept;
    } cases[] = {{1024 * 1024, true}, {1024 * 1024 + 1, false}};
    for (const auto& c : cases) {
        const WakeSystemCommand command(script(QByteArray("head -c ") + QByteArray::number(c.bytes) + " /dev/zero | tr '\\0' a"));
        const auto result = command.run({});
        ASSERT_EQ(result.has_value(), c.kept) << c.bytes;
        if (c.kept)
            EXPECT_EQ(result->output, QString(c.bytes, u'a'));
        else
            EXPECT_EQ(result.error().kind(), Kind::unreadable);
    }
}

TEST_F(WakeSystemCommandRun, OutputThatIsNotUtf8IsUnreadable)
{
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"invalid byte", "printf 'Repeating power events:\\n  wake \\377\\n'"},
        {"truncated sequence", "printf 'Repeating power events:\\n\\342\\200'"},
    };
    for (const auto& c : cases) {
        const auto result = WakeSystemCommand(script(c.body)).run({});
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind(), Kind::unreadable) << c.name;
    }
}

TEST_F(WakeSystemCommandRun, ACommandThatCannotStartIsACommandFailure)
{
    const QString notExecutable = path(QStringLiteral("plain"));
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    for (const QString& program : {path(QStringLiteral("missing")), notExecutable}) {
        const auto result = WakeSystemCommand(program).run({});
        ASSERT_FALSE(result.has_value()) << qPrintable(program);
        EXPECT_EQ(result.error(), WakeFailure::command(QStringLiteral("The system wake command could not be started.")));
    }
}

// Past its time the command is asked to stop; one that ignores the request is killed. Either way
// the run ends with `timeout` and leaves no process behind.
TEST_F(WakeSystemCommandRun, AnOverdueCommandIsStoppedOrKilled)
{
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"stops on request", "echo $$ > pid\nexec sleep 60"},
        {"ignores the request", "trap '' TERM\necho $$ > pid\nexec sleep 60"},
    };
    for (const auto& c : cases) {
        QFile::remove(path(QStringLiteral("pid")));
        // The fake works in the root folder, so the process id file is named by its full path.
        QByteArray body = c.body;
        body.replace("> pid", QByteArray("> '" + path(QStringLiteral("pid")).toUtf8() + "'"));
        const auto result = WakeSystemCommand(script(body), shortLimits).run({});
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind(), Kind::timeout) << c.name;
        const pid_t pid = pidIn(QStringLiteral("pid"));
        ASSERT_GT(pid, 0) << c.name;
        EXPECT_FALSE(alive(pid)) << c.name;
    }
}

// A command that ends while something it started still holds its output is given up on once the
// drain limit passes.
TEST_F(WakeSystemCommandRun, OutputThatDoesNotEndIsATimeout)
{
    const QByteArray pidFile = "'" + path(QStringLiteral("pid")).toUtf8() + "'";
    const auto result = WakeSystemCommand(script(QByteArray("sleep 60 &\necho $! > " + pidFile + "\necho listed\nexit 0")), shortLimits).run({});
    const pid_t holder = pidIn(QStringLiteral("pid"));
    if (holder > 0)
        ::kill(holder, SIGKILL);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), Kind::timeout);
}

} // namespace
} // namespace lnh::wake_system_command_test
