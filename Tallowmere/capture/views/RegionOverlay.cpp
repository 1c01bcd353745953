#include "capture/views/RegionOverlay.h"

#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

namespace lnh {

bool RegionOverlay::available()
{
    return QGuiApplication::platformName() == u"xcb" && QGuiApplication::primaryScreen() != nullptr;
}

RegionOverlay::RegionOverlay(QImage screen, QRect geometry, QString target)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
      screen_(std::move(screen)), target_(std::move(target))
{
    setObjectName(QStringLiteral("captureRegionOverlay"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::CrossCursor);
    setGeometry(geometry);
    setFocusPolicy(Qt::StrongFocus);
}

QCoro::Task<bool> RegionOverlay::select(QString target)
{
    if (!available())
        co_return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage grab = screen->grabWindow(0).toImage();
    auto* overlay = new RegionOverlay(grab, screen->geometry(), target);
    QPointer<RegionOverlay> guard(overlay);
    overlay->show();
    overlay->raise();
    overlay->activateWindow();
    // Without a window manager nobody gives the overlay the keyboard; it takes it for Escape.
    overlay->grabKeyboard();
    overlay->grabMouse();
    const bool chosen = co_await qCoro(overlay, &RegionOverlay::finished);
    if (guard)
        guard->deleteLater();
    co_return chosen;
}

void RegionOverlay::finish(bool chosen)
{
    if (done_)
        return;
    done_ = true;
    releaseKeyboard();
    releaseMouse();
    hide();
    if (chosen) {
        // The grab is in device pixels; the selection in the widget's.
        const qreal ratio = screen_.devicePixelRatio() > 0 ? screen_.devicePixelRatio() : 1.0;
        const QRect region = selection();
        const QRect pixels(qRound(region.x() * ratio), qRound(region.y() * ratio), qRound(region.width() * ratio),
                           qRound(region.height() * ratio));
        chosen = screen_.copy(pixels).save(target_, "PNG");
    }
    Q_EMIT finished(chosen);
}

void RegionOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(rect(), screen_);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
    if (dragging_) {
        const QRect region = selection();
        painter.drawImage(region, screen_, region);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(region.adjusted(0, 0, -1, -1));
    }
}

void RegionOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    origin_ = current_ = event->position().toPoint();
    dragging_ = true;
    update();
}

void RegionOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    current_ = event->position().toPoint();
    update();
}

void RegionOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    current_ = event->position().toPoint();
    dragging_ = false;
    finish(!selection().isEmpty());
}

void RegionOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        finish(false);
    else
        QWidget::keyPressEvent(event);
}

} // namespace lnh
