#pragma once

// The applications installed on this computer as the desktop lists them: the entries of the XDG
// application folders. An entry's id is its file's path below an applications folder with "/"
// turned into "-" and without ".desktop"; its name and icon come from its "Name=" and "Icon=".

#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>

namespace lnh::mac {

struct DesktopApp {
    QString id;
    QString name;
    QString icon; // a theme name or an absolute path; empty for none
    QString path;
};

// The applications folders in the order the desktop reads them: the user's own first.
QStringList applicationFolders();

// The entry in `path`, or nothing when it cannot be read or has no "[Desktop Entry]" group. The
// id is the file's base name unless the file lies below one of `folders`.
std::optional<DesktopApp> readDesktopApp(const QString& path, const QStringList& folders = applicationFolders());

// The first entry of `folders` whose id equals `appID` ignoring letter case.
std::optional<DesktopApp> findDesktopApp(const QString& appID, const QStringList& folders = applicationFolders());

// The entry's icon, or a null icon when it names none that can be found.
QIcon desktopAppIcon(const DesktopApp& app);

} // namespace lnh::mac
