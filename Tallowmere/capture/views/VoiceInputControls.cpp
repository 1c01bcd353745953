#include "capture/views/VoiceInputControls.h"

#include "capture/VoiceCapture.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The meter: a thin rounded track, filled in the accent as far as the level goes.
class LevelBar : public QWidget {
public:
    explicit LevelBar(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"inputLevel"_s);
        setAccessibleName(u"Microphone input level"_s);
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setLevel(double level)
    {
        if (level_ == level)
            return;
        level_ = level;
        QWidget::update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track(rect());
        const qreal radius = track.height() / 2;
        QPainterPath back;
        back.addRoundedRect(track, radius, radius);
        painter.fillPath(back, OfficeColors::withAlpha(OfficeColors::muted(), 0.25));
        if (level_ <= 0)
            return;
        QPainterPath fill;
        fill.addRoundedRect(QRectF(track.left(), track.top(), track.width() * level_, track.height()), radius, radius);
        painter.fillPath(fill, OfficeColors::mint());
    }

private:
    double level_ = 0;
};

} // namespace

QString permissionWord(VoicePermissionStatus status)
{
    switch (status) {
    case VoicePermissionStatus::notDetermined:
        return u"Not requested"_s;
    case VoicePermissionStatus::authorized:
        return u"Allowed"_s;
    case VoicePermissionStatus::denied:
        return u"Not allowed"_s;
    case VoicePermissionStatus::restricted:
        return u"Restricted by this computer"_s;
    }
    return {};
}

VoiceInputControls::VoiceInputControls(VoiceCapture& voice, const QString& language, QWidget* parent)
    : QWidget(parent), voice_(&voice), language_(language)
{
    setObjectName(u"voiceInputControls"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(12);
    picker_ = new OfficeSelect(u"Microphone"_s, false, this);
    picker_->setObjectName(u"microphonePicker"_s);
    picker_->setPlaceholder(u"Choose an option"_s);
    connect(picker_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        if (voice_ && value.isValid() && !value.toString().isEmpty())
            voice_->setSelectedDeviceID(value.toString());
    });
    pickerRow->addWidget(picker_, 1);
    refresh_ = new OfficeQuietButton(u"Refresh"_s, false, this);
    refresh_->setObjectName(u"refreshMicrophones"_s);
    refresh_->setSymbol(u"arrow.clockwise"_s);
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (voice_)
            voice_->refresh(language_);
    });
    pickerRow->addWidget(refresh_);
    column->addLayout(pickerRow);

    QLabel* hint = nullptr;
    noMicrophone_ = kit::symbolLine(u"noMicrophone"_s, u"mic.slash"_s, OfficeColors::muted(), 12, hint, this);
    hint->setText(u"Connect a USB microphone or a headset to record on this computer."_s);
    column->addWidget(noMicrophone_);

    auto* permissions = new QHBoxLayout;
    permissions->setSpacing(18);
    permissions->addWidget(kit::symbolLine(u"microphonePermission"_s, u"mic"_s, OfficeColors::muted(), 11,
                                           microphonePermission_, this));
    permissions->addWidget(kit::symbolLine(u"speechPermission"_s, u"waveform"_s, OfficeColors::muted(), 11,
                                           speechPermission_, this));
    permissions->addStretch(1);
    column->addLayout(permissions);

    availability_ = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 2, this);
    availability_->setObjectName(u"availability"_s);
    column->addWidget(availability_);
    // This system asks for no microphone or recognition permission, so there is no pane to open.

    connect(&voice, &VoiceCapture::changed, this, &VoiceInputControls::update);
    update();
}

void VoiceInputControls::update()
{
    if (!voice_)
        return;
    const VoiceCapture& voice = *voice_;
    QList<OfficeSelectOption> options;
    for (const VoiceInputDevice& device : voice.devices())
        options.append({device.id, device.name});
    if (options.isEmpty())
        options.append({QVariant(QString()), u"No microphone connected"_s});
    picker_->setOptions(options);
    picker_->setSelection(voice.selectedDeviceID() ? QVariant(*voice.selectedDeviceID())
                                                   : (voice.devices().isEmpty() ? QVariant(QString()) : QVariant()));
    const QString recording = voice.busy() ? u"Wait until the recording or test under way is finished."_s : QString();
    kit::setEnabledOr(picker_, !recording.isEmpty()     ? recording
                               : voice.devices().isEmpty() ? u"No microphone is connected."_s
                                                           : QString());
    kit::setEnabledOr(refresh_, recording);
    noMicrophone_->setVisible(voice.devices().isEmpty());
    microphonePermission_->setText(u"Microphone \u00b7 "_s + permissionWord(voice.microphonePermission()));
    speechPermission_->setText(u"Speech \u00b7 "_s + permissionWord(voice.speechPermission()));
    availability_->setText(voice.availabilityMessage());
}

VoiceLevelView::VoiceLevelView(VoiceCapture& voice, QWidget* parent) : QWidget(parent), voice_(&voice)
{
    setObjectName(u"voiceLevel"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    auto* captionRow = new QHBoxLayout;
    caption_ = kit::textLabel(u"levelCaption"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), this);
    arrival_ = kit::textLabel(u"levelArrival"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), this);
    captionRow->addWidget(caption_);
    captionRow->addStretch(1);
    captionRow->addWidget(arrival_);
    column->addLayout(captionRow);
    bar_ = new LevelBar(this);
    column->addWidget(bar_);
    connect(&voice, &VoiceCapture::changed, this, &VoiceLevelView::update);
    update();
}

void VoiceLevelView::update()
{
    if (!voice_)
        return;
    const VoiceCapture& voice = *voice_;
    caption_->setText(voice.finalizing()
                          ? u"Finishing\u2026"_s
                          : u"Listening \u00b7 "_s + QString::number(qint64(std::trunc(voice.elapsedSeconds()))) + u"s"_s);
    arrival_->setText(voice.receivedSamples() < 1 ? u"Waiting for audio"_s : u"Audio received"_s);
    level_ = voice.inputLevel();
    static_cast<LevelBar*>(bar_)->setLevel(level_);
}

} // namespace lnh
