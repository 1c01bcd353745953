// The Git runner of the task workspaces, with a stand-in Git that checks the runner's leading
// options and then prints, fails, hangs or lists its environment as a case needs.

#include "engines/ProcessTransport.h"
#include "platform/BootTimer.h"
#include "support/GitSandbox.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"
#include "workspaces/GitRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace std::chrono_literals;

// Checks that the leading options hold the runner's own settings and end with the folder as the
// work tree, then prints "out" and writes "err" to standard error when they exist, and exits with
// "status"; the command "env" lists the environment and "hang" notes "started" and waits until it
// is stopped.
class GitRunnerTest : public ::testing::Test {
protected:
    GitRunnerTest()
    {
        folder = workspaces::canonicalPath(dir.path());
        runner.git = folder + QStringLiteral("/git");
        test::GitSandbox::write(
            runner.git,
            QStringLiteral("#!/bin/sh\n"
                           "d='%1'\n"
                           "o=''\n"
                           "while [ \"$1\" = -c ]; do o=\"$o $2\"; shift 2; done\n"
                           "for s in core.hooksPath=/dev/null core.fsmonitor=false diff.external= credential.helper=; do\n"
                           "case \"$o \" in *\" $s \"*) ;; *) echo \"leading options:$o\" >&2; exit 97;; esac\n"
                           "done\n"
                           "[ \"$1\" = \"--work-tree=$d\" ] || { echo \"work tree: $1\" >&2; exit 97; }\n"
                           "shift\n"
                           "case \"$1\" in\n"
                           "env) env; exit 0;;\n"
                           "hang) : > \"$d/started\"; exec sleep 600;;\n"
                           "esac\n"
                           "if [ -e \"$d/out\" ]; then cat \"$d/out\"; fi\n"
                           "if [ -e \"$d/err\" ]; then cat \"$d/err\" >&2; fi\n"
                           "if [ -e \"$d/status\" ]; then exit \"$(cat \"$d/status\")\"; fi\n"
                           "exit 0\n")
                .arg(folder)
                .toUtf8());
        QFile::setPermissions(runner.git, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void give(const QString& name, const QByteArray& bytes) { test::GitSandbox::write(folder + u'/' + name, bytes); }

    WorkspaceResult<QString> run(const QString& command = QStringLiteral("status"))
    {
        const auto result = test::finish(runner.run({command}, folder));
        EXPECT_TRUE(result.done);
        if (!result.value)
            return std::unexpected(ProjectWorkspaceFailure::other(QStringLiteral("the command did not end")));
        return *result.value;
    }

    QTemporaryDir dir;
    QString folder;
    workspaces::GitRunner runner;
    // The watchdog fires only when a test fires it.
    ManualBootTimers timers;
};

QString outcome(const WorkspaceResult<QString>& result)
{
    return result ? QStringLiteral("output: ") + *result : QStringLiteral("failure: ") + result.error().message;
}

TEST_F(GitRunnerTest, ReturnsTheOutputLineByLineAndIgnoresDiagnosticsOfASuccess)
{
    struct Case {
        const char* name;
        QByteArray out;
        QByteArray err;
        QString expected;
    };
    for (const Case& c : {Case{"no output", {}, {}, QString()},
                          Case{"a last line without a line feed", "one\n\ntwo", {}, QStringLiteral("one\n\ntwo\n")},
                          Case{"white space kept as printed", "  M a.txt\n", {}, QStringLiteral("  M a.txt\n")},
                          Case{"diagnostics of a success", "ok\n", "warning: something\n", QStringLiteral("ok\n")}}) {
        SCOPED_TRACE(c.name);
        give(QStringLiteral("out"), c.out);
        give(QStringLiteral("err"), c.err);
        EXPECT_EQ(outcome(run()), QStringLiteral("output: ") + c.expected);
    }
}

TEST_F(GitRunnerTest, AFailureCarriesTheTrimmedDiagnosticsCollectedUpToTheirBound)
{
    give(QStringLiteral("status"), "128");
    give(QStringLiteral("out"), "partial\n");

    give(QStringLiteral("err"), {});
    EXPECT_EQ(outcome(run()), QStringLiteral("failure: Git could not complete the workspace operation."));
    give(QStringLiteral("err"), "\n  fatal: not a git repository  \n\n");
    EXPECT_EQ(outcome(run()), QStringLiteral("failure: fatal: not a git repository"));

    // 200 lines of 100 characters with their line feeds: lines are taken until more than 7,999
    // characters are held, so the first 80 and nothing after.
    QByteArray many;
    QStringList kept;
    for (int index = 0; index < 200; ++index) {
        const QString line = QStringLiteral("line %1 ").arg(index, 3, 10, QLatin1Char('0')) + QString(90, u'e');
        many += line.toUtf8() + '\n';
        if (index < 80)
            kept.append(line);
    }
    give(QStringLiteral("err"), many);
    EXPECT_EQ(outcome(run()), QStringLiteral("failure: ") + kept.join(u'\n'));
}

TEST_F(GitRunnerTest, OutputIsBoundedAtTwoMillionBytes)
{
    // 1,999 lines of 999 bytes and their line feeds, then one more line; "é" takes two bytes.
    QByteArray body;
    for (int index = 0; index < 1999; ++index)
        body += QByteArray(999, 'x') + '\n';
    const QByteArray fits = body + QByteArray(997, 'y') + "\xc3\xa9\n";
    ASSERT_EQ(fits.size(), workspaces::gitOutputLimitBytes);
    give(QStringLiteral("out"), fits);
    EXPECT_EQ(run(), WorkspaceResult<QString>(QString::fromUtf8(fits)));

    give(QStringLiteral("out"), body + QByteArray(998, 'y') + "\xc3\xa9\n");
    EXPECT_EQ(outcome(run()), QStringLiteral("failure: The Git response exceeds the preview limit. Review this project "
                                             "in its editor before continuing."));
}

TEST_F(GitRunnerTest, GitSeesNoneOfTheAppsGitVariables)
{
    const test::ScopedEnvironment gitDir("GIT_DIR", QByteArray("/elsewhere/.git"));
    const test::ScopedEnvironment workTree("GIT_WORK_TREE", QByteArray("/elsewhere"));
    const test::ScopedEnvironment prompt("GIT_TERMINAL_PROMPT", QByteArray("1"));
    const test::ScopedEnvironment external("GIT_EXTERNAL_DIFF", QByteArray("/bin/false"));
    const test::ScopedEnvironment unrelated("LNH_RUNNER_TEST", QByteArray("kept"));
    const WorkspaceResult<QString> listed = run(QStringLiteral("env"));
    ASSERT_TRUE(listed) << qPrintable(listed.error().message);
    QStringList git;
    for (const QString& line : listed->split(u'\n')) {
        if (line.startsWith(QStringLiteral("GIT_")))
            git.append(line);
    }
    git.sort();
    EXPECT_EQ(git, (QStringList{QStringLiteral("GIT_CONFIG_NOSYSTEM=1"), QStringLiteral("GIT_TERMINAL_PROMPT=0")}));
    EXPECT_TRUE(listed->contains(QStringLiteral("\nLNH_RUNNER_TEST=kept\n")));
}

TEST_F(GitRunnerTest, AMissingGitFailsWithItsStartFailure)
{
    runner.git = folder + QStringLiteral("/no-such-git");
    const WorkspaceResult<QString> result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ProjectWorkspaceFailure::Kind::other);
    EXPECT_FALSE(result.error().message.isEmpty());
}

TEST_F(GitRunnerTest, AHangingGitIsStoppedAfterSixtySecondsAndFails)
{
    const auto result = test::begin(runner.run({QStringLiteral("hang")}, folder));
    ASSERT_TRUE(test::stopHangingGit(timers, folder + QStringLiteral("/started"), 60000ms, result));
    ASSERT_TRUE(result->value);
    EXPECT_EQ(outcome(*result->value), QStringLiteral("failure: Git could not complete the workspace operation."));
}

TEST_F(GitRunnerTest, CancellingStopsGitAndEndsWithTheCancellation)
{
    const auto result = test::begin(runner.run({QStringLiteral("hang")}, folder));
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(folder + QStringLiteral("/started")); }, test::kGenerousWaitMs));
    runner.cancellation.cancel();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            timers.fire(ProcessTransport::killGrace);
            return result->done;
        },
        test::kGenerousWaitMs));
    EXPECT_TRUE(result->thrown<Cancelled>());

    // A cancelled runner starts nothing more.
    QFile::remove(folder + QStringLiteral("/started"));
    const auto again = test::finish(runner.run({QStringLiteral("hang")}, folder));
    EXPECT_TRUE(again.thrown<Cancelled>());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/started")));
}

} // namespace
} // namespace lnh
