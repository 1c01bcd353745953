#pragma once

// The page of an office led by an agent on an OpenClaw gateway. Without a connection, and whenever
// the owner opens it, it shows the connection form; once connected it offers the remote team's live
// floor ("Office") and the owner's own conversation with the remote lead ("Conversation"), preceded
// by the jobs that other offices handed to this one. A header above names the office, tells the
// state of its connection and work, and carries the buttons for the connection, for interrupted
// replies and for a new conversation.
//
// The page keeps only what the owner is typing and which face is open; everything else it reads from
// the store and changes through the store's operations. Its only background work is one gateway
// check each time it comes into view and each time the saved gateway address changes.

#include "model/Office.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;

namespace lnh {

class MessageComposerField;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeStore;
class OpenClawConnectionForm;
class RemoteOfficeFloorView;
class SpacedLabel;
template <typename Row> class KeyedRows;

namespace openclaw {

// How many of the jobs handed to an office its conversation lists, the latest first.
inline constexpr qsizetype shownAssignments = 20;

} // namespace openclaw

class OpenClawOfficeView : public QWidget {
    Q_OBJECT

public:
    static inline const QString officeSection = QStringLiteral("Office");
    static inline const QString conversationSection = QStringLiteral("Conversation");

    // `office` is the office as the window knows it; the page follows the store's copy while there is
    // one. `editing` opens the connection form although the office is connected.
    OpenClawOfficeView(OfficeStore& store, const Office& office, bool editing, QWidget* parent = nullptr);
    ~OpenClawOfficeView() override;

    bool editing() const { return editing_; }
    void setEditing(bool editing);
    QString section() const { return section_; }
    void setSection(const QString& section);

    // The message being composed.
    QString draft() const { return draft_; }
    void setDraft(const QString& draft);
    bool canSend() const;
    // Sends the draft when it may be sent; the draft is emptied only once the store has taken the
    // message, so a message that could not be stored stays where the owner wrote it.
    void send();

    // The line under the office's name.
    QString statusLine() const;

    OpenClawConnectionForm* connectionForm() const { return form_; }
    // The live floor while the "Office" section is shown, else none.
    RemoteOfficeFloorView* floor() const;
    // The alert "Start a new conversation?" while it is open.
    QMessageBox* newConversationAlert() const;
    MessageComposerField* composer() const { return composer_; }

    // Draws the page again from the store; the page calls it after every change it shows.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class AssignmentRow;
    class MessageRow;
    class SectionButton;

    Office current() const;
    bool connected() const;
    bool busy() const;
    bool pending() const;
    bool blocked() const { return busy() || pending(); }

    QWidget* makeHeader();
    QWidget* makeSectionBar();
    QWidget* makeConversation();
    QWidget* makeComposer();
    void refreshHeader(const Office& office);
    void refreshFace(const Office& office);
    void refreshConversation(const Office& office);
    void refreshComposer(const Office& office);
    void askNewConversation();
    // The gateway check of the page: once per gateway address while the page is in view.
    void checkConnection(const std::optional<QString>& gateway);
    void followBottom();

    OfficeStore& store_;
    Office office_;
    QUuid officeID_;

    bool editing_;
    QString section_ = officeSection;
    QString draft_;
    bool inView_ = false;
    // The gateway the last check was made for; none before any or without a connection.
    std::optional<std::optional<QString>> checkedGateway_;
    // The text of the last message as last drawn; none without messages.
    std::optional<std::optional<QString>> lastText_;
    bool followingBottom_ = false;

    SpacedLabel* status_ = nullptr;
    QLabel* name_ = nullptr;
    QWidget* headerButtons_ = nullptr;
    OfficeQuietButton* connection_ = nullptr;
    OfficeQuietButton* stopChecking_ = nullptr;
    OfficeQuietButton* checkInterrupted_ = nullptr;
    OfficeQuietButton* newConversation_ = nullptr;
    QWidget* sectionBar_ = nullptr;
    SectionButton* officeButton_ = nullptr;
    SectionButton* conversationButton_ = nullptr;

    QScrollArea* formScroll_ = nullptr;
    OpenClawConnectionForm* form_ = nullptr;
    QVBoxLayout* mainArea_ = nullptr;
    QPointer<RemoteOfficeFloorView> floor_;
    QWidget* conversation_ = nullptr;

    QScrollArea* messagesScroll_ = nullptr;
    QWidget* assignments_ = nullptr;
    std::unique_ptr<KeyedRows<AssignmentRow>> assignmentRows_;
    QWidget* introduction_ = nullptr;
    QLabel* introductionTitle_ = nullptr;
    SpacedLabel* introductionText_ = nullptr;
    QWidget* messages_ = nullptr;
    std::unique_ptr<KeyedRows<MessageRow>> messageRows_;

    MessageComposerField* composer_ = nullptr;
    OfficePrimaryButton* send_ = nullptr;
    QPointer<QMessageBox> alert_;
};

} // namespace lnh
