#pragma once

// The controller behind every microphone feature: dictation of a message, the microphone level
// test and the transcription test of a recorded file. It keeps the inputs and the chosen one, the
// permissions, whether the language can be recognised here, and runs at most one run at a time.
// Each owner (the capture panel, the settings card) has its own. Everything happens on the main
// thread; `changed` fires after every change of a shown value, and only then.

#include "capture/VoiceTypes.h"
#include "base/Async.h"
#include "model/Date.h"
#include "platform/BootTimer.h"

#include <QObject>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace lnh {

class VoiceCapture : public QObject {
    Q_OBJECT

public:
    // With no services, the live ones.
    explicit VoiceCapture(std::optional<VoiceCaptureServices> services = std::nullopt, QObject* parent = nullptr);
    ~VoiceCapture() override;

    bool recording() const { return recording_; }
    bool finalizing() const { return finalizing_; }
    bool requesting() const { return requesting_; }
    bool testingMicrophone() const { return testingMicrophone_; }
    bool testingTranscription() const { return testingTranscription_; }
    const QString& transcript() const { return transcript_; }
    void setTranscript(const QString& text);
    const QString& testTranscript() const { return testTranscript_; }
    const std::optional<QString>& testSummary() const { return testSummary_; }
    const std::optional<QString>& issue() const { return issue_; }
    const QList<VoiceInputDevice>& devices() const { return devices_; }
    const std::optional<QString>& selectedDeviceID() const { return selectedDeviceID_; }
    // Every assignment is saved, also one that changes nothing.
    void setSelectedDeviceID(const std::optional<QString>& id);
    VoicePermissionStatus microphonePermission() const { return microphonePermission_; }
    VoicePermissionStatus speechPermission() const { return speechPermission_; }
    bool onDeviceAvailable() const { return onDeviceAvailable_; }
    double inputLevel() const { return inputLevel_; }
    qint64 receivedSamples() const { return receivedSamples_; }
    double elapsedSeconds() const { return elapsedSeconds_; }
    double peakLevel() const { return peakLevel_; }
    const QString& language() const { return language_; }

    bool busy() const;
    QString availabilityMessage() const;

    void refresh(const QString& locale);
    // Returns once the audio runs or the run has ended; does nothing while busy.
    QCoro::Task<> start(QString locale);
    void finish();
    void endRun();
    QCoro::Task<> startMicrophoneTest();
    QCoro::Task<> testTranscription(QUrl url, QString locale);

    // The largest file the transcription test takes.
    static constexpr qint64 kLargestTestFile = 33554432;
    static constexpr double kRecordingLimitSeconds = 120;
    static constexpr double kAudibleLevel = 0.005;

Q_SIGNALS:
    void changed();

private:
    enum class Mode { message, microphoneTest, transcriptionTest };

    QUuid begin(Mode mode);
    void fail(const QString& text);
    QCoro::Task<bool> authorizeMicrophone(QUuid run);
    QCoro::Task<bool> authorizeSpeech(QUuid run);
    QCoro::Task<std::expected<void, VoiceCaptureFailure>> startAudio(VoiceInputDevice input, QUuid run,
                                                                      std::shared_ptr<VoiceRecognitionSession> speech);
    // Awaits the latest cleanup; false when the run ended meanwhile.
    QCoro::Task<bool> awaitCleanup(QUuid run);
    void receive(const VoiceRecognitionEvent& event, QUuid run);
    VoiceCaptureServices::RecognitionHandler recognitionHandler(QUuid run);
    void tick(QUuid run);
    void finishMicrophoneTest();
    QCoro::Task<> finalize(Completion<> stopped, QUuid run);
    void armTimer(double seconds, std::function<void()> expired);
    void stopTimer();
    bool current(QUuid run) const { return generation_ == run; }
    std::optional<VoiceInputDevice> selectedDevice() const;

    template <class T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    bool recording_ = false;
    bool finalizing_ = false;
    bool requesting_ = false;
    bool testingMicrophone_ = false;
    bool testingTranscription_ = false;
    QString transcript_;
    QString testTranscript_;
    std::optional<QString> testSummary_;
    std::optional<QString> issue_;
    QList<VoiceInputDevice> devices_;
    std::optional<QString> selectedDeviceID_;
    VoicePermissionStatus microphonePermission_ = VoicePermissionStatus::notDetermined;
    VoicePermissionStatus speechPermission_ = VoicePermissionStatus::notDetermined;
    bool onDeviceAvailable_ = false;
    double inputLevel_ = 0;
    qint64 receivedSamples_ = 0;
    double elapsedSeconds_ = 0;

    VoiceCaptureServices services_;
    std::shared_ptr<VoiceAudioSource> source_;
    std::shared_ptr<VoiceRecognitionSession> recognition_;
    // The one timer of a run: the ticker, the finalisation wait or the test's time limit.
    std::unique_ptr<BootTimer> timer_;
    std::function<void()> timerAction_;
    std::optional<Completion<>> cleanup_;
    std::function<void()> unobserve_;
    QUuid generation_ = QUuid::createUuid();
    std::optional<Mode> mode_;
    std::optional<QString> activeDeviceID_;
    double peakLevel_ = 0;
    QString language_ = QStringLiteral("en-US");
    Date runStart_;
    double runLimit_ = 0;
};

} // namespace lnh
