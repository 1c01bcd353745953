#include "capture/VoiceCapture.h"
#include "capture/views/VoiceInputControls.h"
#include "capture/views/VoiceSetupView.h"
#include "screens/Screens.h"
#include "support/EventLoop.h"
#include "support/FakeVoice.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The voice views on the settings page's panel colour, 600 points wide (the card) or 560 (the
// controls, as the capture panel holds them), with stand-ins for the microphones and recogniser.
class VoiceScreens : public ::testing::Test, public test::FakeVoice {
protected:
    VoiceScreens()
    {
        QStandardPaths::setTestModeEnabled(true);
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, OfficeColors::panel());
        palette.setColor(QPalette::WindowText, QColor(232, 230, 224));
        page.setPalette(palette);
        column = new QVBoxLayout(&page);
        column->setContentsMargins(30, 30, 30, 30);
        column->setSpacing(16);
    }

    VoiceSetupView* card()
    {
        return new VoiceSetupView(&page, services(), test::englishModels(),
                                  [this](const QString& locale) { return samples.filePath(u"Dictation-"_s + locale + u".aiff"_s); });
    }

    void shoot(const QString& name, int width)
    {
        column->addStretch(1);
        page.resize(width, 400);
        page.show();
        screens::settle();
        test::spin(20);
        screens::settle();
        page.resize(width, page.sizeHint().height());
        screens::save(page, name);
    }

    ManualBootTimers timers;
    test::ManualClock clock;
    QTemporaryDir samples;
    QWidget page;
    QVBoxLayout* column = nullptr;
};

TEST_F(VoiceScreens, TheDictationCardReady)
{
    column->addWidget(card());
    shoot(u"voice-card-ready"_s, 660);
}

// After the transcription test of the recorded sample.
TEST_F(VoiceScreens, TheDictationCardAfterATranscriptionTest)
{
    QFile sample(samples.filePath(u"Dictation-en-US.aiff"_s));
    sample.open(QIODevice::WriteOnly);
    sample.write("sample");
    sample.close();
    VoiceSetupView* view = card();
    column->addWidget(view);
    auto run = test::begin(view->voice().testTranscription(QUrl::fromLocalFile(sample.fileName()), u"en-US"_s));
    ASSERT_TRUE(test::waitFor(run));
    recognitions.last()->handler({u"please send the weekly report to the team before noon"_s, true, {}});
    ASSERT_TRUE(test::waitUntil([&] { return !view->voice().busy(); }));
    shoot(u"voice-card-transcribed"_s, 660);
}

// A microphone test under way, with the level meter.
TEST_F(VoiceScreens, TheDictationCardTestingTheMicrophone)
{
    VoiceSetupView* view = card();
    column->addWidget(view);
    auto run = test::begin(view->voice().startMicrophoneTest());
    ASSERT_TRUE(test::waitFor(run));
    sources.last()->observation({48000, 0.42});
    clock.advance(3.4);
    timers.fire(std::chrono::milliseconds(150));
    ASSERT_TRUE(test::waitUntil([&] { return view->voice().receivedSamples() > 0; }));
    shoot(u"voice-card-testing-microphone"_s, 660);
}

// German has no model here; with no microphone connected.
TEST_F(VoiceScreens, TheDictationCardInGermanWithoutAMicrophone)
{
    devices.clear();
    VoiceSetupView* view = card();
    view->setLanguage(u"de-DE"_s);
    column->addWidget(view);
    shoot(u"voice-card-german-no-microphone"_s, 660);
    view->setLanguage(u"en-US"_s);
}

// The controls as the capture panel shows them while dictating.
TEST_F(VoiceScreens, TheVoiceControlsDictating)
{
    VoiceCapture voice(services());
    column->addWidget(new VoiceInputControls(voice, u"en-US"_s, &page));
    column->addWidget(new VoiceLevelView(voice, &page));
    auto run = test::begin(voice.start(u"en-US"_s));
    ASSERT_TRUE(test::waitFor(run));
    sources.last()->observation({96000, 0.63});
    clock.advance(6.5);
    timers.fire(std::chrono::milliseconds(150));
    ASSERT_TRUE(test::waitUntil([&] { return voice.receivedSamples() > 0; }));
    shoot(u"voice-controls-dictating"_s, 560);
}

// The controls after the recording microphone was unplugged.
TEST_F(VoiceScreens, TheVoiceControlsWithAnIssue)
{
    VoiceCapture voice(services());
    column->addWidget(new VoiceInputControls(voice, u"en-US"_s, &page));
    auto run = test::begin(voice.start(u"en-US"_s));
    ASSERT_TRUE(test::waitFor(run));
    devices.removeLast();
    voice.refresh(u"en-US"_s);
    ASSERT_TRUE(voice.issue().has_value());
    shoot(u"voice-controls-issue"_s, 560);
}

} // namespace
} // namespace lnh
