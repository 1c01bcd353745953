// The review sheet of a task's project workspace: what it shows and offers in each situation, the
// workspace a review task shares, when integration and removal wait, the owner's notes, and the
// three operations with their failures, scripted, and against the system's Git.

#include "model/Job.h"
#include "workspaces/views/ProjectExecutionView.h"

#include "base/Async.h"
#include "platform/BootTimer.h"
#include "store/StoreFixture.h"
#include "support/GitSandbox.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "workspaces/ResultAssets.h"
#include "workspaces/TaskWorkspaces.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString canIntegrateNote = u"Only a clean, unchanged original project can receive this task by fast-forward. No push is performed."_s;
const QString advancedNote = u"The original project has advanced. Reconcile the task branch with it before integration; no automatic merge will run."_s;
const QString gitFailed = u"Git could not complete the workspace operation."_s;
const QString busyProject = u"Another workspace operation is using this project. Try again when it finishes."_s;

WorkspaceInspection inspectionWith(bool ready, const QString& status = u" M a.txt\n"_s,
                                   const QString& diff = u"diff --git a/a.txt b/a.txt\n-first\n+second\n"_s)
{
    WorkspaceInspection inspection;
    inspection.status = status;
    inspection.diff = diff;
    inspection.currentCommit = QString(40, u'b');
    inspection.originalCommit = QString(40, u'a');
    inspection.originalClean = true;
    inspection.hasChanges = true;
    inspection.canIntegrate = ready;
    inspection.note = ready ? canIntegrateNote : advancedNote;
    return inspection;
}

// The sheet's operations as the test scripts them: each call is recorded, and each answers with
// the completion the test holds for it, at once when that is already complete.
struct ScriptedSteps {
    struct Call {
        QString step;
        QUuid workspaceJob;
    };
    QList<Call> calls;
    Completion<WorkspaceResult<WorkspaceInspection>> inspection;
    Completion<WorkspaceResult<TaskWorkspace>> integration;
    Completion<WorkspaceResult<TaskWorkspace>> removal;

    QStringList steps() const
    {
        QStringList names;
        for (const Call& call : calls)
            names.append(call.step);
        return names;
    }

    WorkspaceReviewSteps script()
    {
        const auto answer = [this](const QString& step, auto ScriptedSteps::*completion) {
            return [this, step, completion](QPointer<OfficeStore>, TaskWorkspace workspace) {
                calls.append({step, workspace.jobID});
                return [](auto held) -> QCoro::Task<typename decltype(held)::Value> {
                    co_return co_await held;
                }(this->*completion);
            };
        };
        return {answer(u"inspect"_s, &ScriptedSteps::inspection), answer(u"integrate"_s, &ScriptedSteps::integration),
                answer(u"remove"_s, &ScriptedSteps::removal)};
    }
};

class ProjectExecutionViewTest : public test::StoreTest {
protected:
    ProjectExecutionViewTest()
    {
        store->hooks.schedule = [] {};
        project = test::addProjectTo(*store, office);
    }

    TaskWorkspace recordFor(const QUuid& jobID, TaskWorkspaceState state = TaskWorkspaceState::active) const
    {
        const QString name = jobID.toString(QUuid::WithoutBraces).toLower();
        TaskWorkspace workspace;
        workspace.jobID = jobID;
        workspace.projectID = project;
        workspace.originalPath = u"/projects/app"_s;
        workspace.path = workspaces::projectWorkspacesRoot(*store) + u'/' + name;
        workspace.branch = u"lnh/"_s + name;
        workspace.baseCommit = QString(40, u'a');
        workspace.state = state;
        if (state != TaskWorkspaceState::active)
            workspace.integratedCommit = QString(40, u'b');
        return workspace;
    }

    // A task of the project with a workspace of its own in `state`.
    QUuid addOwner(JobStatus status, TaskWorkspaceState state = TaskWorkspaceState::active,
                   const QString& title = u"Write the notes"_s)
    {
        const QUuid id = addJob(status, [&](Job& job) {
            job.title = title;
            job.projectID = project;
        });
        store->editTaskStampingCompletion(id, [&](Job& job) { job.workspace = recordFor(id, state); });
        return id;
    }

    // A task that works in `owner`'s workspace.
    QUuid addReview(const QUuid& owner, JobStatus status, const QString& title = u"Review the notes"_s)
    {
        return addJob(status, [&](Job& job) {
            job.title = title;
            job.projectID = project;
            job.workspaceSourceJobID = owner;
        });
    }

    std::unique_ptr<ProjectExecutionView> open(const QUuid& jobID, WorkspaceReviewSteps steps)
    {
        auto sheet = std::make_unique<ProjectExecutionView>(*store, jobID, nullptr, std::move(steps));
        sheet->show();
        return sheet;
    }
    std::unique_ptr<ProjectExecutionView> open(const QUuid& jobID) { return open(jobID, scripted.script()); }

