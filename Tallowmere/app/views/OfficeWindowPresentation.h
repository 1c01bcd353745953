#pragma once

#include "platform/BootTimer.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace lnh {

// Tracks the full-screen and sheet state of the window that hosts the office view, so that the
// full-screen button is offered only when a change is safe.
class OfficeWindowPresentation : public QObject {
    Q_OBJECT

public:
    // How long a full-screen change may take before the state is read again from the window.
    static constexpr int transitionRecoveryMs = 4000;

    explicit OfficeWindowPresentation(QObject* parent = nullptr);

    // Attaches to a window, or detaches with none; attaching the window already attached does nothing.
    void attach(QWidget* window);
    QWidget* window() const { return window_; }

    bool isFullScreen() const { return isFullScreen_; }
    bool isTransitioning() const { return isTransitioning_; }
    bool hasSheet() const { return hasSheet_; }
    bool isAttached() const { return isAttached_; }
    bool canToggleFullScreen() const { return isAttached_ && !isTransitioning_ && !hasSheet_; }

    // Enters or leaves full screen when that is safe; otherwise does nothing.
    void toggleFullScreen();
    // The window's key for toggleFullScreen, which the full-screen button's tooltip names.
    static QKeySequence fullScreenShortcut() { return QKeySequence(Qt::CTRL | Qt::META | Qt::Key_F); }
    // A change that the window reports without our asking (a window manager shortcut).
    void windowWillChangeFullScreen() { beginTransition(); }

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void beginTransition();
    void finishTransition();
    void set(bool& flag, bool value);
    static bool windowHasSheet(QWidget* window);

    QPointer<QWidget> window_;
    bool isFullScreen_ = false;
    bool isTransitioning_ = false;
    bool hasSheet_ = false;
    bool isAttached_ = false;
    // On the monotonic clock: a change under way when the computer sleeps is read again soon after.
    BootTimer transitionRecovery_{[this] { finishTransition(); }, BootTimer::Clock::monotonic};
};

// The icon button that enters or leaves full screen.
class OfficeFullScreenButton : public QToolButton {
    Q_OBJECT

public:
    explicit OfficeFullScreenButton(OfficeWindowPresentation& presentation, QWidget* parent = nullptr);

private:
    void refresh();

    OfficeWindowPresentation& presentation_;
};

} // namespace lnh
