// The office window end to end, as the owner uses it: a task with a file is given from the task
// board and runs on the Codex stand-in; the finished task is opened from the board and from the
// inbox and handed on to a colleague for review. An office is added and an agent hired on the
// Claude stand-in, which then runs the task given to it from the board.
//
// The stand-ins play their scripts strictly in order; every step below waits on what the window
// shows or the store holds, never on how long anything takes.

#include "engines/ClaudeTestSupport.h"
#include "engines/CodexTestSupport.h"
#include "engines/ScriptedCodex.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "support/OfficeRoad.h"
#include "support/OwnerInput.h"
#include "support/Printers.h"
#include "support/Tasks.h"
#include "window/inspector/JobApprovalCard.h"
#include "window/inspector/JobInspector.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "window/office/ComposeSheet.h"
#include "window/office/NewDeskSheet.h"
#include "window/office/NewOfficeSheet.h"
#include "window/office/OfficeView.h"
#include "window/pages/OfficeBoard.h"
#include "window/pages/OfficeInbox.h"
#include "window/pages/OfficePages.h"
#include "viewblocks/panels/OfficeConversationCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::settle;

constexpr int kWorkRoadWait = test::kGenerousWaitMs;

// The tool waits for the office's listing of the run's background processes and answers that
// there are none.
QJsonArray noProcesses()
{
    return {QJsonObject{{u"expect"_s, u"thread/backgroundTerminals/list"_s}},
            test::reply(QJsonObject{{u"data"_s, QJsonArray()}})};
}

class OfficeWorkRoad : public test::OfficeRoad {
protected:
    OfficeWorkRoad()
    {
        openOffice({.claude = true, .codex = true, .companySetUp = true});
        test::awaited(store->saveNow());
    }

    void openWindow() { OfficeRoad::openWindow(1280, 820); }

    static void click(QAbstractButton* button) { test::clickAsOwner(button); }

    void showPage(OfficePage::Kind kind)
    {
        view->state().showPage(OfficePage{kind});
        view->changed();
        settle();
    }

    template <class Sheet>
    Sheet* sheet() const
    {
        return qobject_cast<Sheet*>(view->sheet());
    }

    // The tasks of a desk, in document order.
    QList<Job> tasksOf(const QUuid& deskID) const
    {
        return jobsWhere([&](const Job& job) { return job.deskID == deskID; });
    }

    // Clicks the board's row of a task, in whichever of the board's views shows it.
    void clickBoardRow(const QUuid& id)
    {
        auto* board = qobject_cast<OfficeBoard*>(view->page());
        ASSERT_NE(board, nullptr);
        for (QListView* list : board->findChildren<QListView*>()) {
            auto* model = qobject_cast<OfficeBoardModel*>(list->model());
            if (!model || !list->isVisible())
                continue;
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->item(row).id != id)
                    continue;
                const QModelIndex index = model->index(row);
                list->scrollTo(index);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
                settle();
                return;
            }
        }
        FAIL() << "the board shows no row for the task";
    }

    // Answers the file panel that the next step opens with `files` of `folder`.
    static void chooseFilesWhenAsked(const QString& folder, const QStringList& files)
    {
        QTimer::singleShot(0, [folder, files] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(panel, nullptr) << "no file panel opened";
            panel->setDirectory(folder);
            QStringList quoted;
            for (const QString& file : files)
                quoted.append(u"\""_s + file + u"\""_s);
            panel->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(quoted.join(u' '));
            panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        });
    }

};

