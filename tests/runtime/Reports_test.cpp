#include "base/FunctionRef.h"
#include "model/Job.h"
#include "runtime/Reports.h"
#include "runtime/RunServices.h"

#include "model/JsonStream.h"
#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace lnh::test {
namespace {

class ReportsTest : public StoreTest {
protected:
    ReportsTest()
    {
        Desk liaisonDesk;
        liaisonDesk.officeID = office;
        liaisonDesk.name = QStringLiteral("Liaison");
        liaisonDesk.provider = QStringLiteral("claude");
        liaisonDesk.officeTargets = QList<QUuid>{newID()};
        liaison = liaisonDesk.id;
        store->editState([&](OfficeState& state) { state.desks.append(liaisonDesk); });
        directorName = store->desk(director)->name;
    }

    // The director's assignment that hands work out.
    QUuid addDelegating(FunctionRef<void(Job&)> edit = {})
    {
        return addJob(JobStatus::done, [&](Job& job) {
            job.deskID = director;
            job.title = QStringLiteral("Launch");
            job.prompt = QStringLiteral("Plan the launch");
            job.text = QStringLiteral("Assigned the work");
            if (edit)
                edit(job);
        });
    }

    QUuid addChild(const QUuid& parent, JobStatus status, FunctionRef<void(Job&)> edit = {})
    {
        return addJob(status, [&](Job& job) {
            job.parentID = parent;
            job.routed = true;
            job.title = QStringLiteral("Part");
            job.text = QStringLiteral("Result");
            job.activity = QStringLiteral("Task completed.");
            if (edit)
                edit(job);
        });
    }

    void setStatus(const QUuid& id, JobStatus status)
    {
        store->editTaskStampingCompletion(id, [&](Job& job) { job.status = status; });
    }

    QList<Job> reports(const QUuid& parent) const
    {
        QList<Job> found;
        for (const Job& job : store->state().jobs) {
            if (job.parentID == parent && job.reportRound)
                found.append(job);
        }
        return found;
    }

    static QString savedLine(const QUuid& id)
    {
        return QStringLiteral("Saved task ID: ") + json::uuidText(id)
            + QStringLiteral(". Read the full saved response using lnh_results operation tasks with this id (and "
                             "bodyOffset for further chunks) before making completeness claims or importing it.");
    }

    static TaskWorkspace workspace(const QUuid& jobID, const QUuid& projectID, TaskWorkspaceState state)
    {
        TaskWorkspace workspace;
        workspace.jobID = jobID;
        workspace.projectID = projectID;
        workspace.path = QStringLiteral("/tmp/ws");
        workspace.branch = QStringLiteral("lnh/task");
        workspace.state = state;
        return workspace;
    }

