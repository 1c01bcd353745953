#pragma once

// The bar at the foot of the office's conversation pages in which the owner writes to the managing
// director or to one agent: who the message goes to, the text, and the Send button. Every
// recipient keeps its own draft in the window state; the composer shows the recipient's and writes
// what the owner types back as it is typed.
//
// Once files can be attached to a message, the card also lists the attached files and takes
// dropped ones, and its bottom row gets the attach and capture buttons and the project and
// priority choices before the hint.

#include <QWidget>

#include <functional>

class QLabel;

namespace lnh {

class MessageComposerField;
class OfficePrimaryButton;
class OfficeWindowState;
class ComposerHeader;
class RecipientPicker;

class MessageComposer : public QWidget {
    Q_OBJECT

public:
    // The state must outlive the composer. `changed` is called after the composer changed the window state (a pick, a send, the text,
    // the focus); the window then refreshes its views, this one included.
    MessageComposer(OfficeWindowState& state, std::function<void()> changed, QWidget* parent = nullptr);

    // Shows the window state again. The text being typed, its caret and the focus stay; the draft
    // is read back only when it was changed elsewhere (a new recipient, a send).
    void refresh();
    // Gives the text field keyboard focus.
    void focusField();

    RecipientPicker* picker() const { return picker_; }
    MessageComposerField* field() const { return field_; }
    OfficePrimaryButton* sendButton() const { return send_; }
    // The caption beside the picker, shown only where it fits.
    QString caption() const;
    bool showsCaption() const;
    bool showsHeader() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void typed(const QString& text);
    void focusMoved(bool focused);
    void sendDraft();
    void updateSendGate();

    OfficeWindowState& state_;
    std::function<void()> changed_;
    bool dropTargeted_ = false;

    QWidget* card_ = nullptr;
    ComposerHeader* header_ = nullptr;
    RecipientPicker* picker_ = nullptr;
    QLabel* caption_ = nullptr;
    MessageComposerField* field_ = nullptr;
    QWidget* issue_ = nullptr;
    QLabel* issueSymbol_ = nullptr;
    QLabel* issueText_ = nullptr;
    QLabel* hint_ = nullptr;
    OfficePrimaryButton* send_ = nullptr;
};

} // namespace lnh