    static bool settled(const ProjectExecutionView& sheet)
    {
        return test::waitUntil([&] { return !sheet.busy(); }, test::kGenerousWaitMs);
    }

    static bool shown(const ProjectExecutionView& sheet, const QString& name)
    {
        const QWidget* widget = sheet.findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(&sheet);
    }
    static QString text(const ProjectExecutionView& sheet, const QString& name)
    {
        const QLabel* label = sheet.findChild<QLabel*>(name);
        return label ? label->text() : u"<missing>"_s;
    }
    static QString subtitle(const ProjectExecutionView& sheet)
    {
        return sheet.findChild<SpacedLabel*>(u"workspaceSubtitle"_s)->text();
    }
    static QString plain(const ProjectExecutionView& sheet, const QString& name)
    {
        return sheet.findChild<QPlainTextEdit*>(name)->toPlainText();
    }
    // "hidden", "disabled" or "enabled".
    static QString control(const ProjectExecutionView& sheet, const QAbstractButton* button)
    {
        if (!button->isVisibleTo(&sheet))
            return u"hidden"_s;
        return button->isEnabled() ? u"enabled"_s : u"disabled"_s;
    }

    const TaskWorkspace& workspaceOf(const QUuid& jobID) const { return *job(jobID).workspace; }

    QUuid project;
    ScriptedSteps scripted;
};

