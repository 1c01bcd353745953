#include "capture/VoiceCapture.h"
#include "capture/VoiceModelSetup.h"
#include "support/EventLoop.h"
#include "support/FakeVoice.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace lnh::voice_capture_test {

namespace {

const QString disconnected =
    u"The recording microphone was disconnected. Reconnect it or choose another input, then start a new recording."_s;

class VoiceCaptureTest : public ::testing::Test, public test::FakeVoice {
protected:
    std::unique_ptr<VoiceCapture> make() { return std::make_unique<VoiceCapture>(services()); }

    // Starts a dictation and waits until it records.
    std::unique_ptr<VoiceCapture> recording()
    {
        auto voice = make();
        auto started = test::begin(voice->start(u"en-US"_s));
        EXPECT_TRUE(test::waitFor(started));
        EXPECT_TRUE(voice->recording());
        return voice;
    }

    void say(const VoiceRecognitionEvent& event) { recognitions.last()->handler(event); }
    // Delivers what other threads posted to the main thread.
    static void deliver() { test::spin(20); }

    ManualBootTimers timers;
    test::ManualClock clock;
};

TEST_F(VoiceCaptureTest, ChoosesTheDefaultInputThenTheFirstAndKeepsAnUnpluggedChoice)
{
    auto voice = make();
    EXPECT_EQ(voice->selectedDeviceID(), u"built-in"_s);
    EXPECT_EQ(saved, u"built-in"_s);
    EXPECT_EQ(voice->availabilityMessage(),
              u"Ready to check Built-in Audio. Audio is processed on this computer; nothing is sent automatically."_s);

    saved.reset();
    defaultID = u"gone"_s;
    EXPECT_EQ(make()->selectedDeviceID(), u"usb"_s);

    saved = u"headset"_s;
    auto unplugged = make();
    EXPECT_EQ(unplugged->selectedDeviceID(), u"headset"_s);
    EXPECT_EQ(unplugged->availabilityMessage(), u"The saved microphone is unavailable. Choose a connected input device."_s);
    auto started = test::begin(unplugged->start(u"en-US"_s));
    ASSERT_TRUE(test::waitFor(started));
    EXPECT_EQ(unplugged->issue(), u"The saved microphone is unavailable. Choose a connected input device."_s);
    EXPECT_FALSE(unplugged->busy());
    EXPECT_TRUE(sources.isEmpty());
}

TEST_F(VoiceCaptureTest, WithoutInputsADictationEndsAtOnceWithTheNoMicrophoneText)
{
    devices.clear();
    auto voice = make();
    EXPECT_EQ(voice->selectedDeviceID(), std::nullopt);
    auto started = test::begin(voice->start(u"en-US"_s));
    ASSERT_TRUE(test::waitFor(started));
    EXPECT_EQ(voice->issue(),
              u"No microphone is connected. Connect a USB microphone, headset or another audio input, then refresh. "
              "This computer currently reports no available audio input."_s);
    EXPECT_FALSE(voice->busy());
}

TEST_F(VoiceCaptureTest, ALanguageWithoutRecognitionCannotBeDictated)
{
    auto voice = make();
    auto started = test::begin(voice->start(u"de-DE"_s));
    ASSERT_TRUE(test::waitFor(started));
    EXPECT_EQ(voice->issue(), u"On-device recognition is unavailable for this language. You can still test the "
                              "microphone level. Choose English for dictation, or type your message."_s);
    EXPECT_TRUE(recognitions.isEmpty());
}

TEST_F(VoiceCaptureTest, ADictationHandsAudioToTheRecogniserAndEndsWithItsFinalText)
{
    auto voice = recording();
    EXPECT_EQ(sources.last()->deviceID, u"built-in"_s);
    auto second = test::begin(voice->start(u"en-US"_s)); // busy: ignored
    ASSERT_TRUE(second->done);
    EXPECT_EQ(sources.size(), 1);

    sources.last()->buffer(QByteArray("\x01\x00\x02\x00", 4));
    EXPECT_EQ(recognitions.last()->appended.size(), 4);
    say({u"send the"_s, false, std::nullopt});
    say({u"send the report"_s, false, std::nullopt});
    deliver();
    EXPECT_EQ(voice->transcript(), u"send the report"_s);

    voice->finish();
    EXPECT_TRUE(voice->finalizing());
    ASSERT_TRUE(test::waitUntil([&] { return recognitions.last()->ended; }));
    EXPECT_FALSE(sources.last()->running);
    EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds>{std::chrono::milliseconds(5000)});
    auto again = test::begin(voice->start(u"en-US"_s)); // finalizing: ignored
    EXPECT_TRUE(again->done);

