#include "window/workroom/QueuedJobEditor.h"

#include "base/FunctionRef.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString badTexts = u"Enter a title and an assignment within the supported length."_s;
const QString notLocalProject = u"Select a local project in this office."_s;

class QueuedJobEditorTest : public test::StoreTest {
protected:
    QueuedJobEditorTest() { store->hooks.schedule = [this] { ++scheduled; }; }

    QUuid queued(FunctionRef<void(Job&)> edit = {})
    {
        return addJob(JobStatus::queued, [&](Job& job) {
            job.title = u"Plan the launch"_s;
            job.prompt = u"Write the launch plan."_s;
            if (edit)
                edit(job);
        });
    }

    // The sheet over a window, as the inspector presents it.
    QueuedJobEditor& open(const QUuid& jobID)
    {
        sheet = std::make_unique<QueuedJobEditor>(*store, job(jobID), &host);
        sheet->show();
        return *sheet;
    }

    bool closedSaving() const { return !sheet->isVisible() && sheet->result() == QDialog::Accepted; }
    bool noteShown() const { return sheet->findChild<SpacedLabel*>(u"workspaceNote"_s)->isVisibleTo(sheet.get()); }
    QStringList projectTitles() const
    {
        QStringList titles;
        for (const OfficeSelectOption& option : sheet->projectSelect()->options())
            titles.append(option.title);
        return titles;
    }

    QWidget host;
    std::unique_ptr<QueuedJobEditor> sheet;
    int scheduled = 0;
};

TEST_F(QueuedJobEditorTest, StartsFromTheTaskAndSavesItsValuesAsTyped)
{
    const QUuid id = queued();
    QueuedJobEditor& editor = open(id);
    EXPECT_EQ(editor.titleField()->text(), u"Plan the launch"_s);
    EXPECT_EQ(editor.instructionsField()->toPlainText(), u"Write the launch plan."_s);
    // A task without a priority opens at Normal.
    EXPECT_EQ(editor.prioritySelect()->selection(), QVariant::fromValue(int(TaskPriority::normal)));
    EXPECT_EQ(editor.projectSelect()->selection(), QVariant());
    EXPECT_TRUE(editor.saveButton()->isEnabled());

    editor.titleField()->setText(u"  Plan the launch party "_s);
    editor.saveButton()->click();
    test::settleSaves(*store);

    EXPECT_TRUE(closedSaving());
    EXPECT_EQ(job(id).title, u"  Plan the launch party "_s);
    EXPECT_EQ(job(id).prompt, u"Write the launch plan."_s);
    EXPECT_EQ(job(id).priority, TaskPriority::normal);
    EXPECT_EQ(job(id).projectID, std::nullopt);
    EXPECT_EQ(scheduled, 1);
}

