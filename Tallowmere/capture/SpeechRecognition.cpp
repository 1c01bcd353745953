#include "capture/SpeechRecognition.h"

#include <QFile>
#include <QFileInfo>

#include <pocketsphinx.h>
#include <sndfile.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace lnh::speech {

namespace {

// The model that the system's pocketsphinx-en-us package installs.
QString modelFolder()
{
    return QStringLiteral(LNH_POCKETSPHINX_MODELDIR "/en-us");
}

// Audio between two partial transcriptions: half a second.
constexpr size_t partialSpan = kVoiceSampleRate / 2;

const QString unreadableText = u"This audio file could not be read."_s;

// The samples of an audio file as 16 kHz mono, or none when it cannot be read. A file in that
// form already is read as it is; any other is mixed down and resampled linearly.
std::optional<std::vector<qint16>> readFile(const QString& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        sf_close(file);
        return std::nullopt;
    }
    const int channels = info.channels;
    std::vector<qint16> frames(size_t(info.frames) * size_t(channels));
    const sf_count_t read = frames.empty() ? 0 : sf_readf_short(file, frames.data(), info.frames);
    sf_close(file);
    frames.resize(size_t(std::max<sf_count_t>(read, 0)) * size_t(channels));
    if (channels == 1 && info.samplerate == kVoiceSampleRate)
        return frames;
    std::vector<double> mono(frames.size() / size_t(channels));
    for (size_t frame = 0; frame < mono.size(); ++frame) {
        double sum = 0;
        for (int channel = 0; channel < channels; ++channel)
            sum += frames[frame * size_t(channels) + size_t(channel)];
        mono[frame] = sum / channels;
    }
    const double step = double(info.samplerate) / kVoiceSampleRate;
    const size_t count = mono.empty() ? 0 : size_t(double(mono.size()) / step);
    std::vector<qint16> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double position = double(i) * step;
        const size_t left = size_t(position);
        const size_t right = std::min(left + 1, mono.size() - 1);
        const double fraction = position - double(left);
        samples[i] = qint16(std::clamp(mono[left] * (1 - fraction) + mono[right] * fraction, -32768.0, 32767.0));
    }
    return samples;
}

