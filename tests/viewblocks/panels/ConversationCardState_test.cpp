#include "viewblocks/panels/ConversationCardState.h"

#include "platform/BootTimer.h"
#include "store/StoreFixture.h"

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class ConversationCardStateTest : public test::StoreTest {
protected:
    ConversationCardStateTest() { store->hooks.schedule = [] {}; }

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

    std::unique_ptr<ConversationCardState> card(OfficeConversationItem item, bool expanded = true)
    {
        hostExpanded = expanded;
        return std::make_unique<ConversationCardState>(*store, std::move(item), expanded,
                                                       [this](bool value) { hostExpanded = value; });
    }

    ManualBootTimers timers;
    bool hostExpanded = false;
};

TEST_F(ConversationCardStateTest, AnUntouchedCardFoldsAfterEightSeconds)
{
    const auto shown = card(questionItem());
    EXPECT_EQ(timers.armed(), QList{ConversationCardState::collapseAfter});

    shown->reply = u" "_s; // a typed space holds it open
    shown->touched();
    EXPECT_EQ(timers.fire(), 0);
    EXPECT_TRUE(hostExpanded);

    shown->reply.clear(); // and clearing it starts the wait anew
    shown->touched();
    EXPECT_EQ(timers.fire(ConversationCardState::collapseAfter), 1);
    EXPECT_FALSE(hostExpanded);
    EXPECT_FALSE(shown->expanded());

    const auto folded = card(questionItem(), false);
    EXPECT_EQ(timers.fire(), 0) << "a compact card has nothing to fold";
}

TEST_F(ConversationCardStateTest, EveryTouchHoldsItOpen)
{
    const auto shown = card(questionItem());
    const std::function<void(ConversationCardState&, bool)> touches[] = {
        [](ConversationCardState& s, bool on) { s.hovered = on; },
        [](ConversationCardState& s, bool on) { s.focused = on; },
        [](ConversationCardState& s, bool on) { s.showDetails = on; },
        [](ConversationCardState& s, bool on) { s.issue = on ? std::optional(u"Failed."_s) : std::nullopt; },
    };
    for (const auto& touch : touches) {
        touch(*shown, true);
        EXPECT_FALSE(shown->canAutoCollapse());
        touch(*shown, false);
        EXPECT_TRUE(shown->canAutoCollapse());
    }
}

TEST_F(ConversationCardStateTest, AnAnswerGoesToTheStoreAndAFailureStaysOnTheCard)
{
    const auto shown = card(questionItem());
    shown->reply = u"  Friday "_s;
    EXPECT_TRUE(shown->canSendReply());
    shown->send(shown->reply);
    test::settleSaves(*store);
    EXPECT_TRUE(shown->reply.isEmpty());
    EXPECT_FALSE(shown->issue);
    EXPECT_EQ(store->state().jobs.last().title, u"Answer · Task"_s);

    const auto again = card(shown->item()); // the question is closed by now
    again->reply = u"Monday"_s;
    again->send(again->reply);
    test::settleSaves(*store);
    EXPECT_EQ(again->issue, u"Choose an open question from an available agent and enter an answer."_s);
    EXPECT_EQ(again->reply, u"Monday"_s);
    EXPECT_FALSE(again->canAutoCollapse()) << "an error holds the card open";
}

TEST_F(ConversationCardStateTest, AQuestionOfTheRunThatNoLongerWaitsIsNotAnsweredAsAStoredOne)
{
    OfficeConversationItem item = questionItem();
    item.kind = OfficeConversationItem::Kind::input; // its request has ended
    const auto shown = card(item);
    const int jobs = store->state().jobs.size();
    shown->send(u"Friday"_s);
    test::settleSaves(*store);
    EXPECT_EQ(shown->issue, u"This question is no longer waiting for an answer."_s);
    EXPECT_EQ(store->state().jobs.size(), jobs) << "no continuation was queued";
}

TEST_F(ConversationCardStateTest, RepliesThatAreNotSent)
{
    const auto shown = card(questionItem());
    const int jobs = store->state().jobs.size();
    shown->reply = u" \n "_s;
    EXPECT_FALSE(shown->canSendReply());
    EXPECT_FALSE(shown->sendEnabled());
    shown->reply = QString(workroom::answerLimit + 1, u'a');
    EXPECT_FALSE(shown->canSendReply()) << "Return does nothing";
    EXPECT_TRUE(shown->sendEnabled()) << "the button stays enabled, its click does nothing";
    shown->send(shown->reply);
    test::settleSaves(*store);
    EXPECT_EQ(store->state().jobs.size(), jobs);
    EXPECT_FALSE(shown->issue);
}

TEST_F(ConversationCardStateTest, StoredChoicesAreOfferedOnlyWhenValid)
{
    EXPECT_EQ(card(questionItem(QList<QString>{u" Monday"_s, u"Friday "_s}))->choices(),
              (QList<QString>{u"Monday"_s, u"Friday"_s}));
    EXPECT_TRUE(card(questionItem(QList<QString>{u"Monday"_s, u" Monday"_s}))->choices().isEmpty());
    EXPECT_TRUE(card(questionItem())->choices().isEmpty());
}

TEST_F(ConversationCardStateTest, FresherContentOfTheSameItemKeepsTheReply)
{
    const auto shown = card(questionItem());
    shown->reply = u"half typed"_s;
    OfficeConversationItem fresher = shown->item();
    fresher.job.questionOptions = QList<QString>{u"Monday"_s};
    shown->setItem(fresher);
    EXPECT_EQ(shown->choices(), QList<QString>{u"Monday"_s});
    EXPECT_EQ(shown->reply, u"half typed"_s);

    shown->setItem(questionItem(QList<QString>{u"Friday"_s})); // another task's question
    EXPECT_EQ(shown->item().id(), fresher.id());
    EXPECT_EQ(shown->choices(), QList<QString>{u"Monday"_s});
}

TEST_F(ConversationCardStateTest, MinimisingDropsTheFocusAndFolds)
{
    const auto shown = card(questionItem());
    shown->focused = true;
    shown->reply = u"half typed"_s;
    shown->touched();
    shown->minimise();
    EXPECT_FALSE(shown->focused);
    EXPECT_FALSE(hostExpanded);
    EXPECT_EQ(shown->reply, u"half typed"_s);
}

} // namespace
} // namespace lnh
