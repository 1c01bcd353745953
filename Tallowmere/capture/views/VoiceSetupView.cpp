#include "capture/views/VoiceSetupView.h"

#include "capture/DictationSettings.h"
#include "capture/VoiceCapture.h"
#include "capture/views/VoiceInputControls.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

SpacedLabel* note(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 2, parent);
    label->setObjectName(name);
    label->setText(text);
    return label;
}

} // namespace

VoiceSetupView::VoiceSetupView(QWidget* parent, std::optional<VoiceCaptureServices> voiceServices,
                               std::optional<VoiceModelServices> modelServices,
                               std::function<QString(const QString&)> samplePath)
    : QWidget(parent),
      voice_(new VoiceCapture(std::move(voiceServices), this)),
      models_(new VoiceModelSetup(std::move(modelServices), this)),
      samplePath_(samplePath ? std::move(samplePath) : dictation::samplePath),
      language_(dictation::language())
{
    setObjectName(u"voiceSetup"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingCard(u"Microphone & local dictation"_s,
                                 u"Choose an input, check its signal and verify local speech recognition. Nothing from "
                                 "these tests is sent to your team."_s,
                                 this);
    outer->addWidget(card);
    QVBoxLayout* column = card->setColumnContent(14);
    QWidget* content = column->parentWidget();

    // The language.
    languagePicker_ = new OfficeSelect(u"Language"_s, false, content);
    languagePicker_->setObjectName(u"dictationLanguage"_s);
    languagePicker_->setPlaceholder(u"Choose an option"_s);
    languagePicker_->setOptions({{u"en-US"_s, u"English"_s}, {u"de-DE"_s, u"Deutsch"_s}});
    languagePicker_->setFixedWidth(190);
    connect(languagePicker_, &OfficeSelect::chosen, this, [this](const QVariant& value) { setLanguage(value.toString()); });
    column->addWidget(languagePicker_);

    // The language model.
    auto* box = new RoundedFill(OfficeColors::desk, 10, content);
    box->setObjectName(u"languageModel"_s);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(12, 12, 12, 12);
    boxColumn->setSpacing(10);
    auto* modelRow = new QHBoxLayout;
    modelRow->setSpacing(12);
    modelSymbol_ = new QLabel(box);
    modelSymbol_->setObjectName(u"modelSymbol"_s);
    modelRow->addWidget(modelSymbol_, 0, Qt::AlignTop);
    auto* modelTexts = new QVBoxLayout;
    modelTexts->setSpacing(5);
    modelStatus_ = kit::textLabel(u"modelStatus"_s, QString(), OfficeFonts::system(12, QFont::Medium), QColor(), box, true);
    modelTexts->addWidget(modelStatus_);
    modelTexts->addWidget(note(u"modelSource"_s,
                               u"Language models come from the system's speech packages. Speech recognition then runs "
                               "locally."_s,
                               box));
    modelRow->addLayout(modelTexts, 1);
    download_ = new OfficeQuietButton(u"Download language"_s, false, box);
    download_->setObjectName(u"downloadLanguage"_s);
    download_->setSymbol(u"arrow.down.circle"_s);
    connect(download_, &QPushButton::clicked, this, [this] {
        QPointer<VoiceSetupView> self(this);
        [](QPointer<VoiceSetupView> self, QString language) -> QCoro::Task<> {
            co_await self->models_->install(language);
            if (self)
                self->voice_->refresh(self->language_);
        }(self, language_);
    });
    modelRow->addWidget(download_, 0, Qt::AlignTop);
    boxColumn->addLayout(modelRow);
    auto* bar = new QProgressBar(box);
    bar->setObjectName(u"modelProgress"_s);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    progress_ = bar;
    boxColumn->addWidget(progress_);
    modelIssue_ = new SpacedLabel(OfficeFonts::system(11), OfficeColors::orange(), 2, box);
    modelIssue_->setObjectName(u"modelIssue"_s);
    boxColumn->addWidget(modelIssue_);
    checkRow_ = new QWidget(box);
    checkRow_->setObjectName(u"languageChecks"_s);
    auto* checkLine = new QHBoxLayout(checkRow_);
    checkLine->setContentsMargins(0, 0, 0, 0);
    check_ = new OfficeQuietButton(u"Check language"_s, true, checkRow_);
    check_->setObjectName(u"checkLanguage"_s);
    connect(check_, &QPushButton::clicked, this, &VoiceSetupView::checkModel);
    checkLine->addWidget(check_);
    // The system's dictation settings have no page here, so only the check is offered.
    checkLine->addStretch(1);
    boxColumn->addWidget(checkRow_);
    column->addWidget(box);

    // The microphone.
    controls_ = new VoiceInputControls(*voice_, language_, content);
    column->addWidget(controls_);

    // The tests.
    auto* tests = new QHBoxLayout;
    tests->setSpacing(12);
    microphoneTest_ = new OfficeQuietButton(QString(), false, content);
    microphoneTest_->setObjectName(u"microphoneTest"_s);
    connect(microphoneTest_, &QPushButton::clicked, this, [this] {
        if (voice_->testingMicrophone())
            voice_->finish();
        else
            voice_->startMicrophoneTest();
    });
    tests->addWidget(microphoneTest_);
    transcriptionTest_ = new OfficeQuietButton(QString(), false, content);
    transcriptionTest_->setObjectName(u"transcriptionTest"_s);
    transcriptionTest_->setSymbol(u"text.quote"_s);
    connect(transcriptionTest_, &QPushButton::clicked, this, [this] {
        const QString sample = samplePath_(language_);
        voice_->testTranscription(QUrl::fromLocalFile(sample), language_);
    });
    tests->addWidget(transcriptionTest_);
    tests->addStretch(1);
    column->addLayout(tests);
    column->addWidget(note(u"testNote"_s,
                           u"Microphone test: listens for up to 8 seconds and shows the signal level. The transcription "
                           "test uses a bundled sample, so it can run without a microphone. Neither test records an "
                           "audio file."_s,
                           content));

    level_ = new VoiceLevelView(*voice_, content);
    column->addWidget(level_);
    summaryRow_ = kit::symbolLine(u"testSummary"_s, u"info.circle"_s, palette().color(QPalette::WindowText), 12,
                                  summary_, content, true);
    column->addWidget(summaryRow_);
    transcriptBox_ = new RoundedFill(OfficeColors::desk, 10, content);
    transcriptBox_->setObjectName(u"testTranscriptBox"_s);
    auto* transcriptLayout = new QVBoxLayout(transcriptBox_);
    transcriptLayout->setContentsMargins(12, 12, 12, 12);
    transcript_ = kit::textLabel(u"testTranscript"_s, QString(), OfficeFonts::system(13), QColor(), transcriptBox_, true);
    transcript_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    transcriptLayout->addWidget(transcript_);
    column->addWidget(transcriptBox_);
    issueRow_ = kit::symbolLine(u"voiceIssue"_s, u"exclamationmark.triangle"_s, OfficeColors::orange(), 12, issue_,
                                content, true);
    column->addWidget(issueRow_);
    column->addWidget(note(u"voiceFooter"_s,
                           u"Voice messages last up to two minutes. Review and edit the transcript in quick capture "
                           "before sending. Recognition stays on this computer; there is no cloud fallback."_s,
                           content));

    connect(voice_, &VoiceCapture::changed, this, &VoiceSetupView::update);
    connect(models_, &VoiceModelSetup::changed, this, &VoiceSetupView::update);
    update();
}

VoiceSetupView::~VoiceSetupView()
{
    voice_->endRun();
}

void VoiceSetupView::setLanguage(const QString& language)
{
    if (language == language_)
        return;
    language_ = language;
    dictation::setLanguage(language);
    controls_->setLanguage(language);
    voice_->refresh(language);
    checkModel();
    update();
}

void VoiceSetupView::checkModel()
{
    QPointer<VoiceSetupView> self(this);
    [](QPointer<VoiceSetupView> self, QString language) -> QCoro::Task<> {
        co_await self->models_->refresh(language);
        if (self)
            self->voice_->refresh(self->language_);
    }(self, language_);
}

void VoiceSetupView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    voice_->refresh(language_);
    checkModel();
}

