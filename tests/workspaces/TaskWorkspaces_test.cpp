// The task workspace record on its job, and the owner's integration and removal of a workspace,
// each stored on the task that owns the workspace.

#include "model/Job.h"
#include "platform/BootTimer.h"
#include "store/StoreFixture.h"
#include "support/GitSandbox.h"
#include "workspaces/TaskWorkspaces.h"
#include "support/Tasks.h"

#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>

namespace lnh {
namespace {

const QString notThisTask = QStringLiteral("The workspace does not belong to this project task.");

class TaskWorkspaceRecordTest : public test::StoreTest {
protected:
    TaskWorkspaceRecordTest() { project = test::addProjectTo(*store, office); }

    TaskWorkspace recordFor(const QUuid& jobID, const QUuid& projectID) const
    {
        TaskWorkspace workspace;
        workspace.jobID = jobID;
        workspace.projectID = projectID;
        workspace.path = QStringLiteral("/state/ProjectWorkspaces/") + jobID.toString(QUuid::WithoutBraces).toLower();
        workspace.branch = QStringLiteral("lnh/") + jobID.toString(QUuid::WithoutBraces).toLower();
        workspace.originalPath = QStringLiteral("/projects/app");
        workspace.baseCommit = QString(40, u'a');
        return workspace;
    }

    QUuid project;
};

TEST_F(TaskWorkspaceRecordTest, StoresARecordOnlyOnTheProjectTaskItBelongsTo)
{
    const QUuid task = addJob(JobStatus::running, [&](Job& job) { job.projectID = project; });
    const QUuid plain = addJob(JobStatus::running);
    const QUuid otherProject = addJob(JobStatus::running, [&](Job& job) { job.projectID = newID(); });

    struct Case {
        const char* name;
        QUuid jobID;
        TaskWorkspace workspace;
    };
    for (const Case& c : {Case{"an unknown job", newID(), recordFor(task, project)},
                          Case{"the record of another job", task, recordFor(plain, project)},
                          Case{"a job without a project", plain, recordFor(plain, project)},
                          Case{"a job of another project", otherProject, recordFor(otherProject, project)},
                          Case{"a record of another project", task, recordFor(task, newID())}}) {
        SCOPED_TRACE(c.name);
        const WorkspaceResult<void> stored = test::awaited(workspaces::updateTaskWorkspace(*store, c.jobID, c.workspace));
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error().message, notThisTask);
        for (const Job& job : store->state().jobs)
            EXPECT_FALSE(job.workspace);
    }

    TaskWorkspace workspace = recordFor(task, project);
    ASSERT_TRUE(test::awaited(workspaces::updateTaskWorkspace(*store, task, workspace)));
    workspace.testNote = QStringLiteral("Ran the unit tests.");
    ASSERT_TRUE(test::awaited(workspaces::updateTaskWorkspace(*store, task, workspace)));
    EXPECT_EQ(job(task).workspace, workspace);
    // Written at once, whole and strictly readable.
    const OfficeStore reloaded(store->file());
    ASSERT_TRUE(reloaded.job(task));
    EXPECT_EQ(reloaded.job(task)->workspace, workspace);
}

// Real worktrees under the store's folder.
class OwnerWorkspaceActionTest : public TaskWorkspaceRecordTest {
protected:
    void SetUp() override
    {
        if (!test::GitSandbox::gitInstalled())
            GTEST_SKIP() << "The system's Git is not installed at /usr/bin/git.";
        const QString repository = sandbox.repository(QStringLiteral("projects/app"));
        store->editState([&](OfficeState& state) {
            state.offices.first().folder = sandbox.root + QStringLiteral("/projects");
            state.projects->first().folder = repository;
        });
        original = repository;
        owning = addJob(JobStatus::done, [&](Job& job) { job.projectID = project; });
        reviewing = addJob(JobStatus::done, [&](Job& job) {
            job.projectID = project;
            job.workspaceSourceJobID = owning;
        });
        const auto prepared = test::finish(workspaces::workspaceManager(*store).prepare(
            owning, *store->state().project(project), store->state().offices.first(), Access::edit));
        ASSERT_TRUE(prepared.value && *prepared.value);
        ASSERT_TRUE(test::awaited(workspaces::updateTaskWorkspace(*store, owning, **prepared.value)));
        test::GitSandbox::write(workspace().path + QStringLiteral("/a.txt"), "task's edit\n");
    }

