#include "viewblocks/panels/OfficeConversationCard.h"

#include "engines/EngineRun.h"
#include "platform/BootTimer.h"
#include "runtime/Approvals.h"
#include "runtime/LiveRuns.h"
#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class OfficeConversationCardTest : public test::StoreTest {
protected:
    OfficeConversationCardTest() { store->hooks.schedule = [] {}; }

    // A card as the floor shows it, with the host's flag, put-aside and inspect counted here.
    std::unique_ptr<OfficeConversationCard> show(const OfficeConversationItem& item, int remaining = 1,
                                                 bool expanded = true)
    {
        hostExpanded = expanded;
        auto card = std::make_unique<OfficeConversationCard>(
            *store, item, remaining, expanded, [this](bool value) { hostExpanded = value; }, [this] { ++dismissed; },
            [this] { ++inspected; });
        card->resize(card->sizeHint());
        card->show();
        return card;
    }

    OfficeConversationItem questionItem(const std::optional<QList<QString>>& options = {})
    {
        const QUuid id = addJob(JobStatus::done, [&](Job& job) {
            job.question = u"Which date?"_s;
            job.questionOptions = options;
        });
        OfficeConversationItem item;
        item.job = *store->job(id);
        item.agent = *store->desk(worker);
        item.kind = OfficeConversationItem::Kind::question;
        return item;
    }

    // A running task whose live run waits for the owner's decision; the decision lands in
    // `decisions`.
    OfficeConversationItem approvalItem()
    {
        const QUuid id = addJob(JobStatus::running);
        auto run = EngineRun::create([this, id](const EngineEvent& event) {
            if (auto* e = event.as<EngineEvent::ApprovalRequest>())
                runtime::approvalRequested(*store, id, e->approval);
            else if (auto* e = event.as<EngineEvent::ApprovalEnded>())
                runtime::approvalEnded(*store, id, e->id);
        });
        ActiveRun live;
        live.run = run;
        runtime::liveRuns(*store).active.insert(id, live);
        run->requestProviderApproval(Approval{newID(), u"Run the migration"_s, u"psql -f migrate.sql"_s, std::nullopt},
                                     std::nullopt, [this](bool allow) {
                                         decisions.append(allow);
                                         return Expected<void>{};
                                     });
        return OfficeConversationItem::pending(*store, office, {}, Date::now()).first();
    }

    template <class Widget = QAbstractButton>
    static Widget* part(const OfficeConversationCard& card, const QString& name)
    {
        auto* found = card.findChild<Widget*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    static QList<OfficeQuietButton*> choices(const OfficeConversationCard& card)
    {
        QList<OfficeQuietButton*> shown;
        for (auto* button : card.findChildren<OfficeQuietButton*>(u"choice"_s)) {
            if (!button->isHidden())
                shown.append(button);
        }
        return shown;
    }

    static void click(QWidget* widget)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QRect(QPoint(), widget->size()).center());
    }

    bool answered(const QString& answer) const
    {
        const Job& last = store->state().jobs.last();
        return last.title == u"Answer · Task"_s && last.prompt.contains(answer);
    }

    ManualBootTimers timers;
    bool hostExpanded = false;
    int dismissed = 0;
    int inspected = 0;
    QList<bool> decisions;
};

