#include "window/pages/OfficeInbox.h"

#include "store/StoreFixture.h"
#include "viewblocks/kit/ColumnRows.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/panels/OfficeActivityList.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "window/office/OfficeView.h"
#include "window/workroom/JobQuestionCard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The inbox of the fixture's office, made outside the window's routing so a case drives it alone.
class OfficeInboxTest : public test::StoreTest {
protected:
    OfficeInboxTest()
    {
        store->hooks.schedule = [] {};
        store->editState([](OfficeState& state) { state.onboardingRequired.reset(); });
        view = std::make_unique<OfficeView>(*store);
        inbox = new OfficeInbox(view->pageContext());
        inbox->resize(900, 700);
        inbox->refresh();
    }

    ~OfficeInboxTest() override { delete inbox; }

    QUuid addNotice(std::optional<QUuid> jobID, std::optional<bool> read = std::nullopt,
                    OfficeActivityKind kind = OfficeActivityKind::attention)
    {
        OfficeActivity entry;
        entry.officeID = office;
        entry.kind = kind;
        entry.title = u"Needs a look"_s;
        entry.detail = u"Something happened"_s;
        entry.jobID = jobID;
        entry.read = read;
        store->editState([&](OfficeState& state) {
            QList<OfficeActivity> all = state.activity.value_or(QList<OfficeActivity>{});
            all.append(entry);
            state.activity = all;
        });
        return entry.id;
    }

    QUuid askingJob(JobStatus status, const QString& question)
    {
        return addJob(status, [&](Job& job) { job.question = question; });
    }

    // The ids of the cards in their order: tasks, then notices.
    QList<QUuid> shownCards() const
    {
        QList<QUuid> ids;
        for (QWidget* card : inbox->cards()) {
            if (auto* task = qobject_cast<InboxTaskCard*>(card))
                ids.append(task->job().id);
            else if (auto* notice = qobject_cast<InboxNoticeCard*>(card))
                ids.append(notice->notice().id);
        }
        return ids;
    }

    QString firstSegment() const { return inbox->viewSwitch()->options().first().title; }
    QString contentName() const { return inbox->content()->objectName(); }

    std::unique_ptr<OfficeView> view;
    OfficeInbox* inbox = nullptr;
};

TEST_F(OfficeInboxTest, DecisionsGatherTasksFirstThenNoticesAndTheCountMatchesTheCards)
{
    const QUuid failed = addJob(JobStatus::failed);
    const QUuid done = askingJob(JobStatus::done, u"Which colour?"_s);
    addJob(JobStatus::done);
    const QUuid gone = QUuid::createUuid();
    const QUuid orphan = addNotice(gone);
    const QUuid loose = addNotice(std::nullopt, false);
    addNotice(failed);                               // its task is listed already
    addNotice(std::nullopt, true);                   // read
    addNotice(std::nullopt, {}, OfficeActivityKind::result); // not a notice
    inbox->refresh();

    EXPECT_EQ(shownCards(), (QList<QUuid>{done, failed, orphan, loose}));
    EXPECT_EQ(firstSegment(), u"Decisions · 4"_s);
    EXPECT_EQ(contentName(), u"decisions"_s);
    EXPECT_TRUE(inbox->markReadButton()->isVisibleTo(inbox));
    EXPECT_TRUE(inbox->markReadButton()->isEnabled());
}

TEST_F(OfficeInboxTest, AnOfficeWithNothingToDecideIsCaughtUp)
{
    addJob(JobStatus::done);
    addNotice(std::nullopt, true);
    inbox->refresh();

    EXPECT_EQ(firstSegment(), u"Decisions · 0"_s);
    EXPECT_EQ(contentName(), u"caughtUp"_s);
    EXPECT_EQ(inbox->findChild<QLabel*>(u"caughtUpTitle"_s)->text(), u"You’re all caught up"_s);
    // The finished task is on the task board, not among the results: the text sends the owner there.
    const QString where = inbox->findChild<QLabel*>(u"caughtUpDescription"_s)->text();
    EXPECT_TRUE(where.contains(u"Completed work is in Tasks"_s)) << where.toStdString();
    EXPECT_TRUE(where.endsWith(u"routine steps are in Activity."_s)) << where.toStdString();
    EXPECT_FALSE(inbox->markReadButton()->isVisibleTo(inbox));
    EXPECT_TRUE(shownCards().isEmpty());
}

