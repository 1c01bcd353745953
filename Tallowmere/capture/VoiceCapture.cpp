#include "capture/VoiceCapture.h"

#include <QFileInfo>
#include <QPointer>

#include <chrono>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString noSpeechPrefix = u"No speech was recognized. "_s;
const QString partialPrefix = u"A partial transcript is available. "_s;
const QString disconnectedText =
    u"The recording microphone was disconnected. Reconnect it or choose another input, then start a new recording."_s;
const QString microphoneAccessText = u"Lanternhall cannot use the microphone. Check in the desktop's sound settings that "
                                     "the input is connected and not muted, then try again."_s;
const QString speechAccessText = u"Speech recognition could not start on this computer. Check that the "
                                 "pocketsphinx-en-us package is installed, then try again."_s;

constexpr std::chrono::milliseconds tickSpan(150);

// Stops the detached audio after the cleanups before it, then the recogniser, and reports done.
QCoro::Task<> cleanUp(std::optional<Completion<>> previous, std::shared_ptr<VoiceAudioSource> source,
                      std::shared_ptr<VoiceRecognitionSession> recognition, Completion<> done)
{
    if (previous)
        co_await *previous;
    if (source)
        co_await source->stop();
    if (recognition)
        recognition->cancel();
    done.complete();
}

QCoro::Task<> stopSource(std::shared_ptr<VoiceAudioSource> source, Completion<> done)
{
    if (source)
        co_await source->stop();
    done.complete();
}

double clampedLevel(double level)
{
    if (std::isnan(level) || level < 0)
        return 0;
    return std::min(level, 1.0);
}

bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

VoiceCapture::VoiceCapture(std::optional<VoiceCaptureServices> services, QObject* parent)
    : QObject(parent), services_(services ? std::move(*services) : VoiceCaptureServices::live())
{
    timer_ = std::make_unique<BootTimer>([this] {
        // The action may arm the timer again, so it is taken out before it runs.
        if (auto action = std::exchange(timerAction_, {}))
            action();
    });
    setSelectedDeviceID(services_.loadSelection ? services_.loadSelection() : std::nullopt);
    refresh(u"en-US"_s);
    if (services_.watchHardware && services_.observeDevices) {
        QPointer<VoiceCapture> weak(this);
        unobserve_ = services_.observeDevices([weak] {
            if (weak)
                weak->refresh(weak->language_);
        });
    }
}

VoiceCapture::~VoiceCapture()
{
    if (unobserve_)
        unobserve_();
    stopTimer();
    // The last audio is released after the cleanups before it, without the controller.
    if (source_ || recognition_ || cleanup_)
        cleanUp(cleanup_, std::exchange(source_, {}), std::exchange(recognition_, {}), Completion<>());
}

void VoiceCapture::setTranscript(const QString& text)
{
    assign(transcript_, text);
}

void VoiceCapture::setSelectedDeviceID(const std::optional<QString>& id)
{
    assign(selectedDeviceID_, id);
    if (services_.saveSelection)
        services_.saveSelection(id);
}

bool VoiceCapture::busy() const
{
    return recording_ || finalizing_ || requesting_ || testingMicrophone_ || testingTranscription_;
}

std::optional<VoiceInputDevice> VoiceCapture::selectedDevice() const
{
    for (const VoiceInputDevice& device : devices_) {
        if (selectedDeviceID_ && device.id == *selectedDeviceID_)
            return device;
    }
    return std::nullopt;
}

QString VoiceCapture::availabilityMessage() const
{
    if (devices_.isEmpty())
        return u"No microphone is connected. Connect a USB microphone, headset or another audio input, then refresh. "
               "This computer currently reports no available audio input."_s;
    const std::optional<VoiceInputDevice> selected = selectedDevice();
    if (!selected)
        return u"The saved microphone is unavailable. Choose a connected input device."_s;
    if (microphonePermission_ == VoicePermissionStatus::denied || microphonePermission_ == VoicePermissionStatus::restricted)
        return microphoneAccessText;
    if (!onDeviceAvailable_)
        return u"On-device recognition is unavailable for this language. You can still test the microphone level. "
               "Choose English for dictation, or type your message."_s;
    return u"Ready to check "_s + selected->name + u". Audio is processed on this computer; nothing is sent automatically."_s;
}

