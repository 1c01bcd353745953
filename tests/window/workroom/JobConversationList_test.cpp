#include "window/workroom/JobConversationList.h"

#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/panels/JobMarkdownView.h"
#include "window/workroom/JobConversationModel.h"
#include "window/workroom/JobConversationRow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::settle;

class JobConversationListTest : public test::StoreTest {
protected:
    // `count` finished tasks of Dana with an answer of a few lines each, listed in a shown view.
    QList<Job> showTasks(int count)
    {
        QList<Job> jobs;
        for (int at = 0; at < count; ++at)
            jobs.append(job(addJob(JobStatus::done, [at](Job& job) {
                job.title = u"Task %1"_s.arg(at);
                job.prompt = u"Do task %1."_s.arg(at);
                job.text = u"An answer line.\n"_s.repeated(1 + at % 4);
            })));
        list.resize(600, 500);
        list.show();
        list.setRowInputs(QColor(52, 199, 89), [](const Job&) {});
        list.model()->setJobs(idsOf(jobs));
        settle();
        // The window gives the first row's first button the focus as it shows, and a row that holds
        // the focus stays made wherever the owner scrolls.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        return jobs;
    }

    static QList<QUuid> idsOf(const QList<Job>& jobs)
    {
        QList<QUuid> ids;
        for (const Job& listed : jobs)
            ids.append(listed.id);
        return ids;
    }

    qsizetype madeRows(const QList<Job>& jobs) const
    {
        return std::ranges::count_if(jobs, [this](const Job& listed) { return list.row(listed.id) != nullptr; });
    }

    JobConversationList list{*store};
};

class JobConversationModelTest : public test::StoreTest {};

TEST_F(JobConversationModelTest, AChangeOfOneTaskIsAChangeOfItsRowAlone)
{
    QList<QUuid> ids;
    for (const QString& title : {u"One"_s, u"Two"_s, u"Three"_s})
        ids.append(addJob(JobStatus::done, [&title](Job& job) { job.title = title; }));
    JobConversationModel model(*store);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setJobs(ids);
    ASSERT_EQ(resets.size(), 1);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(1)).toString(), u"Two"_s);

    // A task is read where it is stored; its change is a change of its row.
    store->editState([&](OfficeState& state) { state.job(ids[2])->text = u"Streamed"_s; });
    EXPECT_TRUE(model.updateJob(ids[2]));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.last().at(0).toModelIndex().row(), 2);
    EXPECT_EQ(changes.last().at(1).toModelIndex().row(), 2);
    EXPECT_EQ(model.job(2)->text, u"Streamed"_s);
    EXPECT_FALSE(model.updateJob(newID())) << "another agent's task";
    EXPECT_EQ(changes.size(), 1);

    // The same tasks again keep their rows, any of which may show a change.
    model.setJobs(ids);
    EXPECT_EQ(resets.size(), 1);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.last().at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changes.last().at(1).toModelIndex().row(), 2);

    // Another set of tasks starts the model afresh.
    model.setJobs(ids.mid(1));
    EXPECT_EQ(resets.size(), 2);
    EXPECT_EQ(model.rowOf(ids[0]), -1);
    EXPECT_EQ(model.rowOf(ids[2]), 1);

    // A task the store no longer has reads as none until the model is told.
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& job) { return job.id == ids[2]; }); });
    EXPECT_EQ(model.job(1), nullptr);
    EXPECT_FALSE(model.data(model.index(1)).isValid());
}

TEST_F(JobConversationListTest, RowsAreMadeOnlyNearTheViewAndFollowTheScroll)
{
    const QList<Job> jobs = showTasks(300);
    QScrollBar* bar = list.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "it opens at the newest task";
    ASSERT_NE(list.row(jobs.last().id), nullptr);
    EXPECT_EQ(list.row(jobs.first().id), nullptr);
    EXPECT_LT(madeRows(jobs), 60);

    // The newest row sits at the bottom of the view.
    const JobConversationRow* newest = list.row(jobs.last().id);
    EXPECT_EQ(newest->geometry().bottom(), list.viewport()->height() - 1);

    bar->setValue(0);
    settle();
    ASSERT_NE(list.row(jobs.first().id), nullptr);
    EXPECT_EQ(list.row(jobs.first().id)->geometry().top(), 0);
    EXPECT_EQ(list.row(jobs.last().id), nullptr);
    EXPECT_LT(madeRows(jobs), 60);
    EXPECT_FALSE(list.followsEnd());

    // A streamed piece on the newest task, far away, keeps the owner where they are.
    store->editState([&](OfficeState& state) { state.job(jobs.last().id)->text += u"More."_s; });
    list.model()->updateJob(jobs.last().id);
    settle();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(list.row(jobs.first().id)->geometry().top(), 0);
}

