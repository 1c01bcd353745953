#pragma once

// The capture hot key as this desktop lets the application bind it: through the desktop portal's
// global shortcuts, and where that portal is missing or refuses, on an X11 session through a key
// grab on the X server.

#include "capture/PortalCaptureShortcut.h"
#include "capture/X11CaptureShortcut.h"

#include <QDBusConnection>
#include <QObject>
#include <QUuid>

#include <functional>

namespace lnh {

class DesktopCaptureShortcut final : public QObject, public CaptureShortcutRegistration {
public:
    DesktopCaptureShortcut(QDBusConnection bus, std::function<void()> action, QObject* parent = nullptr);
    ~DesktopCaptureShortcut() override;

    // False when neither the portal nor the X server binds the combination, or when stop() came first.
    QCoro::Task<bool> start(CaptureShortcutPreset preset) override;
    void stop() override;

private:
    PortalCaptureShortcut portal_;
    X11CaptureShortcut keyGrab_;
    QUuid generation_; // renewed by every start and stop, so a start that was overtaken gives up
};

} // namespace lnh
