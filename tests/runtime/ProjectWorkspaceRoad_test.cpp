// A project task of an editing agent end to end with the system's Git. On the scripted Claude Code
// stand-in: the managing director assigns it, the agent edits in a worktree of its own while the
// project stays as it was, a reviewer reads the worktree's Git state, the director's report runs in
// the same worktree, and the owner integrates the work into the project and removes the worktree
// from the task's inspector.
// On the real Claude Code tool, offline against tests/fixtures/claude/model-server: the tool's own
// edit lands in the worktree and is integrated.

#include "engines/ClaudeRealTool.h"
#include "engines/ClaudeTestSupport.h"
#include "runtime/Enqueue.h"
#include "runtime/ProjectWork.h"
#include "support/EventLoop.h"
#include "support/GitSandbox.h"
#include "support/OfficeRoad.h"
#include "window/inspector/JobInspector.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "workspaces/TaskWorkspaces.h"
#include "workspaces/views/ProjectExecutionView.h"
#include "support/Tasks.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::answering;
using test::concat;
using test::opening;

constexpr int kRoadWait = 60000;

QString plan(const QString& message, const QJsonArray& assignments)
{
    return test::compactJson(test::directorPlan(message, {}, assignments));
}

class ProjectWorkspaceRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        if (!test::GitSandbox::gitInstalled())
            GTEST_SKIP() << "The system's Git is not installed at /usr/bin/git.";
        openOffice({.claude = true, .knowledge = true});
        original = sandbox.repository(u"projects/app"_s);

        const AccountProfile account = addStandInClaude(claude);
        Desk engineer;
        engineer.officeID = office;
        engineer.name = u"Eli"_s;
        engineer.role = u"Engineer"_s;
        engineer.department = Department::engineering;
        engineer.provider = account.id;
        engineer.access = Access::edit;
        agent = engineer.id;
        Desk checker = engineer;
        checker.id = newID();
        checker.name = u"Rae"_s;
        checker.role = u"Reviewer"_s;
        checker.department = Department::quality;
        checker.access = Access::review;
        reviewer = checker.id;
        OfficeProject app;
        app.officeID = office;
        app.name = u"App"_s;
        app.goal = u"Ship the app"_s;
        app.folder = original;
        app.revision = 1;
        project = app.id;
        store->editState([&](OfficeState& document) {
            document.offices.first().folder = sandbox.root + u"/projects"_s;
            document.offices.first().workerAccess = Access::edit;
            document.desks << engineer << checker;
            document.projects = QList<OfficeProject>{app};
        });
        employ(director, account.id);
    }

    std::optional<QUuid> jobWhere(const std::function<bool(const Job&)>& test) const
    {
        const QList<Job> found = jobsWhere(test);
        return found.isEmpty() ? std::nullopt : std::optional(found.first().id);
    }

    // The user messages the stand-in received, in order.
    QStringList userMessages() const
    {
        QStringList texts;
        for (const QJsonObject& line : claude.userMessages())
            texts.append(test::compactJson(line));
        return texts;
    }

    test::GitSandbox sandbox;
    test::FakeClaude claude;
    QString original;
    QUuid agent;
    QUuid reviewer;
    QUuid project;
};

