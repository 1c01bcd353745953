#pragma once

// One Tessik task as a collapsible card of the conversation page: what was asked and who prepared
// it, the state of the remote task, Tessik's answer, what went wrong, the decisions Tessik waits
// for, and the owner's actions on it. The card keeps no state and changes nothing itself: it only
// offers the actions, which go to the page.

#include "model/Date.h"
#include "model/RemoteRecords.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class InlineMarkdownText;
class JobMarkdownView;
class KeyedWidgets;
class OfficePrimaryButton;
class OfficeQuietButton;
class SpacedLabel;
class TessikInlineNotice;

class TessikConversationCard : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        TessikTask task;
        bool expanded = false;
        bool busy = false;
        bool paused = false;
        // The office is signed in as the very account that owns the task.
        bool canAct = false;
        std::optional<QString> author;
    };

    // How a task's state is told: a title, a symbol and their colour.
    struct Status {
        QString title;
        QString symbol;
        QColor colour;
        bool operator==(const Status&) const = default;
    };

    explicit TessikConversationCard(QWidget* parent = nullptr);
    ~TessikConversationCard() override;

    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return inputs_; }

    // A prepared handoff or a pending decision waits for the owner, or something went wrong.
    bool needsAttention() const;
    Status status() const { return statusOf(inputs_.task.status); }
    // Any status the card does not know is told like an unconfirmed delivery.
    static Status statusOf(const QString& taskStatus);
    // When the task was made, written the same way whatever the computer's own locale is: day,
    // short month name and a 24-hour time.
    static QString createdText(const Date& created);
    // The card shown for one of the task's pending decisions, or none while it is not pending.
    QWidget* approvalCard(const TessikApproval& approval) const;

Q_SIGNALS:
    // The header was pressed: the card asks to be opened or closed.
    void expandedToggled(bool expanded);
    void sendRequested();
    void dismissRequested();
    void stopRequested();
    void approveRequested(const QString& requestID, bool approved);
    void openTessikRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Header;
    class ApprovalCard;

    void refresh();

    Inputs inputs_;
    Header* header_;
    QLabel* statusSymbol_;
    QLabel* statusTitle_;
    QLabel* created_;
    SpacedLabel* headline_;
    QLabel* chevron_;
    QWidget* details_;
    QLabel* heading_;
    InlineMarkdownText* request_;
    QWidget* review_;
    OfficePrimaryButton* send_;
    OfficeQuietButton* dismiss_;
    QWidget* response_;
    JobMarkdownView* markdown_;
    TessikInlineNotice* failure_;
    QVBoxLayout* approvals_;
    std::unique_ptr<KeyedWidgets> approvalRows_;
    QHash<QString, QWidget*> approvalCards_;
    QWidget* actions_;
    OfficeQuietButton* checkDelivery_;
    OfficeQuietButton* open_;
    OfficeQuietButton* stop_;
};

} // namespace lnh
