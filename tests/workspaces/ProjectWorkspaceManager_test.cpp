// Task worktrees with the system's Git in throw-away repositories: preparation and its refusals,
// the checks before every later step, inspection, fast-forward integration and cleanup, and what
// each leaves behind when Git, the original project or a file write gets in the way. A stand-in
// Git that runs the real one but meddles around one subcommand plays the interruptions.

#include "model/Json.h"
#include "platform/BootTimer.h"
#include "support/Failures.h"
#include "support/GitSandbox.h"
#include "support/Printers.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"
#include "workspaces/ProjectWorkspaceManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/file.h>

namespace lnh {
namespace {

using namespace std::chrono_literals;

const QString fastForwardNote = QStringLiteral(
    "Only a clean, unchanged original project can receive this task by fast-forward. No push is performed.");
const QString localChangesNote = QStringLiteral(
    "The original project has local changes. Commit or preserve them before integration; they will not be overwritten.");
const QString advancedNote = QStringLiteral("The original project has advanced. Reconcile the task branch with it before "
                                            "integration; no automatic merge will run.");
const QString integratedNote = QStringLiteral("Already integrated. The clean workspace can be removed.");
const QString invalidOwnership = QStringLiteral("The workspace ownership or path is invalid. No files were changed.");
const QString gitFailed = QStringLiteral("Git could not complete the workspace operation.");
const QString filterRefusal =
    QStringLiteral("The project's Git configuration names a filter program of its own, or cannot be read. Remove the "
                   "repository's filter settings before using its task workspace.");
const QString includeRefusal =
    QStringLiteral("The project's Git configuration includes further settings files, which could name programs that "
                   "Git would run. Remove the repository's include settings before using its task workspace.");
const QString changedDuringReview = QStringLiteral(
    "The original project changed during review. Your task commit is preserved; refresh and reconcile before "
    "integration.");

class ProjectWorkspaceTest : public ::testing::Test {
protected:
    ProjectWorkspaceTest() : projects(sandbox.root + QStringLiteral("/projects"))
    {
        QDir().mkpath(projects);
        manager.root = sandbox.root + QStringLiteral("/state/ProjectWorkspaces");
        office.name = QStringLiteral("Studio");
        office.driver = Office::localDriver;
        office.folder = projects;
    }

    void SetUp() override
    {
        if (!test::GitSandbox::gitInstalled())
            GTEST_SKIP() << "The system's Git is not installed at /usr/bin/git.";
    }

    static QString git(const QString& folder, const QStringList& args) { return test::GitSandbox::git(folder, args); }
    static QString head(const QString& folder, const QString& revision = QStringLiteral("HEAD"))
    {
        return git(folder, {QStringLiteral("rev-parse"), revision});
    }
    static void write(const QString& path, const QByteArray& bytes) { test::GitSandbox::write(path, bytes); }

    // A project of the office in the folder `name` of its projects, a repository with one commit
    // unless it already exists.
    OfficeProject project(const QString& name = QStringLiteral("app"))
    {
        const QString folder = projects + u'/' + name;
        if (!QFileInfo::exists(folder))
            sandbox.repository(QStringLiteral("projects/") + name);
        OfficeProject project;
        project.officeID = office.id;
        project.name = name;
        project.folder = folder;
        return project;
    }

    template <class T>
    static WorkspaceResult<T> finished(QCoro::Task<WorkspaceResult<T>> task)
    {
        const auto result = test::finish(std::move(task));
        EXPECT_TRUE(result.done && result.value);
        if (!result.value)
            return std::unexpected(ProjectWorkspaceFailure::other(QStringLiteral("the operation did not end")));
        return *result.value;
    }

    WorkspaceResult<TaskWorkspace> prepare(const QUuid& jobID, const OfficeProject& target, Access access = Access::edit)
    {
        return finished(manager.prepare(jobID, target, office, access));
    }
    WorkspaceResult<WorkspaceInspection> inspect(const TaskWorkspace& workspace)
    {
        return finished(manager.inspect(workspace));
    }
    WorkspaceResult<TaskWorkspace> integrate(const TaskWorkspace& workspace)
    {
        return finished(manager.integrate(workspace));
    }
    WorkspaceResult<TaskWorkspace> cleanup(const TaskWorkspace& workspace)
    {
        return finished(manager.cleanup(workspace));
    }

    // The workspace of a new task on `target`.
    TaskWorkspace prepared(const OfficeProject& target)
    {
        const WorkspaceResult<TaskWorkspace> workspace = prepare(newID(), target);
        EXPECT_TRUE(workspace) << qPrintable(test::failureOf(workspace));
        return workspace.value_or(TaskWorkspace{});
    }

    // The workspace of a new task on `target` with a change to a.txt, integrated.
    TaskWorkspace integrated(const OfficeProject& target)
    {
        const TaskWorkspace workspace = prepared(target);
        write(workspace.path + QStringLiteral("/a.txt"), "changed by the task\n");
        const WorkspaceResult<TaskWorkspace> done = integrate(workspace);
        EXPECT_TRUE(done) << qPrintable(test::failureOf(done));
        return done.value_or(workspace);
    }

