#pragma once

// The pieces of the lnh_mac tool that need no session: its definition, the checks of the values an
// agent hands in (app ids, key chords, protected apps), where capture files may be written, and the
// helper program that does the work on the desktop.

#include "base/Failure.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

namespace lnh {

// A refusal or failure of the tool; its text is what the agent reads.
class MacToolFailure : public std::exception, public Failure {
public:
    explicit MacToolFailure(QString text) : text_(std::move(text)), what_(text_.toUtf8()) {}
    QString localizedDescription() const override { return text_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString text_;
    QByteArray what_;
};

namespace MacTools {

// The tool as runs are offered it: name, description and input schema.
const QJsonObject& definition();

// The canonical (lower-case) app id, or throws: a present desktop-file id of at least two labels.
QString appID(const std::optional<QString>& value);

// The chord in its normal form ("Control+Shift+Tab" gives "ctrl+shift+tab"), or throws when it is
// missing, malformed or a shortcut of the desktop as a whole.
QString keyChord(const std::optional<QString>& value);

// Why agents may not control the app, for apps that manage permissions, authentication or secrets.
std::optional<QString> controlRestriction(const QString& appID);

// Whether a path lies inside (or is) one of the roots, both with symbolic links resolved
// (`platform::liesInsideResolved`). Roots that are not absolute, hold a NUL or resolve to "/" never
// count.
bool contains(const QString& path, const QList<QString>& roots);

// The capture file for `id` under `folder`'s "work/mac-captures", or throws when it lies outside the
// allowed folders, is already taken, or the way to it passes a symbolic link.
QString captureURL(const QString& folder, const QList<QString>& writableFolders, const QUuid& id);

// Whether Peekaboo's answer handed back a usable identifier (snapshot or element id).
bool isIdentifier(const QString& value);

// The app-control helper that runs every action, or nothing when it is not installed or the desktop
// cannot be controlled: the accessibility bus is off, or there is no reachable X11 display (a
// Wayland session gives no window ids and asks the user for every capture and input).
std::optional<QString> helperExecutable();

// The app's name from its desktop entry in the XDG application folders; the id itself when none.
QString appName(const QString& appID);

} // namespace MacTools

} // namespace lnh
