#pragma once

// Shows a path in the desktop's file manager without ever opening what it names. Paths come from
// agents as well as from the owner, and the desktop's generic opener starts a file with its
// default program, so a file is only ever selected in its folder, and a folder is what gets opened.

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <functional>

namespace lnh::platform {

enum class Revealed {
    // The file manager's service on the bus took the request.
    byFileManager,
    // No file manager answered; the opener took the folder.
    folderOpened,
    // Nothing was shown: a relative path, a file manager that did not reply, no folder to open, or
    // an opener that could not open it.
    nothing,
};

// Asks the file manager on `bus` (org.freedesktop.FileManager1) to open `path` when it is a folder
// and to select it in its folder otherwise; symbolic links are not followed, so a link is selected
// beside its siblings. Where no file manager serves the bus, `openFolder` is handed `path` itself
// when it is a folder, else the folder that holds it, with its links resolved and only once lstat
// finds a directory there at that moment; a file is never handed over. `openFolder` answers
// whether it took the folder. A relative path shows nothing.
QCoro::Task<Revealed> revealInFileManager(QString path, QDBusConnection bus,
                                          std::function<bool(const QString& folder)> openFolder);

} // namespace lnh::platform
