// A project's work end to end in the office window, as the owner does it: a project is created on
// the Projects page on a Git repository, the director is given a task in it from the floor's
// composer, the director hands an editing task to an agent, whose edit lands in a worktree of its
// own, the director's final report becomes a version of a result, which the owner approves on the
// Results page, and from that version's task the owner integrates the worktree into the project.
// Once on the scripted Claude Code stand-in, once on the real tool offline.
//
// Every step waits on what the window shows or the store holds, never on how long a step takes.

#include "engines/ClaudeRealTool.h"
#include "engines/ClaudeTestSupport.h"
#include "portfolio/views/PortfolioDetailParts.h"
#include "portfolio/views/PortfolioEditorShell.h"
#include "portfolio/views/PortfolioProjectEditor.h"
#include "portfolio/views/PortfolioResultDetail.h"
#include "portfolio/views/PortfolioWorkspace.h"
#include "portfolio/views/PortfolioListInput.h"
#include "portfolio/views/PortfolioPage.h"
#include "portfolio/views/PortfolioWorkspaceRows.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/GitSandbox.h"
#include "support/OfficeRoad.h"
#include "support/OwnerInput.h"
#include "window/inspector/JobInspector.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "window/office/OfficeView.h"
#include "window/pages/OfficePages.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "window/workroom/MessageComposer.h"
#include "workspaces/views/ProjectExecutionView.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString kNotes = u"NOTES.md"_s;
const QString kNotesText = u"# Release notes\n"_s;

// The director's answers: handing the notes to the agent, then the final report.
QJsonObject handingOver(const QUuid& agent)
{
    const QJsonObject assignment{{u"key"_s, u"notes"_s},
                                 {u"target"_s, agent.toString(QUuid::WithoutBraces)},
                                 {u"title"_s, u"Write the release notes"_s},
                                 {u"prompt"_s, u"Add NOTES.md with the release notes."_s},
                                 {u"after"_s, u""_s},
                                 {u"projectID"_s, QJsonValue()},
                                 {u"resultID"_s, QJsonValue()},
                                 {u"workKind"_s, u"engineering"_s},
                                 {u"staffingReason"_s, u"Eli maintains the app."_s}};
    return test::directorPlan(u"Eli will write the release notes."_s, {}, QJsonArray{assignment});
}
QJsonObject finalReport()
{
    return test::directorPlan(u"The release notes are in NOTES.md, ready to integrate."_s);
}