void VoiceCapture::refresh(const QString& locale)
{
    language_ = locale;
    assign(devices_, services_.devices ? services_.devices() : QList<VoiceInputDevice>());
    if (!selectedDeviceID_) {
        const std::optional<QString> preferred = services_.defaultDeviceID ? services_.defaultDeviceID() : std::nullopt;
        const bool listed = preferred && std::any_of(devices_.cbegin(), devices_.cend(),
                                                     [&](const VoiceInputDevice& device) { return device.id == *preferred; });
        if (listed)
            setSelectedDeviceID(preferred);
        else
            setSelectedDeviceID(devices_.isEmpty() ? std::nullopt : std::optional<QString>(devices_.constFirst().id));
    }
    if (services_.microphonePermission)
        assign(microphonePermission_, services_.microphonePermission());
    if (services_.speechPermission)
        assign(speechPermission_, services_.speechPermission());
    assign(onDeviceAvailable_, services_.onDeviceAvailable ? services_.onDeviceAvailable(locale) : false);
    if (activeDeviceID_ && (recording_ || testingMicrophone_)
        && std::none_of(devices_.cbegin(), devices_.cend(),
                        [&](const VoiceInputDevice& device) { return device.id == *activeDeviceID_; }))
        fail(disconnectedText);
}

QUuid VoiceCapture::begin(Mode mode)
{
    endRun();
    mode_ = mode;
    assign(issue_, std::optional<QString>());
    assign(testSummary_, std::optional<QString>());
    assign(inputLevel_, 0.0);
    peakLevel_ = 0;
    assign(receivedSamples_, qint64(0));
    assign(elapsedSeconds_, 0.0);
    assign(requesting_, true);
    return generation_;
}

void VoiceCapture::endRun()
{
    generation_ = QUuid::createUuid();
    stopTimer();
    std::shared_ptr<VoiceAudioSource> source = std::exchange(source_, {});
    std::shared_ptr<VoiceRecognitionSession> recognition = std::exchange(recognition_, {});
    const std::optional<Completion<>> previous = cleanup_;
    Completion<> done;
    cleanup_ = done;
    cleanUp(previous, std::move(source), std::move(recognition), done);
    assign(recording_, false);
    assign(requesting_, false);
    assign(finalizing_, false);
    assign(testingMicrophone_, false);
    assign(testingTranscription_, false);
    mode_.reset();
    activeDeviceID_.reset();
    assign(inputLevel_, 0.0);
}

void VoiceCapture::fail(const QString& text)
{
    assign(issue_, std::optional<QString>(text));
    if (mode_ == Mode::microphoneTest || mode_ == Mode::transcriptionTest)
        assign(testSummary_, std::optional<QString>(text));
    endRun();
}

void VoiceCapture::armTimer(double seconds, std::function<void()> expired)
{
    timerAction_ = std::move(expired);
    timer_->start(std::chrono::milliseconds(std::llround(seconds * 1000)));
}

void VoiceCapture::stopTimer()
{
    timer_->stop();
    timerAction_ = {};
}

QCoro::Task<std::optional<QUuid>> VoiceCapture::prepare(Mode mode)
{
    if (busy())
        co_return std::nullopt;
    QPointer<VoiceCapture> self(this);
    const QUuid run = begin(mode);
    if (cleanup_) {
        const Completion<> cleanup = *cleanup_;
        co_await cleanup;
    }
    if (!self || !current(run))
        co_return std::nullopt;
    cleanup_.reset();
    co_return run;
}