TEST_F(OfficeInboxTest, TheActivityViewOfAnOfficeWithoutActivity)
{
    inbox->viewSwitch()->chosen(true);

    EXPECT_TRUE(inbox->showsActivity());
    EXPECT_EQ(contentName(), u"noActivity"_s);
    EXPECT_EQ(inbox->findChild<QLabel*>(u"noActivityTitle"_s)->text(), u"No activity yet"_s);
    EXPECT_TRUE(inbox->markReadButton()->isVisibleTo(inbox));
    EXPECT_FALSE(inbox->markReadButton()->isEnabled());
    EXPECT_EQ(inbox->subtitle()->text(),
              u"The record of your office’s work. Routine steps do not add to your decision count."_s);
}

TEST_F(OfficeInboxTest, TaskCardsShowTheSymbolTheRecipientAndTheQuestionOrTheActivity)
{
    const QUuid asking = askingJob(JobStatus::done, u"Which colour?"_s);
    const QUuid failedQuiet = addJob(JobStatus::failed);
    const QUuid blocked = addJob(JobStatus::blocked, [](Job& job) { job.activity = u"Waiting on a key"_s; });
    const QUuid handedOver = addJob(JobStatus::approval, [](Job& job) { job.targetOfficeName = u"Studio"_s; });
    const QUuid noDesk = addJob(JobStatus::failed, [](Job& job) { job.deskID = QUuid::createUuid(); });
    inbox->refresh();

    const struct {
        const char* name;
        QUuid id;
        QString symbol;
        QString recipient;
        bool question;
        bool activity;
    } cases[] = {
        {"a done task with an open question", asking, u"questionmark.bubble"_s, u"Dana"_s, true, false},
        {"a failed task without activity text", failedQuiet, u"exclamationmark.circle"_s, u"Dana"_s, false, false},
        {"a blocked task with activity text", blocked, u"pause.circle"_s, u"Dana"_s, false, true},
        {"a task handed to another office", handedOver, u"hand.raised"_s, u"Studio"_s, false, false},
        {"a task whose agent is gone", noDesk, u"exclamationmark.circle"_s, u"Agent"_s, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InboxTaskCard* card = nullptr;
        for (QWidget* shown : inbox->cards())
            if (auto* task = qobject_cast<InboxTaskCard*>(shown); task && task->job().id == c.id)
                card = task;
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(panels::decisionSymbol(card->job()), c.symbol);
        EXPECT_TRUE(card->findChild<QLabel*>(u"subtitle"_s)->text().startsWith(c.recipient + u" · "_s));
        EXPECT_EQ(card->questionCard()->isVisibleTo(card), c.question);
        EXPECT_EQ(card->findChild<QLabel*>(u"activity"_s)->isVisibleTo(card), c.activity);
    }
}

TEST_F(OfficeInboxTest, MarkingReadClearsTheNoticesAndKeepsTheButtonOnlyInTheActivityView)
{
    addNotice(std::nullopt);
    addNotice(std::nullopt, false, OfficeActivityKind::hire);
    inbox->refresh();
    ASSERT_EQ(shownCards().size(), 1);

    inbox->markReadButton()->click();
    inbox->refresh();

    for (const OfficeActivity& entry : *store->state().activity)
        EXPECT_EQ(entry.read, true) << entry.title.toStdString();
    EXPECT_TRUE(shownCards().isEmpty());
    EXPECT_EQ(firstSegment(), u"Decisions · 0"_s);
    EXPECT_FALSE(inbox->markReadButton()->isVisibleTo(inbox));

    inbox->setShowsActivity(true);
    EXPECT_EQ(contentName(), u"activityList"_s);
    EXPECT_EQ(inbox->activityList()->rows().size(), 2);
    EXPECT_TRUE(inbox->markReadButton()->isVisibleTo(inbox));
    EXPECT_FALSE(inbox->markReadButton()->isEnabled());
}

TEST_F(OfficeInboxTest, OpeningATaskPresentsItsSheetAndAMissingTaskDoesNothing)
{
    const QUuid failed = addJob(JobStatus::failed);
    inbox->refresh();
    auto* card = qobject_cast<InboxTaskCard*>(inbox->cards().value(0));
    ASSERT_NE(card, nullptr);

    inbox->open(QUuid::createUuid());
    EXPECT_FALSE(view->state().modal);

    card->openButton()->click();
    ASSERT_TRUE(view->state().modal);
    EXPECT_EQ(view->state().modal->kind, OfficeModal::Kind::job);
    ASSERT_TRUE(view->state().modal->job);
    EXPECT_EQ(view->state().modal->job->id, failed);
}

TEST_F(OfficeInboxTest, CardsAreMadeInBatchesAndKeptAcrossRefreshes)
{
    const int total = InboxDecisionModel::rowBatch * 2 + 5;
    for (int at = 0; at < total; ++at)
        addJob(JobStatus::failed);
    addNotice(std::nullopt);
    inbox->refresh();

    EXPECT_EQ(firstSegment(), u"Decisions · %1"_s.arg(total + 1));
    EXPECT_EQ(inbox->model()->rowCount(), InboxDecisionModel::rowBatch);
    EXPECT_EQ(inbox->cards().size(), InboxDecisionModel::rowBatch) << "a page not shown lets go of nothing";

    // Scrolling to the end hands out the next batch.
    inbox->show();
    QCoreApplication::processEvents();
    QScrollBar* bar = inbox->decisionsArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_EQ(inbox->model()->rowCount(), InboxDecisionModel::rowBatch * 2);

    // A refresh keeps what was handed out and the cards themselves.
    const QList<QWidget*> made = inbox->cards();
    ASSERT_FALSE(made.isEmpty());
    inbox->refresh();
    EXPECT_EQ(inbox->model()->rowCount(), InboxDecisionModel::rowBatch * 2);
    EXPECT_EQ(inbox->cards(), made);

    while (inbox->model()->canFetchMore({}))
        inbox->model()->fetchMore({});
    // The new rows take their room as the column is laid out.
    QCoreApplication::processEvents();
    bar->setValue(bar->maximum());
    EXPECT_EQ(inbox->model()->rowCount(), total + 1);
    EXPECT_TRUE(qobject_cast<InboxNoticeCard*>(inbox->cards().last()));
}

// A quick turn of the wheel through an inbox longer than a batch: the clicks that reach the end of
// the cards handed out so far move on into the next batch, none lost while it is made, and the
// cards reached stand at their own height before anything else runs.
TEST_F(OfficeInboxTest, QuickWheelTurnsKeepEveryClickAcrossBatchesAndLayOutTheCardsTheyReach)
{
    for (int at = 0; at < InboxDecisionModel::rowBatch * 3; ++at)
        addJob(JobStatus::failed, [at](Job& job) { job.title = u"Task %1"_s.arg(at); });
    inbox->refresh();
    inbox->show();
    QCoreApplication::processEvents();
    QScrollArea* area = inbox->decisionsArea();
    QScrollBar* bar = area->verticalScrollBar();
    QWidget* viewport = area->viewport();
    const int click = bar->singleStep() * QApplication::wheelScrollLines();
    constexpr int clicks = 50;

    for (int turn = 1; bar->value() < bar->maximum(); ++turn) {
        const int before = bar->value();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        for (int wheel = 0; wheel < clicks; ++wheel) {
            QWheelEvent down(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &down);
        }
        const int reached = bar->value();
        EXPECT_EQ(test::misplacedRows<QWidget>(area->widget()), QStringList()) << "turn " << turn;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // As far as the clicks go, or to the end of the cards the column has once laid out.
        EXPECT_EQ(reached, std::min(before + clicks * click, bar->maximum())) << "turn " << turn;
        ASSERT_LT(turn, 40);
    }
    EXPECT_EQ(inbox->model()->rowCount(), InboxDecisionModel::rowBatch * 3);
}

// A long inbox scrolled to its end and back: the cards far from the view are let go, the column
// keeps its length, and a card made again shows its task where it stood.
class LongInboxTest : public OfficeInboxTest {
protected:
    static constexpr int taskCount = 240;

    void SetUp() override
    {
        for (int at = 0; at < taskCount; ++at)
            addJob(JobStatus::failed, [at](Job& job) { job.title = u"Task %1"_s.arg(at); });
        inbox->refresh();
        while (inbox->model()->canFetchMore({}))
            inbox->model()->fetchMore({});
        inbox->show();
        settleInbox();
        ids = order();
    }

    // The tasks in the order the inbox lists them.
    QList<QUuid> order() const
    {
        QList<QUuid> listed;
        for (int row = 0; row < inbox->model()->rowCount(); ++row)
            if (const Job* job = inbox->model()->task(row))
                listed.append(job->id);
        return listed;
    }

    // Deletes the cards let go, as the event loop would.
    static void settleInbox()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QScrollBar* bar() const { return inbox->decisionsArea()->verticalScrollBar(); }

    void scrollTo(int value)
    {
        bar()->setValue(value);
        settleInbox();
    }

    // Through the whole column a page at a time, as the owner would, down to the end.
    void scrollToEnd()
    {
        while (bar()->value() < bar()->maximum())
            scrollTo(bar()->value() + bar()->pageStep());
    }

    InboxTaskCard* card(const QUuid& id) const
    {
        for (QWidget* made : inbox->cards())
            if (auto* task = qobject_cast<InboxTaskCard*>(made); task && task->job().id == id)
                return task;
        return nullptr;
    }

    QList<QUuid> ids;
};

TEST_F(LongInboxTest, ScrollingLetsGoOfFarCardsAndMakesThemAgainInPlace)
{
    const QWidget* viewport = inbox->decisionsArea()->viewport();
    const int view = viewport->height();
    const int cardHeight = inbox->cards().first()->height();
    ASSERT_GT(view, 0);
    ASSERT_GT(cardHeight, 0);
    // A screen's worth of cards, a margin of a screen on either side, and the ones cut at the edges.
    const qsizetype bound = (view + 2 * std::max(view, 400)) / cardHeight + 4;

    scrollTo(3 * view);
    const int maximum = bar()->maximum();
    const int value = bar()->value();
    InboxTaskCard* shown = nullptr;
    for (QWidget* made : inbox->cards())
        if (made->mapTo(viewport, QPoint()).y() >= 0) {
            shown = qobject_cast<InboxTaskCard*>(made);
            break;
        }
    ASSERT_NE(shown, nullptr);
    const QUuid shownID = shown->job().id;
    const QString shownTitle = shown->job().title;
    const QPoint shownAt = shown->mapTo(viewport, QPoint());

    scrollToEnd();
    EXPECT_LE(inbox->findChildren<InboxTaskCard*>().size(), bound);
    EXPECT_LE(inbox->cards().size(), bound);
    EXPECT_NE(card(ids.last()), nullptr);
    EXPECT_EQ(card(shownID), nullptr) << "a card far above the view is let go";
    EXPECT_EQ(bar()->maximum(), maximum) << "the column keeps its length";

    scrollTo(value);
    InboxTaskCard* again = card(shownID);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(bar()->value(), value);
    EXPECT_EQ(again->mapTo(viewport, QPoint()), shownAt);
    EXPECT_EQ(again->findChild<QLabel*>(u"title"_s)->text(), shownTitle);
    EXPECT_LE(inbox->findChildren<InboxTaskCard*>().size(), bound);

    scrollTo(0);
    ASSERT_NE(card(ids.first()), nullptr);
    EXPECT_EQ(card(ids.first())->mapTo(viewport, QPoint()).y(), 0);
    EXPECT_EQ(bar()->maximum(), maximum);
}

TEST_F(LongInboxTest, ACardWithAnUnsentAnswerOrTheFocusStaysWhileScrolledAway)
{
    // Tasks that ask come first.
    const QUuid asking = ids[0];
    const QUuid unanswered = ids[1];
    store->editTaskStampingCompletion(asking, [](Job& job) { job.question = u"Which colour?"_s; });
    store->editTaskStampingCompletion(unanswered, [](Job& job) { job.question = u"Which size?"_s; });
    inbox->refresh();
    settleInbox();
    ids = order();
    ASSERT_TRUE(ids.indexOf(asking) < 2 && ids.indexOf(unanswered) < 2);
    InboxTaskCard* typed = card(asking);
    ASSERT_NE(typed, nullptr);
    auto* field = typed->questionCard()->findChild<QPlainTextEdit*>(u"questionAnswer"_s);
    ASSERT_NE(field, nullptr);
    field->setPlainText(u"Teal, please"_s);
    ASSERT_EQ(typed->questionCard()->answer(), u"Teal, please"_s);
    InboxTaskCard* focused = card(ids[2]);
    ASSERT_NE(focused, nullptr);
    inbox->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(inbox));
    focused->openButton()->setFocus();
    ASSERT_TRUE(focused->openButton()->hasFocus());
    const QPoint typedAt = typed->mapTo(inbox->decisionsArea()->viewport(), QPoint());

    scrollToEnd();
    EXPECT_EQ(card(asking), typed);
    EXPECT_EQ(card(unanswered), nullptr) << "a question without an answer typed is let go";
    EXPECT_EQ(card(ids[2]), focused);
    EXPECT_TRUE(focused->openButton()->hasFocus());

    scrollTo(0);
    EXPECT_EQ(card(asking), typed);
    EXPECT_EQ(typed->questionCard()->answer(), u"Teal, please"_s);
    EXPECT_EQ(typed->mapTo(inbox->decisionsArea()->viewport(), QPoint()), typedAt);
}

