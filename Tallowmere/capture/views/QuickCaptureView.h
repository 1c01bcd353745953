#pragma once

// The content of the quick capture panel: the owner writes a message, attaches files or a screen
// region, picks the office, the agent and optionally the project, and queues the message as a task
// for that agent. A fresh view is made for every opening of the panel, so nothing typed survives a
// closing.

#include "model/RunRecords.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace lnh {

class MessageComposerField;
class OfficeQuietButton;
class OfficePrimaryButton;
class OfficeSelect;
class OfficeStore;
class VoiceCapture;
class VoiceInputControls;
class VoiceLevelView;

class QuickCaptureView : public QWidget {
    Q_OBJECT
public:
    // `close` closes the panel; the opener supplies it.
    QuickCaptureView(OfficeStore& store, std::optional<QUuid> initialOfficeID, std::function<void()> close,
                     QWidget* parent = nullptr);
    ~QuickCaptureView() override;

    // The name of the hot key in the bottom note (the combination while registered, else "Quick
    // capture"); the opener keeps it current.
    void setHotKeyName(const QString& name);
    // The session bus that the screen region asks the desktop portal on.
    void setBus(const QDBusConnection& bus) { bus_ = bus; }
    // Whether dictation keeps sending off (recording, finishing, asking for permission).
    void setVoiceBusy(bool busy);
    // Gives the panel its own dictation controller: the dictation card, the microphone block, the
    // Record button and the language follow it from now on.
    void setVoice(VoiceCapture& voice);
    QString language() const { return language_; }
    void chooseLanguage(const QString& language);
    // Record or Stop.
    void toggleRecording();
    void addTranscript();
    bool transcriptInserted() const { return transcriptInserted_; }

    std::optional<QUuid> officeID() const { return officeID_; }
    std::optional<QUuid> agentID() const { return agentID_; }
    std::optional<QUuid> projectID() const { return projectID_; }
    QString message() const { return message_; }
    const QList<JobAttachment>& attachments() const { return attachments_; }
    std::optional<QString> issue() const { return issue_; }
    bool capturing() const { return capturing_; }
    bool canSend() const;
    // Why Send is off, in the owner's words; empty while it is on.
    QString sendRefusal() const;

    void setMessage(const QString& message);
    void chooseOffice(const std::optional<QUuid>& officeID);
    // Queues the message; closes the panel when it was queued.
    void send();
    // Copies the files into the attachment storage and adds them to the message.
    QCoro::Task<> importFiles(QList<QUrl> urls);
    // Lets the owner select a screen region and attaches it.
    QCoro::Task<> screenshot();
    // Shows a problem of the panel's own (a voice problem shows while there is none).
    void setVoiceIssue(const std::optional<QString>& issue);
    // Whether the panel's line shows something.
    QString problemText() const;

Q_SIGNALS:
    void changed();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void chooseAgent();
    void chooseFiles();
    void refresh();
    void rebuildChips();
    // The panel's window, which the screen region hides while the owner selects.
    QWidget* panelWindow();

    OfficeStore& store_;
    std::function<void()> close_;
    QDBusConnection bus_;
    std::optional<QUuid> officeID_;
    std::optional<QUuid> agentID_;
    std::optional<QUuid> projectID_;
    QString message_;
    QList<JobAttachment> attachments_;
    std::optional<QString> issue_;
    bool sending_ = false; // the message is on its way into the queue
    std::optional<QString> voiceIssue_;
    bool capturing_ = false;
    bool voiceBusy_ = false;

    OfficeSelect* office_ = nullptr;
    OfficeSelect* agent_ = nullptr;
    OfficeSelect* project_ = nullptr;
    MessageComposerField* field_ = nullptr;
    QWidget* chips_ = nullptr;
    QHBoxLayout* chipRow_ = nullptr;
    QVBoxLayout* voiceArea_ = nullptr;
    QLabel* problem_ = nullptr;
    OfficeQuietButton* region_ = nullptr;
    QLabel* note_ = nullptr;
    QString hotKeyName_ = QStringLiteral("Quick capture");
    OfficePrimaryButton* send_ = nullptr;
    QMetaObject::Connection storeChanged_;

    QPointer<VoiceCapture> voice_;
    QString language_;
    bool transcriptInserted_ = false;
    QWidget* dictation_ = nullptr;
    QLabel* dictationStatus_ = nullptr;
    VoiceLevelView* level_ = nullptr;
    QLabel* transcript_ = nullptr;
    OfficeQuietButton* addTranscript_ = nullptr;
    QWidget* microphoneBlock_ = nullptr;
    VoiceInputControls* controls_ = nullptr;
    QLabel* noMicrophone_ = nullptr;
    OfficeQuietButton* record_ = nullptr;
    OfficeSelect* languageSelect_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
};

} // namespace lnh