    // A Git that runs the system's but, around the subcommand WORD (worktree, commit, merge or reset),
    // runs the script before-WORD or after-WORD of its folder when there is one, and after it
    // notes WORD.started and waits to be stopped when hang-WORD exists.
    QString meddlingGit()
    {
        const QString folder = sandbox.root + QStringLiteral("/meddling");
        const QString path = folder + QStringLiteral("/git");
        write(path, QStringLiteral("#!/bin/sh\n"
                                   "d='%1'\n"
                                   "word=''\n"
                                   "for a in \"$@\"; do case \"$a\" in worktree|commit|merge|reset) word=\"$a\"; break;; esac; done\n"
                                   "if [ -n \"$word\" ] && [ -e \"$d/before-$word\" ]; then sh \"$d/before-$word\" || exit 99; fi\n"
                                   "/usr/bin/git \"$@\"; status=$?\n"
                                   "if [ -n \"$word\" ] && [ -e \"$d/after-$word\" ]; then sh \"$d/after-$word\" || exit 99; fi\n"
                                   "if [ -n \"$word\" ] && [ -e \"$d/hang-$word\" ]; then : > \"$d/$word.started\"; exec sleep 600; fi\n"
                                   "exit $status\n")
                        .arg(folder)
                        .toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    void meddle(const QString& name, const QString& script)
    {
        write(sandbox.root + QStringLiteral("/meddling/") + name, script.toUtf8());
    }
    // A script line that commits in `folder` as a developer would.
    static QString commitIn(const QString& folder, const QString& message)
    {
        return QStringLiteral("cd '%1' && /usr/bin/git -c user.name=Dev -c user.email=dev@example.invalid commit -q "
                              "--allow-empty -m '%2'\n")
            .arg(folder, message);
    }

    test::GitSandbox sandbox;
    const QString projects;
    ProjectWorkspaceManager manager;
    Office office;
    // The watchdogs fire only when a test fires them: a slow machine cannot fail a step.
    ManualBootTimers timers;
};

TEST_F(ProjectWorkspaceTest, PreparesAWorktreeOnATaskBranchAndFindsItAgain)
{
    const OfficeProject app = project();
    const QUuid jobID = newID();
    const QString jobText = jobID.toString(QUuid::WithoutBraces).toLower();
    const WorkspaceResult<TaskWorkspace> workspace = prepare(jobID, app);
    ASSERT_TRUE(workspace) << qPrintable(test::failureOf(workspace));

    EXPECT_EQ(workspace->jobID, jobID);
    EXPECT_EQ(workspace->projectID, app.id);
    EXPECT_EQ(workspace->originalPath, *app.folder);
    EXPECT_EQ(workspace->path, sandbox.root + QStringLiteral("/state/ProjectWorkspaces/") + jobText);
    EXPECT_EQ(workspace->branch, QStringLiteral("lnh/") + jobText);
    EXPECT_EQ(workspace->baseCommit, head(*app.folder));
    EXPECT_EQ(workspace->state, TaskWorkspaceState::active);
    EXPECT_FALSE(workspace->integratedCommit || workspace->testNote);
    EXPECT_EQ(git(workspace->path, {QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("HEAD")}),
              workspace->branch);
    EXPECT_TRUE(QFileInfo::exists(workspace->path + QStringLiteral("/a.txt")));

    // The ownership record beside the worktrees holds the same record, compactly.
    QFile owner(manager.ownerPath(jobID));
    ASSERT_TRUE(owner.open(QIODevice::ReadOnly));
    const QByteArray bytes = owner.readAll();
    EXPECT_EQ(owner.fileName(), sandbox.root + QStringLiteral("/state/ProjectWorkspaces/.owners/") + jobText + QStringLiteral(".json"));
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_EQ(decodeJson<TaskWorkspace>(bytes), *workspace);

    // A retried task gets the same worktree back; nothing new is made.
    EXPECT_EQ(prepare(jobID, app), workspace);
    EXPECT_EQ(git(*app.folder, {QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")})
                  .count(QStringLiteral("worktree ")),
              2);

    // The owner's notes are not part of what is checked.
    TaskWorkspace noted = *workspace;
    noted.testNote = QStringLiteral("Ran the unit tests.");
    EXPECT_TRUE(inspect(noted));
}

TEST_F(ProjectWorkspaceTest, ARepositoryRootReachedThroughALinkIsAccepted)
{
    const OfficeProject app = project();
    ASSERT_TRUE(QFile::link(*app.folder, projects + QStringLiteral("/app-link")));
    OfficeProject linked = app;
    linked.folder = projects + QStringLiteral("/app-link");
    const WorkspaceResult<TaskWorkspace> workspace = prepare(newID(), linked);
    ASSERT_TRUE(workspace) << qPrintable(test::failureOf(workspace));
    EXPECT_EQ(workspace->originalPath, *app.folder);
}

TEST_F(ProjectWorkspaceTest, RefusesFoldersThatCannotHoldATaskWorktreeAndCreatesNothing)
{
    const OfficeProject app = project();
    QDir().mkpath(*app.folder + QStringLiteral("/docs"));
    QDir().mkpath(projects + QStringLiteral("/plain"));
    const QString fresh = projects + QStringLiteral("/fresh");
    QDir().mkpath(fresh);
    git(fresh, {QStringLiteral("init"), QStringLiteral("-q")});
    const OfficeProject filtered = project(QStringLiteral("filtered"));
    git(*filtered.folder, {QStringLiteral("config"), QStringLiteral("filter.peek.clean"), QStringLiteral("cat")});
    const OfficeProject moved = project(QStringLiteral("moved"));
    git(*moved.folder, {QStringLiteral("config"), QStringLiteral("core.worktree"), sandbox.root + QStringLiteral("/home")});
    const OfficeProject bare = project(QStringLiteral("bare"));
    git(*bare.folder, {QStringLiteral("config"), QStringLiteral("core.bare"), QStringLiteral("true")});

    struct Case {
        const char* name;
        QString folder;
        Access access;
        QString failure;
    };
    const QList<Case> cases{
        {"read-only work", *app.folder, Access::review, QStringLiteral("Read-only work does not need a writing worktree.")},
        {"a folder that is no repository", projects + QStringLiteral("/plain"), Access::edit,
         QStringLiteral("This folder is not a Git repository. Use the original folder with serialized editing, or "
                        "initialize Git before choosing isolated work.")},
        {"a folder below the repository's root", *app.folder + QStringLiteral("/docs"), Access::edit,
         QStringLiteral("Select the Git repository's root as the project folder before creating an isolated workspace. "
                        "This avoids including files outside the chosen project.")},
        {"a repository without any commit", fresh, Access::edit, QStringLiteral("fatal: Needed a single revision")},
        {"a repository that names its own filter driver", *filtered.folder, Access::edit, filterRefusal},
        {"a repository that puts its work tree elsewhere", *moved.folder, Access::edit, workspaces::workTreeSettingText},
        {"a repository that calls itself bare", *bare.folder, Access::edit, workspaces::bareSettingText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeProject target = app;
        target.folder = c.folder;
        const QUuid jobID = newID();
        EXPECT_EQ(test::failureOf(prepare(jobID, target, c.access)), c.failure);
        EXPECT_FALSE(QFileInfo::exists(manager.ownerPath(jobID)));
        EXPECT_FALSE(QFileInfo::exists(manager.worktreePath(jobID)));
    }
    EXPECT_FALSE(QFileInfo::exists(manager.root)) << "nothing was prepared";
}

TEST_F(ProjectWorkspaceTest, AnEarlierWorkspaceOfTheTaskOrAStrayFolderIsLeftUntouched)
{
    const OfficeProject app = project();
    const OfficeProject other = project(QStringLiteral("other"));
    const QString earlier = QStringLiteral("This task's workspace belongs to an earlier or completed project. Create a "
                                           "new task.");

    const TaskWorkspace done = integrated(app);
    EXPECT_EQ(test::failureOf(prepare(done.jobID, app)), earlier);
    const TaskWorkspace active = prepared(app);
    EXPECT_EQ(test::failureOf(prepare(active.jobID, other)), earlier);

    const QUuid stray = newID();
    QDir().mkpath(manager.worktreePath(stray) + QStringLiteral("/kept"));
    EXPECT_EQ(test::failureOf(prepare(stray, app)),
              QStringLiteral("The workspace path already exists without an ownership record. It has been left untouched."));
    EXPECT_TRUE(QFileInfo::exists(manager.worktreePath(stray) + QStringLiteral("/kept")));
    EXPECT_FALSE(QFileInfo::exists(manager.ownerPath(stray)));
}

TEST_F(ProjectWorkspaceTest, AFailedWorktreeAddLeavesNoOwnershipRecord)
{
    const OfficeProject app = project();

    // The task branch exists already: Git refuses before it writes anything.
    const QUuid branchTaken = newID();
    git(*app.folder, {QStringLiteral("branch"), ProjectWorkspaceManager::taskBranch(branchTaken)});
    const QString refusal = test::failureOf(prepare(branchTaken, app));
    EXPECT_TRUE(refusal.contains(QStringLiteral("already exists"))) << qPrintable(refusal);
    EXPECT_FALSE(QFileInfo::exists(manager.worktreePath(branchTaken)));
    EXPECT_FALSE(QFileInfo::exists(manager.ownerPath(branchTaken)));

    // A worktree stopped by the watchdog while it is added, or while its files are checked out,
    // leaves a folder with files missing. Handing it out again would commit the missing files as
    // deletions into the project; a retry stops at the folder.
    struct Stop {
        const char* name;
        QString word;
        QString failure; // how the failure begins
    };
    manager.runner.git = meddlingGit();
    for (const Stop& c : {Stop{"adding the worktree", QStringLiteral("worktree"), QStringLiteral("Preparing worktree")},
                          Stop{"checking out its files", QStringLiteral("reset"), gitFailed}}) {
        SCOPED_TRACE(c.name);
        const QUuid stopped = newID();
        meddle(QStringLiteral("after-") + c.word, QStringLiteral("rm -f '%1/a.txt'\n").arg(manager.worktreePath(stopped)));
        meddle(QStringLiteral("hang-") + c.word, {});
        const auto result = test::begin(manager.prepare(stopped, app, office, Access::edit));
        ASSERT_TRUE(test::stopHangingGit(timers, sandbox.root + QStringLiteral("/meddling/") + c.word + QStringLiteral(".started"),
                                         60000ms, result));
        ASSERT_TRUE(result->value);
        // Git's own lines, if any, are all it said.
        const QString stoppedFailure = test::failureOf(*result->value);
        EXPECT_TRUE(stoppedFailure.startsWith(c.failure)) << qPrintable(stoppedFailure);
        EXPECT_TRUE(QFileInfo::exists(manager.worktreePath(stopped)));
        EXPECT_FALSE(QFileInfo::exists(manager.ownerPath(stopped)));

        QFile::remove(sandbox.root + QStringLiteral("/meddling/hang-") + c.word);
        QFile::remove(sandbox.root + QStringLiteral("/meddling/after-") + c.word);
        EXPECT_EQ(test::failureOf(prepare(stopped, app)),
                  QStringLiteral("The workspace path already exists without an ownership record. It has been left "
                                 "untouched."));
    }
    EXPECT_EQ(git(*app.folder, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("--all")}),
              QStringLiteral("1"));
}

// What a preparation killed mid-way leaves: its marker and, depending on how far it got, the
// ownership record and a worktree that Git was still adding or had added without its files.
class UnfinishedPreparationTest : public ProjectWorkspaceTest {
protected:
    enum class Stage { beforeRecord, recordWritten, addingWorktree, addedWithoutFiles };

    void leaveUnfinished(const QUuid& jobID, const OfficeProject& target, Stage stage)
    {
        const QString markerFile = marker(jobID);
        QDir().mkpath(QFileInfo(markerFile).path());
        write(markerFile, {});
        if (stage == Stage::beforeRecord)
            return;
        TaskWorkspace record;
        record.jobID = jobID;
        record.projectID = target.id;
        record.originalPath = *target.folder;
        record.path = manager.worktreePath(jobID);
        record.branch = ProjectWorkspaceManager::taskBranch(jobID);
        record.baseCommit = head(*target.folder);
        ASSERT_TRUE(manager.saveOwner(record));
        if (stage == Stage::recordWritten)
            return;
        git(*target.folder, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--no-checkout"),
                             QStringLiteral("-b"), record.branch, QStringLiteral("--"), record.path, record.baseCommit});
        ASSERT_TRUE(QFileInfo::exists(record.path + QStringLiteral("/.git")));
        if (stage == Stage::addingWorktree) {
            // Git locks a worktree while it adds it and links the folder to it last.
            const QString admin = *target.folder + QStringLiteral("/.git/worktrees/") + QFileInfo(record.path).fileName();
            write(admin + QStringLiteral("/locked"), "initializing\n");
            ASSERT_TRUE(QFile::remove(record.path + QStringLiteral("/.git")));
        }
    }

    QString marker(const QUuid& jobID) const
    {
        return QFileInfo(manager.ownerPath(jobID)).path() + u'/' + jobID.toString(QUuid::WithoutBraces).toLower()
            + QStringLiteral(".preparing");
    }
};

TEST_F(UnfinishedPreparationTest, WhatAKilledPreparationLeftIsClearedAndTheTaskPreparedAgain)
{
    const OfficeProject app = project();
    struct Case {
        const char* name;
        Stage stage;
    };
    for (const Case& c : {Case{"killed before the record was written", Stage::beforeRecord},
                          Case{"killed right after the record was written", Stage::recordWritten},
                          Case{"killed while Git added the worktree", Stage::addingWorktree},
                          Case{"killed before the files were checked out", Stage::addedWithoutFiles}}) {
        SCOPED_TRACE(c.name);
        const QUuid jobID = newID();
        leaveUnfinished(jobID, app, c.stage);
        if (HasFatalFailure())
            return;

        // After a restart: a new manager of the same folder.
        ProjectWorkspaceManager restarted{manager.root, {}, manager.providers};
        const WorkspaceResult<TaskWorkspace> workspace = finished(restarted.prepare(jobID, app, office, Access::edit));
        ASSERT_TRUE(workspace) << qPrintable(test::failureOf(workspace));
        EXPECT_TRUE(QFileInfo::exists(workspace->path + QStringLiteral("/a.txt"))) << "the files are checked out";
        EXPECT_EQ(git(workspace->path, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
        EXPECT_EQ(head(workspace->path), head(*app.folder));
        EXPECT_FALSE(QFileInfo::exists(marker(jobID)));
        EXPECT_EQ(restarted.readOwner(jobID), *workspace);
        // One worktree of the task, registered once and unlocked.
        const QString worktrees = git(*app.folder, {QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")});
        EXPECT_EQ(worktrees.count(QStringLiteral("worktree ") + workspace->path + u'\n'), 1) << qPrintable(worktrees);
        EXPECT_FALSE(worktrees.contains(QStringLiteral("locked"))) << qPrintable(worktrees);
        EXPECT_TRUE(finished(restarted.prepare(jobID, app, office, Access::edit))) << "found again as usual";
    }
    EXPECT_EQ(git(*app.folder, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("--all")}),
              QStringLiteral("1"));
}

TEST_F(UnfinishedPreparationTest, ABranchThatMovedOrAPreparationStillRunningIsLeftAlone)
{
    const OfficeProject app = project();

    // The task branch holds a commit of its own: it stays, and so does that commit.
    const QUuid moved = newID();
    leaveUnfinished(moved, app, Stage::addedWithoutFiles);
    const QString branch = ProjectWorkspaceManager::taskBranch(moved);
    git(manager.worktreePath(moved), {QStringLiteral("-c"), QStringLiteral("user.name=Dev"), QStringLiteral("-c"),
                                      QStringLiteral("user.email=dev@example.invalid"), QStringLiteral("commit"),
                                      QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
                                      QStringLiteral("own")});
    const QString own = head(*app.folder, branch);
    EXPECT_FALSE(prepare(moved, app));
    EXPECT_EQ(head(*app.folder, branch), own);

    // Another preparation holds the marker's lock: nothing is touched.
    const QUuid running = newID();
    leaveUnfinished(running, app, Stage::addedWithoutFiles);
    QFile held(marker(running));
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(test::failureOf(prepare(running, app)),
              QStringLiteral("This task's workspace is still being prepared elsewhere on this computer. Try again when "
                             "that has finished."));
    EXPECT_TRUE(QFileInfo::exists(manager.ownerPath(running)));
    EXPECT_TRUE(QFileInfo::exists(manager.worktreePath(running) + QStringLiteral("/.git")));
    EXPECT_TRUE(QFileInfo::exists(marker(running)));

    // Once it is gone without finishing, its leftover is cleared.
    held.close();
    EXPECT_TRUE(prepare(running, app)) << "the lock went with its holder";
}

TEST_F(ProjectWorkspaceTest, AFilterDriverBroughtInByAnIncludeNeverRunsWhilePreparing)
{
    // A filter driver that notes when it runs, in a file beside the repository's configuration,
    // and a project whose every file goes through it.
    const QString marker = sandbox.root + QStringLiteral("/filter-ran");
    const QByteArray driver = QStringLiteral("[filter \"x\"]\n\tsmudge = touch '%1' && cat\n\tclean = touch '%1' && cat\n")
                                  .arg(marker)
                                  .toUtf8();
    const QString meddling = meddlingGit();

    struct Case {
        const char* name;
        QByteArray config; // appended to the repository's own configuration
        // Anything else to arrange for the project folder and the job.
        std::function<void(const QString& folder, const QUuid& jobID)> arrange;
        QString failure; // empty: prepared
    };
    const auto nothingElse = [](const QString&, const QUuid&) {};
    const QList<Case> cases{
        // Neither condition holds in the project folder itself; both hold inside the new worktree.
        {"an include for task branches", "[includeIf \"onbranch:lnh/**\"]\n\tpath = driver.cfg\n", nothingElse,
         includeRefusal},
        {"an include for worktrees", "[includeIf \"gitdir:**/worktrees/**\"]\n\tpath = driver.cfg\n", nothingElse,
         includeRefusal},
        {"a plain include", "[include]\n\tpath = driver.cfg\n", nothingElse, includeRefusal},
        // Settings written for the new worktree alone, after it was added and before its files are:
        // only a check from inside it sees them.
        {"a filter in the new worktree's own configuration", "[extensions]\n\tworktreeConfig = true\n",
         [&](const QString& folder, const QUuid& jobID) {
             manager.runner.git = meddling;
             meddle(QStringLiteral("after-worktree"),
                         QStringLiteral("w='%1/.git/worktrees/%2'\n[ -d \"$w\" ] && cp '%1/.git/driver.cfg' \"$w/config.worktree\"\n"
                                        "exit 0\n")
                             .arg(folder, jobID.toString(QUuid::WithoutBraces).toLower()));
         },
         filterRefusal},
        {"no include and no filter driver", "", nothingElse, QString()},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeProject target = project(QStringLiteral("include-%1").arg(index++));
        const QString folder = *target.folder;
        write(folder + QStringLiteral("/.gitattributes"), "* filter=x\n");
        git(folder, {QStringLiteral("add"), QStringLiteral(".gitattributes")});
        git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Attributes")});
        write(folder + QStringLiteral("/.git/driver.cfg"), driver);
        QFile config(folder + QStringLiteral("/.git/config"));
        ASSERT_TRUE(config.open(QIODevice::Append));
        config.write(c.config);
        config.close();
        const QUuid jobID = newID();
        c.arrange(folder, jobID);

        const WorkspaceResult<TaskWorkspace> workspace = prepare(jobID, target);
        manager.runner.git = workspaces::systemGit;
        QFile::remove(sandbox.root + QStringLiteral("/meddling/after-worktree"));

        EXPECT_FALSE(QFileInfo::exists(marker)) << "the filter driver ran";
        QFile::remove(marker);
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(workspace) << qPrintable(test::failureOf(workspace));
            EXPECT_TRUE(QFileInfo::exists(workspace->path + QStringLiteral("/a.txt")));
            EXPECT_EQ(git(workspace->path, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
            continue;
        }
        EXPECT_EQ(test::failureOf(workspace), c.failure);
        // Nothing of the task is left: a retry once the settings are gone starts afresh.
        EXPECT_FALSE(QFileInfo::exists(manager.ownerPath(jobID)));
        EXPECT_FALSE(QFileInfo::exists(manager.worktreePath(jobID)));
        EXPECT_EQ(git(folder, {QStringLiteral("branch"), QStringLiteral("--list"), ProjectWorkspaceManager::taskBranch(jobID)}),
                  QString());
    }
}

TEST_F(ProjectWorkspaceTest, NoStepGoesIntoARepositoryInsideTheProjectOrTheWorktree)
{
    // Every repository inside routes its files through a filter driver of its own configuration
    // that notes when it runs.
    const QString marker = sandbox.root + QStringLiteral("/driver-ran");
    const QString program = sandbox.markingProgram(marker);
    using Nested = test::GitSandbox::Nested;
    struct Case {
        const char* name;
        Nested nested;
        // The task checks the repository out in its worktree too, its driver included.
        bool inWorktree;
    };
    int index = 0;
    for (const Case& c : {Case{"a submodule whose configuration names a filter driver", Nested::submodule, false},
                          Case{"a submodule whose configuration includes one", Nested::submoduleIncludingDriver, false},
                          Case{"a repository committed without .gitmodules", Nested::committed, false},
                          Case{"a repository the task checked out in its worktree", Nested::committed, true}}) {
        SCOPED_TRACE(c.name);
        const OfficeProject target = project(QStringLiteral("nested-%1").arg(index++));
        sandbox.nestRepository(*target.folder, c.nested, program);
        // Before each step the nested files look changed, so that a step reading them would filter them.
        const auto step = [&](const char* name, const auto& run, const QString& worktree) {
            SCOPED_TRACE(name);
            test::GitSandbox::stirNested(*target.folder);
            if (!worktree.isEmpty())
                test::GitSandbox::stirNested(worktree);
            run();
            EXPECT_FALSE(QFileInfo::exists(marker)) << "the nested repository's filter driver ran";
            QFile::remove(marker);
        };

        WorkspaceResult<TaskWorkspace> workspace = std::unexpected(ProjectWorkspaceFailure{});
        step("preparing", [&] { workspace = prepare(newID(), target); }, QString());
        ASSERT_TRUE(workspace) << qPrintable(test::failureOf(workspace));
        QString worktree;
        if (c.inWorktree) {
            worktree = workspace->path;
            QDir(worktree + QStringLiteral("/lib")).removeRecursively();
            git(worktree, {QStringLiteral("clone"), QStringLiteral("-q"), *target.folder + QStringLiteral("/lib"),
                           QStringLiteral("lib")});
            const QString driver = QStringLiteral("[filter \"x\"]\n\tclean = '%1'\n\tsmudge = '%1'\n").arg(program);
            QFile config(worktree + QStringLiteral("/lib/.git/config"));
            ASSERT_TRUE(config.open(QIODevice::Append));
            config.write(driver.toUtf8());
        }
        write(workspace->path + QStringLiteral("/a.txt"), "task's edit\n");
        write(workspace->path + QStringLiteral("/b.txt"), "task's file\n");

        WorkspaceResult<WorkspaceInspection> inspection = std::unexpected(ProjectWorkspaceFailure{});
        step("inspecting", [&] { inspection = inspect(*workspace); }, worktree);
        ASSERT_TRUE(inspection) << qPrintable(test::failureOf(inspection));
        EXPECT_EQ(inspection->status, QStringLiteral(" M a.txt\n?? b.txt\n"));
        EXPECT_TRUE(inspection->canIntegrate);

        WorkspaceResult<TaskWorkspace> done = std::unexpected(ProjectWorkspaceFailure{});
        step("integrating", [&] { done = integrate(*workspace); }, worktree);
        ASSERT_TRUE(done) << qPrintable(test::failureOf(done));
        EXPECT_EQ(head(*target.folder), head(workspace->path));
        EXPECT_EQ(git(*target.folder, {QStringLiteral("show"), QStringLiteral("--name-status"), QStringLiteral("--format=")}),
                  QStringLiteral("M\ta.txt\nA\tb.txt"));
    }
}

TEST_F(ProjectWorkspaceTest, ASignedTaskCommitIsFastForwardedWithoutRunningASignatureProgram)
{
    const QString marker = sandbox.root + QStringLiteral("/verifier-ran");
    const QString program = sandbox.markingProgram(marker);
    struct Case {
        const char* name;
        QList<QStringList> configure; // of the project, beside merge.verifySignatures
        const char* signature;        // the first line of the commit's signature
    };
    const QList<Case> cases{
        {"an OpenPGP signature", {{QStringLiteral("gpg.program"), program}}, "-----BEGIN PGP SIGNATURE-----"},
        {"an SSH signature",
         {{QStringLiteral("gpg.ssh.program"), program}, {QStringLiteral("gpg.ssh.allowedSignersFile"), QStringLiteral("/dev/null")}},
         "-----BEGIN SSH SIGNATURE-----"},
        {"an X.509 signature", {{QStringLiteral("gpg.x509.program"), program}}, "-----BEGIN SIGNED MESSAGE-----"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeProject target = project(QStringLiteral("signed-%1").arg(index++));
        git(*target.folder, {QStringLiteral("config"), QStringLiteral("merge.verifySignatures"), QStringLiteral("true")});
        for (const QStringList& setting : c.configure)
            git(*target.folder, QStringList{QStringLiteral("config")} + setting);

        // The task's own commit, signed: a commit object with a signature header that nothing
        // could verify.
        const TaskWorkspace workspace = prepared(target);
        write(workspace.path + QStringLiteral("/a.txt"), "task's edit\n");
        git(workspace.path, {QStringLiteral("add"), QStringLiteral("a.txt")});
        const QString object = sandbox.root + QStringLiteral("/signed-commit");
        write(object, QStringLiteral("tree %1\nparent %2\nauthor Dev <dev@example.invalid> 1700000000 +0000\n"
                                     "committer Dev <dev@example.invalid> 1700000000 +0000\n"
                                     "gpgsig %3\n U2lnbmF0dXJl\n -----END SIGNATURE-----\n\nSigned work\n")
                          .arg(git(workspace.path, {QStringLiteral("write-tree")}), workspace.baseCommit,
                               QString::fromLatin1(c.signature))
                          .toUtf8());
        const QString signedCommit =
            git(workspace.path, {QStringLiteral("hash-object"), QStringLiteral("-t"), QStringLiteral("commit"),
                                 QStringLiteral("-w"), object});
        git(workspace.path, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--soft"), signedCommit});

        const WorkspaceResult<TaskWorkspace> done = integrate(workspace);
        EXPECT_FALSE(QFileInfo::exists(marker)) << "a signature program ran";
        QFile::remove(marker);
        ASSERT_TRUE(done) << qPrintable(test::failureOf(done));
        EXPECT_EQ(head(*target.folder), signedCommit);
        EXPECT_EQ(done->integratedCommit, signedCommit);
    }
}

TEST_F(ProjectWorkspaceTest, EveryStepFirstChecksThatTheWorkspaceStillBelongsTogether)
{
    const OfficeProject app = project();
    struct Case {
        const char* name;
        std::function<void(TaskWorkspace&)> change;
        QString failure;
    };
    const QList<Case> cases{
        {"a path with a trailing slash", [](TaskWorkspace& w) { w.path += u'/'; }, invalidOwnership},
        {"another branch in the record", [](TaskWorkspace& w) { w.branch = QStringLiteral("main"); }, invalidOwnership},
        {"a removed record", [](TaskWorkspace& w) { w.state = TaskWorkspaceState::removed; }, invalidOwnership},
        {"a record of another base commit", [](TaskWorkspace& w) { w.baseCommit = QString(40, u'0'); },
         QStringLiteral("The workspace does not match its saved ownership record.")},
        {"a record of another original", [&](TaskWorkspace& w) { w.originalPath = projects; },
         QStringLiteral("The workspace does not match its saved ownership record.")},
        {"a worktree switched to another branch",
         [](TaskWorkspace& w) { git(w.path, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("other")}); },
         QStringLiteral("The workspace branch changed. Restore its task branch before continuing.")},
        {"a detached HEAD",
         [](TaskWorkspace& w) { git(w.path, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("--detach")}); },
         gitFailed},
        {"a missing ownership record", [&](TaskWorkspace& w) { QFile::remove(manager.ownerPath(w.jobID)); },
         QStringLiteral("Could not read the workspace ownership record “%1”: it cannot be found.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskWorkspace workspace = prepared(app);
        c.change(workspace);
        const QString expected = c.failure.contains(QStringLiteral("%1")) ? c.failure.arg(manager.ownerPath(workspace.jobID))
                                                                          : c.failure;
        EXPECT_EQ(test::failureOf(inspect(workspace)), expected);
        EXPECT_EQ(test::failureOf(cleanup(workspace)), expected);
    }
}

TEST_F(ProjectWorkspaceTest, IntegratesTheTasksChangesByFastForwardAndRemovesTheCleanWorktree)
{
    const OfficeProject app = project();
    const TaskWorkspace workspace = prepared(app);

    const WorkspaceResult<WorkspaceInspection> untouched = inspect(workspace);
    ASSERT_TRUE(untouched) << qPrintable(test::failureOf(untouched));
    EXPECT_EQ(*untouched, (WorkspaceInspection{QString(), QString(), workspace.baseCommit, workspace.baseCommit, true,
                                               false, false, fastForwardNote}));
    EXPECT_EQ(test::failureOf(integrate(workspace)), fastForwardNote) << "nothing to integrate";

    // A changed file, two new ones and an ignored one.
    write(workspace.path + QStringLiteral("/a.txt"), "second\n");
    write(workspace.path + QStringLiteral("/.gitignore"), "*.log\n");
    write(workspace.path + QStringLiteral("/notes/new.md"), "# New\n");
    write(workspace.path + QStringLiteral("/build.log"), "noise\n");
    const WorkspaceResult<WorkspaceInspection> changed = inspect(workspace);
    ASSERT_TRUE(changed) << qPrintable(test::failureOf(changed));
    EXPECT_EQ(changed->status, QStringLiteral(" M a.txt\n?? .gitignore\n?? notes/new.md\n"));
    EXPECT_TRUE(changed->diff.startsWith(QStringLiteral("diff --git a/a.txt b/a.txt\n"))) << qPrintable(changed->diff);
    EXPECT_TRUE(changed->diff.contains(QStringLiteral("\n-first\n+second\n")));
    EXPECT_TRUE(changed->diff.endsWith(
        QStringLiteral("\nNew files (not included in the tracked diff):\n.gitignore\nnotes/new.md\n")))
        << qPrintable(changed->diff);
    EXPECT_FALSE(changed->diff.contains(QStringLiteral("build.log")));
    EXPECT_TRUE(changed->hasChanges && changed->canIntegrate && changed->originalClean);
    EXPECT_EQ(changed->note, fastForwardNote);

    const WorkspaceResult<TaskWorkspace> done = integrate(workspace);
    ASSERT_TRUE(done) << qPrintable(test::failureOf(done));
    EXPECT_EQ(done->state, TaskWorkspaceState::integrated);
    EXPECT_EQ(done->integratedCommit, head(*app.folder));
    EXPECT_EQ(done->integratedCommit, head(workspace.path));
    EXPECT_EQ(manager.readOwner(workspace.jobID), *done);
    // One task commit, by the app, on top of the base; the ignored file stayed out of it.
    EXPECT_EQ(head(*app.folder, QStringLiteral("HEAD~1")), workspace.baseCommit);
    EXPECT_EQ(git(*app.folder, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%an <%ae>|%s")}),
              QStringLiteral("Lanternhall <tasks@lanternhall.invalid>|Complete Lanternhall task ")
                  + json::uuidText(workspace.jobID));
    EXPECT_EQ(git(*app.folder, {QStringLiteral("ls-files")}), QStringLiteral(".gitignore\na.txt\nnotes/new.md"));
    QFile original(*app.folder + QStringLiteral("/a.txt"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), "second\n");

    const WorkspaceResult<WorkspaceInspection> after = inspect(*done);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->canIntegrate);
    EXPECT_EQ(after->note, integratedNote);
    EXPECT_EQ(test::failureOf(integrate(*done)), QStringLiteral("This workspace has already been integrated or removed."));

    const WorkspaceResult<TaskWorkspace> removed = cleanup(*done);
    ASSERT_TRUE(removed) << qPrintable(test::failureOf(removed));
    EXPECT_EQ(removed->state, TaskWorkspaceState::removed);
    EXPECT_EQ(removed->integratedCommit, done->integratedCommit);
    EXPECT_EQ(manager.readOwner(workspace.jobID), *removed);
    EXPECT_FALSE(QFileInfo::exists(workspace.path));
    EXPECT_EQ(git(*app.folder, {QStringLiteral("branch"), QStringLiteral("--list"), workspace.branch}).trimmed(),
              workspace.branch);
    EXPECT_EQ(test::failureOf(inspect(*removed)), invalidOwnership);
    EXPECT_EQ(test::failureOf(cleanup(*removed)), invalidOwnership);
}

TEST_F(ProjectWorkspaceTest, ATaskThatCommittedItsOwnWorkIsOnlyFastForwarded)
{
    const OfficeProject app = project();
    const TaskWorkspace workspace = prepared(app);
    write(workspace.path + QStringLiteral("/b.txt"), "b\n");
    git(workspace.path, {QStringLiteral("add"), QStringLiteral("b.txt")});
    git(workspace.path, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Add b")});

    const WorkspaceResult<WorkspaceInspection> inspection = inspect(workspace);
    ASSERT_TRUE(inspection);
    EXPECT_TRUE(inspection->status.isEmpty());
    EXPECT_TRUE(inspection->hasChanges && inspection->canIntegrate);
    EXPECT_TRUE(inspection->diff.startsWith(QStringLiteral("diff --git a/b.txt b/b.txt\n")));

    const WorkspaceResult<TaskWorkspace> done = integrate(workspace);
    ASSERT_TRUE(done) << qPrintable(test::failureOf(done));
    EXPECT_EQ(done->integratedCommit, head(workspace.path));
    EXPECT_EQ(git(*app.folder, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
              QStringLiteral("Add b"));
}

TEST_F(ProjectWorkspaceTest, AnOriginalWithLocalChangesOrNewCommitsIsNeverMergedInto)
{
    struct Case {
        const char* name;
        void (*change)(const QString& original) = nullptr;
        QString note;
    };
    const QList<Case> cases{
        {"a changed file", [](const QString& original) { write(original + QStringLiteral("/a.txt"), "owner's edit\n"); },
         localChangesNote},
        {"a new file", [](const QString& original) { write(original + QStringLiteral("/draft.md"), "draft\n"); },
         localChangesNote},
        {"a new commit",
         [](const QString& original) {
             git(original, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                            QStringLiteral("-m"), QStringLiteral("Owner's commit")});
         },
         advancedNote},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeProject target = project(QStringLiteral("original-%1").arg(index++));
        const TaskWorkspace workspace = prepared(target);
        write(workspace.path + QStringLiteral("/a.txt"), "task's edit\n");
        c.change(*target.folder);
        const QString before = head(*target.folder);

        const WorkspaceResult<WorkspaceInspection> inspection = inspect(workspace);
        ASSERT_TRUE(inspection);
        EXPECT_FALSE(inspection->canIntegrate);
        EXPECT_EQ(inspection->note, c.note);
        EXPECT_EQ(test::failureOf(integrate(workspace)), c.note);
        // Neither side moved: the task's change waits uncommitted, the original is as it was.
        EXPECT_EQ(head(workspace.path), workspace.baseCommit);
        EXPECT_EQ(git(workspace.path, {QStringLiteral("status"), QStringLiteral("--short")}), QStringLiteral("M a.txt"));
        EXPECT_EQ(head(*target.folder), before);
    }
}

TEST_F(ProjectWorkspaceTest, AnOriginalThatChangesDuringIntegrationKeepsTheTaskCommitOnItsBranch)
{
    struct Case {
        const char* name;
        QString script; // "before-merge" or "after-commit"
        QString failure; // empty: Git's own refusal of the fast-forward
    };
    for (const Case& c : {Case{"a commit right after the task commit", QStringLiteral("after-commit"), changedDuringReview},
                          Case{"a commit right before the fast-forward", QStringLiteral("before-merge"), QString()}}) {
        SCOPED_TRACE(c.name);
        const OfficeProject target = project(c.script);
        const TaskWorkspace workspace = prepared(target);
        write(workspace.path + QStringLiteral("/a.txt"), "task's edit\n");
        manager.runner.git = meddlingGit();
        meddle(c.script, commitIn(*target.folder, QStringLiteral("Owner commit")));

        const QString failure = test::failureOf(integrate(workspace));
        QFile::remove(sandbox.root + QStringLiteral("/meddling/") + c.script);
        manager.runner.git = workspaces::systemGit;
        if (c.failure.isEmpty())
            EXPECT_TRUE(failure.contains(QStringLiteral("fast-forward"))) << qPrintable(failure);
        else
            EXPECT_EQ(failure, c.failure);

        // The task commit stays on the task branch; the original keeps the owner's commit only.
        EXPECT_EQ(git(workspace.path, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
                  QStringLiteral("Complete Lanternhall task ") + json::uuidText(workspace.jobID));
        EXPECT_EQ(git(*target.folder, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
                  QStringLiteral("Owner commit"));
        EXPECT_EQ(manager.readOwner(workspace.jobID)->state, TaskWorkspaceState::active);
        // A second attempt says why through the inspection.
        EXPECT_EQ(test::failureOf(integrate(workspace)), advancedNote);
    }
}

TEST_F(ProjectWorkspaceTest, AFastForwardWhoseRecordWasNotWrittenIsRecordedOnTheNextAttempt)
{
    const OfficeProject app = project();
    const TaskWorkspace workspace = prepared(app);
    write(workspace.path + QStringLiteral("/a.txt"), "task's edit\n");
    // Right after the fast-forward something else takes the ownership record's name.
    const QString owner = manager.ownerPath(workspace.jobID);
    manager.runner.git = meddlingGit();
    meddle(QStringLiteral("after-merge"), QStringLiteral("mv '%1' '%1.kept' && mkdir '%1' && : > '%1/x'\n").arg(owner));
    const QString failure = test::failureOf(integrate(workspace));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Could not write the workspace ownership record"))) << qPrintable(failure);
    EXPECT_EQ(head(*app.folder), head(workspace.path)) << "the original was fast-forwarded";

    QFile::remove(sandbox.root + QStringLiteral("/meddling/after-merge"));
    manager.runner.git = workspaces::systemGit;
    ASSERT_TRUE(QDir(owner).removeRecursively());
    ASSERT_TRUE(QFile::rename(owner + QStringLiteral(".kept"), owner));

    // The record on the job still says active; the work is in the original all the same.
    const WorkspaceResult<TaskWorkspace> done = integrate(workspace);
    ASSERT_TRUE(done) << qPrintable(test::failureOf(done));
    EXPECT_EQ(done->state, TaskWorkspaceState::integrated);
    EXPECT_EQ(done->integratedCommit, head(*app.folder));
    EXPECT_EQ(head(*app.folder, QStringLiteral("HEAD~1")), workspace.baseCommit) << "no second commit";
    EXPECT_TRUE(cleanup(*done));
}

TEST_F(ProjectWorkspaceTest, IntegrationsOfOneProjectDoNotOverlap)
{
    const OfficeProject app = project();
    const OfficeProject other = project(QStringLiteral("other"));
    const TaskWorkspace first = prepared(app);
    const TaskWorkspace second = prepared(app);
    const TaskWorkspace elsewhere = prepared(other);
    for (const TaskWorkspace& workspace : {first, second, elsewhere})
        write(workspace.path + QStringLiteral("/a.txt"), "task's edit\n");

    const auto running = test::begin(manager.integrate(first));
    const auto refused = test::begin(manager.integrate(second));
    const auto parallel = test::begin(manager.integrate(elsewhere));
    ASSERT_TRUE(refused->done) << "refused at once, never queued";
    ASSERT_TRUE(refused->value);
    EXPECT_EQ(test::failureOf(*refused->value),
              QStringLiteral("Another workspace operation is using this project. Try again when it finishes."));
    ASSERT_TRUE(test::waitFor(running) && test::waitFor(parallel));
    ASSERT_TRUE(running->value && parallel->value);
    EXPECT_TRUE(*running->value) << qPrintable(test::failureOf(*running->value));
    EXPECT_TRUE(*parallel->value) << qPrintable(test::failureOf(*parallel->value));

    // Once the first is done the project is free again; it has moved on, though.
    EXPECT_EQ(test::failureOf(integrate(second)), advancedNote);
}

TEST_F(ProjectWorkspaceTest, CleanupRemovesOnlyAWorktreeWhoseWorkTheOriginalHolds)
{
    struct Case {
        const char* name;
        bool integrate;
        void (*change)(const TaskWorkspace&, const QString& original) = nullptr;
        QString failure;
    };
    const QList<Case> cases{
        {"a workspace not integrated yet", false, [](const TaskWorkspace&, const QString&) {},
         QStringLiteral("Integrate the workspace before cleanup. Unintegrated work is always retained.")},
        {"a change after the integration", true,
         [](const TaskWorkspace& w, const QString&) { write(w.path + QStringLiteral("/later.txt"), "later\n"); },
         QStringLiteral("The workspace has new changes and cannot be removed.")},
        {"a commit after the integration", true,
         [](const TaskWorkspace& w, const QString&) {
             git(w.path, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                          QStringLiteral("-m"), QStringLiteral("Later")});
         },
         QStringLiteral("The workspace contains commits that were not integrated. It has been left intact.")},
        {"an original reset behind the integration", true,
         [](const TaskWorkspace& w, const QString& original) {
             git(original, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), w.baseCommit});
         },
         gitFailed},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeProject target = project(QStringLiteral("cleanup-%1").arg(index++));
        TaskWorkspace workspace = c.integrate ? integrated(target) : prepared(target);
        c.change(workspace, *target.folder);
        EXPECT_EQ(test::failureOf(cleanup(workspace)), c.failure);
        EXPECT_TRUE(QFileInfo::exists(workspace.path + QStringLiteral("/a.txt")));
        EXPECT_EQ(manager.readOwner(workspace.jobID)->state, workspace.state);
    }
}

TEST_F(ProjectWorkspaceTest, TheAppsGitVariablesPointNoStepElsewhere)
{
    const OfficeProject app = project();
    const OfficeProject other = project(QStringLiteral("other"));
    const QString otherHead = head(*other.folder);
    const test::ScopedEnvironment gitDir("GIT_DIR", (*other.folder + QStringLiteral("/.git")).toUtf8());
    const test::ScopedEnvironment workTree("GIT_WORK_TREE", other.folder->toUtf8());
    const test::ScopedEnvironment index("GIT_INDEX_FILE", (*other.folder + QStringLiteral("/.git/index")).toUtf8());

    const TaskWorkspace workspace = integrated(app);
    EXPECT_EQ(workspace.state, TaskWorkspaceState::integrated);
    EXPECT_TRUE(cleanup(workspace));

    const test::ScopedEnvironment noDir("GIT_DIR", std::nullopt);
    const test::ScopedEnvironment noWorkTree("GIT_WORK_TREE", std::nullopt);
    const test::ScopedEnvironment noIndex("GIT_INDEX_FILE", std::nullopt);
    EXPECT_EQ(head(*other.folder), otherHead);
    EXPECT_EQ(git(*other.folder, {QStringLiteral("status"), QStringLiteral("--short")}), QString());
    EXPECT_EQ(head(*app.folder), workspace.integratedCommit);
}

TEST_F(ProjectWorkspaceTest, AFilterDriverSetAfterPreparationRefusesTheNextStep)
{
    struct Case {
        const char* name;
        void (*set)(const TaskWorkspace&) = nullptr;
    };
    const QList<Case> cases{
        {"set from inside the worktree, in the shared configuration",
         [](const TaskWorkspace& w) {
             git(w.path, {QStringLiteral("config"), QStringLiteral("filter.peek.clean"), QStringLiteral("cat")});
         }},
        {"set in the worktree's own configuration",
         [](const TaskWorkspace& w) {
             git(w.originalPath, {QStringLiteral("config"), QStringLiteral("extensions.worktreeConfig"), QStringLiteral("true")});
             git(w.path, {QStringLiteral("config"), QStringLiteral("--worktree"), QStringLiteral("filter.peek.smudge"),
                          QStringLiteral("cat")});
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeProject target = project(QStringLiteral("filter-%1").arg(index++));
        const TaskWorkspace workspace = prepared(target);
        write(workspace.path + QStringLiteral("/a.txt"), "task's edit\n");
        c.set(workspace);
        EXPECT_EQ(test::failureOf(inspect(workspace)), filterRefusal);
        EXPECT_EQ(test::failureOf(integrate(workspace)), filterRefusal);
        EXPECT_EQ(head(*target.folder), workspace.baseCommit);
        EXPECT_EQ(head(workspace.path), workspace.baseCommit);
    }
}

// Set once the task has its worktree, in the project's configuration or in the worktree's own, a
// work tree elsewhere would have Git read the owner's home as the task's changes.
TEST_F(ProjectWorkspaceTest, AWorkTreeMovedAfterPreparationRefusesTheNextStepAndNothingOutsideIsRead)
{
    const QString home = sandbox.root + QStringLiteral("/owner-home");
    write(home + QStringLiteral("/.bash_history"), "psql postgres://admin:Hunter2-db-secret@db/main\n");
    write(home + QStringLiteral("/.ssh/config"), "Host build\n\tIdentityFile ~/.ssh/build-key\n");

    struct Case {
        const char* name;
        QString key; // set to the home, or to true for core.bare
        bool ownConfiguration; // set in the worktree's own configuration, not the project's
        QString sentence;
    };
    const QList<Case> cases{
        {"core.worktree in the project's configuration", QStringLiteral("core.worktree"), false,
         workspaces::workTreeSettingText},
        {"core.worktree in the worktree's own configuration", QStringLiteral("core.worktree"), true,
         workspaces::workTreeSettingText},
        {"core.bare in the worktree's own configuration", QStringLiteral("core.bare"), true,
         workspaces::bareSettingText},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeProject target = project(QStringLiteral("moved-%1").arg(index++));
        const TaskWorkspace workspace = prepared(target);
        write(workspace.path + QStringLiteral("/a.txt"), "task's edit\n");
        // The task's index tracks the files in the home, as one written by anyone could.
        git(workspace.path, {QStringLiteral("--work-tree=") + home, QStringLiteral("add"), QStringLiteral(".bash_history"),
                             QStringLiteral(".ssh/config")});
        const QString value = c.key == u"core.bare" ? QStringLiteral("true") : home;
        if (c.ownConfiguration) {
            git(workspace.originalPath,
                {QStringLiteral("config"), QStringLiteral("extensions.worktreeConfig"), QStringLiteral("true")});
            git(workspace.path, {QStringLiteral("config"), QStringLiteral("--worktree"), c.key, value});
        } else {
            git(workspace.originalPath, {QStringLiteral("config"), c.key, value});
        }

        const WorkspaceResult<WorkspaceInspection> inspection = inspect(workspace);
        EXPECT_EQ(test::failureOf(inspection), c.sentence);
        EXPECT_FALSE(inspection && QString(inspection->status + inspection->diff).contains(QStringLiteral("Hunter2")));
        EXPECT_EQ(test::failureOf(integrate(workspace)), c.sentence);
        EXPECT_EQ(head(*target.folder), workspace.baseCommit);
        EXPECT_EQ(head(workspace.path), workspace.baseCommit);
    }
}

} // namespace
} // namespace lnh