    say({u"Send the report."_s, true, std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] { return !voice->busy(); }));
    EXPECT_EQ(voice->transcript(), u"Send the report."_s);
    EXPECT_EQ(voice->issue(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return recognitions.last()->cancelled; }));
    EXPECT_TRUE(timers.armed().isEmpty());
}

TEST_F(VoiceCaptureTest, TheEndOfADictationGivesItsText)
{
    struct Case {
        const char* name;
        VoiceRecognitionEvent before;
        VoiceRecognitionEvent last;
        std::optional<QString> issue;
    };
    const QList<Case> cases{
        {"final with words", {u"hello"_s, false, {}}, {u"hello there"_s, true, {}}, std::nullopt},
        {"final with blanks", {}, {u" \n "_s, true, {}},
         u"No speech was recognized. Speak a short sentence and check the selected language."_s},
        {"error after words", {u"hello"_s, false, {}}, {std::nullopt, false, u"The decoder stopped."_s},
         u"A partial transcript is available. The decoder stopped."_s},
        {"error without words", {}, {std::nullopt, false, u"The decoder stopped."_s},
         u"No speech was recognized. The decoder stopped."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto voice = recording();
        say(c.before);
        say(c.last);
        ASSERT_TRUE(test::waitUntil([&] { return !voice->busy(); }));
        EXPECT_EQ(voice->issue(), c.issue);
    }
}

TEST_F(VoiceCaptureTest, ASilentRecogniserEndsFiveSecondsAfterTheAudioStopped)
{
    struct Case {
        std::optional<QString> partial;
        QString issue;
    };
    const QList<Case> cases{
        {u"half a"_s, u"Recognition did not finish. A partial transcript is available; review it before adding it to your "
                      "message."_s},
        {std::nullopt, u"No speech was recognized. Check microphone input and language, then try again."_s},
    };
    for (const Case& c : cases) {
        auto voice = recording();
        if (c.partial)
            say({c.partial, false, {}});
        deliver();
        Completion<> stopping;
        sources.last()->holdStop = stopping;
        voice->finish();
        deliver();
        // The wait starts only once the audio has stopped.
        EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds>());
        stopping.complete();
        ASSERT_TRUE(test::waitUntil([&] { return recognitions.last()->ended; }));
        EXPECT_EQ(timers.fire(std::chrono::milliseconds(5000)), 1);
        EXPECT_FALSE(voice->busy());
        EXPECT_EQ(voice->issue(), c.issue);
        EXPECT_EQ(voice->transcript(), c.partial.value_or(QString()));
    }
}

TEST_F(VoiceCaptureTest, ADictationFinalisesByItselfAtTwoMinutes)
{
    auto voice = recording();
    clock.advance(119.5);
    EXPECT_EQ(timers.fire(std::chrono::milliseconds(150)), 1);
    EXPECT_TRUE(voice->recording());
    EXPECT_NEAR(voice->elapsedSeconds(), 119.5, 1e-6);
    clock.advance(0.5);
    EXPECT_EQ(timers.fire(std::chrono::milliseconds(150)), 1);
    EXPECT_FALSE(voice->recording());
    EXPECT_TRUE(voice->finalizing());
}

TEST_F(VoiceCaptureTest, LateEventsOfAnEndedRunChangeNothing)
{
    auto voice = recording();
    const std::shared_ptr<test::FakeAudio> oldSource = sources.last();
    const std::shared_ptr<test::FakeRecognition> oldRecognition = recognitions.last();
    const VoiceAudioSource::Observation observation = oldSource->observation;
    const VoiceAudioSource::Failure failure = oldSource->failure;
    say({u"first"_s, false, {}});
    deliver();
    voice->endRun();
    oldRecognition->handler({u"late words"_s, true, {}});
    oldRecognition->handler({std::nullopt, false, u"late failure"_s});
    observation({4000, 0.5});
    failure(u"The microphone stopped unexpectedly. Check its connection and try again."_s);
    deliver();
    EXPECT_EQ(voice->transcript(), u"first"_s);
    EXPECT_EQ(voice->issue(), std::nullopt);
    EXPECT_EQ(voice->receivedSamples(), 0);
    EXPECT_FALSE(voice->busy());
    ASSERT_TRUE(test::waitUntil([&] { return oldRecognition->cancelled && !oldSource->running; }));

    // A permission answer that arrives after the run was abandoned changes nothing either.
    microphone = VoicePermissionStatus::notDetermined;
    auto asking = test::begin(voice->start(u"en-US"_s));
    ASSERT_TRUE(test::waitUntil([&] { return microphoneRequests == 1; }));
    voice->endRun();
    microphoneAnswer.complete(false);
    ASSERT_TRUE(test::waitFor(asking));
    EXPECT_EQ(voice->issue(), std::nullopt);
    EXPECT_EQ(sources.size(), 1);
}