TEST_F(LongInboxTest, TheTabKeyGoesThroughCardsMadeAgainInTheOrderShown)
{
    inbox->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(inbox));
    scrollToEnd();
    scrollTo(0);
    InboxTaskCard* first = card(ids[0]);
    InboxTaskCard* second = card(ids[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->openButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(first->openButton()->hasFocus());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), second->openButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), first->openButton());

    // Back out of the cards, and in again with the first card let go: it is made for the focus.
    const QWidget* column = inbox->decisionsArea()->widget();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QWidget* before = QApplication::focusWidget();
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(column->isAncestorOf(before));
    scrollTo(bar()->maximum() / 2);
    ASSERT_EQ(card(ids[0]), nullptr);
    ASSERT_EQ(QApplication::focusWidget(), before);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_NE(card(ids[0]), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), card(ids[0])->openButton());
}

// The window's inbox takes a streamed change of a listed task into that task's card alone; a new
// task gathers the decisions again.
TEST_F(OfficeInboxTest, ALiveChangeReachesItsCardAndANewTaskGathersTheDecisionsAgain)
{
    const QUuid blocked = addJob(JobStatus::blocked, [](Job& job) { job.activity = u"Waiting on a key"_s; });
    const QUuid running = addJob(JobStatus::running);
    view->state().page = OfficePage{OfficePage::Kind::inbox};
    view->refresh();
    auto* shown = view->findChild<OfficeInbox*>();
    ASSERT_NE(shown, nullptr);
    const auto card = [shown](const QUuid& id) -> InboxTaskCard* {
        for (QWidget* made : shown->cards())
            if (auto* task = qobject_cast<InboxTaskCard*>(made); task && task->job().id == id)
                return task;
        return nullptr;
    };
    InboxTaskCard* blockedCard = card(blocked);
    ASSERT_NE(blockedCard, nullptr);
    QSignalSpy resets(shown->model(), &QAbstractItemModel::modelReset);

    store->editTaskStampingCompletion(blocked, [](Job& job) { job.activity = u"Trying the spare key"_s; });
    store->editTaskStampingCompletion(running, [](Job& job) { job.text = u"A streamed piece"_s; });
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.size(), 0) << "a live change gathers nothing again";
    EXPECT_EQ(card(blocked), blockedCard);
    EXPECT_EQ(blockedCard->findChild<QLabel*>(u"activity"_s)->text(), u"Trying the spare key"_s);
    EXPECT_EQ(blockedCard->job().activity, u"Trying the spare key"_s);
    EXPECT_EQ(card(running), nullptr);
    EXPECT_FALSE(shown->refreshLive({QUuid::createUuid()})) << "a task that is gone is a wider change";

    const QUuid failed = addJob(JobStatus::failed);
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.size(), 1);
    EXPECT_NE(card(failed), nullptr);
    EXPECT_EQ(shown->viewSwitch()->options().first().title, u"Decisions · 2"_s);
}