QCoro::Task<bool> VoiceCapture::authorizeMicrophone(QUuid run)
{
    QPointer<VoiceCapture> self(this);
    if (services_.microphonePermission() == VoicePermissionStatus::authorized) {
        if (current(run))
            assign(microphonePermission_, services_.microphonePermission());
        co_return current(run);
    }
    const bool granted = co_await services_.requestMicrophone();
    if (!self || !current(run))
        co_return false;
    assign(microphonePermission_, services_.microphonePermission());
    if (!granted) {
        fail(microphoneAccessText);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> VoiceCapture::authorizeSpeech(QUuid run)
{
    QPointer<VoiceCapture> self(this);
    if (services_.speechPermission() == VoicePermissionStatus::authorized) {
        if (current(run))
            assign(speechPermission_, VoicePermissionStatus::authorized);
        co_return current(run);
    }
    const VoicePermissionStatus status = co_await services_.requestSpeech();
    if (!self || !current(run))
        co_return false;
    assign(speechPermission_, status);
    if (status != VoicePermissionStatus::authorized) {
        fail(speechAccessText);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> VoiceCapture::speechAllowed(QUuid run, QString locale)
{
    QPointer<VoiceCapture> self(this);
    if (const bool allowed = co_await authorizeSpeech(run); !allowed || !self || !current(run))
        co_return false;
    refresh(locale);
    co_return current(run);
}

std::shared_ptr<VoiceRecognitionSession> VoiceCapture::recognize(QUuid run, const QString& locale,
                                                                 const std::optional<QString>& file)
{
    auto session = services_.makeRecognition(locale, file, recognitionHandler(run));
    if (!session) {
        if (current(run))
            fail(session.error().localizedDescription());
        return nullptr;
    }
    recognition_ = *session;
    return recognition_;
}

VoiceCaptureServices::RecognitionHandler VoiceCapture::recognitionHandler(QUuid run)
{
    QPointer<VoiceCapture> weak(this);
    return [weak, run](VoiceRecognitionEvent event) {
        postToMainThread([weak, run, event = std::move(event)] {
            if (weak)
                weak->receive(event, run);
        });
    };
}

QCoro::Task<> VoiceCapture::start(QString locale)
{
    QPointer<VoiceCapture> self(this);
    const std::optional<QUuid> prepared = co_await prepare(Mode::message);
    if (!prepared || !self)
        co_return;
    const QUuid run = *prepared;
    assign(transcript_, QString());
    refresh(locale);
    const std::optional<VoiceInputDevice> input = selectedDevice();
    if (!input) {
        fail(availabilityMessage());
        co_return;
    }
    if (const bool allowed = co_await authorizeMicrophone(run); !allowed || !self)
        co_return;
    if (const bool allowed = co_await speechAllowed(run, locale); !allowed || !self)
        co_return;
    if (!onDeviceAvailable_) {
        fail(availabilityMessage());
        co_return;
    }
    if (std::none_of(devices_.cbegin(), devices_.cend(), [&](const VoiceInputDevice& device) { return device.id == input->id; })) {
        fail(u"The selected microphone was disconnected before recording started."_s);
        co_return;
    }
    const std::shared_ptr<VoiceRecognitionSession> session = recognize(run, locale, std::nullopt);
    if (!session)
        co_return;
    const auto started = co_await startAudio(*input, run, session);
    if (!self)
        co_return;
    if (!started && current(run))
        fail(started.error().localizedDescription());
}

QCoro::Task<std::expected<void, VoiceCaptureFailure>> VoiceCapture::startAudio(
    VoiceInputDevice input, QUuid run, std::shared_ptr<VoiceRecognitionSession> speech)
{
    if (!current(run))
        co_return {};
    QPointer<VoiceCapture> self(this);
    std::shared_ptr<VoiceAudioSource> source = services_.makeAudio();
    source_ = source;
    activeDeviceID_ = input.id;
    auto buffer = [speech](const QByteArray& samples) {
        if (speech)
            speech->append(samples);
    };
    auto observation = [self, run](VoiceAudioObservation reading) {
        postToMainThread([self, run, reading] {
            if (!self || !self->current(run) || !(self->recording_ || self->testingMicrophone_))
                return;
            self->assign(self->receivedSamples_, reading.sampleCount);
            self->assign(self->inputLevel_, clampedLevel(reading.level));
            self->peakLevel_ = std::max(self->peakLevel_, self->inputLevel_);
        });
    };
    auto failure = [self, run](QString text) {
        postToMainThread([self, run, text] {
            if (self && self->current(run))
                self->fail(text);
        });
    };
    const auto started = co_await source->start(input.id, buffer, observation, failure);
    if (!started)
        co_return started;
    if (!self)
        co_return {};
    if (!current(run)) {
        co_await source->stop();
        co_return {};
    }
    assign(requesting_, false);
    assign(recording_, mode_ == Mode::message);
    assign(testingMicrophone_, mode_ == Mode::microphoneTest);
    runStart_ = Date::now();
    runLimit_ = testingMicrophone_ ? services_.microphoneTestSeconds : kRecordingLimitSeconds;
    armTimer(tickSpan.count() / 1000.0, [this, run] { tick(run); });
    co_return {};
}

void VoiceCapture::tick(QUuid run)
{
    if (!current(run))
        return;
    assign(elapsedSeconds_, Date::now().secondsSince(runStart_));
    if (elapsedSeconds_ >= runLimit_) {
        finish();
        return;
    }
    armTimer(tickSpan.count() / 1000.0, [this, run] { tick(run); });
}

void VoiceCapture::receive(const VoiceRecognitionEvent& event, QUuid run)
{
    if (!current(run))
        return;
    if (mode_ != Mode::message && mode_ != Mode::transcriptionTest)
        return;
    const bool test = mode_ == Mode::transcriptionTest;
    QString& field = test ? testTranscript_ : transcript_;
    if (event.text)
        assign(field, *event.text);
    if (event.error) {
        fail((field.isEmpty() ? noSpeechPrefix : partialPrefix) + *event.error);
        return;
    }
    if (!event.final)
        return;
    if (test) {
        if (blank(testTranscript_)) {
            const QString text = u"The prerecorded test finished without recognizing words."_s;
            assign(testSummary_, std::optional<QString>(text));
            assign(issue_, std::optional<QString>(text));
        } else {
            assign(testSummary_, std::optional<QString>(u"Prerecorded audio was transcribed on this computer. This checks "
                                                        "local transcription, not the microphone."_s));
        }
    } else if (blank(transcript_)) {
        assign(issue_, std::optional<QString>(
                           u"No speech was recognized. Speak a short sentence and check the selected language."_s));
    }
    endRun();
}

void VoiceCapture::finish()
{
    if (testingMicrophone_) {
        finishMicrophoneTest();
        return;
    }
    if (testingTranscription_) {
        fail(u"Prerecorded transcription test stopped. No message was sent."_s);
        return;
    }
    if (!recording_)
        return;
    stopTimer();
    assign(recording_, false);
    assign(finalizing_, true);
    assign(inputLevel_, 0.0);
    const QUuid run = generation_;
    Completion<> stopped;
    cleanup_ = stopped;
    stopSource(std::exchange(source_, {}), stopped);
    finalize(stopped, run);
}

QCoro::Task<> VoiceCapture::finalize(Completion<> stopped, QUuid run)
{
    QPointer<VoiceCapture> self(this);
    co_await stopped;
    if (!self || !current(run))
        co_return;
    if (recognition_)
        recognition_->endAudio();
    // The wait starts once the audio has stopped.
    armTimer(services_.finalizationSeconds, [this, run] {
        if (!current(run))
            return;
        assign(issue_, std::optional<QString>(
                           transcript_.isEmpty()
                               ? u"No speech was recognized. Check microphone input and language, then try again."_s
                               : u"Recognition did not finish. A partial transcript is available; review it before "
                                 "adding it to your message."_s));
        endRun();
    });
}

void VoiceCapture::finishMicrophoneTest()
{
    if (receivedSamples_ == 0) {
        const QString text = u"No audio samples arrived. Check the selected microphone and its connection."_s;
        assign(testSummary_, std::optional<QString>(text));
        assign(issue_, std::optional<QString>(text));
    } else if (peakLevel_ < kAudibleLevel) {
        assign(testSummary_, std::optional<QString>(u"Audio samples arrived, but no audible input was detected. Check "
                                                    "mute and input volume, then speak during the test."_s));
    } else {
        assign(testSummary_, std::optional<QString>(u"Microphone input was detected on this computer. This meter test "
                                                    "did not transcribe or save audio."_s));
    }
    endRun();
}

QCoro::Task<> VoiceCapture::startMicrophoneTest()
{
    QPointer<VoiceCapture> self(this);
    const std::optional<QUuid> prepared = co_await prepare(Mode::microphoneTest);
    if (!prepared || !self)
        co_return;
    const QUuid run = *prepared;
    refresh(language_);
    const std::optional<VoiceInputDevice> input = selectedDevice();
    if (!input) {
        fail(availabilityMessage());
        co_return;
    }
    if (const bool allowed = co_await authorizeMicrophone(run); !allowed || !self)
        co_return;
    if (!current(run))
        co_return;
    const auto started = co_await startAudio(*input, run, nullptr);
    if (self && !started && current(run))
        fail(started.error().localizedDescription());
}

QCoro::Task<> VoiceCapture::testTranscription(QUrl url, QString locale)
{
    QPointer<VoiceCapture> self(this);
    const std::optional<QUuid> prepared = co_await prepare(Mode::transcriptionTest);
    if (!prepared || !self)
        co_return;
    const QUuid run = *prepared;
    assign(testTranscript_, QString());
    refresh(locale);
    const QFileInfo file(url.isLocalFile() ? url.toLocalFile() : QString());
    if (!url.isLocalFile() || !file.isFile() || file.size() > kLargestTestFile) {
        fail(u"Choose a local diagnostic audio file up to 32 MB."_s);
        co_return;
    }
    if (const bool allowed = co_await speechAllowed(run, locale); !allowed || !self)
        co_return;
    if (!onDeviceAvailable_) {
        fail(u"On-device transcription is not available for this language. Install the language model below, then "
             "retry this test. No online fallback was used."_s);
        co_return;
    }
    if (!recognize(run, locale, file.absoluteFilePath()))
        co_return;
    assign(requesting_, false);
    assign(testingTranscription_, true);
    armTimer(services_.transcriptionTestSeconds, [this, run] {
        if (!current(run))
            return;
        fail(testTranscript_.isEmpty()
                 ? u"The prerecorded transcription test timed out without recognizing words."_s
                 : u"The prerecorded test returned a partial transcript but did not finish. This is not a successful "
                   "microphone test."_s);
    });
}

} // namespace lnh