TEST_F(VoiceCaptureTest, ANewRunWaitsForTheOldAudioToStop)
{
    auto voice = recording();
    Completion<> stopping;
    sources.last()->holdStop = stopping;
    voice->endRun();
    microphone = VoicePermissionStatus::notDetermined;
    auto next = test::begin(voice->start(u"en-US"_s));
    deliver();
    EXPECT_TRUE(voice->requesting());
    EXPECT_EQ(microphoneRequests, 0);
    stopping.complete();
    ASSERT_TRUE(test::waitUntil([&] { return microphoneRequests == 1; }));
    microphoneAnswer.complete(false);
    ASSERT_TRUE(test::waitFor(next));
    EXPECT_EQ(voice->issue(), u"Lanternhall cannot use the microphone. Check in the desktop's sound settings that the input is "
                              "connected and not muted, then try again."_s);
}

TEST_F(VoiceCaptureTest, LosingTheRecordingInputEndsTheRunButNotItsFinalisation)
{
    auto voice = recording();
    say({u"so far"_s, false, {}});
    deliver();
    devices.removeIf([](const VoiceInputDevice& device) { return device.id == u"built-in"_s; });
    voice->refresh(u"en-US"_s);
    EXPECT_FALSE(voice->busy());
    EXPECT_EQ(voice->issue(), disconnected);
    EXPECT_EQ(voice->transcript(), u"so far"_s);

    devices.append({u"built-in"_s, u"Built-in Audio"_s});
    auto again = recording();
    again->finish();
    devices.clear();
    again->refresh(u"en-US"_s);
    EXPECT_TRUE(again->finalizing());
    EXPECT_EQ(again->issue(), std::nullopt);
}

TEST_F(VoiceCaptureTest, AudioThatCannotStartOrFailsEndsTheRunWithItsText)
{
    const QString gone = u"The selected microphone is no longer connected. Choose an input device and try again."_s;
    nextStartFailure = gone;
    auto voice = make();
    auto started = test::begin(voice->start(u"en-US"_s));
    ASSERT_TRUE(test::waitFor(started));
    EXPECT_EQ(voice->issue(), gone);
    ASSERT_TRUE(test::waitUntil([&] { return sources.last()->stops == 1 && recognitions.last()->cancelled; }));

    auto running = recording();
    sources.last()->failure(u"The microphone stopped unexpectedly. Check its connection and try again."_s);
    ASSERT_TRUE(test::waitUntil([&] { return !running->busy(); }));
    EXPECT_EQ(running->issue(), u"The microphone stopped unexpectedly. Check its connection and try again."_s);

    recognitionFailure = u"On-device speech recognition is unavailable for this language."_s;
    auto refused = make();
    auto again = test::begin(refused->start(u"en-US"_s));
    ASSERT_TRUE(test::waitFor(again));
    EXPECT_EQ(refused->issue(), recognitionFailure);
}