TEST_F(OfficeWorkRoad, ATaskWithAFileIsGivenFromTheBoardFoundAgainAndHandedOn)
{
    // Cody's run asks the owner to allow a command; the answer lets it finish. Rhea's review runs
    // straight through.
    const QJsonObject approval{{u"threadId"_s, u"T-1"_s}, {u"turnId"_s, u"U-1"_s}, {u"command"_s, u"make check"_s},
                               {u"reason"_s, u"Runs the parser tests."_s}, {u"cwd"_s, u"/w"_s}};
    test::ScriptedCodex codex;
    codex.scriptRuns(
        {test::concat({test::codexOpening(), test::turnOpening(),
                       {test::serverRequest(8, u"item/commandExecution/requestApproval"_s, approval)},
                       // Each opened inspector lists the run's background processes once: from the
                       // board, then from the inbox.
                       noProcesses(), noProcesses(),
                       {test::expectResult(8, QJsonObject{{u"decision"_s, u"accept"_s}}),
                        test::agentMessage(u"The parser is fixed."_s), test::turnCompleted()}}),
         test::concat({test::codexOpening(), test::turnOpening(),
                       {test::agentMessage(u"The fix reads well."_s), test::turnCompleted()}})});
    // An editing agent: the tool's approvals go to the owner instead of being declined.
    const QUuid cody = test::addStandInCodexAgent(*store, codex, [](Desk& agent) { agent.access = Access::edit; });
    Desk rheaDesk;
    rheaDesk.officeID = store->state().offices.first().id;
    rheaDesk.name = u"Rhea"_s;
    rheaDesk.role = u"Reviewer"_s;
    rheaDesk.provider = codex.profile().id;
    rheaDesk.model = test::ScriptedCodex::model;
    store->editState([&](OfficeState& document) { document.desks.append(rheaDesk); });
    const QUuid rhea = rheaDesk.id;
    test::writeTextFiles(work.path(), {u"brief.txt"_s});

    openWindow();
    showPage(OfficePage::Kind::board);
    auto* board = qobject_cast<OfficeBoard*>(view->page());
    ASSERT_NE(board, nullptr);

    // "New task" opens the sheet; the owner writes the task, picks Cody and attaches the brief.
    ASSERT_NO_FATAL_FAILURE(click(board->newTask()));
    auto* compose = sheet<ComposeSheet>();
    ASSERT_NE(compose, nullptr);
    compose->titleField()->setText(u"Parser"_s);
    compose->promptField()->setPlainText(u"Fix the failing parser test."_s);
    Q_EMIT compose->deskSelect()->chosen(cody);
    settle();
    chooseFilesWhenAsked(work.path(), {u"brief.txt"_s});
    ASSERT_NO_FATAL_FAILURE(click(compose->attachButton()));
    ASSERT_TRUE(test::waitUntil([&] { return !compose->isAttaching() && compose->attachments().size() == 1; },
                                kWorkRoadWait))
        << compose->shownIssue().toStdString();
    ASSERT_NO_FATAL_FAILURE(click(compose->queueButton()));
    test::settleSaves(*store); // the sheet closes once the task is written
    EXPECT_EQ(view->sheet(), nullptr) << "a queued task closes the sheet";
    EXPECT_TRUE(view->pageRoute().shows(OfficePage::Kind::board)) << "a new task keeps the page";

    ASSERT_EQ(tasksOf(cody).size(), 1);
    const QUuid task = tasksOf(cody).first().id;
    const Job queued = *store->job(task);
    ASSERT_EQ(queued.attachments.value_or(QList<JobAttachment>{}).size(), 1);
    EXPECT_EQ(queued.attachments->first().name, u"brief.txt"_s);
    EXPECT_TRUE(QFile::exists(queued.attachments->first().path)) << "the file was copied for the task";
    ASSERT_TRUE(test::waitUntil([&] { return store->job(task)->status == JobStatus::approval || ended(task); },
                                kWorkRoadWait));
    ASSERT_EQ(store->job(task)->status, JobStatus::approval) << store->job(task)->activity.toStdString();

    // The board's row opens the inspector on the waiting task.
    settle();
    ASSERT_NO_FATAL_FAILURE(clickBoardRow(task));
    auto* inspector = sheet<JobInspector>();
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->job().id, task);
    inspector->reject();
    settle();
    EXPECT_EQ(view->sheet(), nullptr);

    // So does the inbox's card of the task that waits for the owner; there the owner allows the
    // command, and the run finishes.
    showPage(OfficePage::Kind::inbox);
    auto* inbox = qobject_cast<OfficeInbox*>(view->page());
    ASSERT_NE(inbox, nullptr);
    ASSERT_EQ(inbox->cards().size(), 1);
    ASSERT_NO_FATAL_FAILURE(click(inbox->cards().first()->findChild<QAbstractButton*>(u"openTask"_s)));
    inspector = sheet<JobInspector>();
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->job().id, task);
    ASSERT_TRUE(test::waitUntil([&] { return inspector->approvalCards().size() == 1; }, kWorkRoadWait));
    ASSERT_NO_FATAL_FAILURE(click(inspector->approvalCards().first()->findChild<QAbstractButton*>(u"allowOnce"_s)));
    ASSERT_TRUE(ends(task));
    ASSERT_EQ(store->job(task)->status, JobStatus::done) << store->job(task)->activity.toStdString();
    settle();

    // "Hand off" replaces the inspector with the hand-off sheet, addressed to the colleague.
    ASSERT_NO_FATAL_FAILURE(click(inspector->findChild<QAbstractButton*>(u"handOffTask"_s)));
    compose = sheet<ComposeSheet>();
    ASSERT_NE(compose, nullptr);
    EXPECT_EQ(compose->deskID(), rhea);
    EXPECT_EQ(compose->titleField()->text(), u"Review · Parser"_s);
    EXPECT_EQ(compose->attachments().size(), 1) << "the task's files go along";
    EXPECT_FALSE(compose->reviewerField()->isVisible());
    ASSERT_NO_FATAL_FAILURE(click(compose->queueButton()));
    test::settleSaves(*store); // the sheet closes once the task is written
    EXPECT_EQ(view->sheet(), nullptr);
    EXPECT_TRUE(view->pageRoute().shows(OfficePage::Kind::board)) << "a hand-off shows the board";

    ASSERT_EQ(tasksOf(rhea).size(), 1);
    const Job review = tasksOf(rhea).first();
    EXPECT_EQ(review.parentID, task);
    EXPECT_FALSE(review.reviewDeskID);
    ASSERT_TRUE(ends(review.id));
    EXPECT_EQ(store->job(review.id)->status, JobStatus::done) << store->job(review.id)->activity.toStdString();
    EXPECT_EQ(store->job(review.id)->text.trimmed(), u"The fix reads well."_s);
}

