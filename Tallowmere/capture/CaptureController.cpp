#include "capture/CaptureController.h"

#include "capture/DesktopCaptureShortcut.h"
#include "capture/VoiceCapture.h"
#include "platform/BootTimer.h"

namespace lnh {

CaptureController::CaptureController(CaptureSetup setup, QObject* parent)
    : QObject(parent), panelFactory_(std::move(setup.panelFactory)), shortcutFactory_(std::move(setup.shortcutFactory))
{
}

CaptureController::~CaptureController()
{
    tearDownShortcut();
    dropPanel();
}

void CaptureController::start()
{
    if (started_)
        return;
    started_ = true;
    // Registered once started, so that nothing is bound before the application runs.
    configureShortcut();
}

void CaptureController::stop()
{
    started_ = false;
    tearDownShortcut();
    setShortcutStatus(CaptureShortcutStatus::disabled);
    closeCapture();
}

void CaptureController::showCapture(std::optional<QUuid> officeID)
{
    if (panel_ && panel_->isVisible()) {
        panel_->present();
        return;
    }
    // A panel that was only hidden is replaced, and its dictation ended.
    if (recording_)
        recording_->endRun();
    dropPanel();
    if (!panelFactory_)
        return;
    auto* voice = new VoiceCapture();
    const QPointer<CaptureController> self(this);
    std::unique_ptr<CapturePanelWindow> panel = panelFactory_(CapturePanelRequest{
        officeID, *voice, *this,
        [self] {
            if (self)
                self->closeCapture();
        },
        [self] {
            if (self)
                self->panelClosed();
        }});
    if (!panel) {
        voice->deleteLater();
        return;
    }
    recording_ = voice;
    panel_ = std::move(panel);
    panel_->present();
}

VoiceCapture* CaptureController::recording() const
{
    return recording_;
}

void CaptureController::closeCapture()
{
    if (recording_)
        recording_->endRun();
    if (panel_)
        panel_->close();
    dropPanel();
}

void CaptureController::panelClosed()
{
    if (recording_)
        recording_->endRun();
    dropPanel();
}

void CaptureController::dropPanel()
{
    // The window goes first: its views read the dictation controller until then.
    panel_.reset();
    if (recording_)
        recording_->deleteLater();
    recording_ = nullptr;
}

void CaptureController::setShortcutChoice(CaptureShortcutChoice choice)
{
    assign(choice_, std::move(choice), Property::shortcutChoice);
    configureShortcut();
}

void CaptureController::tearDownShortcut()
{
    if (shortcut_)
        shortcut_->stop();
    shortcut_.reset();
    if (pendingShortcut_)
        pendingShortcut_->stop();
    pendingShortcut_.reset();
    pendingShortcutPreset_.reset();
    registeredShortcutPreset_.reset();
    shortcutEpoch_ = QUuid::createUuid();
    assign(lastShortcutReceivedAt_, std::optional<Date>(), Property::lastShortcutReceivedAt);
    cancelShortcutTest();
}

void CaptureController::configureShortcut()
{
    if (!started_)
        return;
    const CaptureShortcutPreset wanted = choice_.preset.value_or(capture::defaultPreset);
    const std::optional<CaptureShortcutPreset> inPlace =
        registeredShortcutPreset_ ? registeredShortcutPreset_ : pendingShortcutPreset_;
    if (!choice_.enabled || inPlace != wanted)
        tearDownShortcut();
    if (!choice_.enabled) {
        setShortcutStatus(CaptureShortcutStatus::disabled);
        return;
    }
    if (shortcut_ || pendingShortcut_)
        return;
    const QPointer<CaptureController> self(this);
    const QUuid epoch = shortcutEpoch_;
    auto press = [self, epoch] {
        if (self)
            self->shortcutPressed(epoch);
    };
    pendingShortcut_ = shortcutFactory_ ? shortcutFactory_(press)
                                        : std::make_unique<DesktopCaptureShortcut>(QDBusConnection::sessionBus(), press);
    pendingShortcutPreset_ = wanted;
    registerShortcut(wanted, epoch);
}

QCoro::Task<> CaptureController::registerShortcut(CaptureShortcutPreset preset, QUuid epoch)
{
    const QPointer<CaptureController> self(this);
    const bool registered = co_await pendingShortcut_->start(preset);
    // A registration torn down meanwhile has been stopped already.
    if (!self || self->shortcutEpoch_ != epoch || !self->pendingShortcut_)
        co_return;
    std::unique_ptr<CaptureShortcutRegistration> registration = std::move(self->pendingShortcut_);
    self->pendingShortcutPreset_.reset();
    if (registered) {
        self->shortcut_ = std::move(registration);
        self->registeredShortcutPreset_ = preset;
        self->setShortcutStatus(CaptureShortcutStatus::registered);
    } else {
        registration->stop();
        self->setShortcutStatus(CaptureShortcutStatus::unavailable);
    }
}

void CaptureController::shortcutPressed(QUuid epoch)
{
    if (epoch != shortcutEpoch_ || !choice_.enabled || shortcutStatus_ != CaptureShortcutStatus::registered)
        return;
    const Date now = Date::now();
    assign(lastShortcutReceivedAt_, std::optional<Date>(now), Property::lastShortcutReceivedAt);
    CaptureShortcutProbe probe = shortcutProbe_;
    probe.receive(now.toDateTime());
    assign(shortcutProbe_, probe, Property::shortcutProbe);
    if (shortcutProbe_.status != CaptureShortcutProbe::Status::waiting && shortcutTestTimer_) {
        shortcutTestTimer_->stop();
        shortcutTestEpoch_ = QUuid::createUuid();
    }
    showCapture(std::nullopt);
}

void CaptureController::beginShortcutTest()
{
    if (shortcutStatus_ != CaptureShortcutStatus::registered)
        return;
    cancelShortcutTest();
    assign(shortcutProbe_, CaptureShortcutProbe{CaptureShortcutProbe::Status::waiting, Date::now().toDateTime().addSecs(60)},
           Property::shortcutProbe);
    if (!shortcutTestTimer_)
        shortcutTestTimer_ = std::make_unique<BootTimer>([this] {
            CaptureShortcutProbe probe = shortcutProbe_;
            probe.expire(Date::now().toDateTime());
            assign(shortcutProbe_, probe, Property::shortcutProbe);
        });
    shortcutTestTimer_->start(std::chrono::seconds(60));
}

void CaptureController::cancelShortcutTest()
{
    if (shortcutTestTimer_)
        shortcutTestTimer_->stop();
    shortcutTestEpoch_ = QUuid::createUuid();
    assign(shortcutProbe_, CaptureShortcutProbe{}, Property::shortcutProbe);
}

} // namespace lnh
