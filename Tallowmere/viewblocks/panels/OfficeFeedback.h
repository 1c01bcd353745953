#pragma once

// The one application-wide object through which the office reaches the owner outside its window:
// desktop notifications through the session's notification server (a tray message when no server
// answers) and reports read aloud through Qt's text-to-speech.

#include "model/AccountRecords.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class OfficeStore;

// One speech voice as its engine lists it. `id` joins the engine, the locale and the voice's name
// (see OfficeSpeaker::voiceID), so that a stored choice finds the same voice again.
struct InstalledVoice {
    QString id;
    QString name;
    QString language; // the language code, such as "en-US"
    bool operator==(const InstalledVoice&) const = default;
};

// Why a text could not be spoken.
enum class SpeechProblem {
    noEngine,      // no speech engine is installed, or none could be started
    noVoice,       // the engine has no voice to speak with
    noSoundOutput, // the speech could not be played: there is no sound output
};

// What speaks. The application's speaker is Qt's text-to-speech with every engine installed; tests
// hand in their own.
class OfficeSpeaker {
public:
    virtual ~OfficeSpeaker() = default;

    // The installed voices, in the engines' order.
    virtual QList<InstalledVoice> voices() = 0;
    // Silences what is being spoken, mid-word.
    virtual void stop() = 0;
    // Speaks `text` with the voice of `voiceID` (the default voice when empty) at `rate`, Qt's
    // scale from -1 (slowest) through 0 (the engine's normal rate) to 1 (fastest). `failed` is
    // called at most once, at once or later, when the text cannot be spoken; not once it is stopped.
    virtual void say(const QString& text, const QString& voiceID, double rate,
                     std::function<void(SpeechProblem)> failed) = 0;

    static QString voiceID(const QString& engine, const QString& localeName, const QString& voiceName);
    // Qt's text-to-speech over every installed engine.
    static std::unique_ptr<OfficeSpeaker> system();
};

class OfficeFeedback : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString notificationStatus READ notificationStatus NOTIFY notificationStatusChanged)

public:
    static inline const QString notCheckedStatus = QStringLiteral("Not checked");
    static inline const QString notInstalledStatus = QStringLiteral("Available in the installed app");
    static inline const QString allowedStatus = QStringLiteral("Allowed by the desktop");
    static inline const QString unknownStatus = QStringLiteral("Unknown");

    // Longest body of a notification and longest spoken text, in characters.
    static constexpr qsizetype bodyLimit = 180;
    static constexpr qsizetype spokenLimit = 6000;
    // How long a call to the notification server is waited for, on the monotonic clock of a
    // BootTimer; a server silent for longer counts as none.
    static constexpr std::chrono::milliseconds serverAnswerLimit = std::chrono::seconds(5);

    // The one instance, made on first use with the system's speaker and the session bus, and kept
    // for the life of the process.
    static OfficeFeedback& shared();

    explicit OfficeFeedback(std::unique_ptr<OfficeSpeaker> speaker,
                            QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~OfficeFeedback() override;

    // Whether this process is the installed application; only that one posts notifications. Unset,
    // it is not.
    void setInstalledApplication(bool installed) { installed_ = installed; }
    // Shows a notification where no notification server answers (the tray icon's message).
    void setTrayMessage(std::function<void(const QString& title, const QString& body)> show)
    {
        trayMessage_ = std::move(show);
    }

    // Becomes the store's way to notify the owner, to read reports aloud with the owner's stored
    // preferences, and to stop speaking when spoken reports are switched off.
    void install(OfficeStore& store);

    QString notificationStatus() const { return notificationStatus_; }
    // Sets the status: "Available in the installed app" outside the installed application; else
    // "Allowed by the desktop" when a notification server answers, "Unknown" when none does
    // within serverAnswerLimit. Never fails.
    QCoro::Task<void> refreshNotifications();

    // Returns at once; the notification is posted later, from the event loop: the title unchanged,
    // the body cut to its first 180 characters; as a tray message when no server answers within
    // serverAnswerLimit. Nothing outside the installed application. Errors are dropped.
    void notify(const QString& title, const QString& body);

    // Cuts off what is being spoken and speaks the first 6,000 characters of `text` with the
    // preferences' voice (the default one when it is unset or not installed) and rate. Where it
    // cannot be spoken, `failed` learns why; the details are logged.
    void speak(const QString& text, const OfficePreferences& preferences,
               std::function<void(SpeechProblem)> failed = {});
    void stopSpeaking();

    struct Voice {
        QString id;
        QString name; // "<voice name> · <language code>"
        bool operator==(const Voice&) const = default;
    };
    // The installed voices, sorted by name (plain comparison of code points, stable).
    QList<Voice> voices() const;

    // The stored rate (175 normal, unset meaning 175) within 100…260, the rate of the default
    // speech times rate ÷ 175, on Qt's scale: rate ÷ 175 − 1, so 175 is the engine's normal rate.
    static double speechRate(std::optional<double> voiceRate);
    // The body as the notification server reads it when it understands markup: `&`, `<` and `>`
    // escaped, since the text is an agent's.
    static QString markupEscaped(const QString& text);

Q_SIGNALS:
    void notificationStatusChanged(const QString& status);

private:
    void setNotificationStatus(const QString& status);
    void post(const QString& title, const QString& body, bool serverReadsMarkup, bool serverPlaysSound);

    std::unique_ptr<OfficeSpeaker> speaker_;
    QDBusConnection bus_;
    bool installed_ = false;
    std::function<void(const QString&, const QString&)> trayMessage_;
    QString notificationStatus_ = notCheckedStatus;
};

} // namespace lnh