// A task past the rows handed out keeps its new record for when its row is handed out.
TEST_F(OfficeInboxTest, ALiveChangeOfATaskNotYetHandedOutShowsWhenItsCardIsMade)
{
    for (int at = 0; at < InboxDecisionModel::rowBatch + 1; ++at)
        addJob(JobStatus::failed);
    inbox->refresh();
    const Job last = inbox->model()->decisions().tasks.last();
    QSignalSpy changes(inbox->model(), &QAbstractItemModel::dataChanged);

    Job changed = last;
    changed.activity = u"Retrying the upload"_s;
    EXPECT_TRUE(inbox->model()->updateTask(changed));
    EXPECT_TRUE(changes.isEmpty()) << "no row stands for it yet";
    Job stranger = changed;
    stranger.id = QUuid::createUuid();
    EXPECT_FALSE(inbox->model()->updateTask(stranger));

    inbox->model()->fetchMore({});
    auto* card = qobject_cast<InboxTaskCard*>(inbox->cards().last());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->job().id, last.id);
    EXPECT_EQ(card->findChild<QLabel*>(u"activity"_s)->text(), u"Retrying the upload"_s);
}

TEST_F(OfficeInboxTest, AnAnsweredQuestionLeavesTheInbox)
{
    const QUuid asking = askingJob(JobStatus::done, u"Which colour?"_s);
    inbox->refresh();
    ASSERT_EQ(shownCards(), QList<QUuid>{asking});

    store->editState([&](OfficeState& state) {
        for (Job& job : state.jobs)
            if (job.id == asking)
                job.questionAnsweredAt = Date::now();
    });
    inbox->refresh();
    EXPECT_TRUE(shownCards().isEmpty());
    EXPECT_EQ(firstSegment(), u"Decisions · 0"_s);
}

} // namespace
} // namespace lnh
