#include "viewblocks/floor/OfficeScenePointerTracker.h"

#include "viewblocks/floor-art/FloorMath.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QRegion>

#include <cmath>

namespace lnh {

OfficeScenePointerTracker::OfficeScenePointerTracker(QWidget* view, Callback onPointerChange, CursorSource cursor)
    : QObject(view), view_(view), onPointerChange_(std::move(onPointerChange)), cursor_(std::move(cursor))
{
    if (!cursor_)
        cursor_ = [] { return QCursor::pos(); };
    timer_.setInterval(samplingInterval);
    // The timer fires from the event loop only, but also while a scroll or a drag runs its own loop.
    connect(&timer_, &QTimer::timeout, this, &OfficeScenePointerTracker::samplePointer);
    view->setMouseTracking(true);
    view->installEventFilter(this);
    if (view->isVisible())
        startTracking();
}

OfficeScenePointerTracker::~OfficeScenePointerTracker()
{
    timer_.stop();
    if (view_)
        view_->removeEventFilter(this);
}

void OfficeScenePointerTracker::setOnPointerChange(Callback onPointerChange)
{
    onPointerChange_ = std::move(onPointerChange);
    requestSample();
}

void OfficeScenePointerTracker::requestSample()
{
    if (sampleQueued_)
        return;
    sampleQueued_ = true;
    // Queued on this object, so a tracker that goes away before the loop turns is not sampled.
    QMetaObject::invokeMethod(
        this,
        [this] {
            sampleQueued_ = false;
            samplePointer();
        },
        Qt::QueuedConnection);
}

void OfficeScenePointerTracker::startTracking()
{
    timer_.start();
    requestSample();
}

void OfficeScenePointerTracker::stopTracking()
{
    timer_.stop();
    requestSample();
}

std::optional<QPointF> OfficeScenePointerTracker::currentPoint() const
{
    // A hidden view, or one in a hidden window or under a hidden ancestor, is not visible.
    if (!view_ || !view_->isVisible())
        return std::nullopt;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        return std::nullopt;
    QWidget* window = view_->window();
    if (!window->isActiveWindow() || window->isMinimized())
        return std::nullopt;
    // A dialog shown modally over this window, or anywhere else, holds the pointer's attention.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window)
        return std::nullopt;
    const QRegion visible = view_->visibleRegion();
    if (visible.isEmpty())
        return std::nullopt;
    const QPointF point = view_->mapFromGlobal(QPointF(cursor_()));
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return std::nullopt;
    const QRectF bounds = view_->rect();
    if (!containsHalfOpen(bounds, point))
        return std::nullopt;
    bool inVisible = false;
    for (const QRect& rect : visible) {
        if (containsHalfOpen(QRectF(rect), point)) {
            inVisible = true;
            break;
        }
    }
    if (!inVisible)
        return std::nullopt;
    return point - bounds.topLeft();
}

void OfficeScenePointerTracker::samplePointer()
{
    const std::optional<QPointF> point = currentPoint();
    if (delivered_ && *delivered_ == point)
        return;
    delivered_ = point;
    if (onPointerChange_)
        onPointerChange_(point);
}

bool OfficeScenePointerTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::MouseMove:
            samplePointer();
            break;
        case QEvent::Show:
            startTracking();
            break;
        case QEvent::Hide:
            stopTracking();
            break;
        case QEvent::ParentChange:
            // Moved to another window: start over there, or stay stopped while hidden.
            stopTracking();
            if (view_->isVisible())
                startTracking();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lnh
