#pragma once

// A microphone of the sound server as a voice audio source: 16 kHz mono samples read on a
// thread of its own, with a level reading at most every 0.08 seconds. The sound system's headers
// stay in the source file.

#include "capture/VoiceTypes.h"

#include <QByteArray>

#include <memory>

namespace lnh {

class MicrophoneSource final : public VoiceAudioSource {
public:
    MicrophoneSource();
    ~MicrophoneSource() override;

    QCoro::Task<std::expected<void, VoiceCaptureFailure>> start(QString deviceID, Buffer buffer,
                                                                 Observation observation, Failure failure) override;
    QCoro::Task<> stop() override;

    class Worker;

private:
    std::unique_ptr<Worker> worker_;
};

// The linear level of 16-bit samples: their root mean square against full scale, at most 1, and
// 0 for no samples.
double linearLevel(const QByteArray& samples);

} // namespace lnh
