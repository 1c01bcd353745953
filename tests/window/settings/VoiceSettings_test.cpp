#include "window/settings/VoiceSettings.h"

#include "store/OfficeOperations.h"
#include "store/StoreFixture.h"
#include "support/FakeSpeaker.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/panels/OfficeFeedback.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::voice_settings_test {
namespace {

// The section of the fixture's office, speaking through a speaker that only records, with two
// installed voices; the feedback stops speech for the store as the application's does.
class VoiceSettingsTest : public test::StoreTest {
protected:
    VoiceSettingsTest()
    {
        speaker->installed = {{u"espeak/en/Zoe"_s, u"Zoe"_s, u"en-GB"_s}, {u"espeak/de/Anna"_s, u"Anna"_s, u"de-DE"_s}};
        feedback.install(*store);
        context = std::make_unique<SettingsPageContext>(*store, *store->state().office(office), SettingsPageRequests{});
        view = std::make_unique<VoiceSettings>(*context, feedback);
        view->resize(720, 600);
        view->show();
    }

    OfficePreferences stored() const { return store->state().preferences.value_or(OfficePreferences()); }

    // As the list does it when the owner picks an entry.
    void chooseVoice(const QString& title)
    {
        OfficeSelect* select = view->voiceSelect();
        const int row = select->findText(title);
        ASSERT_GE(row, 0) << title.toStdString();
        select->setCurrentIndex(row);
        Q_EMIT select->activated(row);
    }

