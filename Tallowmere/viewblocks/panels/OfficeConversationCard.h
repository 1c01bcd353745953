#pragma once

// The conversation card of the office floor: one pending item, either folded into a one-line
// capsule that names the agent and what it wants, or open as a dark panel with the message, its
// details and the controls that answer it (allow or deny, a choice or a typed answer, the result).
// It answers through the store; what it keeps of its own is the view state of its one item
// (ConversationCardState), so a new item needs a new card.
//
// The card draws its shadow around its body, so the widget is larger than the body by
// shadowMargins() on each side. Its size follows the form and the content; when it changes, the
// card asks again for its geometry (a layout request to a host without a layout). The host
// replaces or removes a card with deleteLater(), never from inside one of the card's callbacks.

#include "viewblocks/panels/ConversationCardState.h"
#include "viewblocks/state/OfficeConversationItem.h"

#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace lnh {

class AgentGlyph;
class ElidedLabel;

class MessageComposerField;
class OfficePrimaryButton;
class OfficeStore;

class OfficeConversationCard : public QWidget {
    Q_OBJECT

public:
    // The open card's own width.
    static constexpr int expandedWidth = 340;

    // `remaining` counts the office's pending items, this one included. `setExpanded` writes the
    // host's flag of this item; `dismiss` puts the item aside; `inspect` opens its task.
    OfficeConversationCard(OfficeStore& store, const OfficeConversationItem& item, int remaining, bool expanded,
                           std::function<void(bool)> setExpanded, std::function<void()> dismiss,
                           std::function<void()> inspect, QWidget* parent = nullptr);
    ~OfficeConversationCard() override;

    void setRemaining(int remaining);
    // Fresher content of the same item; the reply being typed, the focus and the rest stay.
    void setItem(const OfficeConversationItem& item);
    // The host's flag changed.
    void setExpanded(bool expanded);

    const ConversationCardState& state() const { return *state_; }

    // Room for the shadow around the body.
    static QMargins shadowMargins();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Capsule;
    class Panel;
    class CardText;
    class ReplyFrame;

    void buildPanel();
    QWidget* buildApprovalActions();
    void buildAnswerSections(QVBoxLayout* column);
    void showChoices(const QList<QString>& choices);
    // Shows the state; safe to call from the state's own callbacks.
    void sync();
    void syncNow();
    void hover(bool hovered);

    std::unique_ptr<ConversationCardState> state_;
    int remaining_;
    std::function<void(bool)> writeExpanded_;
    std::function<void()> dismiss_;
    std::function<void()> inspect_;
    bool syncing_ = false;
    bool syncAgain_ = false;

    Capsule* capsule_ = nullptr;
    Panel* panel_ = nullptr;
    AgentGlyph* tile_ = nullptr;
    ElidedLabel* title_ = nullptr;
    ElidedLabel* taskTitle_ = nullptr;
    CardText* message_ = nullptr;
    QWidget* details_ = nullptr;
    QAbstractButton* detailsToggle_ = nullptr;
    CardText* detailText_ = nullptr;
    QWidget* choices_ = nullptr;
    QGridLayout* choiceGrid_ = nullptr;
    QList<QString> shownChoices_;
    ReplyFrame* replyFrame_ = nullptr;
    MessageComposerField* field_ = nullptr;
    OfficePrimaryButton* send_ = nullptr;
    QLabel* issue_ = nullptr;
    QLabel* count_ = nullptr;
};

} // namespace lnh