TEST_F(VoiceCaptureTest, TheMeterTestSummarisesWhatArrived)
{
    struct Case {
        const char* name;
        QList<VoiceAudioObservation> readings;
        QString summary;
        std::optional<QString> issue;
    };
    const QString none = u"No audio samples arrived. Check the selected microphone and its connection."_s;
    const QList<Case> cases{
        {"nothing", {}, none, none},
        {"muted", {{1600, 0.001}, {3200, 0.004}},
         u"Audio samples arrived, but no audible input was detected. Check mute and input volume, then speak during the "
         "test."_s,
         std::nullopt},
        {"speech", {{1600, 0.2}, {3200, 0.001}},
         u"Microphone input was detected on this computer. This meter test did not transcribe or save audio."_s,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto voice = make();
        voice->setTranscript(u"kept"_s);
        auto started = test::begin(voice->startMicrophoneTest());
        ASSERT_TRUE(test::waitFor(started));
        ASSERT_TRUE(voice->testingMicrophone());
        for (const VoiceAudioObservation& reading : c.readings)
            sources.last()->observation(reading);
        deliver();
        clock.advance(8);
        EXPECT_EQ(timers.fire(std::chrono::milliseconds(150)), 1);
        EXPECT_FALSE(voice->busy());
        EXPECT_EQ(voice->testSummary(), c.summary);
        EXPECT_EQ(voice->issue(), c.issue);
        EXPECT_EQ(voice->transcript(), u"kept"_s);
        EXPECT_TRUE(recognitions.isEmpty());
    }
}

TEST_F(VoiceCaptureTest, LevelReadingsAreKeptBetweenZeroAndOne)
{
    auto voice = recording();
    const QList<std::pair<double, double>> readings{
        {1.7, 1}, {-0.2, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0.25, 0.25}};
    qint64 count = 0;
    for (const auto& [reading, shown] : readings) {
        sources.last()->observation({count += 160, reading});
        deliver();
        EXPECT_EQ(voice->inputLevel(), shown);
    }
    EXPECT_EQ(voice->receivedSamples(), count);
    EXPECT_EQ(voice->peakLevel(), 1);
}

TEST_F(VoiceCaptureTest, TheTranscriptionTestChecksTheFileAndReportsTheOutcome)
{
    QTemporaryDir dir;
    auto file = [&](const QString& name, qint64 size) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        EXPECT_TRUE(out.resize(size));
        return QUrl::fromLocalFile(out.fileName());
    };
    const QString badFile = u"Choose a local diagnostic audio file up to 32 MB."_s;
    struct FileCase {
        const char* name;
        QUrl url;
        bool accepted;
    };
    const QList<FileCase> files{
        {"largest", file(u"largest.aiff"_s, VoiceCapture::kLargestTestFile), true},
        {"one byte over", file(u"over.aiff"_s, VoiceCapture::kLargestTestFile + 1), false},
        {"empty", file(u"empty.aiff"_s, 0), true},
        {"folder", QUrl::fromLocalFile(dir.path()), false},
        {"not a file", QUrl(u"https://example.invalid/sample.aiff"_s), false},
    };
    for (const FileCase& c : files) {
        SCOPED_TRACE(c.name);
        auto voice = make();
        auto run = test::begin(voice->testTranscription(c.url, u"en-US"_s));
        ASSERT_TRUE(test::waitFor(run));
        EXPECT_EQ(voice->testingTranscription(), c.accepted);
        EXPECT_EQ(voice->issue(), c.accepted ? std::nullopt : std::optional<QString>(badFile));
        EXPECT_EQ(voice->testSummary(), voice->issue());
    }

    const QUrl sample = file(u"sample.aiff"_s, 100);
    auto german = make();
    auto refused = test::begin(german->testTranscription(sample, u"de-DE"_s));
    ASSERT_TRUE(test::waitFor(refused));
    EXPECT_EQ(german->testSummary(), u"On-device transcription is not available for this language. Install the language "
                                     "model below, then retry this test. No online fallback was used."_s);
    const qsizetype made = recognitions.size();

    struct Outcome {
        const char* name;
        QList<VoiceRecognitionEvent> events;
        bool timeout;
        bool stopped;
        QString summary;
        bool issue;
    };
    const QList<Outcome> outcomes{
        {"words", {{u"send the report"_s, true, {}}}, false, false,
         u"Prerecorded audio was transcribed on this computer. This checks local transcription, not the microphone."_s,
         false},
        {"no words", {{u" "_s, true, {}}}, false, false, u"The prerecorded test finished without recognizing words."_s,
         true},
        {"partial then silence", {{u"send"_s, false, {}}}, true, false,
         u"The prerecorded test returned a partial transcript but did not finish. This is not a successful microphone "
         "test."_s,
         true},
        {"silence", {}, true, false, u"The prerecorded transcription test timed out without recognizing words."_s, true},
        {"stopped", {}, false, true, u"Prerecorded transcription test stopped. No message was sent."_s, true},
    };
    for (const Outcome& c : outcomes) {
        SCOPED_TRACE(c.name);
        auto voice = make();
        voice->setTranscript(u"kept"_s);
        auto run = test::begin(voice->testTranscription(sample, u"en-US"_s));
        ASSERT_TRUE(test::waitFor(run));
        ASSERT_TRUE(voice->testingTranscription());
        EXPECT_EQ(recognitions.last()->file, QFileInfo(sample.toLocalFile()).absoluteFilePath());
        for (const VoiceRecognitionEvent& event : c.events)
            say(event);
        deliver();
        if (c.timeout) {
            EXPECT_EQ(timers.fire(std::chrono::milliseconds(25000)), 1);
        }
        if (c.stopped)
            voice->finish();
        EXPECT_FALSE(voice->busy());
        EXPECT_EQ(voice->testSummary(), c.summary);
        EXPECT_EQ(voice->issue(), c.issue ? std::optional<QString>(c.summary) : std::nullopt);
        EXPECT_EQ(voice->transcript(), u"kept"_s);
    }
    EXPECT_EQ(recognitions.size(), made + outcomes.size());
}