    test::FakeSpeaker* speaker = new test::FakeSpeaker;
    OfficeFeedback feedback{std::unique_ptr<OfficeSpeaker>(speaker), QDBusConnection(u"no bus"_s)};
    std::unique_ptr<SettingsPageContext> context;
    std::unique_ptr<VoiceSettings> view;
};

TEST_F(VoiceSettingsTest, WithoutStoredPreferencesTheDefaultsShowAndOneChangeStoresThemWhole)
{
    ASSERT_FALSE(store->state().preferences);
    EXPECT_FALSE(view->speakSwitch()->isChecked());
    EXPECT_EQ(view->voiceSelect()->currentText(), u"System default"_s);
    EXPECT_EQ(view->rateLabel()->text(), u"175"_s);

    view->rateSlider()->setValue(view->rateSlider()->value() + 1);
    OfficePreferences expected;
    expected.voiceRate = 180;
    EXPECT_EQ(store->state().preferences, expected) << "the defaults with only the rate changed";
    EXPECT_EQ(view->rateLabel()->text(), u"180"_s);
}

TEST_F(VoiceSettingsTest, TheRateMovesInStepsOfFiveFromSlowestToFastest)
{
    QSlider* slider = view->rateSlider();
    EXPECT_EQ(slider->minimum() * VoiceSettings::rateStep, 100);
    EXPECT_EQ(slider->maximum() * VoiceSettings::rateStep, 260);
    for (const int position : {slider->minimum(), slider->minimum() + 1, slider->maximum()}) {
        slider->setValue(position);
        const int rate = position * VoiceSettings::rateStep;
        EXPECT_EQ(stored().voiceRate, double(rate));
        EXPECT_EQ(view->rateLabel()->text(), QString::number(rate));
    }
    // A rate stored elsewhere between two steps shows cut to a whole number.
    OfficePreferences elsewhere = stored();
    elsewhere.voiceRate = 177.6;
    store::setPreferences(*store, elsewhere);
    EXPECT_EQ(view->rateLabel()->text(), u"177"_s);
    EXPECT_EQ(stored().voiceRate, 177.6) << "showing a value stores nothing";
}

TEST_F(VoiceSettingsTest, TheVoicesAreTheInstalledOnesAfterTheSystemDefault)
{
    QStringList titles;
    for (const OfficeSelectOption& option : view->voiceSelect()->options())
        titles << option.title;
    EXPECT_EQ(titles, (QStringList{u"System default"_s, u"Anna · de-DE"_s, u"Zoe · en-GB"_s}));
    EXPECT_EQ(view->voiceSelect()->placeholder(), u"Choose an option"_s);

    chooseVoice(u"Zoe · en-GB"_s);
    EXPECT_EQ(stored().voiceIdentifier, u"espeak/en/Zoe"_s);
    chooseVoice(u"System default"_s);
    EXPECT_EQ(stored().voiceIdentifier, std::nullopt) << "the default voice is no identifier, not an empty one";
}

TEST_F(VoiceSettingsTest, TheSwitchStoresTheChoiceAndSwitchingOffSilencesSpeech)
{
    view->speakSwitch()->click();
    EXPECT_EQ(stored().speakReports, true);
    speaker->events.clear();
    view->speakSwitch()->click();
    EXPECT_EQ(stored().speakReports, false);
    EXPECT_EQ(speaker->events, QStringList{u"stop"_s});

    // A change saved elsewhere shows at once.
    OfficePreferences elsewhere = stored();
    elsewhere.speakReports = true;
    elsewhere.voiceIdentifier = u"espeak/de/Anna"_s;
    store::setPreferences(*store, elsewhere);
    EXPECT_TRUE(view->speakSwitch()->isChecked());
    EXPECT_EQ(view->voiceSelect()->currentText(), u"Anna · de-DE"_s);
}

TEST_F(VoiceSettingsTest, PreviewSpeaksWithTheStoredVoiceEvenWithReportsOff)
{
    chooseVoice(u"Anna · de-DE"_s);
    view->rateSlider()->setValue(260 / VoiceSettings::rateStep);
    speaker->events.clear();

    view->previewButton()->click();
    view->previewButton()->click();
    EXPECT_EQ(speaker->events, (QStringList{u"stop"_s, u"say"_s, u"stop"_s, u"say"_s})) << "a second preview starts over";
    ASSERT_EQ(speaker->said.size(), 2);
    EXPECT_EQ(speaker->said.last().text, VoiceSettings::previewSentence());
    EXPECT_EQ(speaker->said.last().voiceID, u"espeak/de/Anna"_s);
    EXPECT_DOUBLE_EQ(speaker->said.last().rate, OfficeFeedback::speechRate(260));

    view->stopButton()->click();
    EXPECT_EQ(speaker->events.last(), u"stop"_s);
}

// Without an engine, a voice or a sound output the preview says which, and the next preview that
// speaks takes the sentence away.
TEST_F(VoiceSettingsTest, APreviewThatCannotBeSpokenSaysWhy)
{
    const struct {
        SpeechProblem problem;
        QString text;
    } cases[] = {
        {SpeechProblem::noEngine,
         u"The voice cannot be previewed because no speech engine is installed on this computer."_s},
        {SpeechProblem::noVoice,
         u"The voice cannot be previewed because the speech engine on this computer has no voice installed."_s},
        {SpeechProblem::noSoundOutput,
         u"The voice cannot be previewed because no sound output is available on this computer."_s},
    };
    EXPECT_FALSE(view->previewProblem()->isVisibleTo(view.get()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        speaker->problem = c.problem;
        view->previewButton()->click();
        EXPECT_TRUE(view->previewProblem()->isVisibleTo(view.get()));
        EXPECT_EQ(view->previewProblem()->text(), c.text);
    }
    speaker->problem.reset();
    view->previewButton()->click();
    EXPECT_FALSE(view->previewProblem()->isVisibleTo(view.get()));
}

TEST_F(VoiceSettingsTest, WithReportsOffEveryChangeStopsAPreview)
{
    const std::function<void()> changes[] = {
        [&] { chooseVoice(u"Zoe · en-GB"_s); },
        [&] { view->rateSlider()->setValue(view->rateSlider()->value() - 1); },
    };
    for (const auto& change : changes) {
        view->previewButton()->click();
        speaker->events.clear();
        change();
        EXPECT_EQ(speaker->events, QStringList{u"stop"_s});
    }
}

} // namespace
} // namespace lnh::voice_settings_test
