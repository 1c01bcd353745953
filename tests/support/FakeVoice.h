#pragma once

// Stand-ins for the microphone and the recogniser behind the dictation controller: the test
// plays audio, level readings, failures and recogniser events itself, answers the permission
// prompt when it likes and holds a microphone's stop as long as it likes.

#include "base/Async.h"
#include "capture/VoiceTypes.h"

#include <QList>
#include <QString>

#include <utility>

namespace lnh::test {

// A microphone that plays what the test gives it. Its start and stop can be held until the test
// lets them go.
class FakeAudio final : public VoiceAudioSource {
public:
    QCoro::Task<std::expected<void, VoiceCaptureFailure>> start(QString deviceID, Buffer buffer, Observation observation,
                                                                 Failure failure) override
    {
        this->deviceID = deviceID;
        if (startFailure)
            co_return std::unexpected(VoiceCaptureFailure{*startFailure});
        this->buffer = std::move(buffer);
        this->observation = std::move(observation);
        this->failure = std::move(failure);
        running = true;
        co_return {};
    }
    QCoro::Task<> stop() override
    {
        if (holdStop)
            co_await *holdStop;
        running = false;
        ++stops;
        buffer = {};
        observation = {};
        failure = {};
    }

    QString deviceID;
    Buffer buffer;
    Observation observation;
    Failure failure;
    bool running = false;
    int stops = 0;
    std::optional<QString> startFailure;
    std::optional<Completion<>> holdStop;
};

class FakeRecognition final : public VoiceRecognitionSession {
public:
    void append(const QByteArray& samples) override { appended += samples; }
    void endAudio() override { ended = true; }
    void cancel() override { cancelled = true; }

    QByteArray appended;
    bool ended = false;
    bool cancelled = false;
    VoiceCaptureServices::RecognitionHandler handler;
    std::optional<QString> file;
};

struct FakeVoice {
    VoiceCaptureServices services()
    {
        VoiceCaptureServices s;
        s.devices = [this] { return devices; };
        s.defaultDeviceID = [this] { return defaultID; };
        s.microphonePermission = [this] { return microphone; };
        s.speechPermission = [this] { return speech; };
        s.requestMicrophone = [this]() -> QCoro::Task<bool> {
            ++microphoneRequests;
            const bool answer = co_await microphoneAnswer;
            microphone = answer ? VoicePermissionStatus::authorized : VoicePermissionStatus::denied;
            co_return answer;
        };
        s.requestSpeech = [this]() -> QCoro::Task<VoicePermissionStatus> { co_return speech; };
        s.onDeviceAvailable = [this](const QString& locale) { return locale == QStringLiteral("en-US"); };
        s.makeAudio = [this] {
            auto source = std::make_shared<FakeAudio>();
            if (nextStartFailure)
                source->startFailure = std::exchange(nextStartFailure, {});
            sources.append(source);
            return source;
        };
        s.makeRecognition = [this](const QString&, const std::optional<QString>& file, auto handler)
            -> std::expected<std::shared_ptr<VoiceRecognitionSession>, VoiceCaptureFailure> {
            if (recognitionFailure)
                return std::unexpected(VoiceCaptureFailure{*recognitionFailure});
            auto session = std::make_shared<FakeRecognition>();
            session->handler = std::move(handler);
            session->file = file;
            recognitions.append(session);
            return session;
        };
        s.loadSelection = [this] { return saved; };
        s.saveSelection = [this](const std::optional<QString>& id) {
            saved = id;
            ++saves;
        };
        return s;
    }

    QList<VoiceInputDevice> devices{{QStringLiteral("usb"), QStringLiteral("USB Microphone")}, {QStringLiteral("built-in"), QStringLiteral("Built-in Audio")}};
    std::optional<QString> defaultID = QStringLiteral("built-in");
    std::optional<QString> saved;
    int saves = 0;
    VoicePermissionStatus microphone = VoicePermissionStatus::authorized;
    VoicePermissionStatus speech = VoicePermissionStatus::authorized;
    Completion<bool> microphoneAnswer;
    int microphoneRequests = 0;
    std::optional<QString> nextStartFailure;
    std::optional<QString> recognitionFailure;
    QList<std::shared_ptr<FakeAudio>> sources;
    QList<std::shared_ptr<FakeRecognition>> recognitions;
};

} // namespace lnh::test