void VoiceSetupView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!shown_)
        return;
    // Leaving the section abandons a running test and releases the microphone.
    shown_ = false;
    voice_->endRun();
}

void VoiceSetupView::update()
{
    const VoiceCapture& voice = *voice_;
    const VoiceModelSetup& models = *models_;
    languagePicker_->setSelection(language_);
    const QString installing = models.installing() ? u"A language is being downloaded."_s : QString();
    const QString recording = voice.busy() ? u"Wait until the recording or test under way is finished."_s : QString();
    kit::setEnabledOr(languagePicker_, !recording.isEmpty() ? recording : installing);

    const bool ready = models.availability() == VoiceModelAvailability::ready;
    modelSymbol_->setPixmap(OfficeIcons::pixmap(ready ? u"checkmark.circle"_s : u"arrow.down.circle"_s,
                                                ready ? OfficeColors::mint() : OfficeColors::muted(), 16,
                                                devicePixelRatioF()));
    modelStatus_->setText(models.status());
    download_->setVisible(models.canInstall() || models.installing());
    download_->setText(models.installing() ? u"Downloading\u2026"_s : u"Download language"_s);
    kit::setEnabledOr(download_, !installing.isEmpty() ? installing : recording);
    auto* bar = static_cast<QProgressBar*>(progress_);
    bar->setVisible(models.installing());
    if (models.progress()) {
        bar->setRange(0, 1000);
        bar->setValue(int(*models.progress() * 1000));
    } else {
        bar->setRange(0, 0);
    }
    modelIssue_->setVisible(models.issue().has_value());
    modelIssue_->setText(models.issue().value_or(QString()));
    checkRow_->setVisible(!ready && !models.installing());
    kit::setEnabledOr(check_, models.checking() ? u"The language is being checked."_s : QString());

    microphoneTest_->setText(voice.testingMicrophone() ? u"Stop test"_s : u"Test microphone"_s);
    microphoneTest_->setSymbol(voice.testingMicrophone() ? u"stop.circle"_s : u"waveform"_s);
    kit::setEnabledOr(microphoneTest_, voice.testingMicrophone() ? QString()
                                       : !recording.isEmpty()    ? recording
                                       : voice.devices().isEmpty() ? u"No microphone is connected."_s
                                                                   : QString());
    transcriptionTest_->setText(voice.testingTranscription() ? u"Testing transcription\u2026"_s
                                                             : u"Test local transcription"_s);
    kit::setEnabledOr(transcriptionTest_, !recording.isEmpty() ? recording : installing);

    level_->setVisible(voice.recording() || voice.testingMicrophone() || voice.finalizing());
    summaryRow_->setVisible(voice.testSummary() && voice.testSummary() != voice.issue());
    summary_->setText(voice.testSummary().value_or(QString()));
    transcriptBox_->setVisible(!voice.testTranscript().isEmpty());
    transcript_->setText(voice.testTranscript());
    issueRow_->setVisible(voice.issue().has_value());
    issue_->setText(voice.issue().value_or(QString()));
}

} // namespace lnh
