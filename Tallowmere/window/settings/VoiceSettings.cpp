#include "window/settings/VoiceSettings.h"

#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/panels/OfficeFeedback.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The slider counts steps of five, so that it offers nothing in between.
int sliderPosition(double rate)
{
    return int(std::lround(rate / VoiceSettings::rateStep));
}

QString problemText(SpeechProblem problem)
{
    switch (problem) {
    case SpeechProblem::noEngine:
        return VoiceSettings::tr("The voice cannot be previewed because no speech engine is installed on this computer.");
    case SpeechProblem::noVoice:
        return VoiceSettings::tr("The voice cannot be previewed because the speech engine on this computer has no voice "
                                 "installed.");
    case SpeechProblem::noSoundOutput:
        return VoiceSettings::tr("The voice cannot be previewed because no sound output is available on this computer.");
    }
    return {};
}

} // namespace

VoiceSettings::VoiceSettings(SettingsPageContext& context, QWidget* parent)
    : VoiceSettings(context, OfficeFeedback::shared(), parent)
{
}

VoiceSettings::VoiceSettings(SettingsPageContext& context, OfficeFeedback& feedback, QWidget* parent)
    : QWidget(parent), store_(&context.store()), feedback_(feedback)
{
    setObjectName(u"voiceSettings"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto* card = new SettingCard(tr("The Managing Director\u2019s voice"),
                                 tr("Read completed reports aloud with a voice installed on this computer. Speech stays "
                                    "local and does not need an API subscription."),
                                 this);
    card->setObjectName(u"voiceCard"_s);
    card->setContent(buildCardContent());
    column->addWidget(card);

    auto* note = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 4, this);
    note->setObjectName(u"voiceNote"_s);
    note->setText(tr("Live voice conversations with an AI are not connected in this version. This setting controls "
                     "report playback."));
    column->addWidget(note);

    connect(store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    refresh();
}

QWidget* VoiceSettings::buildCardContent()
{
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    speak_ = new QCheckBox(tr("Read completed director reports aloud"), body);
    speak_->setObjectName(u"speakReports"_s);
    speak_->setFont(OfficeFonts::system(13, QFont::Medium));
    connect(speak_, &QCheckBox::toggled, this, &VoiceSettings::setSpeakReports);
    column->addWidget(speak_);

    voice_ = new OfficeSelect(tr("Voice"), false, body);
    voice_->setObjectName(u"voice"_s);
    voice_->setPlaceholder(tr("Choose an option"));
    QList<OfficeSelectOption> options{{QString(), tr("System default")}};
    for (const OfficeFeedback::Voice& voice : feedback_.voices())
        options.append({voice.id, voice.name});
    voice_->setOptions(options);
    connect(voice_, &OfficeSelect::chosen, this, [this](const QVariant& value) { setVoice(value.toString()); });
    column->addWidget(voice_);

    auto* rateRow = new QHBoxLayout;
    rateRow->setSpacing(12);
    rateRow->addWidget(kit::textLabel(u"rateTitle"_s, tr("Speaking rate"), OfficeFonts::system(12), QColor(), body),
                       0, Qt::AlignVCenter);
    rate_ = new QSlider(Qt::Horizontal, body);
    rate_->setObjectName(u"voiceRate"_s);
    rate_->setRange(slowestRate / rateStep, fastestRate / rateStep);
    rate_->setSingleStep(1);
    rate_->setPageStep(2);
    rate_->setAccessibleName(tr("Speaking rate"));
    QPalette accent = rate_->palette();
    accent.setColor(QPalette::Highlight, OfficeColors::mint());
    rate_->setPalette(accent);
    // Every step is stored, as the owner moves the slider.
    connect(rate_, &QSlider::valueChanged, this, [this](int position) { setRate(position * rateStep); });
    rateRow->addWidget(rate_, 1, Qt::AlignVCenter);
    rateValue_ = kit::textLabel(u"rateValue"_s, QString(),
                                OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12), QColor(),
                                body);
    rateValue_->setFixedWidth(30);
    rateRow->addWidget(rateValue_, 0, Qt::AlignVCenter);
    column->addLayout(rateRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    preview_ = new OfficePrimaryButton(tr("Preview voice"), body);
    preview_->setObjectName(u"previewVoice"_s);
    preview_->setAutoDefault(false);
    connect(preview_, &QPushButton::clicked, this, &VoiceSettings::preview);
    buttons->addWidget(preview_, 0, Qt::AlignVCenter);
    stop_ = new OfficeQuietButton(tr("Stop speaking"), false, body);
    stop_->setObjectName(u"stopSpeaking"_s);
    stop_->setAutoDefault(false);
    connect(stop_, &QPushButton::clicked, this, &VoiceSettings::stopSpeaking);
    buttons->addWidget(stop_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);
    problem_ = kit::textLabel(u"previewProblem"_s, OfficeFonts::system(12), OfficeColors::orange(), body);
    problem_->setWordWrap(true);
    problem_->hide();
    column->addWidget(problem_);
    return body;
}

QString VoiceSettings::previewSentence()
{
    return tr("Your team is ready. I will bring the results from all offices together and let you know what needs "
              "your attention.");
}

OfficePreferences VoiceSettings::preferences() const
{
    return store_ ? store_->state().preferences.value_or(OfficePreferences()) : OfficePreferences();
}

void VoiceSettings::store(const OfficePreferences& preferences)
{
    if (store_)
        store::setPreferences(*store_, preferences);
}

void VoiceSettings::setSpeakReports(bool on)
{
    OfficePreferences changed = preferences();
    changed.speakReports = on;
    store(changed);
}

void VoiceSettings::setVoice(const QString& identifier)
{
    OfficePreferences changed = preferences();
    changed.voiceIdentifier = identifier.isEmpty() ? std::nullopt : std::optional(identifier);
    store(changed);
}

void VoiceSettings::setRate(int rate)
{
    OfficePreferences changed = preferences();
    changed.voiceRate = double(rate);
    store(changed);
}

void VoiceSettings::preview()
{
    problem_->hide();
    feedback_.speak(previewSentence(), preferences(), [self = QPointer<VoiceSettings>(this)](SpeechProblem problem) {
        if (!self)
            return;
        self->problem_->setText(problemText(problem));
        self->problem_->show();
    });
}

void VoiceSettings::stopSpeaking()
{
    feedback_.stopSpeaking();
}

void VoiceSettings::refresh()
{
    const OfficePreferences stored = preferences();
    {
        const QSignalBlocker blocker(speak_);
        speak_->setChecked(stored.speakReports == true);
    }
    voice_->setSelection(stored.voiceIdentifier.value_or(QString()));
    const double rate = stored.voiceRate.value_or(defaultRate);
    {
        const QSignalBlocker blocker(rate_);
        rate_->setValue(sliderPosition(rate));
    }
    rateValue_->setText(QString::number(qint64(rate)));
}

} // namespace lnh
