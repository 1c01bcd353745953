#pragma once

// The records that dictation works with, and the operations through which the dictation
// controller reaches the microphone, the recogniser and the saved choice of input. The controller
// sees nothing else of the platform, so tests drive it with substitutes.

#include "base/Failure.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

// Sets `field` to `value`, and tells whether that changed it, for observed fields that notify only
// on a change.
template <class T>
bool assignChanged(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// One audio input as the owner picks it: a stable id and the name shown.
struct VoiceInputDevice {
    QString id;
    QString name;
    bool operator==(const VoiceInputDevice&) const = default;
};

enum class VoicePermissionStatus { notDetermined, authorized, denied, restricted };

// One report of a recogniser: the whole best transcription so far (not an increment), whether it
// has finished, and the text of a failure. A report can carry a text together with either flag.
struct VoiceRecognitionEvent {
    std::optional<QString> text;
    bool final = false;
    std::optional<QString> error;
    bool operator==(const VoiceRecognitionEvent&) const = default;
};

// One level reading of a running input: every sample received since its start, and the linear
// level of the latest audio, 0 to 1.
struct VoiceAudioObservation {
    qint64 sampleCount = 0;
    double level = 0;
    bool operator==(const VoiceAudioObservation&) const = default;
};

// A failure of the microphone or the recogniser, as the owner reads it.
struct VoiceCaptureFailure : Failure {
    QString text;
    explicit VoiceCaptureFailure(QString sentence) : text(std::move(sentence)) {}
    QString localizedDescription() const override { return text; }
    bool operator==(const VoiceCaptureFailure& other) const { return text == other.text; }
};

// The audio that sources and recognisers exchange: signed 16-bit samples, 16 kHz, one channel.
inline constexpr int kVoiceSampleRate = 16000;

// A microphone. The three callbacks may be called on any thread, never at once, and never again
// once stop() or another start() has returned.
class VoiceAudioSource {
public:
    using Buffer = std::function<void(const QByteArray& samples)>;
    using Observation = std::function<void(VoiceAudioObservation)>;
    using Failure = std::function<void(QString text)>;

    virtual ~VoiceAudioSource() = default;
    // Opens the input and returns once audio runs, or with the reason it cannot.
    virtual QCoro::Task<std::expected<void, VoiceCaptureFailure>> start(QString deviceID, Buffer buffer,
                                                                         Observation observation, Failure failure) = 0;
    // Releases the input; harmless when idle.
    virtual QCoro::Task<> stop() = 0;
};

// One recognition of live audio or of a file. append() is called on the audio's thread.
class VoiceRecognitionSession {
public:
    virtual ~VoiceRecognitionSession() = default;
    virtual void append(const QByteArray& samples) = 0;
    // No more audio follows: the recogniser finishes what it has and reports a final event.
    virtual void endAudio() = 0;
    // Stops at once; no event follows.
    virtual void cancel() = 0;
};

// What the dictation controller needs of the platform, with the time limits of its runs.
struct VoiceCaptureServices {
    using RecognitionHandler = std::function<void(VoiceRecognitionEvent)>;

    std::function<QList<VoiceInputDevice>()> devices;
    std::function<std::optional<QString>()> defaultDeviceID;
    std::function<VoicePermissionStatus()> microphonePermission;
    std::function<VoicePermissionStatus()> speechPermission;
    std::function<QCoro::Task<bool>()> requestMicrophone;
    std::function<QCoro::Task<VoicePermissionStatus>()> requestSpeech;
    std::function<bool(const QString& locale)> onDeviceAvailable;
    std::function<std::shared_ptr<VoiceAudioSource>()> makeAudio;
    // `file` is absent for live dictation. The handler may be called on any thread.
    std::function<std::expected<std::shared_ptr<VoiceRecognitionSession>, VoiceCaptureFailure>(
        const QString& locale, const std::optional<QString>& file, RecognitionHandler handler)>
        makeRecognition;
    std::function<std::optional<QString>()> loadSelection;
    std::function<void(const std::optional<QString>&)> saveSelection;
    // Whether the controller follows inputs being connected and removed; `observeDevices` calls
    // its argument on the main thread after every such change, until the returned function runs.
    bool watchHardware = false;
    std::function<std::function<void()>(std::function<void()> changed)> observeDevices;
    double finalizationSeconds = 5;
    double microphoneTestSeconds = 8;
    double transcriptionTestSeconds = 25;

    // The microphones of this computer through its sound server and the on-device recogniser.
    static VoiceCaptureServices live();
};

} // namespace lnh
