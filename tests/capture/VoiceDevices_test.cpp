// The real dictation peers: the system's pocketsphinx on speech that espeak-ng spoke, and a
// microphone of a PulseAudio daemon of the test's own that hears the recorded sample.

#include "capture/DictationSettings.h"
#include "capture/MicrophoneSource.h"
#include "capture/SpeechRecognition.h"
#include "capture/VoiceCapture.h"
#include "support/EventLoop.h"
#include "support/PrivatePulse.h"
#include "support/Tasks.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace lnh::voice_devices_test {

namespace {

const QString sample = QStringLiteral(LNH_DICTATION_SAMPLES_DIR "/Dictation-en-US.aiff");

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(test::kGenerousWaitMs) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// The events of one recognition, gathered from its thread.
struct Events {
    std::mutex lock;
    QList<VoiceRecognitionEvent> all;

    VoiceCaptureServices::RecognitionHandler handler()
    {
        return [this](VoiceRecognitionEvent event) {
            const std::lock_guard guard(lock);
            all.append(std::move(event));
        };
    }
    std::optional<VoiceRecognitionEvent> last()
    {
        const std::lock_guard guard(lock);
        if (all.isEmpty() || !(all.last().final || all.last().error))
            return std::nullopt;
        return all.last();
    }
    bool waitForEnd() { return test::waitUntil([this] { return last().has_value(); }, test::kGenerousWaitMs); }
};

TEST(SpeechRecognition, RecognisesASpokenSentenceAndNothingInSilence)
{
    Events spoken;
    auto session = speech::recognize(u"en-US"_s, sample, spoken.handler());
    ASSERT_TRUE(session.has_value());
    ASSERT_TRUE(spoken.waitForEnd());
    const VoiceRecognitionEvent end = *spoken.last();
    EXPECT_TRUE(end.final);
    const QString text = end.text.value_or(QString());
    // The generic model hears espeak-ng's voice only in part; the sentence's "report" it finds.
    EXPECT_TRUE(text.split(u' ').contains(u"report"_s)) << text.toStdString();

    QTemporaryDir dir;
    const QString silence = dir.filePath(u"silence.wav"_s);
    ASSERT_TRUE(run(u"sox"_s, {u"-n"_s, u"-r"_s, u"16000"_s, u"-c"_s, u"1"_s, u"-b"_s, u"16"_s, silence, u"trim"_s,
                               u"0"_s, u"3"_s}));
    Events quiet;
    auto silent = speech::recognize(u"en-US"_s, silence, quiet.handler());
    ASSERT_TRUE(silent.has_value());
    ASSERT_TRUE(quiet.waitForEnd());
    EXPECT_TRUE(quiet.last()->final);
    EXPECT_EQ(quiet.last()->text.value_or(QString()).trimmed(), QString());
}

TEST(SpeechRecognition, RefusesLanguagesWithoutAModelAndReportsUnreadableFiles)
{
    Events none;
    const auto german = speech::recognize(u"de-DE"_s, std::nullopt, none.handler());
    ASSERT_FALSE(german.has_value());
    EXPECT_EQ(german.error().text, u"On-device speech recognition is unavailable for this language. Choose another "
                                   "language or enable its dictation download in system settings."_s);
    EXPECT_TRUE(speech::available(u"en-US"_s));

    QTemporaryDir dir;
    QFile junk(dir.filePath(u"junk.aiff"_s));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not audio at all");
    junk.close();
    Events unreadable;
    auto session = speech::recognize(u"en-US"_s, junk.fileName(), unreadable.handler());
    ASSERT_TRUE(session.has_value());
    ASSERT_TRUE(unreadable.waitForEnd());
    EXPECT_EQ(unreadable.last()->error, u"This audio file could not be read."_s);
}

// The live recogniser behind the controller, with the recorded sample the settings card uses.
TEST(SpeechRecognition, TheTranscriptionTestTranscribesTheRecordedSample)
{
    VoiceCaptureServices services = VoiceCaptureServices::live();
    services.devices = [] { return QList<VoiceInputDevice>(); };
    services.defaultDeviceID = [] { return std::nullopt; };
    services.loadSelection = [] { return std::nullopt; };
    services.saveSelection = [](const std::optional<QString>&) {};
    services.watchHardware = false;
    VoiceCapture voice(services);
    auto run = test::begin(voice.testTranscription(QUrl::fromLocalFile(sample), u"en-US"_s));
    ASSERT_TRUE(test::waitFor(run));
    ASSERT_TRUE(test::waitUntil([&] { return !voice.busy(); }, test::kGenerousWaitMs));
    EXPECT_EQ(voice.testSummary(), u"Prerecorded audio was transcribed on this computer. This checks local "
                                   "transcription, not the microphone."_s);
    EXPECT_TRUE(voice.testTranscript().contains(u"report"_s)) << voice.testTranscript().toStdString();

    auto german = test::begin(voice.testTranscription(QUrl::fromLocalFile(sample), u"de-DE"_s));
    ASSERT_TRUE(test::waitFor(german));
    EXPECT_EQ(voice.issue(), u"On-device transcription is not available for this language. Install the language model "
                             "below, then retry this test. No online fallback was used."_s);
}

TEST(Microphone, HearsTheSampleFedToItAndADictationRecognisesIt)
{
    test::PrivatePulse pulse;
    if (!pulse.ready())
        GTEST_SKIP() << "pulseaudio and sox are needed to stand in for a microphone";

    const QList<VoiceInputDevice> devices = VoiceCaptureServices::live().devices();
    const auto monitor = std::find_if(devices.cbegin(), devices.cend(), [](const VoiceInputDevice& device) {
        return device.id == test::PrivatePulse::microphone();
    });
    QStringList ids;
    for (const VoiceInputDevice& device : devices)
        ids.append(device.id);
    ASSERT_NE(monitor, devices.cend()) << ids.join(u", "_s).toStdString();

    // The source alone: samples arrive and their level shows the sound.
    MicrophoneSource source;
    std::mutex lock;
    qint64 buffered = 0;
    QList<VoiceAudioObservation> readings;
    auto started = test::begin(source.start(
        monitor->id,
        [&](const QByteArray& samples) {
            const std::lock_guard guard(lock);
            buffered += samples.size() / 2;
        },
        [&](VoiceAudioObservation reading) {
            const std::lock_guard guard(lock);
            readings.append(reading);
        },
        [](QString) {}));
    ASSERT_TRUE(test::waitFor(started));
    ASSERT_TRUE(started->value->has_value());
    QProcess player;
    pulse.play(player, sample);
    const auto loud = [&] {
        const std::lock_guard guard(lock);
        return std::any_of(readings.cbegin(), readings.cend(), [](const auto& r) { return r.level > 0.01; });
    };
    ASSERT_TRUE(test::waitUntil(loud, test::kGenerousWaitMs));
    player.waitForFinished(test::kGenerousWaitMs);
    auto stopped = test::begin(source.stop());
    ASSERT_TRUE(test::waitFor(stopped));
    {
        const std::lock_guard guard(lock);
        EXPECT_EQ(readings.last().sampleCount <= buffered, true);
        EXPECT_GT(buffered, 0);
    }

    auto missing = test::begin(MicrophoneSource().start(u"no such input"_s, {}, {}, {}));
    ASSERT_TRUE(test::waitFor(missing));
    EXPECT_EQ(missing->value->error().text,
              u"The selected microphone is no longer connected. Choose an input device and try again."_s);

    // A whole dictation through the controller with the live services.
    VoiceCaptureServices services = VoiceCaptureServices::live();
    services.loadSelection = [] { return std::optional<QString>(test::PrivatePulse::microphone()); };
    services.saveSelection = [](const std::optional<QString>&) {};
    // The final text is awaited as long as a busy machine may need for it.
    services.finalizationSeconds = test::kGenerousWaitMs / 1000.0;
    VoiceCapture voice(services);
    auto dictation = test::begin(voice.start(u"en-US"_s));
    ASSERT_TRUE(test::waitFor(dictation));
    ASSERT_TRUE(voice.recording()) << voice.issue().value_or(QString()).toStdString();
    QProcess speaker;
    pulse.play(speaker, sample);
    ASSERT_TRUE(speaker.waitForFinished(test::kGenerousWaitMs));
    // The recording ends once the spoken word has reached the recogniser, however slow the audio
    // path is today.
    ASSERT_TRUE(test::waitUntil([&] { return voice.transcript().contains(u"report"_s); }, test::kGenerousWaitMs))
        << voice.transcript().toStdString();
    voice.finish();
    ASSERT_TRUE(test::waitUntil([&] { return !voice.busy(); }, test::kGenerousWaitMs));
    EXPECT_EQ(voice.issue(), std::nullopt);
    EXPECT_TRUE(voice.transcript().contains(u"report"_s)) << voice.transcript().toStdString();
    EXPECT_GT(voice.receivedSamples(), 0);
}

} // namespace

} // namespace lnh::voice_devices_test
