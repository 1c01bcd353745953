// The live voice services: the sound server's inputs through Qt Multimedia, the on-device
// recogniser and the saved choice of input. There is no permission prompt for the microphone or
// for recognition on this system, so both read as allowed.

#include "capture/DictationSettings.h"
#include "capture/MicrophoneSource.h"
#include "capture/SpeechRecognition.h"
#include "capture/VoiceTypes.h"

#include <QAudioDevice>
#include <QCollator>
#include <QMediaDevices>

#include <algorithm>

namespace lnh {

namespace {

QList<VoiceInputDevice> inputDevices()
{
    QList<VoiceInputDevice> devices;
    for (const QAudioDevice& input : QMediaDevices::audioInputs())
        devices.append({QString::fromUtf8(input.id()), input.description()});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(devices.begin(), devices.end(), [&](const VoiceInputDevice& a, const VoiceInputDevice& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return devices;
}

QCoro::Task<bool> granted()
{
    co_return true;
}

QCoro::Task<VoicePermissionStatus> authorized()
{
    co_return VoicePermissionStatus::authorized;
}

} // namespace

VoiceCaptureServices VoiceCaptureServices::live()
{
    VoiceCaptureServices services;
    services.devices = inputDevices;
    services.defaultDeviceID = []() -> std::optional<QString> {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return std::nullopt;
        return QString::fromUtf8(device.id());
    };
    services.microphonePermission = [] { return VoicePermissionStatus::authorized; };
    services.speechPermission = [] { return VoicePermissionStatus::authorized; };
    services.requestMicrophone = granted;
    services.requestSpeech = authorized;
    services.onDeviceAvailable = speech::available;
    services.makeAudio = [] { return std::make_shared<MicrophoneSource>(); };
    services.makeRecognition = speech::recognize;
    services.loadSelection = dictation::selectedInput;
    services.saveSelection = dictation::setSelectedInput;
    services.watchHardware = true;
    services.observeDevices = [](std::function<void()> changed) -> std::function<void()> {
        auto* watcher = new QMediaDevices;
        QObject::connect(watcher, &QMediaDevices::audioInputsChanged, watcher, std::move(changed));
        return [watcher] { delete watcher; };
    };
    return services;
}

} // namespace lnh
