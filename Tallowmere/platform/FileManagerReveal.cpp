#include "platform/FileManagerReveal.h"

#include "platform/Logging.h"

#include <QCoro/QCoroSignal>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

#include <memory>

namespace lnh::platform {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString fileManagerInterface = QStringLiteral("org.freedesktop.FileManager1");

// A directory itself, not a link to one.
bool isDirectory(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Errors that say no file manager is there to ask, as opposed to one that is slow or refused.
bool noFileManager(const QDBusError& error)
{
    if (error.name() == QLatin1StringView("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return true;
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::Disconnected:
        return true;
    default:
        return false;
    }
}

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

QCoro::Task<Revealed> revealInFileManager(QString path, QDBusConnection bus,
                                          std::function<bool(const QString& folder)> openFolder)
{
    if (!QDir::isAbsolutePath(path)) {
        qCInfo(lcPlatform, "Not revealing a path that is not absolute");
        co_return Revealed::nothing;
    }
    path = QDir::cleanPath(path);
    const bool folder = isDirectory(path);
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerInterface,
                                                       folder ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
    call << QStringList{QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded())} << QString();
    const std::unique_ptr<QDBusPendingCallWatcher, DeleteLater> watcher(new QDBusPendingCallWatcher(bus.asyncCall(call)));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    const QDBusError error = watcher->error();
    if (!error.isValid())
        co_return Revealed::byFileManager;
    if (!noFileManager(error)) {
        // It may still show the path; opening the folder as well would show it twice.
        qCWarning(lcPlatform, "The file manager did not answer: %s", qUtf8Printable(error.message()));
        co_return Revealed::nothing;
    }
    // The folder with its links resolved, checked now, just before the opener sees it: a file in
    // its place would be started.
    const QString target = QFileInfo(folder ? path : QFileInfo(path).path()).canonicalFilePath();
    if (target.isEmpty() || !isDirectory(target)) {
        qCInfo(lcPlatform, "No folder to reveal");
        co_return Revealed::nothing;
    }
    if (!openFolder || !openFolder(target)) {
        qCWarning(lcPlatform, "No file manager answered and the desktop's opener did not open the folder");
        co_return Revealed::nothing;
    }
    co_return Revealed::folderOpened;
}

} // namespace lnh::platform