// An office whose tasks run for real on a Claude Code account, with a Git repository in a folder
// the office may edit, and the engineer Eli, who may edit.
class PortfolioWindowRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        if (!test::GitSandbox::gitInstalled())
            GTEST_SKIP() << "The system's Git is not installed at /usr/bin/git.";
        openOffice({.claude = true, .companySetUp = true});
        repository = sandbox.repository(u"projects/app"_s);
        started = test::GitSandbox::git(repository, {u"rev-parse"_s, u"main"_s});
    }

    // Puts the director and the new engineer Eli on the account, Eli with `model`. The office's
    // folder, which its agents may edit in, is the one that holds the repository, as the company's
    // setup chose it.
    void staff(const AccountProfile& account, const QString& model = {})
    {
        Desk engineer;
        engineer.officeID = office;
        engineer.name = u"Eli"_s;
        engineer.role = u"Engineer"_s;
        engineer.department = Department::engineering;
        engineer.provider = account.id;
        engineer.model = model;
        engineer.access = Access::edit;
        eli = engineer.id;
        store->editState([&](OfficeState& document) {
            document.offices.first().folder = sandbox.root + u"/projects"_s;
            document.desks.append(engineer);
        });
        employ(director, account.id);
    }

    static void click(QAbstractButton* button) { test::clickAsOwner(button); }

    // Chooses an option of a select by its title, as the owner picks it from the list.
    static void choose(OfficeSelect* select, const QString& title)
    {
        ASSERT_NE(select, nullptr);
        ASSERT_TRUE(select->isVisible());
        const int row = select->findText(title);
        ASSERT_GE(row, 0) << title.toStdString();
        select->setCurrentIndex(row);
        Q_EMIT select->activated(row);
        test::settle();
    }

    // Clicks the sidebar's row of a page.
    void showPage(const QString& title)
    {
        ASSERT_NO_FATAL_FAILURE(click(view->leftColumn()->findChild<QAbstractButton*>(u"nav"_s + title)));
    }

    PortfolioWorkspace* portfolio() const
    {
        auto* page = qobject_cast<PortfolioPage*>(view->page());
        return page ? page->workspace() : nullptr;
    }

    // "New project" on the Projects page; the editor's name, goal and folder are typed, and its
    // main button saves it. The project as stored.
    void createProject(OfficeProject& created)
    {
        ASSERT_NO_FATAL_FAILURE(showPage(u"Projects"_s));
        PortfolioWorkspace* projects = portfolio();
        ASSERT_NE(projects, nullptr);
        ASSERT_NO_FATAL_FAILURE(click(projects->createButton()));
        auto* editor = qobject_cast<PortfolioProjectEditor*>(projects->sheet());
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor->nameField(), u"App"_s);
        QTest::keyClicks(editor->goalEditor()->editor(), u"Ship the app"_s);
        QTest::keyClicks(editor->folderField(), repository);
        test::settle();
        ASSERT_NO_FATAL_FAILURE(click(editor->saveButton()));
        test::settleSaves(*store); // the sheet closes once the project is written
        ASSERT_EQ(projects->sheet(), nullptr) << editor->issue().value_or(QString()).toStdString();
        const QList<OfficeProject> stored = store->state().projects.value_or(QList<OfficeProject>{});
        ASSERT_EQ(stored.size(), 1);
        created = stored.first();
        EXPECT_EQ(created.name, u"App"_s);
        EXPECT_EQ(created.folder, repository);
        ASSERT_EQ(projects->projectRows().size(), 1) << "the page lists the new project";
    }

    // Writes to the director from the floor's composer with the project chosen; the task queued.
    void giveDirectorTask(const OfficeProject& project, QUuid& message)
    {
        ASSERT_NO_FATAL_FAILURE(showPage(u"Office"_s));
        auto* floor = qobject_cast<FloorPage*>(view->page());
        ASSERT_NE(floor, nullptr);
        MessageComposer* composer = floor->composer();
        ASSERT_NO_FATAL_FAILURE(choose(composer->projectPicker(), project.name));
        QSet<QUuid> before;
        for (const Job& job : store->state().jobs)
            before.insert(job.id);
        QTest::keyClicks(composer->field(), u"We need release notes."_s);
        QTest::keyClick(composer->field(), Qt::Key_Return);
        test::settleSaves(*store);
        const QList<Job> queued = jobsWhere([&](const Job& job) { return !before.contains(job.id); });
        ASSERT_EQ(queued.size(), 1) << "Return queues one task";
        message = queued.first().id;
        EXPECT_EQ(queued.first().deskID, director);
        EXPECT_EQ(queued.first().projectID, project.id);
    }

    // The task `test` finds, once there is one.
    QUuid awaitTask(const std::function<bool(const Job&)>& test) const
    {
        QUuid found;
        test::waitUntil([&] {
            const QList<Job> jobs = jobsWhere(test);
            found = jobs.isEmpty() ? QUuid() : jobs.first().id;
            return !found.isNull();
        }, waitMs);
        return found;
    }

    // The whole road, on whatever the tools were scripted to answer. The director hands the notes
    // to Eli, whose tool writes NOTES.md in the folder it runs in.
    void drive()
    {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        OfficeProject project;
        ASSERT_NO_FATAL_FAILURE(createProject(project));
        QUuid message;
        ASSERT_NO_FATAL_FAILURE(giveDirectorTask(project, message));
        ASSERT_TRUE(endsDone(message, waitMs));

        // Eli's task of the project works in a worktree of its own; the project stays as it was.
        const QUuid task = awaitTask([&](const Job& job) { return job.parentID == message && job.deskID == eli; });
        ASSERT_FALSE(task.isNull()) << job(message).text.toStdString();
        ASSERT_TRUE(endsDone(task, waitMs));
        EXPECT_EQ(job(task).projectID, project.id);
        ASSERT_TRUE(job(task).workspace);
        const TaskWorkspace workspace = *job(task).workspace;
        EXPECT_EQ(workspace.state, TaskWorkspaceState::active);
        EXPECT_EQ(workspace.originalPath, repository);
        EXPECT_EQ(job(task).executionPath, workspace.path);
        EXPECT_TRUE(QFileInfo::exists(workspace.path + u'/' + kNotes));
        EXPECT_FALSE(QFileInfo::exists(repository + u'/' + kNotes));

        // The director's final report is saved as a result of the project.
        const QUuid report = awaitTask([&](const Job& job) { return job.parentID == message && job.reportRound; });
        ASSERT_FALSE(report.isNull());
        ASSERT_TRUE(endsDone(report, waitMs));
        const QList<ProjectResult> saved = store->state().results.value_or(QList<ProjectResult>{});
        ASSERT_EQ(saved.size(), 1) << "the report is the project's one result";
        const ProjectResult result = saved.first();
        EXPECT_EQ(result.projectID, project.id);
        ASSERT_EQ(result.versions.size(), 1);
        EXPECT_EQ(result.versions.first().sourceJobID, report);
        EXPECT_EQ(result.versions.first().authorAgentID, director);
        EXPECT_EQ(result.versions.first().body, job(report).text);
        EXPECT_NE(result.status, ResultStatus::approved);

        // The owner opens it on the Results page and approves it.
        ASSERT_NO_FATAL_FAILURE(showPage(u"Results"_s));
        PortfolioWorkspace* results = portfolio();
        ASSERT_NE(results, nullptr);
        const int row = test::listRowOf(*results->list(), result.id);
        ASSERT_GE(row, 0);
        ASSERT_NO_FATAL_FAILURE(test::clickListRow(results->list(), row));
        PortfolioResultDetail* detail = results->resultDetail();
        ASSERT_NE(detail, nullptr);
        ASSERT_EQ(detail->result().id, result.id);
        ASSERT_NO_FATAL_FAILURE(click(detail->approveButton()));
        EXPECT_FALSE(detail->issue()) << detail->issue()->toStdString();
        EXPECT_EQ(store->state().result(result.id)->status, ResultStatus::approved);

        // The version's task opens in the inspector, whose project workspace is Eli's worktree;
        // the owner commits and integrates it.
        ASSERT_NO_FATAL_FAILURE(click(detail->sourceTaskRow()));
        auto* inspector = qobject_cast<JobInspector*>(view->sheet());
        ASSERT_NE(inspector, nullptr);
        EXPECT_EQ(inspector->job().id, report);
        ASSERT_NO_FATAL_FAILURE(click(inspector->workspaceButton()));
        auto* review = qobject_cast<ProjectExecutionView*>(inspector->secondarySheet());
        ASSERT_NE(review, nullptr);
        EXPECT_TRUE(review->isSharedWorkspace());
        ASSERT_TRUE(test::waitUntil([&] { return !review->busy() && review->inspection(); }, waitMs));
        ASSERT_NO_FATAL_FAILURE(click(review->integrateButton()));
        ASSERT_NE(review->confirmation(), nullptr);
        ASSERT_NO_FATAL_FAILURE(
            click(review->confirmation()->findChild<QAbstractButton*>(u"confirmIntegration"_s)));
        ASSERT_TRUE(test::waitUntil(
            [&] { return !review->busy() && job(task).workspace->state == TaskWorkspaceState::integrated; }, waitMs))
            << review->issue().value_or(QString()).toStdString();
        EXPECT_FALSE(review->issue()) << review->issue()->toStdString();

        // The project's main branch was fast-forwarded to Eli's commit, which holds the notes.
        const auto git = [&](const QStringList& args) { return test::GitSandbox::git(repository, args); };
        EXPECT_EQ(git({u"rev-parse"_s, u"main"_s}), git({u"rev-parse"_s, workspace.branch}));
        EXPECT_EQ(git({u"log"_s, u"-1"_s, u"--format=%s"_s, u"main"_s}),
                  u"Complete Lanternhall task "_s + json::uuidText(task));
        EXPECT_EQ(git({u"rev-parse"_s, u"main~1"_s}), started) << "one commit on top of where the task began";
        EXPECT_EQ(git({u"show"_s, u"main:"_s + kNotes}), kNotesText.trimmed());
        EXPECT_EQ(store->state().result(result.id)->status, ResultStatus::approved);
    }

    test::GitSandbox sandbox;
    QString repository;
    QString started;
    QUuid eli;
    int waitMs = test::kGenerousWaitMs;
};

