#pragma once

// What a conversation card holds for its one item while it is shown, and what it does: the reply
// being typed, the answer choices, sending an answer or a decision through the store, and folding
// itself after eight untouched seconds. A new item gets a new card and so fresh state.

#include "model/RunFailure.h"
#include "platform/BootTimer.h"
#include "viewblocks/state/OfficeConversationItem.h"
#include "viewblocks/state/QuestionAnswers.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class OfficeStore;

class ConversationCardState {
public:
    // How long an expanded card that nobody touches stays open; it counts while the computer
    // sleeps.
    static constexpr std::chrono::milliseconds collapseAfter{8'000};

    // `writeExpanded` writes the host's flag for this item.
    ConversationCardState(OfficeStore& store, OfficeConversationItem item, bool expanded,
                          std::function<void(bool)> writeExpanded);
    ConversationCardState(const ConversationCardState&) = delete;
    ConversationCardState& operator=(const ConversationCardState&) = delete;

    const OfficeConversationItem& item() const { return item_; }
    // Fresher content of the same item (a task's new title, its stored choices); the view state
    // stays. An item of another id is ignored: it gets a card of its own.
    void setItem(OfficeConversationItem item);
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

    // The view's state; after changing any of it, call touched().
    QString reply;
    std::optional<QString> issue;
    bool showDetails = false;
    bool hovered = false;
    bool focused = false;
    bool sending() const { return sending_; }
    // Restarts the eight seconds whenever the card turned untouched, and stops them when touched.
    void touched();

    // Expanded and untouched: no pointer over it, no focus, no reply (a typed space counts), the
    // details closed, nothing being sent and no error shown.
    bool canAutoCollapse() const;

    // The choices offered for a question: the live request's, or the stored ones when they are
    // valid; none for the other kinds.
    QList<QString> choices() const;
    // Return may send the reply: not blank, not too long, nothing being sent.
    bool canSendReply() const;
    // The Send button is enabled: the reply is not blank and nothing is being sent.
    bool sendEnabled() const;

    // Answers the question with a choice or the reply; a failure shows as `issue`, the reply stays.
    // `settled` hears of the outcome once the answer is written, while this state lives.
    void send(const QString& text, std::function<void()> settled = {});
    // Allows or denies the approval, once.
    void decide(bool allow);
    // Folds the card and gives up the reply field's focus.
    void minimise();

private:
    // The live question of an input item; null for the other kinds.
    const AgentInputRequest* liveRequest() const;
    static QCoro::Task<> answered(std::weak_ptr<ConversationCardState* const> state, QCoro::Task<Expected<void>> answering,
                                  std::function<void()> settled);

    QPointer<OfficeStore> store_;
    OfficeConversationItem item_;
    bool expanded_;
    std::function<void(bool)> setExpanded_;
    bool sending_ = false;
    bool waiting_ = false; // the eight seconds run
    BootTimer collapse_;
    // Whether this state still lives, for the answer that ends after it.
    const std::shared_ptr<ConversationCardState* const> self_ = std::make_shared<ConversationCardState* const>(this);
};

} // namespace lnh
