#include "window/pages/OfficeBoard.h"

#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/WorkroomSearchField.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "window/office/OfficeView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

namespace board = panels::board;

Job boardTask(const QString& title, JobStatus status, double created, std::optional<TaskPriority> priority = std::nullopt,
         std::optional<double> queueOrder = std::nullopt)
{
    Job job;
    job.title = title;
    job.status = status;
    job.created = Date{created};
    job.priority = priority;
    job.queueOrder = queueOrder;
    return job;
}

QStringList boardTitles(const TaskList& jobs)
{
    QStringList found;
    for (const Job& job : jobs)
        found.append(job.title);
    return found;
}

TEST(OfficeBoardRules, DisplayOrder)
{
    // Queue positions without a queue order are creation dates in seconds since 1970, far above
    // the small orders that reordering gives.
    struct Case {
        const char* name;
        QList<Job> tasks;
        QStringList expected;
    };
    const QList<Case> cases{
        {"queued oldest first, others newest first, queued before all",
         {boardTask(u"run old"_s, JobStatus::running, 100), boardTask(u"queued new"_s, JobStatus::queued, 300),
          boardTask(u"run new"_s, JobStatus::running, 200), boardTask(u"queued old"_s, JobStatus::queued, 50),
          boardTask(u"done"_s, JobStatus::done, 400)},
         {u"queued old"_s, u"queued new"_s, u"done"_s, u"run new"_s, u"run old"_s}},
        {"priority before queue order",
         {boardTask(u"normal"_s, JobStatus::queued, 1, TaskPriority::normal, 10),
          boardTask(u"high"_s, JobStatus::queued, 2, TaskPriority::high, 500)},
         {u"high"_s, u"normal"_s}},
        {"all four priorities, absent counting as normal",
         {boardTask(u"low"_s, JobStatus::queued, 1, TaskPriority::low), boardTask(u"absent"_s, JobStatus::queued, 2),
          boardTask(u"urgent"_s, JobStatus::queued, 3, TaskPriority::urgent),
          boardTask(u"normal"_s, JobStatus::queued, 4, TaskPriority::normal)},
         {u"urgent"_s, u"absent"_s, u"normal"_s, u"low"_s}},
        {"queue order before creation date",
         {boardTask(u"later"_s, JobStatus::queued, 1, std::nullopt, 20), boardTask(u"sooner"_s, JobStatus::queued, 2, std::nullopt, 5)},
         {u"sooner"_s, u"later"_s}},
        {"equal queue order: older first",
         {boardTask(u"new"_s, JobStatus::queued, 9, std::nullopt, 5), boardTask(u"old"_s, JobStatus::queued, 3, std::nullopt, 5)},
         {u"old"_s, u"new"_s}},
        {"ties keep their order",
         {boardTask(u"first"_s, JobStatus::failed, 7), boardTask(u"second"_s, JobStatus::done, 7), boardTask(u"third"_s, JobStatus::running, 7)},
         {u"first"_s, u"second"_s, u"third"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boardTitles(board::displayOrder(c.tasks)), c.expected) << c.name;
}

TEST(OfficeBoardRules, NeedsMe)
{
    const Date answered{10};
    struct Case {
        const char* name;
        JobStatus status;
        std::optional<QString> question;
        std::optional<Date> answeredAt;
        bool needs;
    };
    const QList<Case> cases{
        {"queued", JobStatus::queued, std::nullopt, std::nullopt, false},
        {"running", JobStatus::running, std::nullopt, std::nullopt, false},
        {"approval", JobStatus::approval, std::nullopt, std::nullopt, true},
        {"blocked", JobStatus::blocked, std::nullopt, std::nullopt, true},
        {"failed", JobStatus::failed, std::nullopt, std::nullopt, true},
        {"stopped", JobStatus::stopped, std::nullopt, std::nullopt, false},
        {"stopped with an open question", JobStatus::stopped, u"Which one?"_s, std::nullopt, true},
        {"done with an open question", JobStatus::done, u"Which one?"_s, std::nullopt, true},
        {"done with an answered question", JobStatus::done, u"Which one?"_s, answered, false},
        {"done with a blank question", JobStatus::done, u" \n\t"_s, std::nullopt, false},
    };
    for (const Case& c : cases) {
        Job job = boardTask(u"t"_s, c.status, 1);
        job.question = c.question;
        job.questionAnsweredAt = c.answeredAt;
        EXPECT_EQ(board::needsOwner(job), c.needs) << c.name;
    }
}

TEST(OfficeBoardRules, ColumnsAndCardPriority)
{
    const QList<std::pair<JobStatus, board::Column>> columns{
        {JobStatus::queued, board::Column::waiting},   {JobStatus::running, board::Column::running},
        {JobStatus::approval, board::Column::blocked}, {JobStatus::done, board::Column::done},
        {JobStatus::blocked, board::Column::blocked},  {JobStatus::failed, board::Column::blocked},
        {JobStatus::stopped, board::Column::blocked},
    };
    for (const auto& [status, column] : columns)
        EXPECT_EQ(board::columnOf(status), column) << int(status);

    struct Case {
        JobStatus status;
        std::optional<TaskPriority> priority;
        std::optional<TaskPriority> shown;
    };
    const QList<Case> cases{
        {JobStatus::queued, std::nullopt, TaskPriority::normal},
        {JobStatus::queued, TaskPriority::low, TaskPriority::low},
        {JobStatus::running, TaskPriority::normal, std::nullopt},
        {JobStatus::running, TaskPriority::urgent, TaskPriority::urgent},
        {JobStatus::done, TaskPriority::high, TaskPriority::high},
        {JobStatus::failed, TaskPriority::low, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(board::cardPriority(boardTask(u"t"_s, c.status, 1, c.priority)), c.shown) << int(c.status);
}

TEST(OfficeBoardRules, SearchTrimsAndIgnoresCaseAcrossTitleResponseAndRecipient)
{
    Job titled = boardTask(u"Update the Harbour map"_s, JobStatus::running, 1);
    Job answered = boardTask(u"Other"_s, JobStatus::done, 2);
    answered.text = u"The harbour is mapped."_s;
    Job unrelated = boardTask(u"Invoices"_s, JobStatus::queued, 3);
    Job byName = boardTask(u"Invoices again"_s, JobStatus::queued, 4);
    byName.targetOfficeName = u"Harbourside"_s;
    const auto recipient = [](const Job& job) { return job.targetOfficeName.value_or(u"Dana"_s); };

    EXPECT_EQ(boardTitles(board::visible(QList<Job>{titled, answered, unrelated, byName}, u"  harbour \n"_s, false, recipient)),
              (QStringList{u"Update the Harbour map"_s, u"Other"_s, u"Invoices again"_s}));
    EXPECT_EQ(board::visible(QList<Job>{titled, unrelated}, u"   "_s, false, recipient).size(), 2);
    EXPECT_EQ(boardTitles(board::visible(QList<Job>{titled, answered, unrelated}, u"dana"_s, false, recipient)),
              (QStringList{u"Update the Harbour map"_s, u"Other"_s, u"Invoices"_s}));
}

// The board page of the window over the fixture's office.
class OfficeBoardTest : public test::StoreTest {
protected:
    OfficeBoardTest()
    {
        store->hooks.schedule = [] {};
        view = std::make_unique<OfficeView>(*store);
    }

    OfficeBoard& board()
    {
        if (!page) {
            page = std::make_unique<OfficeBoard>(view->pageContext());
            page->resize(1100, 700);
            page->show();
        }
        page->refresh();
        return *page;
    }

    void chooseList(OfficeBoard& shown) { shown.layoutChoice()->segment(1)->click(); }

    QStringList shownTitles(const OfficeBoardModel& model) const
    {
        QStringList found;
        for (int row = 0; row < model.rowCount(); ++row)
            found.append(model.item(row).title);
        return found;
    }

    std::unique_ptr<OfficeView> view;
    std::unique_ptr<OfficeBoard> page;
};

TEST_F(OfficeBoardTest, NoTasksShowsEmptyColumnsAndTheEmptyList)
{
    OfficeBoard& shown = board();
    EXPECT_EQ(shown.contentKind(), u"columns"_s);
    EXPECT_EQ(shown.activeCount()->text(), u"0 in progress"_s);
    for (board::Column column : board::columns()) {
        EXPECT_EQ(shown.columnCount(column)->text(), u"0"_s);
        EXPECT_EQ(shown.columnEmpty(column)->text(), u"No tasks"_s);
        EXPECT_TRUE(shown.columnEmpty(column)->isVisible());
    }
    chooseList(shown);
    EXPECT_EQ(shown.contentKind(), u"empty"_s);
    EXPECT_EQ(shown.emptyTitle()->text(), u"No tasks"_s);
    EXPECT_EQ(shown.emptyDescription()->text(), u"New tasks appear here when you give your office an assignment."_s);
}

TEST_F(OfficeBoardTest, ColumnsListAndCountFollowStatusesFilterAndSearch)
{
    const auto add = [this](JobStatus status, const QString& title, double created) {
        addJob(status, [&](Job& job) {
            job.title = title;
            job.created = Date{created};
        });
    };
    add(JobStatus::approval, u"Approve release"_s, 20);
    add(JobStatus::running, u"Write notes"_s, 30);
    add(JobStatus::stopped, u"Halted"_s, 10);
    add(JobStatus::queued, u"Later"_s, 40);
    OfficeBoard& shown = board();

    EXPECT_EQ(shown.activeCount()->text(), u"2 in progress"_s);
    EXPECT_EQ(shownTitles(*shown.columnModel(board::Column::blocked)), (QStringList{u"Approve release"_s, u"Halted"_s}));
    EXPECT_EQ(shown.columnCount(board::Column::running)->text(), u"1"_s);
    EXPECT_FALSE(shown.columnEmpty(board::Column::running)->isVisible());
    EXPECT_TRUE(shown.columnEmpty(board::Column::done)->isVisible());

    shown.needsMe()->click();
    EXPECT_EQ(shownTitles(*shown.columnModel(board::Column::blocked)), QStringList{u"Approve release"_s});
    EXPECT_EQ(shown.columnCount(board::Column::waiting)->text(), u"0"_s);
    EXPECT_EQ(shown.activeCount()->text(), u"2 in progress"_s);

    shown.search()->setText(u"nothing like this"_s);
    for (board::Column column : board::columns())
        EXPECT_EQ(shown.columnEmpty(column)->text(), u"No results"_s);
    chooseList(shown);
    EXPECT_EQ(shown.contentKind(), u"empty"_s);
    EXPECT_EQ(shown.emptyTitle()->text(), u"No results"_s);
    EXPECT_EQ(shown.emptyDescription()->text(), u"Try another title or agent name."_s);

    // Clearing the search brings the list back and hides the clear button.
    ASSERT_TRUE(shown.search()->clearButton()->isVisible());
    shown.search()->clearButton()->click();
    EXPECT_TRUE(shown.search()->text().isEmpty());
    EXPECT_FALSE(shown.search()->clearButton()->isVisible());
    EXPECT_EQ(shown.contentKind(), u"list"_s);
    EXPECT_EQ(shownTitles(*shown.listModel()), QStringList{u"Approve release"_s});
}

TEST_F(OfficeBoardTest, ClickingTaskOpensItAndNewTaskOpensTheSheet)
{
    const QUuid id = addJob(JobStatus::running, [](Job& job) { job.title = u"Write notes"_s; });
    OfficeBoard& shown = board();
    QListView* column = shown.columnView(board::Column::running);
    QCoreApplication::processEvents();
    const QRect card = column->visualRect(column->model()->index(0, 0));
    ASSERT_FALSE(card.isEmpty());
    QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, card.center());
    ASSERT_TRUE(view->state().modal);
    EXPECT_EQ(view->state().modal->kind, OfficeModal::Kind::job);
    ASSERT_TRUE(view->state().modal->job);
    EXPECT_EQ(view->state().modal->job->id, id);

    view->state().modal.reset();
    shown.newTask()->click();
    ASSERT_TRUE(view->state().modal);
    EXPECT_EQ(view->state().modal->kind, OfficeModal::Kind::newJob);
}

// Title heights are remembered across the boards the window makes: every board still gives a card
// the height of its own title at its own width and in the window's font.
TEST_F(OfficeBoardTest, ACardIsAsTallAsItsTitleInEveryBoardMade)
{
    const QUuid id = addJob(JobStatus::done, [](Job& job) { job.title = u"Notes"_s; });
    const auto cardHeight = [this](int width) {
        page.reset();
        OfficeBoard& shown = board();
        shown.resize(width, 700);
        QListView* column = shown.columnView(board::Column::done);
        QCoreApplication::processEvents();
        return column->visualRect(column->model()->index(0, 0)).height();
    };
    const int oneLine = cardHeight(1100);
    EXPECT_EQ(cardHeight(1100), oneLine) << "a new board";

    store->editTaskStampingCompletion(id, [](Job& job) { job.title = u"Write the release notes for this week and send them"_s; });
    const int wide = cardHeight(1100);
    EXPECT_GT(wide, oneLine) << "a longer title wraps";
    const int narrow = cardHeight(800);
    EXPECT_GT(narrow, wide) << "a narrower column wraps it more";
    EXPECT_EQ(cardHeight(1100), wide);

    const QFont font = QApplication::font();
    QFont wider = font;
    wider.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    QApplication::setFont(wider);
    const int inWider = cardHeight(1100);
    QApplication::setFont(font);
    EXPECT_GT(inWider, wide) << "a wider font";
    EXPECT_EQ(cardHeight(1100), wide);
}

TEST_F(OfficeBoardTest, RecipientIsTheOtherOfficeOrTheAgent)
{
    addJob(JobStatus::done, [](Job& job) {
        job.title = u"Handed over"_s;
        job.targetOfficeID = QUuid::createUuid();
        job.targetOfficeName = u"Harbour office"_s;
    });
    addJob(JobStatus::done, [](Job& job) {
        job.title = u"Orphan"_s;
        job.deskID = QUuid::createUuid();
    });
    OfficeBoard& shown = board();
    const OfficeBoardModel& done = *shown.columnModel(board::Column::done);
    ASSERT_EQ(done.rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const OfficeBoardModel::Item& item = done.item(row);
        if (item.title == u"Orphan"_s) {
            EXPECT_EQ(item.recipient, u"Agent"_s);
            EXPECT_FALSE(item.desk);
        } else {
            EXPECT_EQ(item.recipient, u"Harbour office"_s);
        }
    }
}

// The window's board follows the store's changes after the current event: streamed text leaves
// every card and row as it is (none is made or laid out again: a column of a long history would be
// measured card by card), the task opens as stored now, and a task that finishes moves from In
// progress to Done.
TEST_F(OfficeBoardTest, TheWindowsBoardFollowsStreamedTextAndAFinishedTask)
{
    const QUuid running = addJob(JobStatus::running, [](Job& job) { job.title = u"Running"_s; });
    addJob(JobStatus::done, [](Job& job) { job.title = u"Finished"_s; });
    view->state().page = OfficePage{OfficePage::Kind::board};
    view->refresh();
    auto* shown = qobject_cast<OfficeBoard*>(view->page());
    ASSERT_NE(shown, nullptr);
    OfficeBoardModel* inProgress = shown->columnModel(board::Column::running);
    OfficeBoardModel* done = shown->columnModel(board::Column::done);

    std::vector<std::unique_ptr<QSignalSpy>> changes;
    for (QAbstractItemModel* model : shown->findChildren<OfficeBoardModel*>()) {
        changes.push_back(std::make_unique<QSignalSpy>(model, &QAbstractItemModel::modelReset));
        changes.push_back(std::make_unique<QSignalSpy>(model, &QAbstractItemModel::dataChanged));
    }
    store->editTaskStampingCompletion(running, [](Job& job) { job.text += u"A streamed piece"_s; });
    QCoreApplication::processEvents();
    EXPECT_EQ(view->page(), shown);
    for (const auto& spy : changes)
        EXPECT_EQ(spy->count(), 0) << spy->signal().constData();
    ASSERT_EQ(shownTitles(*inProgress), QStringList{u"Running"_s});

    QListView* column = shown->columnView(board::Column::running);
    QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, column->visualRect(inProgress->index(0)).center());
    ASSERT_TRUE(view->state().modal && view->state().modal->job);
    EXPECT_EQ(view->state().modal->job->text, u"A streamed piece"_s);
    view->state().modal.reset();
    view->refresh();

    store->editTaskStampingCompletion(running, [](Job& job) { job.status = JobStatus::done; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownTitles(*inProgress).isEmpty());
    QStringList finished = shownTitles(*done);
    finished.sort();
    EXPECT_EQ(finished, (QStringList{u"Finished"_s, u"Running"_s}));
    EXPECT_EQ(shown->activeCount()->text(), u"0 in progress"_s);
}

// The window refreshes its page at every wider change, and once more when it shows a page it has
// just made: the board gathers and lays out its tasks again only when what they are made from
// changed.
TEST_F(OfficeBoardTest, RefreshRebuildsOnlyWhenTheTasksTheFilterOrTheSearchChanged)
{
    addJob(JobStatus::done, [](Job& job) { job.title = u"Finished"_s; });
    OfficeBoard& shown = board();
    QSignalSpy resets(shown.columnModel(board::Column::done), &QAbstractItemModel::modelReset);

    shown.refresh();
    EXPECT_EQ(resets.count(), 0);
    chooseList(shown);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(shown.contentKind(), u"list"_s);

    addJob(JobStatus::done, [](Job& job) { job.title = u"Another"_s; });
    shown.refresh();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(shown.listModel()->rowCount(), 2);
    shown.needsMe()->click();
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(shown.contentKind(), u"empty"_s);
    shown.needsMe()->click();
    shown.search()->setText(u"another"_s);
    EXPECT_EQ(resets.count(), 4);
    EXPECT_EQ(shownTitles(*shown.listModel()), QStringList{u"Another"_s});
}

} // namespace
} // namespace lnh
