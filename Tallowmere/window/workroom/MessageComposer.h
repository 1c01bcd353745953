#pragma once

// The bar at the foot of the office's conversation pages in which the owner writes to the managing
// director or to one agent: who the message goes to, the text, the attached files, and a bottom row
// with the attach and capture buttons, the project and priority choices and the Send button. Every
// recipient keeps its own draft, files and project in the window state; the composer shows the
// recipient's and writes what the owner types back as it is typed. Files dropped on the card are
// attached like chosen ones.

#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class MessageComposerField;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class WorkroomAttachments;
class OfficeWindowState;
class ComposerHeader;
class RecipientPicker;

class MessageComposer : public QWidget {
    Q_OBJECT

public:
    // The state must outlive the composer. `changed` is called after the composer changed the window state (a pick, a send, the text,
    // the focus); the window then refreshes its views, this one included.
    MessageComposer(OfficeWindowState& state, std::function<void()> changed, QWidget* parent = nullptr);
    ~MessageComposer() override;

    // Shows the window state again. The text being typed, its caret and the focus stay; the draft
    // is read back only when it was changed elsewhere (a new recipient, a send).
    void refresh();
    // Gives the text field keyboard focus.
    void focusField();
    // Closer rows and edges and a field of one line until more is typed, for a page too short to
    // show enough above the composer otherwise.
    void setCompact(bool compact);
    // Attaches files to the draft (OfficeWindowState::attachFiles). While a copy runs, nothing more
    // is attached and nothing is sent: the message waits for its files.
    void attachFiles(const QList<QUrl>& urls);
    bool isAttaching() const;

    RecipientPicker* picker() const { return picker_; }
    MessageComposerField* field() const { return field_; }
    OfficePrimaryButton* sendButton() const { return send_; }
    OfficeQuietButton* attachButton() const { return attach_; }
    OfficeQuietButton* captureButton() const { return capture_; }
    OfficeSelect* projectPicker() const { return project_; }
    OfficeSelect* priorityPicker() const { return priority_; }
    WorkroomAttachments* attachmentList() const { return attachmentList_; }
    // The caption beside the picker, shown only where it fits.
    QString caption() const;
    bool showsCaption() const;
    bool showsHeader() const;

Q_SIGNALS:
    // A copy of files attached here ended, whether it succeeded or not.
    void attachingFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void typed(const QString& text);
    void focusMoved(bool focused);
    void sendDraft();
    void updateSendGate();
    void setDropTargeted(bool targeted);

    OfficeWindowState& state_;
    std::function<void()> changed_;
    bool dropTargeted_ = false;

    QVBoxLayout* bar_ = nullptr;
    QWidget* card_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    ComposerHeader* header_ = nullptr;
    RecipientPicker* picker_ = nullptr;
    QLabel* caption_ = nullptr;
    MessageComposerField* field_ = nullptr;
    WorkroomAttachments* attachmentList_ = nullptr;
    QWidget* issue_ = nullptr;
    QLabel* issueSymbol_ = nullptr;
    QLabel* issueText_ = nullptr;
    OfficeQuietButton* attach_ = nullptr;
    OfficeQuietButton* capture_ = nullptr;
    OfficeSelect* project_ = nullptr;
    OfficeSelect* priority_ = nullptr;
    QLabel* hint_ = nullptr;
    OfficePrimaryButton* send_ = nullptr;
};

} // namespace lnh