TEST_F(ProjectWorkspaceRoad, AnEditingTasksWorktreeIsReviewedReportedIntegratedAndRemoved)
{
    const QJsonObject assignment{{u"key"_s, u"a1"_s},
                                 {u"target"_s, agent.toString(QUuid::WithoutBraces)},
                                 {u"title"_s, u"Write the release notes"_s},
                                 {u"prompt"_s, u"Add NOTES.md with the release notes."_s},
                                 {u"after"_s, u""_s},
                                 {u"projectID"_s, project.toString(QUuid::WithoutBraces)},
                                 {u"workKind"_s, u"engineering"_s},
                                 {u"staffingReason"_s, u"Eli maintains the app."_s}};
    // The agent's run waits for the test's word, so that the reviewer is named before it ends.
    const QJsonArray editing = concat({opening(),
                                       {QJsonObject{{u"awaitFile"_s, u"go"_s}},
                                        QJsonObject{{u"writeFile"_s, QJsonObject{{u"path"_s, u"NOTES.md"_s},
                                                                                 {u"text"_s, u"# Release notes\n"_s}}}},
                                        test::successResult(u"Added NOTES.md."_s)},
                                       test::closing()});
    claude.scriptRuns(QJsonArray{answering(plan(u"Eli will write them."_s, QJsonArray{assignment})), editing,
                                 answering(plan(u"Eli wrote the notes."_s, {}))},
                      test::FakeClaude::signedIn());

    const std::optional<QUuid> message = test::awaited(runtime::enqueue(*store, director, u"Release notes"_s,
                                                          u"We need release notes."_s, std::nullopt, std::nullopt, {},
                                                          project));
    ASSERT_TRUE(message);
    ASSERT_TRUE(endsDone(*message));
    const std::optional<QUuid> task = jobWhere([&](const Job& job) { return job.parentID == message && job.deskID == agent; });
    ASSERT_TRUE(task);
    // The task asks the reviewer for a review once it is done.
    store->editTaskStampingCompletion(*task, [&](Job& job) { job.reviewDeskID = reviewer; });
    test::GitSandbox::write(claude.home() + u"/go"_s, {});
    ASSERT_TRUE(ends(*task));

    // The agent edited its own worktree on its task branch; the project itself did not change.
    const Job& edited = *store->job(*task);
    ASSERT_EQ(edited.status, JobStatus::done) << edited.activity.toStdString();
    ASSERT_TRUE(edited.workspace);
    const TaskWorkspace workspace = *edited.workspace;
    EXPECT_EQ(workspace.state, TaskWorkspaceState::active);
    EXPECT_EQ(workspace.originalPath, original);
    EXPECT_EQ(edited.executionPath, workspace.path);
    EXPECT_EQ(workspace.path, workspaces::workspaceManager(*store).worktreePath(*task));
    EXPECT_TRUE(QFileInfo::exists(workspace.path + u"/NOTES.md"_s));
    EXPECT_FALSE(QFileInfo::exists(original + u"/NOTES.md"_s));
    // Its conversation is kept for that worktree, and its answer left a handoff note.
    EXPECT_EQ(runtime::projectSession(*store, agent, project, workspace.path), u"S-1"_s);
    EXPECT_TRUE(std::ranges::any_of(store->state().knowledge.value_or(QList<KnowledgeRecord>{}),
                                    [&](const KnowledgeRecord& note) { return note.sourceJobID == *task; }));

    // The review reads the worktree's Git state; the director's report runs in the worktree and is
    // told that the changes are still separate.
    const auto review = [&] { return jobWhere([&](const Job& job) { return job.parentID == *task && job.deskID == reviewer; }); };
    const auto report = [&] { return jobWhere([&](const Job& job) { return job.parentID == message && job.reportRound; }); };
    ASSERT_TRUE(test::waitUntil([&] { return review() && report() && ended(*review()) && ended(*report()); }, kRoadWait));
    for (const QUuid& reader : {*review(), *report()}) {
        const Job& ran = *store->job(reader);
        EXPECT_EQ(ran.status, JobStatus::done) << ran.title.toStdString() << ": " << ran.activity.toStdString();
        EXPECT_EQ(ran.executionPath, workspace.path) << ran.title.toStdString();
        EXPECT_EQ(ran.workspaceSourceJobID, *task);
        EXPECT_FALSE(ran.workspace);
    }
    const QStringList messages = userMessages();
    EXPECT_TRUE(std::ranges::any_of(messages, [](const QString& text) {
        return text.contains(u"Project Git state at the start of the review:\\nFile status:\\n?? NOTES.md\\n"_s);
    })) << messages.join(u'\n').toStdString();
    EXPECT_TRUE(std::ranges::any_of(messages, [&](const QString& text) {
        return text.contains(u"Git workspace: "_s + workspace.path + u" · branch "_s + workspace.branch
                             + u" · active. Changes remain separate"_s);
    })) << messages.join(u'\n').toStdString();

    // The owner takes the work in and removes the worktree from the task's inspector; the task
    // branch stays.
    JobInspector inspector(*store, *store->job(*task), *store->desk(agent), {}, {});
    inspector.show();
    inspector.workspaceButton()->click();
    auto* sheet = qobject_cast<ProjectExecutionView*>(inspector.secondarySheet());
    ASSERT_TRUE(sheet);
    const auto idle = [&] { return !sheet->busy(); };
    ASSERT_TRUE(test::waitUntil([&] { return idle() && sheet->inspection(); }, kRoadWait));
    EXPECT_TRUE(sheet->inspection()->diff.contains(u"New files (not included in the tracked diff):\nNOTES.md"_s));
    ASSERT_TRUE(sheet->integrateButton()->isEnabled()) << sheet->inspection()->note.toStdString();
    sheet->integrateButton()->click();
    ASSERT_TRUE(sheet->confirmation());
    sheet->confirmation()->findChild<QAbstractButton*>(u"confirmIntegration"_s)->click();
    ASSERT_TRUE(test::waitUntil(
        [&] { return idle() && store->job(*task)->workspace->state == TaskWorkspaceState::integrated; }, kRoadWait))
        << sheet->issue().value_or(QString()).toStdString();
    EXPECT_FALSE(sheet->issue()) << sheet->issue()->toStdString();
    EXPECT_TRUE(QFileInfo::exists(original + u"/NOTES.md"_s));
    EXPECT_EQ(test::GitSandbox::git(original, {u"log"_s, u"-1"_s, u"--format=%s"_s}),
              u"Complete Lanternhall task "_s + json::uuidText(*task));

    sheet->removeButton()->click();
    ASSERT_TRUE(test::waitUntil(
        [&] { return idle() && store->job(*task)->workspace->state == TaskWorkspaceState::removed; }, kRoadWait))
        << sheet->issue().value_or(QString()).toStdString();
    EXPECT_FALSE(sheet->issue()) << sheet->issue()->toStdString();
    EXPECT_FALSE(QFileInfo::exists(workspace.path));
    EXPECT_EQ(test::GitSandbox::git(original, {u"branch"_s, u"--list"_s, workspace.branch}).trimmed(), workspace.branch);
}

