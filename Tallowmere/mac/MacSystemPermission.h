#pragma once

// What app control needs from this computer, as the settings show it. There is no per-application
// privacy switch here: the app control helper reads app windows through the desktop's accessibility
// bus, captures them and sends input on an X11 display (a Wayland session gives no window ids and
// lets only the desktop portal capture, asking each time), and the application reaches every file
// its account can open. The stored case names stay; each names the precondition that stands in for
// it: `accessibility` the accessibility bus, `screenRecording` screen capture, `automation` input,
// `fullDiskAccess` files. No reading ever prompts, and every question to a bus, a display or the
// helper is bounded in time.

#include "model/Json.h"
#include "platform/InstallLayout.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace lnh {

LNH_ENUM(MacSystemPermission, accessibility, screenRecording, automation, fullDiskAccess)

namespace macSystemPermission {

// Where the states are read: the session bus that the desktop's services answer on and the
// environment that names the display; and what the application is, which says where its helper
// comes from.
struct Desktop {
    QDBusConnection session{QString()};
    QProcessEnvironment environment;
    platform::InstallLayout program;

    // The application's own session bus and environment.
    static Desktop thisComputer();
};

enum class AccessibilityState { on, off, notRunning };

// The accessibility bus's switch as the desktop reports it; `on` only while the bus also answers.
AccessibilityState accessibilityState(const QDBusConnection& session);
bool accessibilityEnabled(const QDBusConnection& session);
// Asks the desktop to switch the accessibility bus on; whether the desktop accepted.
bool turnOnAccessibility(const QDBusConnection& session);

// Whether `environment` names a Wayland session.
bool waylandSession(const QProcessEnvironment& environment);
// Whether `environment` names an X11 display outside a Wayland session and that display accepts a
// connection. Local displays are looked for in `socketFolder`.
bool x11DisplayReachable(const QProcessEnvironment& environment,
                         const QString& socketFolder = QStringLiteral("/tmp/.X11-unix"));
// Whether the desktop portal answers, or can be started, on `session`.
bool desktopPortalPresent(const QDBusConnection& session);

// The status text of a row, read afresh on every call: "On", "Off" or "Not running" for the
// accessibility bus; "Through X11", "Through the desktop portal" or "Not available" for screen
// capture; for input "Not available" without an X11 display, else "Checking…" until the helper has
// answered (see `helperInput`); a fixed text for files.
QString status(MacSystemPermission permission, const Desktop& desktop);
QString status(MacSystemPermission permission);
// The status text of input once the helper has answered whether the display takes synthetic input
// (none when it could not say).
QString inputStatus(std::optional<bool> available);
// Whether a status text says that the helper still has to be asked (input on an X11 display).
bool awaitsHelper(MacSystemPermission permission, const QString& status);
// Whether a status text means that this part is ready for app control.
bool ready(MacSystemPermission permission, const QString& status);

// The button a row offers in this state: "Turn on" for an accessibility bus that is off; none
// otherwise, as no desktop setting changes the other parts.
std::optional<QString> action(MacSystemPermission permission, const QString& status);
// What the owner can do about a row that offers no button and is not ready; empty when nothing is
// needed.
QString advice(MacSystemPermission permission, const QString& status);
// Carries out the row's button on `desktop`; whether anything was changed.
bool openSettings(MacSystemPermission permission, const Desktop& desktop);
void openSettings(MacSystemPermission permission);

// Asks the app control helper whether the X11 display takes synthetic input: the `input` entry of
// its `permissions status` answer. None when it cannot start, fails, answers something else or
// takes longer than 3 seconds (it is stopped then).
QCoro::Task<std::optional<bool>> helperInput(QString helper);

// Why the app control helper cannot work on this desktop now, as a sentence for the owner; none
// when it can.
std::optional<QString> appControlProblem(const std::optional<QString>& helper, const Desktop& desktop);

} // namespace macSystemPermission

} // namespace lnh
