#include "ui/capture/CapturePanel.h"

#include "ui/capture/QuickCaptureView.h"

#include <QCloseEvent>
#include <QGuiApplication>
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

void CapturePanel::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace lnh
