// The review text of a folder's Git state, read with the system's Git in throw-away repositories,
// and with a stand-in Git that prints what a case needs or never ends.

#include "platform/BootTimer.h"
#include "support/GitSandbox.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"
#include "workspaces/Folders.h"
#include "workspaces/GitReadOnly.h"
#include "workspaces/GitReviewContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace std::chrono_literals;

const QString clean = QStringLiteral("No uncommitted changes.");
const QString truncationMark = QStringLiteral("\n[Diff or file status truncated]");

std::optional<QString> review(const QString& folder, const QString& git = workspaces::systemGit)
{
    const auto result = test::finish(GitReviewContext::read(folder, git));
    EXPECT_TRUE(result.done);
    return result.value.value_or(std::nullopt);
}

// Real repositories under a private home. The watchdog never fires on its own: a slow machine
// cannot turn a reading into nothing.
class GitReviewRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::GitSandbox::gitInstalled())
            GTEST_SKIP() << "The system's Git is not installed at /usr/bin/git.";
    }

    void git(const QString& folder, const QStringList& args) { test::GitSandbox::git(folder, args); }
    // A repository with one committed file "a.txt".
    QString repository(const QString& name) { return sandbox.repository(name); }

    test::GitSandbox sandbox;
    const QString root = sandbox.root;
    ManualBootTimers timers;
};

TEST_F(GitReviewRepositoryTest, ReadsTheFolderItsOwnWorkTree)
{
    const QString unchanged = repository(QStringLiteral("unchanged"));
    EXPECT_EQ(review(unchanged), clean);

    // Untracked files are listed one by one; their content is in no diff against HEAD.
    const QString untracked = repository(QStringLiteral("untracked"));
    test::GitSandbox::write(untracked + QStringLiteral("/notes/new.txt"), "new\n");
    EXPECT_EQ(review(untracked), QStringLiteral("File status:\n?? notes/new.txt\n"));

    // A change shows in both sections; the status's last line feed and the two before the diff
    // leave two empty lines between them.
    const QString changed = repository(QStringLiteral("changed"));
    test::GitSandbox::write(changed + QStringLiteral("/a.txt"), "second\n");
    test::GitSandbox::write(changed + QStringLiteral("/b.txt"), "new\n");
    const std::optional<QString> text = review(changed);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith(
        QStringLiteral("File status:\n M a.txt\n?? b.txt\n\n\nDiff against HEAD:\ndiff --git a/a.txt b/a.txt\n")))
        << qPrintable(*text);
    EXPECT_TRUE(text->contains(QStringLiteral("\n-first\n+second\n"))) << qPrintable(*text);
    EXPECT_FALSE(text->contains(truncationMark));

    // Without any commit the diff against HEAD fails; the file status stands alone.
    const QString fresh = root + QStringLiteral("/fresh");
    QDir().mkpath(fresh);
    git(fresh, {QStringLiteral("init"), QStringLiteral("-q")});
    test::GitSandbox::write(fresh + QStringLiteral("/a.txt"), "first\n");
    EXPECT_EQ(review(fresh), QStringLiteral("File status:\n?? a.txt\n"));
}