// ---- The speech model check -------------------------------------------------------------------

TEST(VoiceModelSetup, OnlyTheNewestCheckPublishesAndProgressIsKeptInRange)
{
    QList<Completion<VoiceModelAvailability>> inspections;
    std::function<void(double)> report;
    Completion<std::expected<void, QString>> installed;
    VoiceModelServices services;
    services.inspect = [&](QString) -> QCoro::Task<VoiceModelAvailability> {
        Completion<VoiceModelAvailability> answer;
        inspections.append(answer);
        co_return co_await answer;
    };
    services.install = [&](QString, std::function<void(double)> progress) -> QCoro::Task<std::expected<void, QString>> {
        report = progress;
        co_return co_await installed;
    };
    VoiceModelSetup setup(services);
    EXPECT_EQ(setup.status(), u"Check the local language model before recording."_s);
    auto first = test::begin(setup.refresh(u"en-US"_s));
    auto second = test::begin(setup.refresh(u"de-DE"_s));
    EXPECT_TRUE(setup.checking());
    inspections[1].complete(VoiceModelAvailability::unsupported);
    inspections[0].complete(VoiceModelAvailability::ready);
    ASSERT_TRUE(test::waitFor(first) && test::waitFor(second));
    EXPECT_EQ(setup.availability(), VoiceModelAvailability::unsupported);
    EXPECT_FALSE(setup.checking());
    EXPECT_FALSE(setup.canInstall());

    auto install = test::begin(setup.install(u"de-DE"_s));
    ASSERT_TRUE(report);
    EXPECT_EQ(setup.progress(), 0.0);
    auto ignored = test::begin(setup.refresh(u"en-US"_s));
    EXPECT_TRUE(ignored->done);
    for (const auto& [fraction, kept] : QList<std::pair<double, std::optional<double>>>{
             {-0.2, 0.0}, {1.3, 1.0}, {std::nan(""), std::nullopt}, {0.4, 0.4}}) {
        report(fraction);
        EXPECT_EQ(setup.progress(), kept);
    }
    installed.complete(std::unexpected(u"This language has no on-device dictation model among the system's speech packages."_s));
    ASSERT_TRUE(test::waitUntil([&] { return inspections.size() == 3; }));
    EXPECT_FALSE(setup.installing());
    EXPECT_EQ(setup.progress(), std::nullopt);
    EXPECT_EQ(setup.issue(), u"The language model could not be installed. This language has no on-device dictation model "
                             "among the system's speech packages."_s);
    report(0.9);
    EXPECT_EQ(setup.progress(), std::nullopt);
    inspections.last().complete(VoiceModelAvailability::unsupported);
    ASSERT_TRUE(test::waitFor(install));
}

TEST(VoiceModelSetup, TheLiveCheckFindsTheInstalledEnglishModelOnly)
{
    VoiceModelSetup setup;
    auto english = test::begin(setup.refresh(u"en-US"_s));
    ASSERT_TRUE(test::waitFor(english));
    EXPECT_EQ(setup.availability(), VoiceModelAvailability::ready);
    EXPECT_EQ(setup.status(), u"The on-device language model is ready."_s);
    auto german = test::begin(setup.refresh(u"de-DE"_s));
    ASSERT_TRUE(test::waitFor(german));
    EXPECT_EQ(setup.availability(), VoiceModelAvailability::unsupported);
    auto install = test::begin(setup.install(u"de-DE"_s));
    ASSERT_TRUE(test::waitFor(install));
    EXPECT_TRUE(setup.issue().has_value());
    EXPECT_EQ(setup.availability(), VoiceModelAvailability::unsupported);
}

} // namespace

} // namespace lnh::voice_capture_test
