#include "capture/views/CapturePanel.h"

#include "capture/CaptureShortcut.h"
#include "capture/views/QuickCaptureView.h"
#include "store/OfficeStore.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace lnh {

CapturePanel::CapturePanel(OfficeStore& store, std::optional<QUuid> officeID, std::function<void()> close,
                           QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("capturePanel"));
    setWindowTitle(QStringLiteral("Send to your team"));
    resize(620, 620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QuickCaptureView(store, officeID, std::move(close), this);
    layout->addWidget(view_);
}

void CapturePanel::present()
{
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}

namespace {

// The window behind the controller's panel. Dropping it lets the window go from the event loop,
// as the close button that led here is still being handled.
class CapturePanelHost final : public CapturePanelWindow {
public:
    CapturePanelHost(OfficeStore& store, const CapturePanelRequest& request)
        : panel_(new CapturePanel(store, request.officeID, request.close)), closing_(std::make_shared<bool>(false))
    {
        panel_->view()->setVoice(request.voice);
        QObject::connect(panel_, &CapturePanel::closed, panel_, [closed = request.closed, closing = closing_] {
            if (!*closing && closed)
                closed();
        });
        const QPointer<CaptureController> controller(&request.controller);
        const QPointer<CapturePanel> panel(panel_);
        auto name = [controller, panel] {
            if (controller && panel)
                panel->view()->setHotKeyName(
                    capture::hotKeyName(controller->shortcutStatus(), controller->shortcutChoice().preset));
        };
        name();
        QObject::connect(&request.controller, &CaptureController::changed, panel_, name);
    }
    ~CapturePanelHost() override
    {
        *closing_ = true;
        if (panel_) {
            panel_->hide();
            panel_->deleteLater();
        }
    }
    bool isVisible() const override { return panel_ && panel_->isVisible(); }
    void present() override
    {
        if (panel_)
            panel_->present();
    }
    void close() override
    {
        *closing_ = true;
        if (panel_)
            panel_->close();
    }
    void orderOut() override
    {
        if (panel_)
            panel_->hide();
    }

private:
    QPointer<CapturePanel> panel_;
    std::shared_ptr<bool> closing_;
};

} // namespace

CapturePanelFactory capturePanels(OfficeStore& store)
{
    const QPointer<OfficeStore> owner(&store);
    return [owner](const CapturePanelRequest& request) -> std::unique_ptr<CapturePanelWindow> {
        if (!owner)
            return nullptr;
        return std::make_unique<CapturePanelHost>(*owner, request);
    };
}

void CapturePanel::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace lnh
