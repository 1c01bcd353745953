#pragma once

// The "Director’s voice" section of the settings page: whether the managing director's completed
// reports are read aloud, with which installed voice and at which rate, and a sentence to try them
// out. Speech stays on this computer (OfficeFeedback); nothing here reaches a model provider.
//
// The section keeps nothing of its own: the three choices are the owner's preferences, read from
// the store at every change and written whole through it at every change of a control.

#include "model/AccountRecords.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QSlider;

namespace lnh {

class OfficeFeedback;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class SettingsPageContext;

class VoiceSettings : public QWidget {
    Q_OBJECT

public:
    // The speaking rate the controls show while none is stored, and the slider's range and step.
    static constexpr int defaultRate = 175;
    static constexpr int slowestRate = 100;
    static constexpr int fastestRate = 260;
    static constexpr int rateStep = 5;

    // Speaks through the application's one feedback object.
    explicit VoiceSettings(SettingsPageContext& context, QWidget* parent = nullptr);
    VoiceSettings(SettingsPageContext& context, OfficeFeedback& feedback, QWidget* parent = nullptr);

    static QString previewSentence();

    // Each stores the owner's preferences with the one field changed.
    void setSpeakReports(bool on);
    // An empty identifier is the system's default voice, which stores none.
    void setVoice(const QString& identifier);
    void setRate(int rate);
    // "Preview voice": the sentence in the stored voice and rate, whether reports are read or not;
    // where it cannot be spoken, the line under the buttons says why.
    void preview();
    // "Stop speaking": silences the speech at once.
    void stopSpeaking();

    QCheckBox* speakSwitch() const { return speak_; }
    OfficeSelect* voiceSelect() const { return voice_; }
    QSlider* rateSlider() const { return rate_; }
    QLabel* rateLabel() const { return rateValue_; }
    OfficePrimaryButton* previewButton() const { return preview_; }
    OfficeQuietButton* stopButton() const { return stop_; }
    // Why the last preview could not be spoken; hidden while nothing stopped it.
    QLabel* previewProblem() const { return problem_; }

private:
    QWidget* buildCardContent();
    OfficePreferences preferences() const;
    void store(const OfficePreferences& preferences);
    // Shows the stored preferences in the controls.
    void refresh();

    QPointer<OfficeStore> store_;
    OfficeFeedback& feedback_;

    QCheckBox* speak_ = nullptr;
    OfficeSelect* voice_ = nullptr;
    QSlider* rate_ = nullptr;
    QLabel* rateValue_ = nullptr;
    OfficePrimaryButton* preview_ = nullptr;
    OfficeQuietButton* stop_ = nullptr;
    QLabel* problem_ = nullptr;
};

} // namespace lnh