// A conversation being opened makes only the rows in view before it first shows, the newest one
// first, so that it shows as soon as it can; the rows near the view, there for scrolling, follow
// from the event loop.
TEST_F(JobConversationListTest, AnOpeningListMakesTheRowsInViewFirstAndThoseNearItAfter)
{
    QList<Job> jobs;
    for (int at = 0; at < 200; ++at)
        jobs.append(job(addJob(JobStatus::done, [](Job& job) { job.text = u"An answer line.\n"_s.repeated(3); })));
    list.resize(600, 500);
    list.show();
    settle();
    list.setRowInputs(QColor(52, 199, 89), [](const Job&) {});
    list.model()->setJobs(idsOf(jobs));

    const qsizetype inView = madeRows(jobs);
    ASSERT_GT(inView, 0);
    for (const Job& listed : jobs) {
        if (const JobConversationRow* row = list.row(listed.id)) {
            EXPECT_TRUE(row->geometry().intersects(list.viewport()->rect())) << "a row made before the list shows is in view";
        }
    }
    EXPECT_EQ(list.row(jobs.last().id)->geometry().bottom(), list.viewport()->height() - 1);

    settle();
    EXPECT_GT(madeRows(jobs), inView);
    EXPECT_EQ(list.row(jobs.last().id)->geometry().bottom(), list.viewport()->height() - 1);
    EXPECT_EQ(list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum());
}

// A conversation put into a window on screen (an agent's page being opened) waits for the size it
// is shown at before it makes and measures rows, and then opens at its newest task.
TEST_F(JobConversationListTest, AListPutIntoAShownWindowMakesItsRowsOnceShown)
{
    QWidget window;
    window.resize(600, 500);
    window.show();
    settle();
    auto* shown = new JobConversationList(*store, &window);
    QList<Job> jobs;
    for (int at = 0; at < 40; ++at)
        jobs.append(job(addJob(JobStatus::done, [](Job& job) { job.text = u"An answer line.\n"_s.repeated(3); })));
    shown->setRowInputs(QColor(52, 199, 89), [](const Job&) {});
    shown->model()->setJobs(idsOf(jobs));
    EXPECT_TRUE(shown->findChildren<JobConversationRow*>().isEmpty()) << "no row is made at the size it was made with";

    shown->setGeometry(0, 0, 600, 500);
    shown->show();
    settle();
    const JobConversationRow* newest = shown->row(jobs.last().id);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->width(), shown->viewport()->width());
    EXPECT_EQ(newest->geometry().bottom(), shown->viewport()->height() - 1);
    EXPECT_EQ(shown->verticalScrollBar()->value(), shown->verticalScrollBar()->maximum());
}

// The name above an answer draws in the colour the row gives it, whatever role the list's view
// takes: the agent's colour, or mint for a task handed to another office.
TEST_F(JobConversationListTest, TheNameAboveAnAnswerDrawsInItsColour)
{
    const QColor agent(52, 199, 89);
    const QUuid own = addJob(JobStatus::done, [](Job& job) { job.text = u"Done."_s; });
    const QUuid handed = addJob(JobStatus::done, [](Job& job) {
        job.text = u"Done elsewhere."_s;
        job.targetOfficeID = newID();
        job.targetOfficeName = u"Harbour office"_s;
    });
    list.resize(600, 500);
    list.show();
    list.setRowInputs(agent, [](const Job&) {});
    list.model()->setJobs({own, handed});
    settle();

    const struct {
        QUuid id;
        QColor colour;
    } cases[] = {{own, agent}, {handed, OfficeColors::mint()}};
    for (const auto& [id, colour] : cases) {
        const JobConversationRow* row = list.row(id);
        ASSERT_NE(row, nullptr);
        const auto* name = row->findChild<QLabel*>(u"answerName"_s);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->palette().color(name->foregroundRole()), colour) << name->text().toStdString();
    }
}

