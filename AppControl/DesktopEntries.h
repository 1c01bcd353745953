#pragma once

// Installed applications as the desktop sees them: desktop entries in the XDG application folders,
// named by their desktop-file ids (the file's path below "applications" with "/" turned into "-",
// without ".desktop").

#include <QString>
#include <QStringList>

#include <optional>

namespace appcontrol {

struct DesktopEntry {
    QString id;             // the desktop-file id as found on disk
    QString path;           // the entry's file
    QString name;           // Name=
    QString exec;           // Exec=
    QString startupWMClass; // StartupWMClass=
};

// The application folders in the order of precedence: $XDG_DATA_HOME, then $XDG_DATA_DIRS.
QStringList applicationFolders();

// The first entry whose id equals `appID` ignoring letter case; nothing when none is installed.
std::optional<DesktopEntry> findDesktopEntry(const QString& appID);

// Exec= split into program and arguments by the desktop entry rules (double quotes with
// backslash escapes), field codes dropped and "%%" kept as "%". Empty when the line is malformed.
QStringList execArguments(const QString& exec);

} // namespace appcontrol