TEST_F(OfficeConversationCardTest, AllowAndDenyReachTheWaitingRun)
{
    const struct {
        const char* button;
        bool allow;
    } cases[] = {{"allow", true}, {"deny", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        decisions.clear();
        const OfficeConversationItem item = approvalItem();
        const auto card = show(item);
        click(part(*card, QString::fromLatin1(c.button)));
        test::settleSaves(*store);
        EXPECT_EQ(decisions, QList<bool>{c.allow});
        EXPECT_FALSE(runtime::status(*store).approvals().contains(item.job.id)) << "the approval ended";
    }
}

TEST_F(OfficeConversationCardTest, TheDetailsOpenOnDemandAndHoldTheCardOpen)
{
    const auto card = show(approvalItem());
    auto* detail = part<QWidget>(*card, u"detail"_s);
    EXPECT_TRUE(detail->isHidden());
    click(part(*card, u"details"_s));
    test::settleSaves(*store);
    EXPECT_TRUE(card->state().showDetails);
    EXPECT_FALSE(detail->isHidden());
    EXPECT_EQ(timers.fire(ConversationCardState::collapseAfter), 0);
    EXPECT_TRUE(hostExpanded);

    const auto asked = show(questionItem());
    EXPECT_EQ(asked->findChild<QWidget*>(u"details"_s), nullptr) << "a stored question has no details";
}

TEST_F(OfficeConversationCardTest, AChoiceAnswersTheQuestionAndClearsTheTypedReply)
{
    const auto card = show(questionItem(QList<QString>{u"Monday"_s, u"Friday"_s}));
    auto* field = part<MessageComposerField>(*card, u"officeQuestionAnswer"_s);
    QTest::keyClicks(field, u"Some day"_s);
    EXPECT_EQ(card->state().reply, u"Some day"_s);

    const QList<OfficeQuietButton*> shown = choices(*card);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1]->text(), u"Friday"_s);
    click(shown[1]);
    test::settleSaves(*store);
    EXPECT_TRUE(answered(u"Friday"_s));
    EXPECT_TRUE(field->toPlainText().isEmpty());
}

TEST_F(OfficeConversationCardTest, ReturnSendsTheTypedReply)
{
    const auto card = show(questionItem());
    auto* field = part<MessageComposerField>(*card, u"officeQuestionAnswer"_s);
    auto* send = part(*card, u"send"_s);
    EXPECT_TRUE(choices(*card).isEmpty());
    EXPECT_FALSE(send->isEnabled());
    const int jobs = store->state().jobs.size();
    QTest::keyClicks(field, u"  "_s);
    QTest::keyClick(field, Qt::Key_Return);
    test::settleSaves(*store);
    EXPECT_EQ(store->state().jobs.size(), jobs) << "a blank reply is not sent";

    QTest::keyClicks(field, u"Friday"_s);
    EXPECT_TRUE(send->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    test::settleSaves(*store);
    EXPECT_TRUE(answered(u"Friday"_s));
    EXPECT_TRUE(field->toPlainText().isEmpty());
    EXPECT_TRUE(part<QLabel>(*card, u"issue"_s)->isHidden());
}

TEST_F(OfficeConversationCardTest, AFailedAnswerShowsTheIssueAndKeepsTheReply)
{
    const OfficeConversationItem item = questionItem();
    ASSERT_TRUE(test::awaited(workroom::answerQuestion(*store, item.job.id, u"Friday"_s))); // answered elsewhere meanwhile
    const auto card = show(item);
    auto* field = part<MessageComposerField>(*card, u"officeQuestionAnswer"_s);
    QTest::keyClicks(field, u"Monday"_s);
    click(part(*card, u"send"_s));
    test::settleSaves(*store);

    auto* issue = part<QLabel>(*card, u"issue"_s);
    EXPECT_FALSE(issue->isHidden());
    EXPECT_EQ(issue->text(), u"Choose an open question from an available agent and enter an answer."_s);
    EXPECT_EQ(field->toPlainText(), u"Monday"_s);
    field->clear(); // an issue holds the card open even without a reply
    EXPECT_EQ(timers.fire(ConversationCardState::collapseAfter), 0);
    EXPECT_TRUE(hostExpanded);
}

TEST_F(OfficeConversationCardTest, FoldingAndUnfoldingGoThroughTheHost)
{
    const auto card = show(questionItem());
    auto* compact = part<QWidget>(*card, u"compact"_s);
    auto* expanded = part<QWidget>(*card, u"expanded"_s);
    auto* field = part<MessageComposerField>(*card, u"officeQuestionAnswer"_s);
    EXPECT_TRUE(compact->isHidden());

    // Focus in the answer field and the pointer over the card each hold it open.
    QFocusEvent focusIn(QEvent::FocusIn);
    QApplication::sendEvent(field, &focusIn);
    EXPECT_TRUE(card->state().focused);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(expanded, &enter);
    EXPECT_TRUE(card->state().hovered);
    EXPECT_EQ(timers.fire(ConversationCardState::collapseAfter), 0);

    click(part(*card, u"minimise"_s));
    test::settleSaves(*store);
    EXPECT_FALSE(hostExpanded);
    EXPECT_FALSE(card->state().focused);
    EXPECT_FALSE(compact->isHidden());
    EXPECT_TRUE(expanded->isHidden());
    EXPECT_EQ(compact->accessibleName(), u"Expand message: Dana asks you"_s);

    click(compact);
    test::settleSaves(*store);
    EXPECT_TRUE(hostExpanded);
    EXPECT_FALSE(expanded->isHidden());

    // Left alone, it folds after the wait, and the host's flag follows.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(expanded, &leave);
    EXPECT_EQ(timers.fire(ConversationCardState::collapseAfter), 1);
    EXPECT_FALSE(hostExpanded);
    EXPECT_FALSE(compact->isHidden());

    card->setExpanded(true); // the host's flag changed
    EXPECT_FALSE(expanded->isHidden());
    EXPECT_GT(card->sizeHint().height(), compact->sizeHint().height());
}

TEST_F(OfficeConversationCardTest, LaterAndTheTaskLinksCallTheHost)
{
    const auto card = show(questionItem());
    click(part(*card, u"later"_s));
    test::settleSaves(*store);
    EXPECT_EQ(dismissed, 1);
    click(part(*card, u"openTask"_s));
    test::settleSaves(*store);
    EXPECT_EQ(inspected, 1);

    const QUuid reported = addJob(JobStatus::done, [](Job& job) {
        job.text = u"Done: the plan."_s;
        job.completedAt = Date::now();
    });
    const QList<OfficeConversationItem> items = OfficeConversationItem::pending(*store, office, {}, Date::now());
    const auto report =
        std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.job.id == reported; });
    ASSERT_NE(report, items.end());
    const auto reportCard = show(*report);
    click(part(*reportCard, u"viewResult"_s));
    test::settleSaves(*store);
    EXPECT_EQ(inspected, 2);
}