TEST_F(OfficeWorkRoad, AnAddedOfficeHiresAnAgentWhoseToolRunsItsFirstTask)
{
    test::FakeClaude claude;
    claude.script(test::concat({test::opening(), {test::successResult(u"Hello from the workshop."_s)}, test::closing()}),
                  test::FakeClaude::signedIn());
    addStandInClaude(claude);
    openWindow();

    // The sidebar's "Add office" opens the sheet; the new office is shown at once.
    QAbstractButton* addOffice = nullptr;
    for (QAbstractButton* button : view->leftColumn()->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == u"Add office"_s && button->isVisible())
            addOffice = button;
    }
    ASSERT_NO_FATAL_FAILURE(click(addOffice));
    auto* officeSheet = sheet<NewOfficeSheet>();
    ASSERT_NE(officeSheet, nullptr);
    officeSheet->nameField()->setText(u"Workshop"_s);
    officeSheet->create();
    settle();
    ASSERT_TRUE(view->state().office());
    EXPECT_EQ(view->state().office()->name, u"Workshop"_s);
    EXPECT_TRUE(view->pageRoute().shows(OfficePage::Kind::floor));

    // "Hire agent" opens the new-agent sheet; Ada is hired on the Claude account.
    ASSERT_NO_FATAL_FAILURE(click(view->leftColumn()->findChild<QAbstractButton*>(u"hireAgent"_s)));
    auto* deskSheet = sheet<NewDeskSheet>();
    ASSERT_NE(deskSheet, nullptr);
    Q_EMIT deskSheet->accountSelect()->chosen(claude.profile().id);
    deskSheet->nameField()->setText(u"Ada"_s);
    deskSheet->roleField()->setPlainText(u"Writes the welcome notes."_s);
    settle();
    ASSERT_NO_FATAL_FAILURE(click(deskSheet->hireButton()));
    EXPECT_EQ(view->sheet(), nullptr) << deskSheet->shownIssue().toStdString();
    ASSERT_EQ(view->state().page.kind, OfficePage::Kind::agent);
    const QUuid ada = view->state().page.agentID;
    ASSERT_NE(store->desk(ada), nullptr);
    EXPECT_EQ(store->desk(ada)->officeID, view->state().office()->id);
    EXPECT_EQ(store->desk(ada)->provider, claude.profile().id);

    // From the board her first task runs on her tool.
    showPage(OfficePage::Kind::board);
    ASSERT_NO_FATAL_FAILURE(click(qobject_cast<OfficeBoard*>(view->page())->newTask()));
    auto* compose = sheet<ComposeSheet>();
    ASSERT_NE(compose, nullptr);
    Q_EMIT compose->deskSelect()->chosen(ada);
    compose->titleField()->setText(u"Welcome"_s);
    compose->promptField()->setPlainText(u"Write a welcome note."_s);
    settle();
    ASSERT_NO_FATAL_FAILURE(click(compose->queueButton()));
    test::settleSaves(*store); // the sheet closes once the task is written
    ASSERT_EQ(tasksOf(ada).size(), 1);
    const QUuid task = tasksOf(ada).first().id;
    ASSERT_TRUE(ends(task));
    EXPECT_EQ(store->job(task)->status, JobStatus::done) << store->job(task)->activity.toStdString();
    EXPECT_EQ(store->job(task)->text, u"Hello from the workshop."_s);
    EXPECT_FALSE(claude.received().isEmpty()) << "the task reached the tool";
}

} // namespace
} // namespace lnh