TEST_F(PortfolioWindowRoad, AProjectsWorkIsReportedApprovedAndIntegratedOnTheStandIn)
{
    test::FakeClaude claude;
    staff(addStandInClaude(claude));
    const QJsonArray editing = test::concat(
        {test::opening(),
         {QJsonObject{{u"writeFile"_s, QJsonObject{{u"path"_s, kNotes}, {u"text"_s, kNotesText}}}},
          test::successResult(u"Added NOTES.md."_s)},
         test::closing()});
    claude.scriptRuns(QJsonArray{test::answering(test::compactJson(handingOver(eli))), editing,
                                 test::answering(test::compactJson(finalReport()))},
                      test::FakeClaude::signedIn());
    drive();
}

TEST_F(PortfolioWindowRoad, AProjectsWorkIsReportedApprovedAndIntegratedOnTheRealTool)
{
    if (const auto reason = test::claudeUnavailable())
        GTEST_SKIP() << reason->toStdString();
    staff(addRealClaude(), u"claude-test-model"_s);
    waitMs = test::kRealToolWaitMs;
    // The director answers through the reply schema; Eli's run writes the notes with the tool's
    // own editor, in the folder the tool runs in.
    const QJsonObject write{{u"file_path"_s, kNotes}, {u"content"_s, kNotesText}};
    test::ClaudeModelServer server;
    ASSERT_TRUE(server.serve(
        work.path() + u"/server"_s,
        QJsonObject{{u"structured"_s, QJsonArray{QJsonArray{test::toolUseBlock(u"StructuredOutput"_s, handingOver(eli))},
                                                 QJsonArray{test::toolUseBlock(u"StructuredOutput"_s, finalReport())}}},
                    {u"first"_s, QJsonArray{test::toolUseBlock(u"Write"_s, write)}},
                    {u"afterToolResult"_s, QJsonArray{test::textBlock(u"Added NOTES.md."_s)}}}));
    drive();
}

} // namespace
} // namespace lnh
