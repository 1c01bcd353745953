#include "viewblocks/panels/ConversationCardState.h"

#include "model/Text.h"
#include "runtime/Approvals.h"
#include "store/OfficeStore.h"
#include "viewblocks/state/QuestionAnswers.h"

#include <QCoreApplication>

namespace lnh {

ConversationCardState::ConversationCardState(OfficeStore& store, OfficeConversationItem item, bool expanded,
                                             std::function<void(bool)> writeExpanded)
    : store_(&store), item_(std::move(item)), expanded_(expanded), setExpanded_(std::move(writeExpanded)),
      collapse_([this] {
          waiting_ = false;
          if (canAutoCollapse())
              setExpanded(false);
      })
{
    touched();
}

void ConversationCardState::setItem(OfficeConversationItem item)
{
    if (item.id() == item_.id())
        item_ = std::move(item);
}

void ConversationCardState::setExpanded(bool expanded)
{
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    if (setExpanded_)
        setExpanded_(expanded);
    touched();
}

void ConversationCardState::touched()
{
    const bool untouched = canAutoCollapse();
    if (untouched && !waiting_) {
        waiting_ = true;
        collapse_.start(collapseAfter);
    } else if (!untouched && waiting_) {
        waiting_ = false;
        collapse_.stop();
    }
}

bool ConversationCardState::canAutoCollapse() const
{
    return expanded_ && !hovered && !focused && reply.isEmpty() && !showDetails && !sending_ && !issue;
}

QList<QString> ConversationCardState::choices() const
{
    if (item_.kind != OfficeConversationItem::Kind::input && item_.kind != OfficeConversationItem::Kind::question)
        return {};
    return workroom::answerChoices(item_.job, liveRequest());
}

bool ConversationCardState::canSendReply() const
{
    return sendEnabled() && !text::exceedsCharacters(text::trimmed(reply), workroom::answerLimit);
}

bool ConversationCardState::sendEnabled() const
{
    return !text::isBlank(reply) && !sending_;
}

void ConversationCardState::send(const QString& text, std::function<void()> settled)
{
    const QString answer = text::trimmed(text);
    if (answer.isEmpty() || text::exceedsCharacters(answer, workroom::answerLimit) || sending_ || !store_)
        return;
    // A question of the run that no longer waits is not answered as a stored one.
    if (item_.kind == OfficeConversationItem::Kind::input && !item_.request) {
        issue = QCoreApplication::translate("ConversationCardState", "This question is no longer waiting for an answer.");
        touched();
        return;
    }
    sending_ = true;
    touched();
    answered(self_, workroom::answerOpenQuestion(*store_, item_.job.id, liveRequest(), answer), std::move(settled));
}

QCoro::Task<> ConversationCardState::answered(std::weak_ptr<ConversationCardState* const> state,
                                              QCoro::Task<Expected<void>> answering, std::function<void()> settled)
{
    const Expected<void> answered = co_await std::move(answering);
    const std::shared_ptr<ConversationCardState* const> alive = state.lock();
    if (!alive)
        co_return;
    ConversationCardState& self = **alive;
    if (answered) {
        self.reply.clear();
        self.issue.reset();
    } else {
        self.issue = answered.error().localizedDescription();
    }
    self.sending_ = false;
    self.touched();
    if (settled)
        settled();
}

const AgentInputRequest* ConversationCardState::liveRequest() const
{
    return item_.kind == OfficeConversationItem::Kind::input && item_.request ? &*item_.request : nullptr;
}

void ConversationCardState::decide(bool allow)
{
    if (item_.kind == OfficeConversationItem::Kind::approval && store_)
        runtime::respond(*store_, item_.approval->id, item_.job.id, allow, false);
}

void ConversationCardState::minimise()
{
    focused = false;
    setExpanded(false);
}

} // namespace lnh