TEST_F(QueuedJobEditorTest, ReturnSavesEverywhereButInTheInstructions)
{
    const struct {
        const char* name;
        std::function<QWidget*(QueuedJobEditor&)> focus;
        bool saves;
    } cases[] = {
        {"title", [](QueuedJobEditor& editor) { return editor.titleField(); }, true},
        {"priority", [](QueuedJobEditor& editor) { return editor.prioritySelect(); }, true},
        {"cancel button", [](QueuedJobEditor& editor) { return editor.cancelButton(); }, true},
        {"instructions", [](QueuedJobEditor& editor) { return editor.instructionsField(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = queued();
        QueuedJobEditor& editor = open(id);
        editor.instructionsField()->moveCursor(QTextCursor::End);
        QTest::keyClick(c.focus(editor), Qt::Key_Return);
        test::settleSaves(*store);

        EXPECT_EQ(closedSaving(), c.saves);
        EXPECT_EQ(scheduled > 0, c.saves);
        if (!c.saves) {
            EXPECT_EQ(editor.prompt(), u"Write the launch plan.\n"_s);
        }
        scheduled = 0;
    }

    // With nothing to save, Return does nothing.
    open(queued());
    sheet->titleField()->setText(u" \n "_s);
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    test::settleSaves(*store);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(scheduled, 0);
}

TEST_F(QueuedJobEditorTest, ARefusalShowsItsSentenceAndKeepsWhatWasTyped)
{
    const QUuid id = queued([](Job& job) { job.priority = TaskPriority::low; });
    QueuedJobEditor& editor = open(id);
    // 199 characters and two spaces are 201 as typed, although fewer trimmed.
    const QString title = QString(199, u't') + u"  "_s;
    editor.titleField()->setText(title);
    editor.saveButton()->click();
    test::settleSaves(*store);

    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.issue(), badTexts);
    EXPECT_EQ(editor.shownIssue(), badTexts);
    EXPECT_EQ(editor.titleField()->text(), title);
    EXPECT_EQ(editor.prioritySelect()->selection(), QVariant::fromValue(int(TaskPriority::low)));
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    EXPECT_EQ(job(id).title, u"Plan the launch"_s);

    // The message stays while the owner edits, until a save succeeds.
    editor.titleField()->setText(u"Plan"_s);
    EXPECT_EQ(editor.shownIssue(), badTexts);
    editor.saveButton()->click();
    test::settleSaves(*store);
    EXPECT_TRUE(closedSaving());
    EXPECT_EQ(job(id).title, u"Plan"_s);
}

TEST_F(QueuedJobEditorTest, ASaveTheStoreCannotWriteShowsItsIssue)
{
    const QUuid id = queued();
    QueuedJobEditor& editor = open(id);
    ASSERT_TRUE(test::blockWrites(*store));

    editor.saveButton()->click();
    test::settleSaves(*store);

    EXPECT_TRUE(editor.isVisible());
    ASSERT_TRUE(store->saveIssue());
    EXPECT_EQ(editor.shownIssue(), *store->saveIssue());
    EXPECT_EQ(scheduled, 0);
}

TEST_F(QueuedJobEditorTest, SavingNeedsTextsAndAQueuedTask)
{
    const struct {
        const char* name;
        std::function<void(QueuedJobEditor&)> change;
    } cases[] = {
        {"blank title", [](QueuedJobEditor& editor) { editor.titleField()->setText(u"  "_s); }},
        {"blank instructions", [](QueuedJobEditor& editor) { editor.instructionsField()->setPlainText(u"\n \n"_s); }},
        {"the task started", [this](QueuedJobEditor&) {
             store->editTaskStampingCompletion(store->state().jobs.last().id, [](Job& job) { job.status = JobStatus::running; });
         }},
        {"the task went", [this](QueuedJobEditor&) {
             store->editState([](OfficeState& state) { state.jobs.removeLast(); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueuedJobEditor& editor = open(queued());
        ASSERT_TRUE(editor.saveButton()->isEnabled());
        c.change(editor);
        EXPECT_FALSE(editor.canSave());
        EXPECT_FALSE(editor.saveButton()->isEnabled());
        editor.save();
        test::settleSaves(*store);
        EXPECT_TRUE(editor.isVisible());
        EXPECT_EQ(editor.shownIssue(), QString());
    }
    EXPECT_EQ(scheduled, 0);
}

TEST_F(QueuedJobEditorTest, TheProjectMenuListsTheOfficesOwnProjectsInUse)
{
    const QUuid atlas = test::addProjectTo(*store, office);
    test::addProjectTo(*store, office, [](OfficeProject& project) {
        project.name = u"Old"_s;
        project.archived = true;
    });
    test::addProjectTo(*store, office, [](OfficeProject& project) {
        project.name = u"Remote"_s;
        project.remoteOfficeID = QUuid::createUuid();
    });
    test::addProjectTo(*store, QUuid::createUuid(), [](OfficeProject& project) { project.name = u"Annex"_s; });
    const QUuid beacon = test::addProjectTo(*store, office, [](OfficeProject& project) { project.name = u"Beacon"_s; });

    QueuedJobEditor& editor = open(queued([&](Job& job) { job.projectID = beacon; }));
    EXPECT_EQ(projectTitles(), (QStringList{u"Office workspace"_s, u"Atlas"_s, u"Beacon"_s}));
    EXPECT_EQ(editor.projectSelect()->selection(), QVariant::fromValue(beacon));
    EXPECT_TRUE(editor.projectSelect()->isEnabled());
    EXPECT_FALSE(noteShown());

    // A project archived while the sheet is open leaves the menu.
    store->editState([&](OfficeState& state) {
        for (OfficeProject& project : *state.projects)
            if (project.id == atlas)
                project.archived = true;
    });
    EXPECT_EQ(projectTitles(), (QStringList{u"Office workspace"_s, u"Beacon"_s}));

    Q_EMIT editor.projectSelect()->chosen(QVariant());
    EXPECT_EQ(editor.projectID(), std::nullopt);
}

TEST_F(QueuedJobEditorTest, AProjectOutsideTheMenuIsPassedOnForTheStoreToJudge)
{
    const QUuid gone = QUuid::createUuid();
    const QUuid id = queued([&](Job& job) { job.projectID = gone; });
    QueuedJobEditor& editor = open(id);
    EXPECT_EQ(editor.projectID(), gone);

    editor.saveButton()->click();
    test::settleSaves(*store);

    EXPECT_EQ(editor.shownIssue(), notLocalProject);
    EXPECT_EQ(job(id).projectID, gone);
}

TEST_F(QueuedJobEditorTest, AContinuationOfAWorkspaceKeepsItsProject)
{
    const QUuid atlas = test::addProjectTo(*store, office);
    const struct {
        const char* name;
        void (*arrange)(Job&) = nullptr;
    } cases[] = {
        {"own workspace", [](Job& job) { job.workspace = TaskWorkspace{}; }},
        {"workspace of another task", [](Job& job) { job.workspaceSourceJobID = QUuid::createUuid(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueuedJobEditor& editor = open(queued([&](Job& job) {
            job.projectID = atlas;
            c.arrange(job);
        }));
        EXPECT_TRUE(editor.workspaceLocked());
        EXPECT_FALSE(editor.projectSelect()->isEnabled());
        EXPECT_EQ(editor.projectSelect()->selection(), QVariant::fromValue(atlas));
        EXPECT_TRUE(noteShown());
    }
}

TEST_F(QueuedJobEditorTest, EscapeClosesWithoutSaving)
{
    const QUuid id = queued();
    QueuedJobEditor& editor = open(id);
    editor.titleField()->setText(u"Changed"_s);

    QTest::keyClick(editor.titleField(), Qt::Key_Escape);

    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    EXPECT_EQ(job(id).title, u"Plan the launch"_s);
    EXPECT_EQ(scheduled, 0);
}

} // namespace
} // namespace lnh