TEST_F(JobConversationListTest, AStreamedPieceUpdatesItsRowAndKeepsTheEnd)
{
    const QList<Job> jobs = showTasks(40);
    JobConversationRow* newest = list.row(jobs.last().id);
    ASSERT_NE(newest, nullptr);
    const int before = newest->height();

    const QString streamed = jobs.last().text + u"Another line.\n"_s.repeated(6);
    store->editState([&](OfficeState& state) { state.job(jobs.last().id)->text = streamed; });
    list.model()->updateJob(jobs.last().id);
    settle();
    EXPECT_EQ(list.row(jobs.last().id), newest);
    EXPECT_EQ(newest->findChild<JobMarkdownView*>(u"answerText"_s)->text(), streamed);
    EXPECT_GT(newest->height(), before);
    QScrollBar* bar = list.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(newest->geometry().bottom(), list.viewport()->height() - 1) << "the grown answer stays in view";
}

// A task gone from the store before the list is told (the window lists anew from the event loop)
// makes no row when the owner scrolls to it, and its neighbours still do.
TEST_F(JobConversationListTest, ATaskGoneFromTheStoreMakesNoRow)
{
    const QList<Job> jobs = showTasks(40);
    ASSERT_EQ(list.row(jobs.first().id), nullptr);
    store->editState([&](OfficeState& state) {
        state.jobs.removeIf([&](const Job& job) { return job.id == jobs.first().id; });
    });
    list.verticalScrollBar()->setValue(0);
    settle();
    EXPECT_EQ(list.row(jobs.first().id), nullptr);
    EXPECT_NE(list.row(jobs.at(1).id), nullptr);
}

TEST_F(JobConversationListTest, ARowTheOwnerOpenedStaysAsItWasWhenScrolledAway)
{
    const QList<Job> jobs = showTasks(300);
    store->editState([&](OfficeState& state) {
        OfficeActivity entry;
        entry.officeID = office;
        entry.jobID = jobs.last().id;
        entry.title = u"Started"_s;
        state.activity = QList<OfficeActivity>{entry};
    });
    list.setRowInputs(QColor(52, 199, 89), [](const Job&) {});
    JobConversationRow* newest = list.row(jobs.last().id);
    ASSERT_NE(newest, nullptr);
    newest->findChild<QAbstractButton*>(u"timelineToggle"_s)->click();
    ASSERT_TRUE(newest->showTimeline());

    list.verticalScrollBar()->setValue(0);
    settle();
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    settle();
    EXPECT_EQ(list.row(jobs.last().id), newest);
    EXPECT_TRUE(newest->showTimeline());
}

TEST_F(JobConversationListTest, TheTabKeyGoesThroughTheRowsInTheOrderShown)
{
    const QList<Job> jobs = showTasks(300);
    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    // Scrolling up makes the rows above after the ones below them.
    QScrollBar* bar = list.verticalScrollBar();
    bar->setValue(bar->maximum() - 3 * list.viewport()->height());
    settle();
    int upper = -1;
    for (int at = 0; at + 1 < jobs.size(); ++at)
        if (list.row(jobs[at].id) && list.row(jobs[at + 1].id)
            && list.row(jobs[at].id)->geometry().top() >= 0) {
            upper = at;
            break;
        }
    ASSERT_GE(upper, 0);
    const QUuid first = jobs[upper].id;
    const QUuid second = jobs[upper + 1].id;
    const auto focusIn = [this](const QUuid& id) {
        const JobConversationRow* row = list.row(id);
        return row && row->isAncestorOf(QApplication::focusWidget());
    };
    auto* status = list.row(first)->findChild<QAbstractButton*>(u"status"_s);
    status->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), status);

    // From the row's last part the tab key reaches the next row, then comes back.
    for (int press = 0; press < 20 && focusIn(first); ++press)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(focusIn(second));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(focusIn(first));

    // The part the tab key reaches is scrolled into view.
    bar->setValue(bar->value() - 2 * list.viewport()->height());
    settle();
    ASSERT_TRUE(focusIn(first)) << "the row with the focus stays";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    ASSERT_TRUE(focusIn(second));
    const QWidget* focused = QApplication::focusWidget();
    const QRect shown(focused->mapTo(list.viewport(), QPoint(0, 0)), focused->size());
    EXPECT_TRUE(list.viewport()->rect().contains(shown)) << shown.top() << " " << shown.bottom();
}

} // namespace
} // namespace lnh