TEST_F(OfficeConversationCardTest, TheCountShowsFromTwoPendingItems)
{
    const auto card = show(questionItem(), 1);
    auto* count = part<QLabel>(*card, u"remaining"_s);
    auto* compact = part<QWidget>(*card, u"compact"_s);
    const int alone = compact->sizeHint().width();
    EXPECT_TRUE(count->isHidden());

    card->setRemaining(2);
    EXPECT_FALSE(count->isHidden());
    EXPECT_EQ(count->text(), u"2 messages"_s);
    EXPECT_GT(compact->sizeHint().width(), alone) << "the folded card shows the count too";
}

TEST_F(OfficeConversationCardTest, FresherContentKeepsTheTypedReply)
{
    const OfficeConversationItem item = questionItem();
    const auto card = show(item);
    auto* field = part<MessageComposerField>(*card, u"officeQuestionAnswer"_s);
    QTest::keyClicks(field, u"draft"_s);

    OfficeConversationItem fresher = item;
    fresher.job.title = u"Plan the launch"_s;
    fresher.job.questionOptions = QList<QString>{u"Monday"_s};
    card->setItem(fresher);
    EXPECT_EQ(field->toPlainText(), u"draft"_s);
    EXPECT_EQ(choices(*card).size(), 1);

    auto* figure = card->findChild<AgentGlyph*>();
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->desk().id, worker) << "the asking agent's figure heads the card";
}

TEST_F(OfficeConversationCardTest, ALongChoiceWrapsInsteadOfWideningTheCard)
{
    const QString longChoice = QString(u"Move the launch to the week after the conference "_s).repeated(2).trimmed();
    const auto card = show(questionItem(QList<QString>{longChoice, u"Keep it"_s}));
    EXPECT_EQ(card->sizeHint().width(),
              OfficeConversationCard::expandedWidth + OfficeConversationCard::shadowMargins().left()
                  + OfficeConversationCard::shadowMargins().right());
    card->resize(card->sizeHint());
    QCoreApplication::sendPostedEvents();
    const QList<OfficeQuietButton*> shown = choices(*card);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_LT(shown[0]->width(), OfficeConversationCard::expandedWidth / 2);
    EXPECT_GT(shown[0]->height(), shown[0]->heightForWidth(1000)) << "the label takes a second line";
}

} // namespace
} // namespace lnh
