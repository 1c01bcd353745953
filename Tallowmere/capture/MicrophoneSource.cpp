#include "capture/MicrophoneSource.h"

#include "base/Async.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <chrono>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr std::chrono::milliseconds observationSpan(80);

} // namespace

double linearLevel(const QByteArray& samples)
{
    const qsizetype count = samples.size() / qsizetype(sizeof(qint16));
    if (count == 0)
        return 0;
    const auto* data = reinterpret_cast<const qint16*>(samples.constData());
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double value = data[i] / 32768.0;
        sum += value * value;
    }
    return std::min(1.0, std::sqrt(sum / double(count)));
}

// Everything of one source that runs on its capture thread: the device, the callbacks and the
// counters are touched only there.
class MicrophoneSource::Worker : public QObject {
public:
    Worker()
    {
        thread_.setObjectName(u"voice capture"_s);
        moveToThread(&thread_);
        thread_.start();
    }
    ~Worker() override
    {
        QMetaObject::invokeMethod(this, [this] { tearDown(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    std::optional<QString> setUp(const QString& deviceID, Buffer buffer, Observation observation, Failure failure)
    {
        tearDown();
        QAudioDevice device;
        for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
            if (QString::fromUtf8(input.id()) == deviceID)
                device = input;
        }
        if (device.isNull())
            return u"The selected microphone is no longer connected. Choose an input device and try again."_s;
        QAudioFormat format;
        format.setSampleRate(kVoiceSampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format))
            return u"This microphone cannot be used for audio capture. Check its connection and choose another input "
                   "device."_s;
        onBuffer_ = std::move(buffer);
        onObservation_ = std::move(observation);
        onFailure_ = std::move(failure);
        sampleCount_ = 0;
        lastObservation_.reset();
        audio_ = std::make_unique<QAudioSource>(device, format);
        QObject::connect(audio_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && audio_ && audio_->error() != QAudio::NoError && onFailure_)
                onFailure_(u"The microphone stopped unexpectedly. Check its connection and try again."_s);
        });
        stream_ = audio_->start();
        if (!stream_ || audio_->error() != QAudio::NoError) {
            tearDown();
            return u"The microphone could not start. Check in the desktop's sound settings that the input is connected "
                   "and that no other program holds it, then try again."_s;
        }
        QObject::connect(stream_, &QIODevice::readyRead, this, [this] { read(); });
        return std::nullopt;
    }

    void tearDown()
    {
        onBuffer_ = {};
        onObservation_ = {};
        onFailure_ = {};
        if (audio_) {
            QObject::disconnect(audio_.get(), nullptr, this, nullptr);
            if (stream_)
                QObject::disconnect(stream_, nullptr, this, nullptr);
            audio_->stop();
        }
        stream_ = nullptr;
        audio_.reset();
    }

private:
    void read()
    {
        if (!stream_)
            return;
        QByteArray samples = stream_->readAll();
        samples.truncate(samples.size() - samples.size() % qsizetype(sizeof(qint16)));
        if (samples.isEmpty())
            return;
        if (onBuffer_)
            onBuffer_(samples);
        sampleCount_ += samples.size() / qsizetype(sizeof(qint16));
        const auto now = std::chrono::steady_clock::now();
        if (lastObservation_ && now - *lastObservation_ < observationSpan)
            return;
        lastObservation_ = now;
        if (onObservation_)
            onObservation_({sampleCount_, linearLevel(samples)});
    }

    QThread thread_;
    std::unique_ptr<QAudioSource> audio_;
    QIODevice* stream_ = nullptr;
    Buffer onBuffer_;
    Observation onObservation_;
    Failure onFailure_;
    qint64 sampleCount_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastObservation_;
};

MicrophoneSource::MicrophoneSource() : worker_(std::make_unique<Worker>()) {}

MicrophoneSource::~MicrophoneSource() = default;

QCoro::Task<std::expected<void, VoiceCaptureFailure>> MicrophoneSource::start(QString deviceID, Buffer buffer,
                                                                               Observation observation, Failure failure)
{
    Completion<std::optional<QString>> done;
    Worker* worker = worker_.get();
    QMetaObject::invokeMethod(worker, [=] { done.complete(worker->setUp(deviceID, buffer, observation, failure)); });
    const std::optional<QString> problem = co_await done;
    if (problem)
        co_return std::unexpected(VoiceCaptureFailure{*problem});
    co_return {};
}

QCoro::Task<> MicrophoneSource::stop()
{
    Completion<> done;
    Worker* worker = worker_.get();
    QMetaObject::invokeMethod(worker, [=] {
        worker->tearDown();
        done.complete();
    });
    co_await done;
}

} // namespace lnh
