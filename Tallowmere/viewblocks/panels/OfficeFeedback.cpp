#include "viewblocks/panels/OfficeFeedback.h"

#include "base/Async.h"
#include "model/Text.h"
#include "platform/BootTimer.h"
#include "runtime/RunServices.h"
#include "store/OfficeStore.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QTextToSpeech>
#include <QVariantMap>
#include <QVoice>

#include <algorithm>
#include <cmath>
#include <map>

namespace lnh {

namespace {

Q_LOGGING_CATEGORY(lcSpeech, "lanternhall.speech")

const QString notificationService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationPath = QStringLiteral("/org/freedesktop/Notifications");
const QString applicationName = QStringLiteral("Lanternhall");
// The installed application's desktop entry, so that the desktop shows the notification as ours.
const QString desktopEntry = QStringLiteral("lanternhall");

QDBusMessage notificationCall(const QString& method)
{
    return QDBusMessage::createMethodCall(notificationService, notificationPath, notificationService, method);
}

// One call to the notification server, waited for at most OfficeFeedback::serverAnswerLimit: a
// server that holds a call unanswered counts as no server, so nothing waits on it for long.
class ServerCall final : public QObject {
public:
    using Done = std::function<void(std::optional<QDBusPendingCall> answered)>;

    ServerCall(const QDBusPendingCall& call, QObject* context, Done done)
        : QObject(context), done_(std::move(done)),
          limit_([this] { settle(std::nullopt); }, BootTimer::Clock::monotonic)
    {
        if (call.isFinished()) {
            // Also a call that never went out, without a bus to send it on: no watcher reports that.
            QMetaObject::invokeMethod(this, [this, call] { settle(call); }, Qt::QueuedConnection);
            return;
        }
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* finished) { settle(*finished); });
        limit_.start(OfficeFeedback::serverAnswerLimit);
    }

private:
    void settle(std::optional<QDBusPendingCall> answered)
    {
        if (settled_)
            return;
        settled_ = true;
        limit_.stop();
        deleteLater();
        done_(std::move(answered));
    }

    Done done_;
    BootTimer limit_;
    bool settled_ = false;
};

// Calls `done` from the event loop with the finished call, however soon it finished, or with
// nothing once the server has not answered within the limit.
void whenAnswered(const QDBusPendingCall& call, QObject* context, ServerCall::Done done)
{
    new ServerCall(call, context, std::move(done));
}

// Qt's text-to-speech. Each engine keeps one object that lists its voices and one that speaks its
// chosen voices; the default voice speaks through an object of the default engine that is never
// reconfigured, so that going back to it needs nothing restored.
class SystemSpeaker final : public OfficeSpeaker {
public:
    QList<InstalledVoice> voices() override
    {
        // Listing asks every engine for every locale: done once, since installed voices stay
        // while the application runs.
        if (listed_)
            return *listed_;
        QList<InstalledVoice> all;
        for (const QString& engine : QTextToSpeech::availableEngines()) {
            QTextToSpeech& lister = speech(listers_, engine);
            for (const QLocale& locale : lister.availableLocales()) {
                lister.setLocale(locale);
                const QString language = locale.name().replace(u'_', u'-');
                for (const QVoice& voice : lister.availableVoices())
                    all.append({voiceID(engine, locale.name(), voice.name()), voice.name(), language});
            }
        }
        listed_ = all;
        return all;
    }

    void stop() override
    {
        // What a stopped text ran into no longer matters.
        failed_ = nullptr;
        if (default_)
            default_->stop(QTextToSpeech::BoundaryHint::Immediate);
        for (auto& [engine, speaker] : speakers_)
            speaker->stop(QTextToSpeech::BoundaryHint::Immediate);
    }

