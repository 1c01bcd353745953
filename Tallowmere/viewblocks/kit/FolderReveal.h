#pragma once

// Shows a path in the desktop's file manager for the owner, and says so over the window where
// nothing could show it: no file manager answered and the desktop could not open the folder.

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace lnh {

// Shows `path` as platform::revealInFileManager does, through the file manager on `bus`, else
// `openFolder`. Where nothing showed it, a message over `near`'s window (the active window when
// there is none) says so and names where the path is. Answers whether it was shown.
QCoro::Task<bool> showInFileManager(QString path, QDBusConnection bus, std::function<bool(const QString& folder)> openFolder,
                                    QPointer<QWidget> near);

// The same on the session bus with the desktop's opener, over the active window: what the
// application installs for every button that shows a folder or a file.
void showInFileManager(const QString& path);

} // namespace lnh