TEST_F(GitReviewRepositoryTest, GivesNothingForAFolderThatIsNoWorkTreeOfItsOwn)
{
    const QString above = repository(QStringLiteral("above"));
    test::GitSandbox::write(above + QStringLiteral("/inner/c.txt"), "changed\n");
    const QString plain = root + QStringLiteral("/plain");
    QDir().mkpath(plain);
    // Git finds a bare repository in the folder itself whatever its configuration says; told to
    // take the folder as the work tree, it would list the repository's own files.
    const QString bare = root + QStringLiteral("/bare");
    QDir().mkpath(bare);
    git(bare, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare")});
    git(bare, {QStringLiteral("config"), QStringLiteral("--unset"), QStringLiteral("core.bare")});

    struct Case {
        const char* name;
        QString folder;
    };
    for (const Case& c : {Case{"a folder inside a repository", above + QStringLiteral("/inner")},
                          Case{"a folder outside any repository", plain},
                          Case{"a folder that does not exist", root + QStringLiteral("/missing")},
                          Case{"a bare repository that does not say so", bare}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(review(c.folder), std::nullopt);
    }
}

TEST_F(GitReviewRepositoryTest, TheAppsGitVariablesHaveNoEffect)
{
    const QString reviewed = repository(QStringLiteral("reviewed"));
    const QString other = repository(QStringLiteral("other"));
    test::GitSandbox::write(other + QStringLiteral("/a.txt"), "elsewhere\n");
    const test::ScopedEnvironment gitDir("GIT_DIR", (other + QStringLiteral("/.git")).toUtf8());
    const test::ScopedEnvironment workTree("GIT_WORK_TREE", other.toUtf8());
    EXPECT_EQ(review(reviewed), clean);
}

TEST_F(GitReviewRepositoryTest, CutsALongFileStatusAtTheLimit)
{
    const QString folder = repository(QStringLiteral("many"));
    // 120 lines of "?? file-NNN-<40 x>.txt\n" (60 characters each): far beyond the limit.
    QString listing;
    for (int index = 0; index < 120; ++index) {
        const QString name = QStringLiteral("file-%1-%2.txt").arg(index, 3, 10, QLatin1Char('0')).arg(QString(40, u'x'));
        test::GitSandbox::write(folder + u'/' + name, "x\n");
        listing += QStringLiteral("?? ") + name + u'\n';
    }
    EXPECT_EQ(review(folder),
              QStringLiteral("File status:\n") + listing.left(GitReviewContext::statusLimit) + truncationMark);
}

TEST_F(GitReviewRepositoryTest, AFilterDriverOrAnIncludeOfTheFolderItselfMeansNoReview)
{
    const QString included = root + QStringLiteral("/included.gitconfig");
    test::GitSandbox::write(included, "[filter \"peek\"]\n\tclean = cat\n");

    struct Case {
        const char* name;
        QList<QStringList> configure;
        bool reviewed;
    };
    const QList<Case> cases{
        {"a clean filter in the repository's configuration",
         {{QStringLiteral("config"), QStringLiteral("filter.peek.clean"), QStringLiteral("cat")}},
         false},
        {"a long-running filter process",
         {{QStringLiteral("config"), QStringLiteral("Filter.Peek.process"), QStringLiteral("cat")}},
         false},
        {"a filter in a file the repository's configuration includes",
         {{QStringLiteral("config"), QStringLiteral("include.path"), included}},
         false},
        {"a filter in a file included only on other branches",
         {{QStringLiteral("config"), QStringLiteral("includeIf.onbranch:other.path"), included}},
         false},
        {"a filter in the worktree's configuration",
         {{QStringLiteral("config"), QStringLiteral("extensions.worktreeConfig"), QStringLiteral("true")},
          {QStringLiteral("config"), QStringLiteral("--worktree"), QStringLiteral("filter.peek.smudge"),
           QStringLiteral("cat")}},
         false},
        {"other settings of the repository",
         {{QStringLiteral("config"), QStringLiteral("core.autocrlf"), QStringLiteral("false")}},
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = repository(QStringLiteral("filters-%1").arg(index++));
        for (const QStringList& args : c.configure)
            git(folder, args);
        EXPECT_EQ(review(folder), c.reviewed ? std::optional<QString>(clean) : std::nullopt);
    }

    // The owner's own filter drivers (a large-file tool set up for every repository) are no reason
    // to refuse.
    test::GitSandbox::write(root + QStringLiteral("/home/.gitconfig"), "[filter \"lfs\"]\n\tclean = cat\n\tsmudge = cat\n");
    EXPECT_EQ(review(repository(QStringLiteral("owner-filter"))), clean);
}

// Git takes the work tree from the repository's own configuration; a project whose configuration
// points it at the owner's home, with an index that tracks files there, would hand the reviewer
// those files as the project's changes.
TEST_F(GitReviewRepositoryTest, AConfigurationThatMovesTheWorkTreeIsRefusedAndNothingOutsideIsRead)
{
    const QString home = root + QStringLiteral("/owner-home");
    test::GitSandbox::write(home + QStringLiteral("/.bash_history"), "psql postgres://admin:Hunter2-db-secret@db/main\n");
    test::GitSandbox::write(home + QStringLiteral("/.ssh/config"), "Host build\n\tIdentityFile ~/.ssh/build-key\n");
    test::GitSandbox::write(home + QStringLiteral("/private-notes.txt"), "not for the reviewer\n");
    const QStringList outside{QStringLiteral("Hunter2-db-secret"), QStringLiteral("IdentityFile"),
                              QStringLiteral(".bash_history"), QStringLiteral(".ssh/config"),
                              QStringLiteral("private-notes.txt")};

    const QStringList worktreeConfig{QStringLiteral("config"), QStringLiteral("extensions.worktreeConfig"),
                                     QStringLiteral("true")};
    struct Case {
        const char* name;
        QList<QStringList> configure;
        QString sentence;
    };
    const QList<Case> cases{
        {"core.worktree in the repository's configuration",
         {{QStringLiteral("config"), QStringLiteral("core.worktree"), home}},
         workspaces::workTreeSettingText},
        {"core.worktree in the worktree's configuration",
         {worktreeConfig, {QStringLiteral("config"), QStringLiteral("--worktree"), QStringLiteral("core.worktree"), home}},
         workspaces::workTreeSettingText},
        {"core.bare in the repository's configuration",
         {{QStringLiteral("config"), QStringLiteral("core.bare"), QStringLiteral("true")}},
         workspaces::bareSettingText},
        {"core.bare in the worktree's configuration",
         {worktreeConfig, {QStringLiteral("config"), QStringLiteral("--worktree"), QStringLiteral("core.bare"),
                           QStringLiteral("yes")}},
         workspaces::bareSettingText},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = repository(QStringLiteral("moved-%1").arg(index++));
        git(folder, {QStringLiteral("--work-tree=") + home, QStringLiteral("add"), QStringLiteral(".bash_history"),
                     QStringLiteral(".ssh/config")});
        for (const QStringList& args : c.configure)
            git(folder, args);

        const std::optional<QString> text = review(folder);
        EXPECT_EQ(text, c.sentence);
        for (const QString& item : outside)
            EXPECT_FALSE(text.value_or(QString()).contains(item)) << qPrintable(item);
    }
}

TEST_F(GitReviewRepositoryTest, ARepositoryInsideTheFolderIsNeverReadAndTheReviewSaysSo)
{
    const QString marker = root + QStringLiteral("/driver-ran");
    const QString program = sandbox.markingProgram(marker);
    const QString notInspected = QStringLiteral("Submodules and repositories nested in this folder were not inspected.");

    using Nested = test::GitSandbox::Nested;
    struct Case {
        const char* name;
        Nested nested;
        QString status; // the file status section
    };
    const QString changed = QStringLiteral(" M a.txt\n");
    for (const Case& c : {Case{"a submodule whose configuration names a filter driver", Nested::submodule, changed},
                          Case{"a submodule whose configuration includes one", Nested::submoduleIncludingDriver, changed},
                          Case{"a repository committed without .gitmodules", Nested::committed, changed},
                          Case{"a repository never added", Nested::neverAdded, changed + QStringLiteral("?? lib/\n")}}) {
        SCOPED_TRACE(c.name);
        const QString folder = repository(QStringLiteral("nested-%1").arg(int(c.nested)));
        sandbox.nestRepository(folder, c.nested, program);
        test::GitSandbox::write(folder + QStringLiteral("/a.txt"), "changed\n");
        test::GitSandbox::stirNested(folder);

        const std::optional<QString> text = review(folder);
        EXPECT_FALSE(QFileInfo::exists(marker)) << "the nested repository's filter driver ran";
        QFile::remove(marker);
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->startsWith(QStringLiteral("File status:\n") + c.status + QStringLiteral("\n\nDiff against HEAD:\n")))
            << qPrintable(*text);
        EXPECT_TRUE(text->endsWith(QStringLiteral("\n+changed\n\n") + notInspected)) << qPrintable(*text);
    }

    // Without a change the sentence follows the clean state.
    const QString unchanged = repository(QStringLiteral("nested-unchanged"));
    sandbox.nestRepository(unchanged, Nested::committed, program);
    EXPECT_EQ(review(unchanged), clean + QStringLiteral("\n\n") + notInspected);
}

TEST(GitConfigListing, FindsWhatTheFolderItselfSetsThatGitIsNotRunBeside)
{
    using enum workspaces::LocalGitConfig;
    struct Case {
        const char* listing;
        workspaces::LocalGitConfig found;
    };
    for (const Case& c : {Case{"", safe},
                          Case{"local\tcore.bare=false\nlocal\tfilter.x.clean=cat\n", filterDriver},
                          Case{"worktree\tfilter.x.smudge=cat", filterDriver},
                          Case{"local\tfilter.x.process=tool --serve\n", filterDriver},
                          Case{"global\tfilter.lfs.clean=git-lfs clean -- %f\n", safe},
                          Case{"system\tfilter.lfs.smudge=git-lfs smudge -- %f\n", safe},
                          Case{"command\tfilter.x.clean=cat\n", safe},
                          Case{"local\tfilters.x=cat\nlocal\tcore.filter=cat\n", safe},
                          Case{"local\tremote.origin.url=filter.x.clean\n", safe},
                          // An include counts whether or not its condition holds where the listing
                          // was made, and whether or not the file it names exists.
                          Case{"local\tinclude.path=extra.cfg\n", include},
                          Case{"local\tincludeif.onbranch:lnh/**.path=driver.cfg\n", include},
                          Case{"worktree\tincludeif.gitdir:**/worktrees/**.path=driver.cfg\n", include},
                          Case{"global\tincludeif.gitdir:~/work/.path=~/.gitconfig-work\n", safe},
                          Case{"local\tincluded.path=x\nlocal\tcore.include=x\n", safe},
                          Case{"local\tuser.name=local\tinclude.path=x\n", safe},
                          // A work tree of the repository's own, wherever it points.
                          Case{"local\tcore.worktree=/home/owner\n", workTree},
                          Case{"worktree\tcore.worktree=..\n", workTree},
                          Case{"local\tcore.worktree\n", workTree},
                          Case{"global\tcore.worktree=/home/owner\n", safe},
                          Case{"local\textensions.worktreeconfig=true\n", safe},
                          // A bare repository: every value Git may read as true, and a key
                          // without a value; the false ones every new repository writes are fine.
                          Case{"local\tcore.bare=true\n", bare},
                          Case{"worktree\tcore.bare=Yes\n", bare},
                          Case{"local\tcore.bare=1\n", bare},
                          Case{"local\tcore.bare=2\n", bare},
                          Case{"local\tcore.bare\n", bare},
                          Case{"local\tcore.bare=false\nlocal\tcore.bare=OFF\nlocal\tcore.bare=no\nlocal\tcore.bare=0\n"
                               "local\tcore.bare=\n",
                               safe},
                          Case{"system\tcore.bare=true\n", safe}}) {
        SCOPED_TRACE(c.listing);
        EXPECT_EQ(workspaces::classifyLocalGitConfig(QString::fromUtf8(c.listing)), c.found);
    }
}

// A stand-in Git: for each command (the word after the leading arguments, which must begin with
// "--no-pager", hold "-c core.fsmonitor=false" and end with the folder as the work tree) it prints
// <command>.out when there is one and exits with <command>.status (0 without one); for a command
// with <command>.hang it notes <command>.started and then waits until it is stopped; one with
// <command>.slow waits half a second before it answers. Asked, without a work tree, where the
// work tree is, it answers the folder.
class GitReviewStandInTest : public ::testing::Test {
protected:
    GitReviewStandInTest()
    {
        folder = workspaces::canonicalPath(dir.path());
        git = folder + QStringLiteral("/git");
        test::GitSandbox::write(git, QStringLiteral("#!/bin/sh\n"
                                      "d='%1'\n"
                                      "case \" $* \" in *' -c core.fsmonitor=false '*) ;; *) exit 97;; esac\n"
                                      "[ \"$1\" = --no-pager ] || exit 97\n"
                                      "shift\n"
                                      "while [ \"$1\" = -c ]; do shift 2; done\n"
                                      "if [ \"$*\" = 'rev-parse --show-toplevel --is-bare-repository' ]; then\n"
                                      "  printf '%s\\nfalse\\n' \"$d\"; exit 0\n"
                                      "fi\n"
                                      "[ \"$1\" = \"--work-tree=$d\" ] || exit 97\n"
                                      "shift\n"
                                      "c=\"$1\"\n"
                                      "if [ -e \"$d/$c.slow\" ]; then sleep 0.5; fi\n"
                                      "if [ -e \"$d/$c.hang\" ]; then : > \"$d/$c.started\"; exec sleep 600; fi\n"
                                      "if [ -e \"$d/$c.out\" ]; then cat \"$d/$c.out\"; fi\n"
                                      "if [ -e \"$d/$c.status\" ]; then exit \"$(cat \"$d/$c.status\")\"; fi\n"
                                      "exit 0\n")
                           .arg(folder)
                           .toUtf8());
        QFile::setPermissions(git, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void give(const QString& command, const QString& suffix, const QByteArray& bytes = {})
    {
        test::GitSandbox::write(folder + u'/' + command + u'.' + suffix, bytes);
    }

    QTemporaryDir dir;
    QString folder;
    QString git;
};

TEST_F(GitReviewStandInTest, KeepsAtMostTheLimitInCharactersAsTheOwnerSeesThem)
{
    // "é" as a letter and a combining accent and a family emoji are one character each.
    const QString accent = QStringLiteral("e\u0301");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const qsizetype limit = GitReviewContext::statusLimit;

    struct Case {
        const char* name;
        QString output;   // what Git prints
        QString expected; // the status section's text
    };
    const QString filler = QString(limit - 11, u'a') + u'\n'; // limit - 10 characters with its line feed
    const QList<Case> cases{
        {"lines that end exactly at the limit", filler + QString(8, u'b') + accent + u'\n',
         filler + QString(8, u'b') + accent + u'\n'},
        {"one character more", filler + QString(9, u'b') + accent + u'\n',
         filler + QString(9, u'b') + accent + truncationMark},
        {"a line that fills the limit without room for its line feed", filler + family + QString(9, u'c') + u'\n',
         filler + family + QString(9, u'c') + truncationMark},
        {"later lines after a cut are dropped", filler + QString(20, u'd') + u'\n' + QStringLiteral("e\n"),
         filler + QString(10, u'd') + truncationMark},
        {"a cut never splits a character", filler + QString(9, u'f') + family + family + u'\n',
         filler + QString(9, u'f') + family + truncationMark},
        {"a last line without a line feed", QStringLiteral("?? a.txt"), QStringLiteral("?? a.txt\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        give(QStringLiteral("status"), QStringLiteral("out"), c.output.toUtf8());
        EXPECT_EQ(review(folder, git), QStringLiteral("File status:\n") + c.expected);
    }
}

TEST_F(GitReviewStandInTest, ReadsNothingOnAFailureOfStatusAndOnlyTheStatusOnAFailureOfTheDiff)
{
    give(QStringLiteral("status"), QStringLiteral("out"), " M a.txt\n");
    give(QStringLiteral("diff"), QStringLiteral("out"), "diff --git a/a.txt b/a.txt\n+b\n");
    EXPECT_EQ(review(folder, git),
              QStringLiteral("File status:\n M a.txt\n\n\nDiff against HEAD:\ndiff --git a/a.txt b/a.txt\n+b\n"));

    give(QStringLiteral("diff"), QStringLiteral("status"), "128");
    EXPECT_EQ(review(folder, git), QStringLiteral("File status:\n M a.txt\n"));

    give(QStringLiteral("status"), QStringLiteral("status"), "1");
    EXPECT_EQ(review(folder, git), std::nullopt);

    EXPECT_EQ(review(folder, folder + QStringLiteral("/no-such-git")), std::nullopt);
}

TEST_F(GitReviewStandInTest, AGitThatHangsIsStoppedAfterThreeSeconds)
{
    give(QStringLiteral("status"), QStringLiteral("out"), " M a.txt\n");
    give(QStringLiteral("diff"), QStringLiteral("out"), "+b\n");
    // The look for nested repositories that follows a stopped diff takes its time: stopping the
    // diff must not stop it too.
    give(QStringLiteral("ls-files"), QStringLiteral("slow"));

    struct Case {
        const char* hangs;
        std::optional<QString> expected;
    };
    for (const Case& c : {Case{"config", std::nullopt}, Case{"status", std::nullopt},
                          Case{"diff", QStringLiteral("File status:\n M a.txt\n")}}) {
        SCOPED_TRACE(c.hangs);
        const QString command = QString::fromLatin1(c.hangs);
        QFile::remove(folder + u'/' + command + QStringLiteral(".started"));
        give(command, QStringLiteral("hang"));
        ManualBootTimers timers;
        const auto result = test::begin(GitReviewContext::read(folder, git));
        ASSERT_TRUE(test::stopHangingGit(timers, folder + u'/' + command + QStringLiteral(".started"), 3000ms, result));
        EXPECT_EQ(result->value, std::optional<std::optional<QString>>(c.expected));
        QFile::remove(folder + u'/' + command + QStringLiteral(".hang"));
    }
}

} // namespace
} // namespace lnh