class Decoder {
public:
    Decoder()
    {
        const QByteArray folder = QFile::encodeName(modelFolder());
        const QByteArray hmm = folder + "/en-us";
        const QByteArray lm = folder + "/en-us.lm.bin";
        const QByteArray dict = folder + "/cmudict-en-us.dict";
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                              dict.constData(), "-logfn", "/dev/null", nullptr);
        if (config_)
            decoder_ = ps_init(config_);
    }
    ~Decoder()
    {
        if (decoder_)
            ps_free(decoder_);
        if (config_)
            cmd_ln_free_r(config_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool ready() const { return decoder_ != nullptr; }
    void begin() { ps_start_utt(decoder_); }
    void process(const qint16* samples, size_t count) { ps_process_raw(decoder_, samples, count, FALSE, FALSE); }
    QString hypothesis()
    {
        int32 score = 0;
        const char* text = ps_get_hyp(decoder_, &score);
        return text ? QString::fromUtf8(text).simplified() : QString();
    }
    QString end()
    {
        ps_end_utt(decoder_);
        return hypothesis();
    }

private:
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
};

// One recognition and its thread, which holds it until it ends: a session that is let go never
// waits for the decoder to load or to finish a stretch of audio.
class Recognition {
public:
    Recognition(std::optional<QString> file, VoiceCaptureServices::RecognitionHandler handler)
        : file_(std::move(file)), handler_(std::move(handler))
    {
    }

    static std::shared_ptr<Recognition> start(std::optional<QString> file,
                                              VoiceCaptureServices::RecognitionHandler handler)
    {
        auto recognition = std::make_shared<Recognition>(std::move(file), std::move(handler));
        std::thread([recognition] { recognition->run(); }).detach();
        return recognition;
    }

    void append(const QByteArray& samples)
    {
        if (file_)
            return;
        const std::lock_guard guard(lock_);
        if (ended_ || cancelled_)
            return;
        pending_.push_back(samples);
        wake_.notify_one();
    }
    void endAudio()
    {
        if (file_)
            return;
        const std::lock_guard guard(lock_);
        ended_ = true;
        wake_.notify_one();
    }
    void cancel()
    {
        const std::lock_guard guard(lock_);
        cancelled_ = true;
        wake_.notify_one();
    }

private:
    bool cancelled()
    {
        const std::lock_guard guard(lock_);
        return cancelled_;
    }
    // Reports unless the session was cancelled.
    void report(VoiceRecognitionEvent event)
    {
        if (!cancelled())
            handler_(std::move(event));
    }

    void run()
    {
        Decoder decoder;
        if (!decoder.ready()) {
            report({std::nullopt, false, unavailableText()});
            return;
        }
        decoder.begin();
        QString last;
        size_t sinceHypothesis = 0;
        auto feed = [&](const qint16* samples, size_t count) {
            decoder.process(samples, count);
            sinceHypothesis += count;
            if (sinceHypothesis < partialSpan)
                return;
            sinceHypothesis = 0;
            const QString text = decoder.hypothesis();
            if (text != last) {
                last = text;
                report({text, false, std::nullopt});
            }
        };
        if (file_) {
            const std::optional<std::vector<qint16>> samples = readFile(*file_);
            if (!samples) {
                report({std::nullopt, false, unreadableText});
                return;
            }
            for (size_t at = 0; at < samples->size() && !cancelled(); at += partialSpan)
                feed(samples->data() + at, std::min(partialSpan, samples->size() - at));
        } else {
            for (;;) {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return cancelled_ || ended_ || !pending_.empty(); });
                if (cancelled_)
                    return;
                if (pending_.empty() && ended_)
                    break;
                std::deque<QByteArray> batch;
                batch.swap(pending_);
                guard.unlock();
                for (const QByteArray& buffer : batch)
                    feed(reinterpret_cast<const qint16*>(buffer.constData()), size_t(buffer.size()) / sizeof(qint16));
            }
        }
        if (cancelled())
            return;
        report({decoder.end(), true, std::nullopt});
    }

    const std::optional<QString> file_;
    const VoiceCaptureServices::RecognitionHandler handler_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<QByteArray> pending_;
    bool ended_ = false;
    bool cancelled_ = false;
};

class LocalVoiceRecognition final : public VoiceRecognitionSession {
public:
    explicit LocalVoiceRecognition(std::shared_ptr<Recognition> recognition) : recognition_(std::move(recognition)) {}
    ~LocalVoiceRecognition() override { recognition_->cancel(); }

    void append(const QByteArray& samples) override { recognition_->append(samples); }
    void endAudio() override { recognition_->endAudio(); }
    void cancel() override { recognition_->cancel(); }

private:
    std::shared_ptr<Recognition> recognition_;
};

} // namespace

QString unavailableText()
{
    return u"On-device speech recognition is unavailable for this language. Choose another language or enable its "
           "dictation download in system settings."_s;
}

bool available(const QString& locale)
{
    const QString language = QString(locale).replace(u'_', u'-');
    if (language != u"en-US"_s && language != u"en"_s)
        return false;
    return QFileInfo(modelFolder() + u"/en-us/mdef"_s).isFile() && QFileInfo(modelFolder() + u"/en-us.lm.bin"_s).isFile();
}

std::expected<std::shared_ptr<VoiceRecognitionSession>, VoiceCaptureFailure> recognize(
    const QString& locale, const std::optional<QString>& file, VoiceCaptureServices::RecognitionHandler handler)
{
    if (!available(locale))
        return std::unexpected(VoiceCaptureFailure{unavailableText()});
    return std::make_shared<LocalVoiceRecognition>(Recognition::start(file, std::move(handler)));
}

} // namespace lnh::speech
