#include "app/views/OfficeWindowPresentation.h"
#include "viewblocks/kit/DisabledReason.h"

#include <QDialog>
#include <QEvent>
#include <QStyle>
#include <QWindowStateChangeEvent>

namespace lnh {

OfficeWindowPresentation::OfficeWindowPresentation(QObject* parent) : QObject(parent) {}

void OfficeWindowPresentation::set(bool& flag, bool value)
{
    if (flag == value)
        return;
    flag = value;
    Q_EMIT changed();
}

// A sheet here is a window-modal dialog shown over the office window.
bool OfficeWindowPresentation::windowHasSheet(QWidget* window)
{
    if (!window)
        return false;
    for (QDialog* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal)
            return true;
    }
    return false;
}

void OfficeWindowPresentation::attach(QWidget* window)
{
    if (window == window_)
        return;
    if (window_)
        window_->removeEventFilter(this);
    transitionRecovery_.stop();
    window_ = window;
    set(isAttached_, window != nullptr);
    set(isTransitioning_, false);
    set(isFullScreen_, window && window->isFullScreen());
    set(hasSheet_, windowHasSheet(window));
    if (window)
        window->installEventFilter(this);
}

bool OfficeWindowPresentation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
            finishTransition();
            break;
        // A modal dialog over the window blocks it for as long as it is open.
        case QEvent::WindowBlocked:
            set(hasSheet_, true);
            break;
        case QEvent::WindowUnblocked:
            set(hasSheet_, false);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void OfficeWindowPresentation::beginTransition()
{
    set(isTransitioning_, true);
    transitionRecovery_.start(std::chrono::milliseconds(transitionRecoveryMs));
}

void OfficeWindowPresentation::finishTransition()
{
    transitionRecovery_.stop();
    set(isFullScreen_, window_ && window_->isFullScreen());
    set(isTransitioning_, false);
}

void OfficeWindowPresentation::toggleFullScreen()
{
    if (!canToggleFullScreen() || !window_ || windowHasSheet(window_))
        return;
    beginTransition();
    const Qt::WindowStates states = window_->windowState();
    window_->setWindowState(states ^ Qt::WindowFullScreen);
}

OfficeFullScreenButton::OfficeFullScreenButton(OfficeWindowPresentation& presentation, QWidget* parent)
    : QToolButton(parent), presentation_(presentation)
{
    setAutoRaise(true);
    setFixedSize(16, 16);
    setIconSize(QSize(12, 12));
    setObjectName(QStringLiteral("toggleFullScreen"));
    connect(this, &QToolButton::clicked, &presentation_, &OfficeWindowPresentation::toggleFullScreen);
    connect(&presentation_, &OfficeWindowPresentation::changed, this, &OfficeFullScreenButton::refresh);
    refresh();
}

void OfficeFullScreenButton::refresh()
{
    const bool full = presentation_.isFullScreen();
    const QString title = full ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen");
    setIcon(style()->standardIcon(full ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMaxButton));
    const QString keys = OfficeWindowPresentation::fullScreenShortcut().toString(QKeySequence::NativeText);
    setToolTip(title + QStringLiteral(" (") + keys + QLatin1Char(')'));
    setAccessibleName(title);
    // An open sheet holds the window as it is; a change under way ends by itself.
    kit::setEnabledOr(this, presentation_.canToggleFullScreen() ? QString()
                            : presentation_.hasSheet()          ? QStringLiteral("Close the open sheet first.")
                            : presentation_.isTransitioning()   ? QStringLiteral("The window is changing its size.")
                                                                : QStringLiteral("The window cannot go full screen yet."));
}

} // namespace lnh
