#pragma once

// The card "Microphone & local dictation" of the capture settings: the dictation language, the
// speech model's state, the microphone block and two local tests (a level test of the chosen
// microphone and a transcription of a recorded sample). It has its own dictation controller and
// model check; only the language is shared with the capture panel, through the settings.

#include "capture/VoiceTypes.h"
#include "capture/VoiceModelSetup.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace lnh {

class OfficeQuietButton;
class OfficeSelect;
class SettingCard;
class SpacedLabel;
class VoiceCapture;
class VoiceInputControls;
class VoiceLevelView;

class VoiceSetupView : public QWidget {
    Q_OBJECT

public:
    // With no services, the live ones; `samplePath` gives the recorded sample of a language.
    explicit VoiceSetupView(QWidget* parent = nullptr, std::optional<VoiceCaptureServices> voiceServices = std::nullopt,
                            std::optional<VoiceModelServices> modelServices = std::nullopt,
                            std::function<QString(const QString& locale)> samplePath = {});
    ~VoiceSetupView() override;

    VoiceCapture& voice() const { return *voice_; }
    VoiceModelSetup& models() const { return *models_; }
    const QString& language() const { return language_; }
    void setLanguage(const QString& language);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void update();
    void checkModel();

    VoiceCapture* voice_;
    VoiceModelSetup* models_;
    std::function<QString(const QString&)> samplePath_;
    QString language_;
    bool shown_ = false;

    OfficeSelect* languagePicker_;
    QLabel* modelSymbol_;
    QLabel* modelStatus_;
    OfficeQuietButton* download_;
    QWidget* progress_;
    SpacedLabel* modelIssue_;
    QWidget* checkRow_;
    OfficeQuietButton* check_;
    VoiceInputControls* controls_;
    OfficeQuietButton* microphoneTest_;
    OfficeQuietButton* transcriptionTest_;
    VoiceLevelView* level_;
    QWidget* summaryRow_;
    QLabel* summary_;
    QWidget* transcriptBox_;
    QLabel* transcript_;
    QWidget* issueRow_;
    QLabel* issue_;
};

} // namespace lnh