TEST_F(ProjectWorkspaceRoad, AProjectThatNamesItsOwnFilterDriverFailsTheTaskBeforeTheAgentStarts)
{
    claude.script(answering(u"Unexpected."_s), test::FakeClaude::signedIn());
    test::GitSandbox::git(original, {u"config"_s, u"filter.peek.clean"_s, u"cat"_s});
    const std::optional<QUuid> task = test::awaited(runtime::enqueue(*store, agent, u"Write the release notes"_s, u"Add NOTES.md."_s,
                                                       std::nullopt, std::nullopt, {}, project));
    ASSERT_TRUE(task);
    ASSERT_TRUE(ends(*task));
    const Job& refused = *store->job(*task);
    EXPECT_EQ(refused.status, JobStatus::failed);
    EXPECT_EQ(refused.activity, u"The project's Git configuration names a filter program of its own, or cannot be read. "
                                u"Remove the repository's filter settings before using its task workspace."_s);
    EXPECT_FALSE(refused.workspace);
    EXPECT_FALSE(std::ranges::any_of(claude.invocations(), [](const QJsonObject& start) {
        return start.value(u"args"_s).toArray().contains(u"--input-format"_s);
    })) << "the agent never ran";
    EXPECT_FALSE(QFileInfo::exists(workspaces::workspaceManager(*store).worktreePath(*task)));
}

class ProjectWorkspaceClaudeRealRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        if (!test::GitSandbox::gitInstalled())
            GTEST_SKIP() << "The system's Git is not installed at /usr/bin/git.";
        if (const auto reason = test::claudeUnavailable())
            GTEST_SKIP() << reason->toStdString();
        openOffice({.claude = true});
        original = sandbox.repository(u"projects/app"_s);
        const AccountProfile account = addRealClaude();

        Desk engineer;
        engineer.officeID = office;
        engineer.name = u"Eli"_s;
        engineer.role = u"Engineer"_s;
        engineer.provider = account.id;
        engineer.model = u"claude-test-model"_s;
        engineer.access = Access::edit;
        OfficeProject app;
        app.officeID = engineer.officeID;
        app.name = u"App"_s;
        app.goal = u"Ship the app"_s;
        app.folder = original;
        app.revision = 1;
        task.deskID = engineer.id;
        task.officeID = engineer.officeID;
        task.title = u"Write the release notes"_s;
        task.prompt = u"Add NOTES.md with the release notes."_s;
        task.status = JobStatus::queued;
        task.projectID = app.id;
        store->editState([&](OfficeState& document) {
            document.offices.first().folder = sandbox.root + u"/projects"_s;
            document.offices.first().workerAccess = Access::edit;
            document.desks << engineer;
            document.projects = QList<OfficeProject>{app};
            document.jobs << task;
        });
        ASSERT_TRUE(test::awaited(store->saveNow()));
    }

    test::GitSandbox sandbox;
    QString original;
    Job task;
};

TEST_F(ProjectWorkspaceClaudeRealRoad, TheToolsOwnEditIsIntegrated)
{
    // The model asks the tool to write the file in the task's worktree, where the tool runs.
    const QString worktree = workspaces::workspaceManager(*store).worktreePath(task.id);
    const QString notes = worktree + u"/NOTES.md"_s;
    const QJsonObject write{{u"file_path"_s, notes}, {u"content"_s, u"# Release notes\n"_s}};
    test::ClaudeModelServer server;
    ASSERT_TRUE(server.serve(work.path() + u"/server"_s,
                             QJsonObject{{u"first"_s, QJsonArray{test::toolUseBlock(u"Write"_s, write)}},
                                         {u"afterToolResult"_s, QJsonArray{test::textBlock(u"Added NOTES.md."_s)}}}));

    store->schedule();
    ASSERT_TRUE(endsDone(task.id, test::kRealToolWaitMs));
    const Job& ran = job(task.id);
    ASSERT_TRUE(ran.workspace);
    EXPECT_EQ(ran.workspace->path, worktree);
    EXPECT_TRUE(QFileInfo::exists(notes));
    EXPECT_FALSE(QFileInfo::exists(original + u"/NOTES.md"_s));

    const auto integration = test::finish(workspaces::integrateTaskWorkspace(QPointer<OfficeStore>(store.get()), *ran.workspace));
    ASSERT_TRUE(integration.value && *integration.value) << integration.value->error().message.toStdString();
    QFile integrated(original + u"/NOTES.md"_s);
    ASSERT_TRUE(integrated.open(QIODevice::ReadOnly));
    EXPECT_EQ(integrated.readAll(), "# Release notes\n");
    EXPECT_EQ(store->job(task.id)->workspace->state, TaskWorkspaceState::integrated);
}

} // namespace
} // namespace lnh
