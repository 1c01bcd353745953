#include "ui/pages/OfficeInbox.h"

#include "store/StoreFixture.h"
#include "ui/kit/OfficeButtons.h"
#include "ui/kit/OfficeSegmentedControl.h"
#include "ui/office/OfficeView.h"
#include "ui/panels/OfficeActivityList.h"
#include "ui/panels/OfficeConversationCard.h"
#include "ui/workroom/JobQuestionCard.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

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
    EXPECT_EQ(inbox->cards().size(), InboxDecisionModel::rowBatch);
    QWidget* first = inbox->cards().first();

    // Scrolling to the end hands out the next batch.
    inbox->show();
    QCoreApplication::processEvents();
    QScrollBar* bar = inbox->decisionsArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_EQ(inbox->cards().size(), InboxDecisionModel::rowBatch * 2);

    // A refresh keeps what was handed out and the cards themselves.
    inbox->refresh();
    EXPECT_EQ(inbox->cards().size(), InboxDecisionModel::rowBatch * 2);
    EXPECT_EQ(inbox->cards().first(), first);

    while (inbox->model()->canFetchMore({}))
        inbox->model()->fetchMore({});
    EXPECT_EQ(inbox->cards().size(), total + 1);
    EXPECT_TRUE(qobject_cast<InboxNoticeCard*>(inbox->cards().last()));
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

    store->update(blocked, [](Job& job) { job.activity = u"Trying the spare key"_s; });
    store->update(running, [](Job& job) { job.text = u"A streamed piece"_s; });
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
