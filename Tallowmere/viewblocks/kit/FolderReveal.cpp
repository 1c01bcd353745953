#include "viewblocks/kit/FolderReveal.h"

#include "platform/FileManagerReveal.h"
#include "viewblocks/kit/WindowWarning.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// Tells the owner that nothing showed `path`, and where it is, so that it can be found by hand.
void sayNotShown(const QString& path, QWidget* near)
{
    const bool folder = QFileInfo(path).isDir();
    showWindowWarning(near, u"notShownInFileManager"_s,
                      folder ? u"The folder could not be shown"_s : u"The file could not be shown"_s,
                      folder ? u"No file manager could show this folder, and the desktop could not open it."_s
                             : u"No file manager could show this file, and the desktop could not open its folder."_s,
                      u"It is at %1."_s.arg(QDir::toNativeSeparators(QDir::cleanPath(path))));
}

} // namespace

QCoro::Task<bool> showInFileManager(QString path, QDBusConnection bus, std::function<bool(const QString& folder)> openFolder,
                                    QPointer<QWidget> near)
{
    const bool hadWidget = near;
    const platform::Revealed revealed = co_await platform::revealInFileManager(path, std::move(bus), std::move(openFolder));
    if (revealed != platform::Revealed::nothing)
        co_return true;
    // A view that went meanwhile takes its question with it.
    if (!hadWidget || near)
        sayNotShown(path, near);
    co_return false;
}

void showInFileManager(const QString& path)
{
    // Paths reach this from agents' tools too: the desktop's opener would start a file, so it only
    // ever sees a folder.
    showInFileManager(path, QDBusConnection::sessionBus(),
                      [](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); },
                      nullptr);
}

} // namespace lnh