    void say(const QString& text, const QString& voiceID, double rate, std::function<void(SpeechProblem)> failed) override
    {
        failed_ = nullptr;
        if (QTextToSpeech::availableEngines().isEmpty()) {
            qCWarning(lcSpeech, "No speech engine is installed");
            if (failed)
                failed(SpeechProblem::noEngine);
            return;
        }
        QTextToSpeech* speaker = nullptr;
        if (!voiceID.isEmpty()) {
            const QString engine = voiceID.section(u':', 0, 0);
            const QLocale locale(voiceID.section(u':', 1, 1));
            const QString name = voiceID.section(u':', 2);
            if (QTextToSpeech::availableEngines().contains(engine)) {
                QTextToSpeech& chosen = speech(speakers_, engine, true);
                chosen.setLocale(locale);
                const QList<QVoice> voices = chosen.availableVoices();
                const auto voice = std::find_if(voices.begin(), voices.end(),
                                                [&](const QVoice& v) { return v.name() == name; });
                if (voice != voices.end()) {
                    chosen.setVoice(*voice);
                    speaker = &chosen;
                }
            }
        }
        if (!speaker) {
            if (!default_) {
                default_ = std::make_unique<QTextToSpeech>();
                report(*default_);
            }
            speaker = default_.get();
        }
        std::optional<SpeechProblem> problem;
        if (speaker->state() == QTextToSpeech::Error
            && speaker->errorReason() == QTextToSpeech::ErrorReason::Initialization) {
            qCWarning(lcSpeech, "The speech engine %s could not be started: %s", qUtf8Printable(speaker->engine()),
                      qUtf8Printable(speaker->errorString()));
            problem = SpeechProblem::noEngine;
        } else if (speaker->availableVoices().isEmpty()) {
            qCWarning(lcSpeech, "The speech engine %s has no voice", qUtf8Printable(speaker->engine()));
            problem = SpeechProblem::noVoice;
        }
        if (problem) {
            if (failed)
                failed(*problem);
            return;
        }
        failed_ = std::move(failed);
        speaker->setRate(rate);
        speaker->say(text);
    }

private:
    std::optional<QList<InstalledVoice>> listed_;
    using Engines = std::map<QString, std::unique_ptr<QTextToSpeech>>;

    // The engine's object in `engines`; one that speaks (`reports`) tells what stops its text.
    QTextToSpeech& speech(Engines& engines, const QString& engine, bool reports = false)
    {
        std::unique_ptr<QTextToSpeech>& slot = engines[engine];
        if (!slot) {
            slot = std::make_unique<QTextToSpeech>(engine);
            if (reports)
                report(*slot);
        }
        return *slot;
    }

    // Hands what stops the text being spoken to the one waiting for it, once.
    void report(QTextToSpeech& speaker)
    {
        QObject::connect(&speaker, &QTextToSpeech::errorOccurred, &speaker,
                         [this](QTextToSpeech::ErrorReason reason, const QString& detail) {
                             qCWarning(lcSpeech, "Speaking failed: %s", qUtf8Printable(detail));
                             const std::optional<SpeechProblem> problem = problemOf(reason);
                             if (!problem)
                                 return;
                             if (const std::function<void(SpeechProblem)> failed = std::exchange(failed_, nullptr))
                                 failed(*problem);
                         });
    }

    static std::optional<SpeechProblem> problemOf(QTextToSpeech::ErrorReason reason)
    {
        switch (reason) {
        case QTextToSpeech::ErrorReason::Initialization:
            return SpeechProblem::noEngine;
        case QTextToSpeech::ErrorReason::Configuration:
            return SpeechProblem::noVoice;
        case QTextToSpeech::ErrorReason::Playback:
            return SpeechProblem::noSoundOutput;
        case QTextToSpeech::ErrorReason::Input:
        case QTextToSpeech::ErrorReason::NoError:
            break;
        }
        return std::nullopt;
    }

    std::function<void(SpeechProblem)> failed_;
    Engines listers_;
    Engines speakers_;
    std::unique_ptr<QTextToSpeech> default_;
};