    const TaskWorkspace& workspace() const { return *job(owning).workspace; }

    template <class T>
    static QString outcome(const test::TaskResult<WorkspaceResult<T>>& result)
    {
        if (!result.value)
            return QStringLiteral("did not end");
        return *result.value ? QStringLiteral("succeeded") : result.value->error().message;
    }

    test::GitSandbox sandbox;
    ManualBootTimers timers;
    QString original;
    QUuid owning;
    QUuid reviewing;
};

TEST_F(OwnerWorkspaceActionTest, IntegrationAndRemovalFromAReviewTaskWriteToTheOwningTask)
{
    // The owner acts in the review task's inspector, on the workspace it shares.
    const TaskWorkspace shared = *job(job(reviewing).workspaceSourceJobID.value()).workspace;
    const QPointer<OfficeStore> weak(store.get());
    EXPECT_EQ(outcome(test::finish(workspaces::inspectTaskWorkspace(weak, shared))), QStringLiteral("succeeded"));
    EXPECT_EQ(outcome(test::finish(workspaces::integrateTaskWorkspace(weak, shared))), QStringLiteral("succeeded"));
    EXPECT_EQ(workspace().state, TaskWorkspaceState::integrated);
    EXPECT_EQ(workspace().integratedCommit, test::GitSandbox::git(original, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
    EXPECT_FALSE(job(reviewing).workspace);

    EXPECT_EQ(outcome(test::finish(workspaces::removeTaskWorkspace(weak, workspace()))), QStringLiteral("succeeded"));
    EXPECT_EQ(workspace().state, TaskWorkspaceState::removed);
    EXPECT_FALSE(QFileInfo::exists(workspace().path));
    EXPECT_FALSE(job(reviewing).workspace);
}

TEST_F(OwnerWorkspaceActionTest, NotesSavedWhileAnActionRunsAreKept)
{
    const QPointer<OfficeStore> weak(store.get());
    struct Action {
        const char* name;
        std::function<QCoro::Task<WorkspaceResult<TaskWorkspace>>(TaskWorkspace)> run;
        TaskWorkspaceState state;
    };
    for (const Action& c :
         {Action{"integration", [&](TaskWorkspace w) { return workspaces::integrateTaskWorkspace(weak, std::move(w)); },
                 TaskWorkspaceState::integrated},
          Action{"removal", [&](TaskWorkspace w) { return workspaces::removeTaskWorkspace(weak, std::move(w)); },
                 TaskWorkspaceState::removed}}) {
        SCOPED_TRACE(c.name);
        const auto running = test::begin(c.run(workspace()));
        ASSERT_FALSE(running->done) << "the action waits for Git";
        // The owner saves notes as the inspector does, on the record as the job holds it now.
        TaskWorkspace noted = workspace();
        noted.testNote = QStringLiteral("Ran the tests during the ") + QString::fromLatin1(c.name) + u'.';
        ASSERT_TRUE(test::awaited(workspaces::updateTaskWorkspace(*store, owning, noted)));

        ASSERT_TRUE(test::waitFor(running));
        ASSERT_TRUE(running->value);
        EXPECT_EQ(outcome(*running), QStringLiteral("succeeded"));
        EXPECT_EQ(workspace().state, c.state);
        EXPECT_EQ(workspace().testNote, noted.testNote);
        EXPECT_EQ(running->value->value_or(TaskWorkspace{}), workspace()) << "the stored record is the one returned";
    }
    EXPECT_TRUE(workspace().integratedCommit);
}

TEST_F(OwnerWorkspaceActionTest, ARecordThatCannotBeStoredAfterTheGitStepIsReported)
{
    const TaskWorkspace active = workspace();
    // The owning task is gone from the document by the time the integration ends.
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& job) { return job.id == owning; }); });
    EXPECT_EQ(outcome(test::finish(workspaces::integrateTaskWorkspace(QPointer<OfficeStore>(store.get()), active))),
              notThisTask);
    // Git's part is done and stays done.
    EXPECT_NE(test::GitSandbox::git(original, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), active.baseCommit);
}

} // namespace
} // namespace lnh
