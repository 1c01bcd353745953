#pragma once

// The system permissions that app control depends on, as the settings show them. On this system
// there is no per-application privacy switch: reading app windows works when the desktop's
// accessibility bus is running and enabled, and capturing and driving them needs an X11 display
// (a Wayland session gives no window ids and asks the user each time). No reading ever prompts.

#include "model/Json.h"

#include <QProcessEnvironment>
#include <QString>

class QDBusConnection;

namespace lnh {

LNH_ENUM(MacSystemPermission, accessibility, screenRecording, automation, fullDiskAccess)

namespace macSystemPermission {

// "Granted to this app", "Not granted to this app", or the fixed text of a permission that is not
// read; read afresh on every call.
QString status(MacSystemPermission permission);
// This system has no settings page to open for these permissions; does nothing.
void openSettings(MacSystemPermission permission);

// Whether the accessibility bus announced on `session` answers and says that accessibility is
// enabled.
bool accessibilityEnabled(const QDBusConnection& session);
// Whether `environment` names an X11 display outside a Wayland session and that display accepts a
// connection. Local displays are looked for in `socketFolder`.
bool x11DisplayReachable(const QProcessEnvironment& environment,
                         const QString& socketFolder = QStringLiteral("/tmp/.X11-unix"));

} // namespace macSystemPermission

} // namespace lnh