TEST_F(ProjectExecutionViewTest, EachSituationShowsAndOffersItsOwnParts)
{
    struct Expected {
        QString subtitle;
        bool shared = false;
        std::optional<QString> state; // the branch row's state, none without a branch row
        bool removedNote = false;
        bool inspectionGroups = false;
        bool wait = false;
        QString refresh = u"enabled"_s;
        QString openFolder = u"hidden"_s;
        QString remove = u"hidden"_s;
        QString integrate = u"hidden"_s;
        int inspections = 0;
    };
    struct Case {
        const char* name;
        std::function<QUuid()> make;
        bool ready;
        Expected expected;
    };
    const Case cases[] = {
        {"a task that no longer exists", [] { return newID(); }, true, {.subtitle = u"Task unavailable"_s}},
        {"a task without a workspace", [&] { return addJob(JobStatus::done); }, true, {.subtitle = u"Task"_s}},
        {"a review of a task that no longer exists", [&] { return addReview(newID(), JobStatus::done); }, true,
         {.subtitle = u"Review the notes"_s}},
        {"an active workspace of a finished task", [&] { return addOwner(JobStatus::done); }, true,
         {.subtitle = u"Write the notes"_s, .state = u"Active"_s, .inspectionGroups = true, .openFolder = u"enabled"_s,
          .integrate = u"enabled"_s, .inspections = 1}},
        {"an active workspace that cannot be integrated", [&] { return addOwner(JobStatus::failed); }, false,
         {.subtitle = u"Write the notes"_s, .state = u"Active"_s, .inspectionGroups = true, .openFolder = u"enabled"_s,
          .integrate = u"disabled"_s, .inspections = 1}},
        {"an active workspace of a running task", [&] { return addOwner(JobStatus::running); }, true,
         {.subtitle = u"Write the notes"_s, .state = u"Active"_s, .inspectionGroups = true, .wait = true,
          .openFolder = u"enabled"_s, .integrate = u"disabled"_s, .inspections = 1}},
        {"an integrated workspace", [&] { return addOwner(JobStatus::done, TaskWorkspaceState::integrated); }, false,
         {.subtitle = u"Write the notes"_s, .state = u"Integrated"_s, .inspectionGroups = true,
          .openFolder = u"enabled"_s, .remove = u"enabled"_s, .inspections = 1}},
        {"an integrated workspace with a queued review",
         [&] {
             const QUuid owner = addOwner(JobStatus::done, TaskWorkspaceState::integrated);
             addReview(owner, JobStatus::queued);
             return owner;
         },
         false,
         {.subtitle = u"Write the notes"_s, .state = u"Integrated"_s, .inspectionGroups = true, .wait = true,
          .openFolder = u"enabled"_s, .remove = u"disabled"_s, .inspections = 1}},
        {"a removed workspace", [&] { return addOwner(JobStatus::done, TaskWorkspaceState::removed); }, true,
         {.subtitle = u"Write the notes"_s, .state = u"Removed"_s, .removedNote = true, .refresh = u"disabled"_s}},
        {"a removed workspace with a running review",
         [&] {
             const QUuid owner = addOwner(JobStatus::done, TaskWorkspaceState::removed);
             addReview(owner, JobStatus::running);
             return owner;
         },
         true,
         {.subtitle = u"Write the notes"_s, .state = u"Removed"_s, .removedNote = true, .wait = true,
          .refresh = u"disabled"_s}},
        {"a review's view of the workspace it shares", [&] { return addReview(addOwner(JobStatus::done), JobStatus::done); },
         true,
         {.subtitle = u"Review the notes"_s, .shared = true, .state = u"Active"_s, .inspectionGroups = true,
          .openFolder = u"enabled"_s, .integrate = u"enabled"_s, .inspections = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted = {};
        scripted.inspection.complete(inspectionWith(c.ready));
        const QUuid jobID = c.make();
        const auto sheet = open(jobID);
        ASSERT_TRUE(settled(*sheet));
        const Expected& e = c.expected;
        EXPECT_EQ(subtitle(*sheet), e.subtitle);
        EXPECT_EQ(shown(*sheet, u"sharedWorkspaceNote"_s), e.shared);
        EXPECT_EQ(shown(*sheet, u"workspaceBranchRow"_s), e.state.has_value());
        EXPECT_EQ(shown(*sheet, u"workspaceFolders"_s), e.state.has_value());
        if (e.state) {
            EXPECT_EQ(text(*sheet, u"workspaceState"_s), *e.state);
            const TaskWorkspace record = *sheet->workspace();
            EXPECT_EQ(text(*sheet, u"workspaceBranch"_s), record.branch);
            EXPECT_EQ(text(*sheet, u"workspaceOriginal"_s), u"Original: /projects/app"_s);
            EXPECT_EQ(text(*sheet, u"workspacePath"_s), u"Workspace: "_s + record.path);
        }
        EXPECT_EQ(shown(*sheet, u"workspaceRemoved"_s), e.removedNote);
        EXPECT_EQ(shown(*sheet, u"inspectionNote"_s), e.inspectionGroups);
        EXPECT_EQ(shown(*sheet, u"workspaceChanges"_s), e.inspectionGroups);
        EXPECT_EQ(shown(*sheet, u"validationNotes"_s), e.inspectionGroups);
        if (e.inspectionGroups) {
            EXPECT_EQ(text(*sheet, u"inspectionNoteText"_s), c.ready ? canIntegrateNote : advancedNote);
            EXPECT_EQ(control(*sheet, sheet->saveNotesButton()), u"enabled"_s);
        }
        EXPECT_EQ(shown(*sheet, u"workspaceWait"_s), e.wait);
        EXPECT_FALSE(shown(*sheet, u"workspaceIssue"_s));
        EXPECT_FALSE(shown(*sheet, u"workspaceBusy"_s));
        EXPECT_EQ(control(*sheet, sheet->refreshButton()), e.refresh);
        EXPECT_EQ(control(*sheet, sheet->openFolderButton()), e.openFolder);
        EXPECT_EQ(control(*sheet, sheet->removeButton()), e.remove);
        EXPECT_EQ(control(*sheet, sheet->integrateButton()), e.integrate);
        EXPECT_EQ(scripted.calls.size(), e.inspections);
        // "Refresh" without a workspace does nothing.
        if (!e.state) {
            sheet->refreshButton()->click();
            EXPECT_TRUE(scripted.calls.isEmpty());
            EXPECT_FALSE(sheet->busy());
        }
    }
}

TEST_F(ProjectExecutionViewTest, IntegrationAndRemovalWaitForEveryTaskInTheWorkspace)
{
    const auto withOwner = [&](const std::function<void(const QUuid& owner)>& add) {
        return [this, add] {
            const QUuid owner = addOwner(JobStatus::done);
            if (add)
                add(owner);
            return owner;
        };
    };
    const struct {
        const char* name;
        std::function<QUuid()> make;
        bool inactive;
    } cases[] = {
        {"the finished task alone", withOwner({}), true},
        {"the task queued again", [&] { return addOwner(JobStatus::queued); }, false},
        {"the task waiting for an approval", [&] { return addOwner(JobStatus::approval); }, false},
        {"a finished review", withOwner([&](const QUuid& owner) { addReview(owner, JobStatus::done); }), true},
        {"a review waiting for an approval",
         withOwner([&](const QUuid& owner) { addReview(owner, JobStatus::approval); }), false},
        {"a running task of another office carrying the workspace record",
         withOwner([&](const QUuid& owner) {
             const QUuid other = newID();
             test::addJobTo(*store, worker, other, JobStatus::running, [&](Job& job) { job.workspace = recordFor(owner); });
         }),
         false},
        {"a queued task of another workspace", withOwner([&](const QUuid&) { addReview(newID(), JobStatus::queued); }),
         true},
        {"a review of a workspace whose owning task is gone",
         [&] {
             const QUuid source = addJob(JobStatus::done, [&](Job& job) { job.projectID = project; });
             store->editTaskStampingCompletion(source, [&](Job& job) { job.workspace = recordFor(newID()); });
             return addReview(source, JobStatus::done);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripted = {};
        scripted.inspection.complete(inspectionWith(true));
        scripted.integration.complete(std::unexpected(ProjectWorkspaceFailure::invalid(busyProject)));
        scripted.removal.complete(std::unexpected(ProjectWorkspaceFailure::invalid(busyProject)));
        const auto sheet = open(c.make());
        ASSERT_TRUE(settled(*sheet));
        EXPECT_EQ(sheet->inactive(), c.inactive);
        EXPECT_EQ(shown(*sheet, u"workspaceWait"_s), !c.inactive);
        EXPECT_EQ(sheet->integrateButton()->isEnabled(), c.inactive);
        // Neither operation starts while the workspace is in use.
        sheet->integrate();
        ASSERT_TRUE(settled(*sheet));
        sheet->cleanup();
        ASSERT_TRUE(settled(*sheet));
        EXPECT_EQ(scripted.steps().contains(u"integrate"_s), c.inactive);
        EXPECT_EQ(scripted.steps().contains(u"remove"_s), c.inactive);
    }
}

TEST_F(ProjectExecutionViewTest, TheWaitFollowsTheStoreWithoutInspectingAgain)
{
    scripted.inspection.complete(inspectionWith(true));
    const QUuid owner = addOwner(JobStatus::done);
    const auto sheet = open(owner);
    ASSERT_TRUE(settled(*sheet));
    EXPECT_TRUE(sheet->integrateButton()->isEnabled());

    const QUuid review = addReview(owner, JobStatus::running);
    EXPECT_TRUE(shown(*sheet, u"workspaceWait"_s));
    EXPECT_FALSE(sheet->integrateButton()->isEnabled());
    store->editTaskStampingCompletion(review, [](Job& job) { job.status = JobStatus::done; });
    EXPECT_FALSE(shown(*sheet, u"workspaceWait"_s));
    EXPECT_TRUE(sheet->integrateButton()->isEnabled());
    EXPECT_EQ(scripted.steps(), QStringList{u"inspect"_s});
}

TEST_F(ProjectExecutionViewTest, SharedNoteNamesTheOwningTaskOrItsID)
{
    scripted.inspection.complete(inspectionWith(true));
    const QUuid owner = addOwner(JobStatus::done, TaskWorkspaceState::active, u"Write the release notes"_s);
    const auto sheet = open(addReview(owner, JobStatus::done));
    ASSERT_TRUE(settled(*sheet));
    EXPECT_TRUE(sheet->isSharedWorkspace());
    EXPECT_EQ(text(*sheet, u"sharedWorkspaceNoteText"_s), u"Uses the original task's workspace: Write the release notes"_s);
    EXPECT_EQ(scripted.calls.first().workspaceJob, owner);

    // The record names a task the document no longer has.
    const QUuid gone = newID();
    store->editTaskStampingCompletion(owner, [&](Job& job) { job.workspace->jobID = gone; });
    EXPECT_EQ(text(*sheet, u"sharedWorkspaceNoteText"_s),
              u"Uses the original task's workspace: "_s + gone.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(ProjectExecutionViewTest, ChangesShowPlaceholdersOrTheWholeTexts)
{
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines.append(u"+line "_s + QString::number(i) + u' ' + QString(300, u'x'));
    const QString longDiff = lines.join(u'\n') + u'\n';
    const struct {
        const char* name;
        QString status;
        QString diff;
    } cases[] = {
        {"nothing changed", QString(), QString()},
        {"a long diff", u"?? NOTES.md\n"_s, longDiff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripted = {};
        scripted.inspection.complete(inspectionWith(false, c.status, c.diff));
        const auto sheet = open(addOwner(JobStatus::done));
        ASSERT_TRUE(settled(*sheet));
        EXPECT_EQ(shown(*sheet, u"workspaceStatusClean"_s), c.status.isEmpty());
        EXPECT_EQ(shown(*sheet, u"workspaceStatus"_s), !c.status.isEmpty());
        EXPECT_EQ(shown(*sheet, u"workspaceDiffEmpty"_s), c.diff.isEmpty());
        EXPECT_EQ(shown(*sheet, u"workspaceDiffPanel"_s), !c.diff.isEmpty());
        EXPECT_EQ(text(*sheet, u"workspaceStatusClean"_s), u"Working tree clean"_s);
        EXPECT_EQ(text(*sheet, u"workspaceDiffEmpty"_s), u"No tracked diff from the starting commit."_s);
        if (!c.diff.isEmpty()) {
            EXPECT_EQ(plain(*sheet, u"workspaceStatus"_s), u"?? NOTES.md"_s);
            EXPECT_EQ(plain(*sheet, u"workspaceDiff"_s), longDiff.chopped(1)) << "the diff is never cut";
            EXPECT_GE(sheet->findChild<QPlainTextEdit*>(u"workspaceDiff"_s)->height(), 3000 * 10)
                << "the body scrolls the diff, not a box of its own";
        }
    }
}

TEST_F(ProjectExecutionViewTest, NotesAreStoredOnTheOwningTaskCutToTheirLimit)
{
    scripted.inspection.complete(inspectionWith(true));
    const QUuid owner = addOwner(JobStatus::done);
    store->editTaskStampingCompletion(owner, [](Job& job) { job.workspace->testNote = u"Ran the unit tests."_s; });
    const QUuid review = addReview(owner, JobStatus::done);
    auto sheet = open(review);
    ASSERT_TRUE(settled(*sheet));
    EXPECT_EQ(sheet->testNote(), u"Ran the unit tests."_s);

    // 8,001 characters of two code points each.
    const QString accent = u"e\u0301"_s;
    const QString longNote = accent.repeated(8001);
    sheet->notesEditor()->setPlainText(longNote);
    sheet->saveNotesButton()->click();
    EXPECT_EQ(workspaceOf(owner).testNote, accent.repeated(8000));
    EXPECT_FALSE(job(review).workspace);
    EXPECT_EQ(sheet->testNote(), longNote) << "the editor keeps the owner's text";
    sheet = open(review);
    ASSERT_TRUE(settled(*sheet));
    EXPECT_EQ(sheet->testNote(), accent.repeated(8000));

    sheet->notesEditor()->clear();
    sheet->saveNotesButton()->click();
    EXPECT_EQ(workspaceOf(owner).testNote, QString(u""_s)) << "empty text, not an unset note";
    EXPECT_FALSE(sheet->issue());
}

TEST_F(ProjectExecutionViewTest, SavingNotesReportsARefusalAndNeverClearsTheIssue)
{
    scripted.inspection.complete(std::unexpected(ProjectWorkspaceFailure::invalid(gitFailed)));
    const QUuid owner = addOwner(JobStatus::done);
    const auto sheet = open(owner);
    ASSERT_TRUE(settled(*sheet));
    ASSERT_EQ(sheet->issue(), gitFailed);

    sheet->notesEditor()->setPlainText(u"Checked by hand."_s);
    sheet->saveNotes();
    EXPECT_EQ(workspaceOf(owner).testNote, u"Checked by hand."_s);
    EXPECT_EQ(sheet->issue(), gitFailed);

    // The task no longer works for the workspace's project.
    store->editTaskStampingCompletion(owner, [](Job& job) { job.projectID = newID(); });
    sheet->notesEditor()->setPlainText(u"Second thoughts."_s);
    sheet->saveNotes();
    EXPECT_EQ(sheet->issue(), u"The workspace does not belong to this project task."_s);
    EXPECT_EQ(text(*sheet, u"workspaceIssueText"_s), u"The workspace does not belong to this project task."_s);
    EXPECT_EQ(workspaceOf(owner).testNote, u"Checked by hand."_s);
}

TEST_F(ProjectExecutionViewTest, AFailedInspectionKeepsTheLastOneAndASuccessfulOneClearsTheIssue)
{
    scripted.inspection.complete(std::unexpected(ProjectWorkspaceFailure::invalid(gitFailed)));
    const auto sheet = open(addOwner(JobStatus::done));
    ASSERT_TRUE(settled(*sheet));
    // Without an inspection there are neither changes nor notes, and nothing to integrate.
    EXPECT_EQ(text(*sheet, u"workspaceIssueText"_s), gitFailed);
    EXPECT_TRUE(shown(*sheet, u"workspaceIssue"_s));
    EXPECT_FALSE(shown(*sheet, u"workspaceChanges"_s));
    EXPECT_FALSE(shown(*sheet, u"validationNotes"_s));
    EXPECT_FALSE(sheet->integrateButton()->isEnabled());

    scripted.inspection = {};
    scripted.inspection.complete(inspectionWith(true));
    sheet->refreshButton()->click();
    ASSERT_TRUE(settled(*sheet));
    EXPECT_FALSE(sheet->issue());
    EXPECT_FALSE(shown(*sheet, u"workspaceIssue"_s));
    EXPECT_TRUE(shown(*sheet, u"workspaceChanges"_s));
    EXPECT_TRUE(sheet->integrateButton()->isEnabled());

    scripted.inspection = {};
    scripted.inspection.complete(std::unexpected(ProjectWorkspaceFailure::other(u"Git could not be started."_s)));
    sheet->refresh();
    ASSERT_TRUE(settled(*sheet));
    EXPECT_EQ(sheet->issue(), u"Git could not be started."_s);
    EXPECT_EQ(sheet->inspection(), inspectionWith(true));
    EXPECT_TRUE(shown(*sheet, u"workspaceChanges"_s));
}

TEST_F(ProjectExecutionViewTest, WhileBusyNothingElseStarts)
{
    scripted.inspection.complete(inspectionWith(true));
    const auto sheet = open(addOwner(JobStatus::done));
    ASSERT_TRUE(settled(*sheet));

    sheet->integrate();
    EXPECT_TRUE(sheet->busy());
    EXPECT_TRUE(shown(*sheet, u"workspaceBusy"_s));
    for (const QAbstractButton* button : {static_cast<QAbstractButton*>(sheet->refreshButton()),
                                          static_cast<QAbstractButton*>(sheet->saveNotesButton()),
                                          static_cast<QAbstractButton*>(sheet->integrateButton())})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_TRUE(sheet->openFolderButton()->isEnabled());
    sheet->refresh();
    sheet->integrate();
    EXPECT_EQ(scripted.steps(), (QStringList{u"inspect"_s, u"integrate"_s}));

    scripted.integration.complete(std::unexpected(ProjectWorkspaceFailure::invalid(busyProject)));
    ASSERT_TRUE(test::waitUntil([&] { return scripted.calls.size() == 3; }, test::kGenerousWaitMs));
    ASSERT_TRUE(settled(*sheet));
    EXPECT_FALSE(shown(*sheet, u"workspaceBusy"_s));
}

TEST_F(ProjectExecutionViewTest, AFailedIntegrationStaysOnScreenAfterTheInspectionThatFollows)
{
    scripted.inspection.complete(inspectionWith(true));
    const QUuid owner = addOwner(JobStatus::done);
    const auto sheet = open(owner);
    ASSERT_TRUE(settled(*sheet));
    scripted.integration.complete(std::unexpected(ProjectWorkspaceFailure::invalid(busyProject)));
    sheet->integrate();
    ASSERT_TRUE(test::waitUntil([&] { return scripted.calls.size() == 3 && !sheet->busy(); }, test::kGenerousWaitMs));
    EXPECT_EQ(scripted.steps(), (QStringList{u"inspect"_s, u"integrate"_s, u"inspect"_s}));
    EXPECT_EQ(sheet->issue(), busyProject);
    EXPECT_EQ(text(*sheet, u"workspaceIssueText"_s), busyProject);
    EXPECT_EQ(workspaceOf(owner).state, TaskWorkspaceState::active);
}

TEST_F(ProjectExecutionViewTest, TheConfirmationStartsIntegrationOnlyWhileTheWorkspaceIsStillIdle)
{
    scripted.inspection.complete(inspectionWith(true));
    const QUuid owner = addOwner(JobStatus::done);
    const auto sheet = open(owner);
    ASSERT_TRUE(settled(*sheet));

    const auto confirm = [&](const QString& button) {
        sheet->integrateButton()->click();
        QMessageBox* box = sheet->confirmation();
        EXPECT_TRUE(box);
        if (!box)
            return;
        EXPECT_EQ(box->text(), u"Commit this task's changes and integrate into the original project?"_s);
        EXPECT_EQ(box->informativeText(), u"This creates a local task commit and fast-forwards the original project "
                                          "only if it is clean and unchanged. Nothing is pushed."_s);
        for (QAbstractButton* choice : box->buttons())
            if (choice->text() == button)
                return choice->click();
        ADD_FAILURE() << "no button " << button.toStdString();
    };

    confirm(u"Cancel"_s);
    EXPECT_EQ(scripted.steps(), QStringList{u"inspect"_s});
    EXPECT_FALSE(sheet->confirmation());

    // The task is queued again while the owner reads the question.
    sheet->integrateButton()->click();
    store->editTaskStampingCompletion(owner, [](Job& job) { job.status = JobStatus::queued; });
    for (QAbstractButton* choice : sheet->confirmation()->buttons())
        if (choice->text() == u"Commit & integrate"_s)
            choice->click();
    EXPECT_EQ(scripted.steps(), QStringList{u"inspect"_s});
    EXPECT_FALSE(sheet->busy());

    store->editTaskStampingCompletion(owner, [](Job& job) { job.status = JobStatus::done; });
    scripted.integration.complete(std::unexpected(ProjectWorkspaceFailure::invalid(busyProject)));
    confirm(u"Commit & integrate"_s);
    EXPECT_EQ(scripted.steps(), (QStringList{u"inspect"_s, u"integrate"_s}));
    ASSERT_TRUE(test::waitUntil([&] { return scripted.calls.size() == 3 && !sheet->busy(); }, test::kGenerousWaitMs));
}

TEST_F(ProjectExecutionViewTest, RemovalIsRefusedWhileAResultVersionNamesAWorkspaceFile)
{
    scripted.inspection.complete(inspectionWith(false));
    const QUuid owner = addOwner(JobStatus::done, TaskWorkspaceState::integrated);
    ResultVersion version;
    version.number = 1;
    version.summary = u"Notes"_s;
    version.attachments = {ResultAttachment{newID(), u"Notes"_s, workspaceOf(owner).path + u"/docs/NOTES.md"_s}};
    ProjectResult result;
    result.projectID = project;
    result.title = u"Release notes"_s;
    result.revision = 1;
    result.versions = {version};
    store->editState([&](OfficeState& state) { state.results = QList<ProjectResult>{result}; });
    const auto sheet = open(owner);
    ASSERT_TRUE(settled(*sheet));
    const TaskWorkspace before = workspaceOf(owner);

    sheet->removeButton()->click();
    EXPECT_FALSE(sheet->busy()) << "nothing started";
    EXPECT_EQ(scripted.steps(), QStringList{u"inspect"_s});
    EXPECT_EQ(sheet->issue(), ProjectExecutionView::referencedResultsText);
    EXPECT_EQ(text(*sheet, u"workspaceIssueText"_s),
              u"Older result versions still reference files in this workspace. Keep the workspace to preserve those "
              "files; new results now save permanent snapshots automatically."_s);
    EXPECT_EQ(workspaceOf(owner), before);
    EXPECT_TRUE(sheet->inspection());
}

TEST_F(ProjectExecutionViewTest, OpenFolderOpensOnlyARealFolderOfTheWorkspaces)
{
    scripted.inspection.complete(inspectionWith(true));
    QStringList revealed;
    store->hooks.revealFolder = [&](const QString& folder) { revealed.append(folder); };
    const QString root = workspaces::canonicalPath(workspaces::projectWorkspacesRoot(*store));
    QDir().mkpath(root + u"/real"_s);
    QDir().mkpath(dir.path() + u"/elsewhere"_s);
    QFile::link(root + u"/real"_s, root + u"/linked"_s);
    QFile::link(dir.path() + u"/elsewhere"_s, root + u"/leading-out"_s);
    test::GitSandbox::write(root + u"/plain-file"_s, "not a folder\n");
    const QString refused = u"The workspace ownership or path is invalid. No files were changed."_s;
    const struct {
        const char* name;
        QString path;
        bool opens;
    } cases[] = {
        {"a folder of the workspaces", root + u"/real"_s, true},
        {"a link to that folder", root + u"/linked"_s, false},
        {"a link that leads out", root + u"/leading-out"_s, false},
        {"a folder elsewhere", dir.path() + u"/elsewhere"_s, false},
        {"the workspaces folder itself", root, false},
        {"a path that climbs out", root + u"/../elsewhere"_s, false},
        {"a file", root + u"/plain-file"_s, false},
        {"a folder that does not exist", root + u"/gone"_s, false},
        {"a relative path", u"real"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        revealed.clear();
        const QUuid owner = addOwner(JobStatus::done);
        store->editTaskStampingCompletion(owner, [&](Job& job) { job.workspace->path = c.path; });
        const auto sheet = open(owner);
        ASSERT_TRUE(settled(*sheet));
        sheet->openFolderButton()->click();
        EXPECT_EQ(revealed, c.opens ? QStringList{c.path} : QStringList{});
        EXPECT_EQ(sheet->issue(), c.opens ? std::nullopt : std::optional(refused));
    }
}

// The sheet on the workspaces of real Git repositories, with the task workspaces' own operations,
// each call recorded.
class ProjectExecutionViewGitTest : public ProjectExecutionViewTest {
protected:
    void SetUp() override
    {
        if (!test::GitSandbox::gitInstalled())
            GTEST_SKIP() << "The system's Git is not installed at /usr/bin/git.";
        original = sandbox.repository(u"projects/app"_s);
        store->editState([&](OfficeState& state) {
            state.offices.first().folder = sandbox.root + u"/projects"_s;
            state.projects->first().folder = original;
        });
        owner = addJob(JobStatus::done, [&](Job& job) {
            job.title = u"Write the notes"_s;
            job.projectID = project;
        });
        const auto prepared = test::finish(workspaces::workspaceManager(*store).prepare(
            owner, *store->state().project(project), store->state().offices.first(), Access::edit));
        ASSERT_TRUE(prepared.value && *prepared.value);
        ASSERT_TRUE(test::awaited(workspaces::updateTaskWorkspace(*store, owner, **prepared.value)));
        test::GitSandbox::write(workspaceOf(owner).path + u"/a.txt"_s, "task's edit\n");
    }

    WorkspaceReviewSteps recorded()
    {
        const WorkspaceReviewSteps standard = WorkspaceReviewSteps::standard();
        QList<ScriptedSteps::Call>& log = calls;
        return {[&log, inner = standard.inspect](QPointer<OfficeStore> store, TaskWorkspace workspace) {
                    log.append({u"inspect"_s, workspace.jobID});
                    return inner(store, workspace);
                },
                [&log, inner = standard.integrate](QPointer<OfficeStore> store, TaskWorkspace workspace) {
                    log.append({u"integrate"_s, workspace.jobID});
                    return inner(store, workspace);
                },
                [&log, inner = standard.remove](QPointer<OfficeStore> store, TaskWorkspace workspace) {
                    log.append({u"remove"_s, workspace.jobID});
                    return inner(store, workspace);
                }};
    }

    QString head() const { return test::GitSandbox::git(original, {u"rev-parse"_s, u"HEAD"_s}); }

    test::GitSandbox sandbox;
    ManualBootTimers timers;
    QString original;
    QUuid owner;
    QList<ScriptedSteps::Call> calls;
};

TEST_F(ProjectExecutionViewGitTest, AReviewTaskIntegratesAndRemovesTheWorkspaceOfTheTaskItReviews)
{
    const QUuid review = addReview(owner, JobStatus::done);
    const auto sheet = open(review, recorded());
    ASSERT_TRUE(settled(*sheet));
    ASSERT_FALSE(sheet->issue()) << sheet->issue()->toStdString();
    EXPECT_EQ(text(*sheet, u"sharedWorkspaceNoteText"_s), u"Uses the original task's workspace: Write the notes"_s);
    EXPECT_EQ(plain(*sheet, u"workspaceStatus"_s), u" M a.txt"_s);
    EXPECT_TRUE(plain(*sheet, u"workspaceDiff"_s).contains(u"+task's edit"_s));
    EXPECT_EQ(text(*sheet, u"inspectionNoteText"_s), canIntegrateNote);

    sheet->notesEditor()->setPlainText(u"Built and opened the notes."_s);
    sheet->saveNotesButton()->click();
    EXPECT_EQ(workspaceOf(owner).testNote, u"Built and opened the notes."_s);

    sheet->integrateButton()->click();
    ASSERT_TRUE(sheet->confirmation());
    sheet->confirmation()->findChild<QAbstractButton*>(u"confirmIntegration"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return calls.size() == 3 && !sheet->busy(); }, test::kGenerousWaitMs));
    ASSERT_FALSE(sheet->issue()) << sheet->issue()->toStdString();
    EXPECT_EQ(workspaceOf(owner).state, TaskWorkspaceState::integrated);
    EXPECT_EQ(workspaceOf(owner).integratedCommit, head());
    EXPECT_EQ(workspaceOf(owner).testNote, u"Built and opened the notes."_s) << "integration keeps the notes";
    EXPECT_EQ(text(*sheet, u"workspaceState"_s), u"Integrated"_s);
    EXPECT_EQ(text(*sheet, u"inspectionNoteText"_s), u"Already integrated. The clean workspace can be removed."_s);
    EXPECT_EQ(control(*sheet, sheet->integrateButton()), u"hidden"_s);
    EXPECT_EQ(control(*sheet, sheet->removeButton()), u"enabled"_s);

    sheet->removeButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return calls.size() == 4 && !sheet->busy(); }, test::kGenerousWaitMs));
    ASSERT_FALSE(sheet->issue()) << sheet->issue()->toStdString();
    EXPECT_EQ(workspaceOf(owner).state, TaskWorkspaceState::removed);
    EXPECT_FALSE(QFileInfo::exists(workspaceOf(owner).path));
    EXPECT_FALSE(sheet->inspection());
    EXPECT_TRUE(shown(*sheet, u"workspaceRemoved"_s));
    EXPECT_EQ(control(*sheet, sheet->refreshButton()), u"disabled"_s);
    EXPECT_EQ(control(*sheet, sheet->openFolderButton()), u"hidden"_s);

    // Every operation acted on the owning task's workspace; the review never got one.
    EXPECT_EQ(ScriptedSteps{calls}.steps(), (QStringList{u"inspect"_s, u"integrate"_s, u"inspect"_s, u"remove"_s}));
    for (const ScriptedSteps::Call& call : calls)
        EXPECT_EQ(call.workspaceJob, owner) << call.step.toStdString();
    EXPECT_FALSE(job(review).workspace);
}

TEST_F(ProjectExecutionViewGitTest, AnIntegrationGoesOnWhenTheSheetIsClosed)
{
    auto sheet = open(owner, recorded());
    ASSERT_TRUE(settled(*sheet));
    sheet->integrate();
    ASSERT_TRUE(sheet->busy());
    sheet.reset();
    ASSERT_TRUE(test::waitUntil([&] { return workspaceOf(owner).state == TaskWorkspaceState::integrated; },
                                test::kGenerousWaitMs));
    EXPECT_EQ(workspaceOf(owner).integratedCommit, head());
    EXPECT_EQ(ScriptedSteps{calls}.steps(), (QStringList{u"inspect"_s, u"integrate"_s}));
}

TEST_F(ProjectExecutionViewGitTest, AnAdvancedOriginalKeepsTheWorkspaceActive)
{
    test::GitSandbox::write(original + u"/b.txt"_s, "owner's own work\n");
    test::GitSandbox::git(original, {u"add"_s, u"b.txt"_s});
    test::GitSandbox::git(original, {u"commit"_s, u"-q"_s, u"-m"_s, u"owner"_s});
    const auto sheet = open(owner, recorded());
    ASSERT_TRUE(settled(*sheet));
    EXPECT_EQ(text(*sheet, u"inspectionNoteText"_s), advancedNote);
    EXPECT_FALSE(sheet->integrateButton()->isEnabled());
    // The operation itself refuses too, with the same sentence.
    sheet->integrate();
    ASSERT_TRUE(test::waitUntil([&] { return calls.size() == 3 && !sheet->busy(); }, test::kGenerousWaitMs));
    EXPECT_EQ(sheet->issue(), advancedNote);
    EXPECT_EQ(workspaceOf(owner).state, TaskWorkspaceState::active);
}

} // namespace
} // namespace lnh