    QUuid liaison;
    QString directorName;
};

TEST_F(ReportsTest, ReportFollowsOnlyTheLastSiblingAndOnlyOnce)
{
    const QUuid delegating = addDelegating();
    const QUuid first = addChild(delegating, JobStatus::done, [](Job& job) { job.title = QStringLiteral("Copy"); });
    const QUuid second = addChild(delegating, JobStatus::approval, [](Job& job) {
        job.title = QStringLiteral("Design");
        job.text = QStringLiteral("Half done");
        job.activity = QStringLiteral("Could not finish.");
        job.question = QStringLiteral("Blue or green?");
    });

    runtime::reportIfReady(*store, job(first));
    EXPECT_TRUE(reports(delegating).isEmpty());

    setStatus(second, JobStatus::failed);
    runtime::reportIfReady(*store, job(second));
    ASSERT_EQ(reports(delegating).size(), 1);
    const Job report = reports(delegating).first();
    EXPECT_EQ(report.title, QStringLiteral("Report 1 · Launch"));
    EXPECT_EQ(report.reportRound, 1);
    EXPECT_EQ(report.deskID, director);
    EXPECT_EQ(report.officeID, office);
    EXPECT_EQ(report.status, JobStatus::queued);
    EXPECT_EQ(report.workspaceReadOnly, true);
    EXPECT_FALSE(report.routed);
    EXPECT_FALSE(report.priority);
    EXPECT_FALSE(report.queueOrder);
    EXPECT_FALSE(report.liaisonRootID);
    EXPECT_FALSE(report.workspaceSourceJobID);
    EXPECT_TRUE(report.text.isEmpty());
    EXPECT_TRUE(report.activity.isEmpty());
    EXPECT_EQ(report.prompt,
              QStringLiteral("Original task: Plan the launch\n\nLatest assignment: Assigned the work\n\n")
                  + QStringLiteral("Dana · Copy · Done\n") + savedLine(first) + QStringLiteral("\nTask completed.\nResult")
                  + QStringLiteral("\n\nDana · Design · Failed\n") + savedLine(second)
                  + QStringLiteral("\nCould not finish.\nHalf done\nDecision needed: Blue or green?"));

    // Later endings of the same delegating job's children add nothing.
    const QUuid late = addChild(delegating, JobStatus::done);
    runtime::reportIfReady(*store, job(late));
    runtime::reportIfReady(*store, job(first));
    EXPECT_EQ(reports(delegating).size(), 1);
}

TEST_F(ReportsTest, OnlyRoutedWorkOfARoutingDeskIsReported)
{
    struct Case {
        const char* name;
        void (*child)(Job& child) = nullptr;
        std::function<void(Job& delegating)> delegating;
    };
    const QUuid workerDesk = worker;
    const QList<Case> cases{
        {"not routed", [](Job& child) { child.routed.reset(); }, {}},
        {"routed false", [](Job& child) { child.routed = false; }, {}},
        {"no parent", [](Job& child) { child.parentID.reset(); }, {}},
        {"parent missing", [](Job& child) { child.parentID = newID(); }, {}},
        {"ordinary desk delegates", {}, [&](Job& delegating) { delegating.deskID = workerDesk; }},
        {"delegating desk missing", {}, [](Job& delegating) { delegating.deskID = newID(); }},
        {"liaison root not waiting", {}, [&](Job& delegating) { delegating.deskID = liaison; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid delegating = addDelegating(c.delegating);
        const QUuid child = addChild(delegating, JobStatus::done, c.child);
        const qsizetype before = store->state().jobs.size();
        runtime::reportIfReady(*store, job(child));
        EXPECT_EQ(store->state().jobs.size(), before);
    }
}

TEST_F(ReportsTest, ExcerptLimitDependsOnWhoAnswered)
{
    const QString tail3000 = QString(3000, u'b');
    const QString reply5000 = QString(2000, u'a') + tail3000;
    const QString reply30000 = QString(6000, u'a') + QString(24000, u'c');
    const QString marker = QStringLiteral("[Result shortened; partial excerpt follows]\n");
    struct Case {
        const char* name;
        QString text;
        std::function<void(Job&)> edit;
        QString label;
        QString excerpt;
    };
    const QUuid liaisonDesk = liaison;
    const QList<Case> cases{
        {"ordinary agent", reply5000, {}, QStringLiteral("Dana"), marker + tail3000},
        {"another office", reply5000,
         [](Job& job) {
             job.targetOfficeID = newID();
             job.targetOfficeName = QStringLiteral("Berlin");
         },
         QStringLiteral("Berlin"), reply5000},
        {"another office, too long", QString(12001, u'x'), [](Job& job) { job.targetOfficeID = newID(); },
         QStringLiteral("Dana"), marker + QString(12000, u'x')},
        {"office liaison", reply30000, [&](Job& job) { job.deskID = liaisonDesk; }, QStringLiteral("Liaison"),
         marker + QString(24000, u'c')},
        {"desk missing", reply5000, [](Job& job) { job.deskID = newID(); }, QStringLiteral("Agent"), marker + tail3000},
        {"exactly at the limit", tail3000, {}, QStringLiteral("Dana"), tail3000},
        // Characters, not code units: 3,000 emoji are within the limit.
        {"grapheme count", QString(3000, u'x').replace(u'x', QStringLiteral("😀")), {}, QStringLiteral("Dana"),
         QString(3000, u'x').replace(u'x', QStringLiteral("😀"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid delegating = addDelegating();
        const QUuid child = addChild(delegating, JobStatus::done, [&](Job& job) {
            job.text = c.text;
            if (c.edit)
                c.edit(job);
        });
        runtime::reportIfReady(*store, job(child));
        ASSERT_EQ(reports(delegating).size(), 1);
        const QString prompt = reports(delegating).first().prompt;
        EXPECT_TRUE(prompt.endsWith(QStringLiteral("\nTask completed.\n") + c.excerpt));
        EXPECT_TRUE(prompt.contains(QStringLiteral("\n\n") + c.label + QStringLiteral(" · Part · Done\n")));
    }
}

TEST_F(ReportsTest, ReportOnAReportCountsRoundsAndQuotesTheRootTask)
{
    const QUuid root = addDelegating([](Job& job) { job.prompt = QString(8000, u'p') + QStringLiteral("TAIL"); });
    const QUuid first = addJob(JobStatus::done, [&](Job& job) {
        job.deskID = director;
        job.parentID = root;
        job.reportRound = 1;
        job.title = QStringLiteral("Report 1 · Launch");
        job.text = QStringLiteral("More work needed");
    });
    const QUuid child = addChild(first, JobStatus::done);

    runtime::reportIfReady(*store, job(child));
    ASSERT_EQ(reports(first).size(), 1);
    const Job second = reports(first).first();
    EXPECT_EQ(second.reportRound, 2);
    EXPECT_EQ(second.parentID, first);
    EXPECT_EQ(second.title, QStringLiteral("Report 2 · Launch"));
    EXPECT_TRUE(second.prompt.startsWith(QStringLiteral("Original task: ") + QString(8000, u'p')
                                         + QStringLiteral("\n\nLatest assignment: More work needed\n\n")));
    // The first report does not count as a child of the root for a further report.
    EXPECT_EQ(reports(root).size(), 1);
}

TEST_F(ReportsTest, LoopingParentChainEndsTheWalk)
{
    // Reports linked in a loop above the delegating report: a -> b -> c -> b, and d -> e -> e.
    const auto addReport = [&](const QUuid& id, const QUuid& parent, const QString& title) {
        addJob(JobStatus::done, [&](Job& job) {
            job.id = id;
            job.deskID = director;
            job.parentID = parent;
            job.reportRound = 1;
            job.title = title;
        });
    };
    const QUuid a = newID(), b = newID(), c = newID();
    addReport(a, b, QStringLiteral("A"));
    addReport(b, c, QStringLiteral("B"));
    addReport(c, b, QStringLiteral("C"));
    runtime::reportIfReady(*store, job(addChild(a, JobStatus::done)));
    ASSERT_EQ(reports(a).size(), 1);
    EXPECT_EQ(reports(a).first().title, QStringLiteral("Report 2 · C"));

    const QUuid d = newID(), e = newID();
    addReport(d, e, QStringLiteral("D"));
    addReport(e, e, QStringLiteral("E"));
    runtime::reportIfReady(*store, job(addChild(d, JobStatus::done)));
    ASSERT_EQ(reports(d).size(), 1);
    EXPECT_EQ(reports(d).first().title, QStringLiteral("Report 2 · E"));
}

TEST_F(ReportsTest, RemovedFinishedJobStillGetsTheReport)
{
    const QUuid delegating = addDelegating();
    Job gone;
    gone.deskID = worker;
    gone.officeID = office;
    gone.parentID = delegating;
    gone.routed = true;
    gone.status = JobStatus::done;
    runtime::reportIfReady(*store, gone);
    ASSERT_EQ(reports(delegating).size(), 1);
    EXPECT_EQ(reports(delegating).first().prompt,
              QStringLiteral("Original task: Plan the launch\n\nLatest assignment: Assigned the work\n\n"));
}

TEST_F(ReportsTest, SetupAssessmentPrefix)
{
    const QString prefix = QStringLiteral(
        "The initial office assessment has already run. Review the delegated reports and consolidate this "
        "assignment's results; do not restart setup, repeat the assessment, duplicate completed actions or "
        "recreate pending work.\n\n");
    const QUuid bootstrap = addDelegating([](Job& job) { job.setupBootstrap = true; });
    runtime::reportIfReady(*store, job(addChild(bootstrap, JobStatus::done)));
    ASSERT_EQ(reports(bootstrap).size(), 1);
    EXPECT_TRUE(reports(bootstrap).first().prompt.startsWith(prefix + QStringLiteral("Original task: ")));

    const QUuid orientation = addDelegating([](Job& job) {
        job.setupBootstrap = true;
        job.setupOrientation = true;
    });
    runtime::reportIfReady(*store, job(addChild(orientation, JobStatus::done)));
    ASSERT_EQ(reports(orientation).size(), 1);
    EXPECT_TRUE(reports(orientation).first().prompt.startsWith(QStringLiteral("Original task: ")));
}

TEST_F(ReportsTest, ProjectResultAndWorkspaceSource)
{
    const QUuid project = newID();
    const QUuid result = newID();
    const QUuid otherProject = newID();

    // All children in one project and one result: the report joins both.
    {
        const QUuid delegating = addDelegating();
        addChild(delegating, JobStatus::done, [&](Job& job) {
            job.projectID = project;
            job.resultID = result;
        });
        const QUuid last = addChild(delegating, JobStatus::done, [&](Job& job) {
            job.projectID = project;
            job.resultID = result;
        });
        runtime::reportIfReady(*store, job(last));
        ASSERT_EQ(reports(delegating).size(), 1);
        EXPECT_EQ(reports(delegating).first().projectID, project);
        EXPECT_EQ(reports(delegating).first().resultID, result);
    }
    // One child without a project: neither project nor result.
    {
        const QUuid delegating = addDelegating();
        addChild(delegating, JobStatus::done, [&](Job& job) {
            job.projectID = project;
            job.resultID = result;
        });
        const QUuid last = addChild(delegating, JobStatus::done, [&](Job& job) { job.resultID = result; });
        runtime::reportIfReady(*store, job(last));
        ASSERT_EQ(reports(delegating).size(), 1);
        EXPECT_FALSE(reports(delegating).first().projectID);
        EXPECT_FALSE(reports(delegating).first().resultID);
    }
    // Same project, different results: project only.
    {
        const QUuid delegating = addDelegating();
        addChild(delegating, JobStatus::done, [&](Job& job) {
            job.projectID = project;
            job.resultID = result;
        });
        const QUuid last = addChild(delegating, JobStatus::done, [&](Job& job) { job.projectID = project; });
        runtime::reportIfReady(*store, job(last));
        ASSERT_EQ(reports(delegating).size(), 1);
        EXPECT_EQ(reports(delegating).first().projectID, project);
        EXPECT_FALSE(reports(delegating).first().resultID);
    }
    // The root's project wins; one active workspace of that project (own or borrowed) is the source.
    {
        const QUuid delegating = addDelegating([&](Job& job) { job.projectID = project; });
        const QUuid editor = addChild(delegating, JobStatus::done, [&](Job& job) {
            job.projectID = otherProject;
            job.workspace = workspace(job.id, project, TaskWorkspaceState::active);
        });
        const QUuid reader = addChild(delegating, JobStatus::done, [&](Job& job) {
            job.projectID = otherProject;
            job.workspaceSourceJobID = editor;
        });
        addChild(delegating, JobStatus::done, [&](Job& job) {
            job.projectID = otherProject;
            job.workspace = workspace(job.id, otherProject, TaskWorkspaceState::active);
        });
        const QUuid last = addChild(delegating, JobStatus::done, [&](Job& job) {
            job.projectID = otherProject;
            job.workspace = workspace(job.id, project, TaskWorkspaceState::integrated);
        });
        runtime::reportIfReady(*store, job(last));
        ASSERT_EQ(reports(delegating).size(), 1);
        const Job report = reports(delegating).first();
        EXPECT_EQ(report.projectID, project);
        EXPECT_EQ(report.workspaceSourceJobID, editor);
        EXPECT_EQ(report.workspaceReadOnly, true);
        const QString separate = QStringLiteral(
            "\nGit workspace: /tmp/ws · branch lnh/task · active. Changes remain separate; do not claim the original "
            "project has been updated until integration.");
        EXPECT_TRUE(report.prompt.contains(savedLine(reader) + QStringLiteral("\nTask completed.\nResult") + separate));
        EXPECT_TRUE(report.prompt.endsWith(
            QStringLiteral("\nGit workspace: /tmp/ws · branch lnh/task · integrated. Integrated into the original project.")));
    }
    // Active workspaces of two jobs: no single source.
    {
        const QUuid delegating = addDelegating([&](Job& job) { job.projectID = project; });
        addChild(delegating, JobStatus::done,
                 [&](Job& job) { job.workspace = workspace(job.id, project, TaskWorkspaceState::active); });
        const QUuid last = addChild(delegating, JobStatus::done,
                                    [&](Job& job) { job.workspace = workspace(job.id, project, TaskWorkspaceState::active); });
        runtime::reportIfReady(*store, job(last));
        ASSERT_EQ(reports(delegating).size(), 1);
        EXPECT_FALSE(reports(delegating).first().workspaceSourceJobID);
    }
    // A report without a project keeps no workspace.
    {
        const QUuid delegating = addDelegating();
        const QUuid last = addChild(delegating, JobStatus::done,
                                    [&](Job& job) { job.workspace = workspace(job.id, project, TaskWorkspaceState::active); });
        runtime::reportIfReady(*store, job(last));
        ASSERT_EQ(reports(delegating).size(), 1);
        EXPECT_FALSE(reports(delegating).first().projectID);
        EXPECT_FALSE(reports(delegating).first().workspaceSourceJobID);
    }
}

// A director hands one assignment to an office liaison; the liaison hands it to another office and
// reports back; the liaison root takes over that report and the director's report follows.
class LiaisonTest : public ReportsTest {
protected:
    LiaisonTest()
    {
        delegating = addDelegating();
        root = addChild(delegating, JobStatus::running, [&](Job& job) {
            job.deskID = liaison;
            job.title = QStringLiteral("Coordinate Berlin");
            job.liaisonRootID = job.id;
            job.waitingForOffices = true;
            job.modelSelection = TaskModelSelection{QStringLiteral("model-x"), std::nullopt, QStringLiteral("fixed"), false};
        });
        remote = addChild(root, JobStatus::done, [&](Job& job) {
            job.deskID = liaison;
            job.liaisonRootID = root;
            job.targetOfficeID = newID();
            job.targetOfficeName = QStringLiteral("Berlin");
            job.text = QStringLiteral("Berlin's answer");
        });
    }

    // The liaison's report of the other office's work, ended with the given outcome.
    QUuid liaisonReport(JobStatus status, const std::optional<QString>& question = std::nullopt)
    {
        runtime::completeLiaisonIfReady(*store, job(remote));
        runtime::reportIfReady(*store, job(remote));
        const QList<Job> found = reports(root);
        EXPECT_EQ(found.size(), 1);
        if (found.isEmpty())
            return {};
        const QUuid id = found.first().id;
        store->editTaskStampingCompletion(id, [&](Job& job) {
            job.status = status;
            job.text = QStringLiteral("Consolidated");
            job.activity = QStringLiteral("Task completed.");
            job.question = question;
        });
        return id;
    }

    QUuid delegating;
    QUuid root;
    QUuid remote;
};

TEST_F(LiaisonTest, RootWaitsForTheLiaisonReport)
{
    const QUuid report = liaisonReport(JobStatus::done);
    // The other office's job does not close the root itself.
    EXPECT_EQ(job(root).status, JobStatus::running);
    const Job queued = job(report);
    EXPECT_EQ(queued.deskID, liaison);
    EXPECT_EQ(queued.liaisonRootID, root);
    EXPECT_EQ(queued.modelSelection, job(root).modelSelection);
    EXPECT_EQ(queued.title, QStringLiteral("Report 1 · Coordinate Berlin"));
    EXPECT_TRUE(queued.prompt.contains(QStringLiteral("Berlin · Part · Done\n")));
}

TEST_F(LiaisonTest, DoneReportCompletesTheRootAndTheDirectorReportFollows)
{
    const QUuid report = liaisonReport(JobStatus::done);
    const qsizetype feed = store->state().activity.value_or(QList<OfficeActivity>{}).size();
    runtime::completeLiaisonIfReady(*store, job(report));

    const Job closed = job(root);
    EXPECT_EQ(closed.status, JobStatus::done);
    EXPECT_TRUE(closed.completedAt);
    EXPECT_FALSE(closed.waitingForOffices);
    EXPECT_EQ(closed.text, QStringLiteral("Consolidated"));
    EXPECT_EQ(closed.activity, QStringLiteral("Task completed."));

    const QList<OfficeActivity> activity = store->state().activity.value_or(QList<OfficeActivity>{});
    ASSERT_EQ(activity.size(), feed + 1);
    EXPECT_EQ(activity.last().kind, OfficeActivity::Kind::result);
    EXPECT_EQ(activity.last().title, QStringLiteral("Coordinate Berlin"));
    EXPECT_EQ(activity.last().detail, QStringLiteral("Liaison · Done"));
    EXPECT_EQ(activity.last().jobID, root);
    EXPECT_EQ(activity.last().officeID, office);

    ASSERT_EQ(reports(delegating).size(), 1);
    const Job directorReport = reports(delegating).first();
    EXPECT_EQ(directorReport.deskID, director);
    EXPECT_FALSE(directorReport.liaisonRootID);
    // A liaison's consolidated answer is shown up to 24,000 characters.
    EXPECT_TRUE(directorReport.prompt.contains(QStringLiteral("Liaison · Coordinate Berlin · Done\n")));
}

TEST_F(LiaisonTest, OpenQuestionBlocksTheRoot)
{
    const QUuid report = liaisonReport(JobStatus::done, QStringLiteral("Which budget?"));
    runtime::completeLiaisonIfReady(*store, job(report));
    const Job closed = job(root);
    EXPECT_EQ(closed.status, JobStatus::blocked);
    EXPECT_EQ(closed.question, QStringLiteral("Which budget?"));
    EXPECT_EQ(closed.activity, QStringLiteral("The office liaison needs a decision from the managing director."));
    const OfficeActivity entry = store->state().activity->last();
    EXPECT_EQ(entry.kind, OfficeActivity::Kind::attention);
    EXPECT_EQ(entry.detail, QStringLiteral("Liaison · Blocked"));
    // The blocked root still ends the director's delegated work.
    ASSERT_EQ(reports(delegating).size(), 1);
    EXPECT_TRUE(reports(delegating).first().prompt.contains(QStringLiteral("\nDecision needed: Which budget?")));
}

TEST_F(LiaisonTest, OutcomeOfTheLiaisonReportPassesToTheRoot)
{
    struct Case {
        const char* name;
        JobStatus status;
        std::optional<QString> question;
        JobStatus rootStatus;
        QString activity;
    };
    const QList<Case> cases{
        {"failed with question", JobStatus::failed, QStringLiteral("Retry?"), JobStatus::failed,
         QStringLiteral("The office liaison needs a decision from the managing director.")},
        {"stopped", JobStatus::stopped, std::nullopt, JobStatus::stopped, QStringLiteral("Task completed.")},
        {"blank question", JobStatus::done, QStringLiteral(" \n\t"), JobStatus::done, QStringLiteral("Task completed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editTaskStampingCompletion(root, [](Job& job) {
            job.status = JobStatus::running;
            job.waitingForOffices = true;
        });
        store->editState([&](OfficeState& state) {
            state.jobs.removeIf([&](const Job& job) { return job.reportRound.has_value(); });
        });
        const QUuid report = liaisonReport(c.status, c.question);
        runtime::completeLiaisonIfReady(*store, job(report));
        EXPECT_EQ(job(root).status, c.rootStatus);
        EXPECT_EQ(job(root).activity, c.activity);
        EXPECT_EQ(store->state().activity->last().kind,
                  c.rootStatus == JobStatus::done ? OfficeActivity::Kind::result : OfficeActivity::Kind::attention);
    }
}

TEST_F(LiaisonTest, RootStaysWaiting)
{
    const QUuid report = liaisonReport(JobStatus::done);
    const auto feed = [&] { return store->state().activity.value_or(QList<OfficeActivity>{}).size(); };
    const qsizetype before = feed();
    struct Case {
        const char* name;
        void (*edit)(Job&) = nullptr;
    };
    const QList<Case> cases{
        {"still running", [](Job& job) { job.status = JobStatus::running; }},
        {"awaiting approval", [](Job& job) { job.status = JobStatus::approval; }},
        {"queued", [](Job& job) { job.status = JobStatus::queued; }},
        {"sent to another office", [](Job& job) { job.targetOfficeID = newID(); }},
        {"no liaison root", [](Job& job) { job.liaisonRootID.reset(); }},
        {"root missing", [](Job& job) { job.liaisonRootID = newID(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job finished = job(report);
        c.edit(finished);
        runtime::completeLiaisonIfReady(*store, finished);
        EXPECT_EQ(job(root).status, JobStatus::running);
        EXPECT_EQ(job(root).waitingForOffices, true);
        EXPECT_EQ(feed(), before);
    }

    // The root itself never completes itself.
    runtime::completeLiaisonIfReady(*store, job(root));
    EXPECT_EQ(job(root).waitingForOffices, true);

    // A liaison report that routed new work leaves the root waiting for the next report.
    addChild(report, JobStatus::queued, [&](Job& job) { job.deskID = liaison; });
    runtime::completeLiaisonIfReady(*store, job(report));
    EXPECT_EQ(job(root).status, JobStatus::running);
    EXPECT_EQ(feed(), before);

    // A failed report that routed work does complete the root: only `done` waits.
    Job failed = job(report);
    failed.status = JobStatus::failed;
    store->editTaskStampingCompletion(report, [](Job& job) { job.status = JobStatus::failed; });
    runtime::completeLiaisonIfReady(*store, failed);
    EXPECT_EQ(job(root).status, JobStatus::failed);
}

TEST_F(LiaisonTest, NoReportWhileTheLiaisonRootDoesNotWait)
{
    store->editTaskStampingCompletion(root, [](Job& job) { job.waitingForOffices.reset(); });
    runtime::reportIfReady(*store, job(remote));
    EXPECT_TRUE(reports(root).isEmpty());
}

TEST_F(ReportsTest, FeedKeepsItsNewest800Entries)
{
    for (int i = 0; i < 800; ++i)
        store->record(office, OfficeActivity::Kind::hire, QStringLiteral("old"), QString());
    const QUuid delegating = addDelegating();
    const QUuid root = addChild(delegating, JobStatus::running, [&](Job& job) {
        job.deskID = liaison;
        job.liaisonRootID = job.id;
        job.waitingForOffices = true;
    });
    const QUuid report = addJob(JobStatus::done, [&](Job& job) {
        job.deskID = liaison;
        job.parentID = root;
        job.reportRound = 1;
        job.liaisonRootID = root;
    });
    runtime::completeLiaisonIfReady(*store, job(report));
    ASSERT_EQ(store->state().activity->size(), 800);
    EXPECT_EQ(store->state().activity->last().jobID, root);
}

// A liaison chain that a crash cut off (the host killed while its root waited for the offices)
// gets its report when the office starts again, once: neither the runtime's second installation
// nor a further start asks for another.
TEST_F(ReportsTest, AChainCutOffByACrashIsReportedOnceAtTheNextStart)
{
    const QUuid delegating = addDelegating();
    const QUuid root = addChild(delegating, JobStatus::running, [&](Job& job) {
        job.deskID = liaison;
        job.waitingForOffices = true;
        job.text.clear();
    });
    store->editTaskStampingCompletion(root, [&](Job& job) { job.liaisonRootID = root; });
    ASSERT_TRUE(test::awaited(store->saveNow()));
    const QString file = store->file();
    const auto restart = [&] {
        store.reset();
        store = std::make_unique<OfficeStore>(file);
        runtime::installRuntime(*store);
    };

    restart();
    ASSERT_EQ(reports(delegating).size(), 1);
    EXPECT_FALSE(isActive(job(root).status));
    runtime::installRuntime(*store);
    EXPECT_EQ(reports(delegating).size(), 1);
    ASSERT_TRUE(test::awaited(store->saveNow()));
    restart();
    EXPECT_EQ(reports(delegating).size(), 1);
}

} // namespace
} // namespace lnh::test
