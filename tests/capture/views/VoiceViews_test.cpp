#include "capture/VoiceCapture.h"
#include "capture/views/VoiceInputControls.h"
#include "capture/views/VoiceSetupView.h"
#include "support/EventLoop.h"
#include "support/FakeVoice.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class VoiceViews : public ::testing::Test, public test::FakeVoice {
protected:
    VoiceViews() { QStandardPaths::setTestModeEnabled(true); }
    // The suites that run after this one in the same process see the real folders again.
    ~VoiceViews() override { QStandardPaths::setTestModeEnabled(false); }

    template <class T>
    static T* child(QWidget& root, const QString& name)
    {
        T* found = root.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    static QString text(QWidget& root, const QString& name) { return child<QLabel>(root, name)->text(); }

    ManualBootTimers timers;
    test::ManualClock clock;
};

TEST_F(VoiceViews, TheControlsShowTheInputsPermissionsAndReadiness)
{
    VoiceCapture voice(services());
    VoiceInputControls controls(voice, u"en-US"_s);
    auto* picker = child<OfficeSelect>(controls, u"microphonePicker"_s);
    EXPECT_EQ(picker->options().size(), 2);
    EXPECT_EQ(picker->currentText(), u"Built-in Audio"_s);
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_TRUE(child<QWidget>(controls, u"noMicrophone"_s)->isHidden());
    EXPECT_EQ(text(controls, u"microphonePermissionText"_s), u"Microphone \u00b7 Allowed"_s);

    // Permission words follow the controller.
    microphone = VoicePermissionStatus::denied;
    speech = VoicePermissionStatus::restricted;
    voice.refresh(u"en-US"_s);
    EXPECT_EQ(text(controls, u"microphonePermissionText"_s), u"Microphone \u00b7 Not allowed"_s);
    EXPECT_EQ(text(controls, u"speechPermissionText"_s), u"Speech \u00b7 Restricted by this computer"_s);
    EXPECT_EQ(permissionWord(VoicePermissionStatus::notDetermined), u"Not requested"_s);

    // While a run is in progress the picker and Refresh are disabled.
    microphone = VoicePermissionStatus::authorized;
    speech = VoicePermissionStatus::authorized;
    auto run = test::begin(voice.start(u"en-US"_s));
    ASSERT_TRUE(test::waitFor(run));
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_FALSE(child<QWidget>(controls, u"refreshMicrophones"_s)->isEnabled());
    voice.endRun();

    // Without inputs: one disabled option, or the placeholder while an old choice is stored.
    devices.clear();
    voice.setSelectedDeviceID(std::nullopt);
    voice.refresh(u"en-US"_s);
    EXPECT_EQ(picker->currentText(), u"No microphone connected"_s);
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_FALSE(child<QWidget>(controls, u"noMicrophone"_s)->isHidden());
    voice.setSelectedDeviceID(u"usb"_s);
    EXPECT_EQ(picker->currentText(), u"Choose an option"_s);
}

TEST_F(VoiceViews, TheMeterCaptionFollowsTheRun)
{
    VoiceCapture voice(services());
    VoiceLevelView level(voice);
    auto run = test::begin(voice.start(u"en-US"_s));
    ASSERT_TRUE(test::waitFor(run));
    EXPECT_EQ(text(level, u"levelCaption"_s), u"Listening \u00b7 0s"_s);
    EXPECT_EQ(text(level, u"levelArrival"_s), u"Waiting for audio"_s);
    sources.last()->observation({1600, 1.0});
    ASSERT_TRUE(test::waitUntil([&] { return level.level() == 1.0; }));
    EXPECT_EQ(text(level, u"levelArrival"_s), u"Audio received"_s);
    clock.advance(11.5);
    timers.fire(std::chrono::milliseconds(150));
    EXPECT_EQ(text(level, u"levelCaption"_s), u"Listening \u00b7 11s"_s);
    voice.finish();
    EXPECT_EQ(text(level, u"levelCaption"_s), u"Finishing\u2026"_s);
    EXPECT_EQ(level.level(), 0.0);
}

TEST_F(VoiceViews, TheCardOffersTheTestsTheStateAllows)
{
    QTemporaryDir samples;
    QStringList opened;
    VoiceSetupView card(nullptr, services(), test::englishModels(), [&](const QString& locale) {
        opened.append(locale);
        return samples.filePath(u"Dictation-"_s + locale + u".aiff"_s);
    });
    card.show();
    ASSERT_TRUE(test::waitUntil([&] { return card.models().availability() == VoiceModelAvailability::ready; }));
    auto* microphoneTest = child<OfficeQuietButton>(card, u"microphoneTest"_s);
    auto* transcriptionTest = child<OfficeQuietButton>(card, u"transcriptionTest"_s);
    EXPECT_TRUE(child<QWidget>(card, u"languageChecks"_s)->isHidden());
    EXPECT_TRUE(child<QWidget>(card, u"downloadLanguage"_s)->isHidden());

    microphoneTest->click();
    ASSERT_TRUE(test::waitUntil([&] { return card.voice().testingMicrophone(); }));
    EXPECT_EQ(microphoneTest->text(), u"Stop test"_s);
    EXPECT_TRUE(microphoneTest->isEnabled());
    EXPECT_FALSE(transcriptionTest->isEnabled());
    EXPECT_FALSE(child<QWidget>(card, u"dictationLanguage"_s)->isEnabled());
    EXPECT_FALSE(child<QWidget>(card, u"voiceLevel"_s)->isHidden());
    microphoneTest->click();
    EXPECT_EQ(microphoneTest->text(), u"Test microphone"_s);
    // A failed test shows its text once, as the issue.
    EXPECT_TRUE(child<QWidget>(card, u"testSummary"_s)->isHidden());
    EXPECT_FALSE(child<QWidget>(card, u"voiceIssue"_s)->isHidden());

    // A missing sample is the test's to report; German has no model here.
    card.setLanguage(u"de-DE"_s);
    transcriptionTest->click();
    ASSERT_TRUE(test::waitUntil([&] { return !card.voice().busy() && card.voice().issue().has_value(); }));
    EXPECT_EQ(opened, QStringList{u"de-DE"_s});
    EXPECT_EQ(*card.voice().issue(), u"Choose a local diagnostic audio file up to 32 MB."_s);
    ASSERT_TRUE(test::waitUntil([&] { return card.models().availability() == VoiceModelAvailability::unsupported; }));
    EXPECT_FALSE(child<QWidget>(card, u"languageChecks"_s)->isHidden());

    // Without inputs only the transcription test can run.
    devices.clear();
    card.voice().refresh(u"de-DE"_s);
    EXPECT_FALSE(microphoneTest->isEnabled());
    EXPECT_TRUE(transcriptionTest->isEnabled());

    // Leaving the section ends a running test.
    card.setLanguage(u"en-US"_s);
    devices.append({u"built-in"_s, u"Built-in Audio"_s});
    card.voice().refresh(u"en-US"_s);
    microphoneTest->click();
    ASSERT_TRUE(test::waitUntil([&] { return card.voice().testingMicrophone(); }));
    card.hide();
    EXPECT_FALSE(card.voice().busy());
    EXPECT_EQ(card.voice().testSummary(), std::nullopt);
}

} // namespace
} // namespace lnh