// Plain string order of the owner's voice list: by Unicode scalar values, not by UTF-16 units,
// which differ from them above the surrogate range.
bool codePointsBefore(const QString& a, const QString& b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace

QString OfficeSpeaker::voiceID(const QString& engine, const QString& localeName, const QString& voiceName)
{
    return engine + u':' + localeName + u':' + voiceName;
}

std::unique_ptr<OfficeSpeaker> OfficeSpeaker::system()
{
    return std::make_unique<SystemSpeaker>();
}

OfficeFeedback& OfficeFeedback::shared()
{
    // Never destroyed: the speech engines must not be torn down after the application object.
    static OfficeFeedback* const instance = new OfficeFeedback(OfficeSpeaker::system());
    return *instance;
}

OfficeFeedback::OfficeFeedback(std::unique_ptr<OfficeSpeaker> speaker, QDBusConnection bus, QObject* parent)
    : QObject(parent), speaker_(std::move(speaker)), bus_(std::move(bus))
{
}

OfficeFeedback::~OfficeFeedback() = default;

void OfficeFeedback::install(OfficeStore& store)
{
    RunServices& services = runtime::runServices(store);
    services.notify = [this](const QString& title, const QString& body) { notify(title, body); };
    services.speak = [this, &store](const QString& text) {
        speak(text, store.state().preferences.value_or(OfficePreferences()));
    };
    store.hooks.stopSpeaking = [this] { stopSpeaking(); };
}

void OfficeFeedback::setNotificationStatus(const QString& status)
{
    if (status == notificationStatus_)
        return;
    notificationStatus_ = status;
    Q_EMIT notificationStatusChanged(status);
}

QCoro::Task<void> OfficeFeedback::refreshNotifications()
{
    if (!installed_) {
        setNotificationStatus(notInstalledStatus);
        co_return;
    }
    const Completion<bool> answered;
    whenAnswered(bus_.asyncCall(notificationCall(QStringLiteral("GetServerInformation"))), this,
                 [answered](const std::optional<QDBusPendingCall>& call) { answered.complete(call && !call->isError()); });
    const bool serverAnswered = co_await answered;
    setNotificationStatus(serverAnswered ? allowedStatus : unknownStatus);
}

void OfficeFeedback::notify(const QString& title, const QString& body)
{
    if (!installed_)
        return;
    const QString shown = text::prefixCharacters(body, bodyLimit);
    // Which server answers, and whether it reads the body as markup, is asked at each notification:
    // a desktop's server may start, stop or be replaced while the office runs.
    whenAnswered(bus_.asyncCall(notificationCall(QStringLiteral("GetCapabilities"))), this,
                 [this, title, shown](const std::optional<QDBusPendingCall>& call) {
                     std::optional<QStringList> capabilities;
                     if (call) {
                         const QDBusPendingReply<QStringList> reply = *call;
                         if (!reply.isError())
                             capabilities = reply.value();
                     }
                     if (!capabilities) {
                         if (trayMessage_)
                             trayMessage_(title, shown);
                         return;
                     }
                     post(title, shown, capabilities->contains(QStringLiteral("body-markup")),
                          capabilities->contains(QStringLiteral("sound")));
                 });
}

void OfficeFeedback::post(const QString& title, const QString& body, bool serverReadsMarkup, bool serverPlaysSound)
{
    QDBusMessage message = notificationCall(QStringLiteral("Notify"));
    QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry}};
    // Without a sound named, most servers stay silent.
    if (serverPlaysSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    message << applicationName << uint(0) << QString() << title << (serverReadsMarkup ? markupEscaped(body) : body)
            << QStringList() << hints << int(-1);
    // The server's answer, or its refusal, changes nothing.
    bus_.asyncCall(message);
}

void OfficeFeedback::speak(const QString& text, const OfficePreferences& preferences,
                           std::function<void(SpeechProblem)> failed)
{
    stopSpeaking();
    QString voiceID;
    if (preferences.voiceIdentifier) {
        const QList<InstalledVoice> installed = speaker_->voices();
        if (std::any_of(installed.begin(), installed.end(),
                        [&](const InstalledVoice& voice) { return voice.id == *preferences.voiceIdentifier; }))
            voiceID = *preferences.voiceIdentifier;
    }
    speaker_->say(text::prefixCharacters(text, spokenLimit), voiceID, speechRate(preferences.voiceRate),
                  std::move(failed));
}

void OfficeFeedback::stopSpeaking()
{
    speaker_->stop();
}

QList<OfficeFeedback::Voice> OfficeFeedback::voices() const
{
    QList<Voice> voices;
    for (const InstalledVoice& voice : speaker_->voices())
        voices.append({voice.id, voice.name + QStringLiteral(" · ") + voice.language});
    std::stable_sort(voices.begin(), voices.end(),
                     [](const Voice& a, const Voice& b) { return codePointsBefore(a.name, b.name); });
    return voices;
}

double OfficeFeedback::speechRate(std::optional<double> voiceRate)
{
    double rate = voiceRate.value_or(175.0);
    if (std::isnan(rate))
        rate = 100.0;
    rate = std::clamp(rate, 100.0, 260.0);
    // Qt's scale is an offset from the engine's normal rate, -1 to 1, without a defined ratio; the
    // relative change r ÷ 175 − 1 keeps 175 at the normal rate and the whole stored range
    // (−0.43 … +0.49) well inside it.
    return std::clamp(rate / 175.0 - 1.0, -1.0, 1.0);
}

QString OfficeFeedback::markupEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace lnh
