#include "platform/RuntimeHostPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace lnh {

namespace {

QByteArray fileName(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

QString platform::localizedDescription(RuntimeHostError error)
{
    switch (error) {
    case RuntimeHostError::alreadyRunning:
        return QStringLiteral("The office runtime is already running.");
    case RuntimeHostError::invalidLocation:
        return QStringLiteral("The private office runtime directory could not be secured.");
    case RuntimeHostError::unavailable:
        return QStringLiteral("The office runtime did not respond. Existing work was not restarted.");
    case RuntimeHostError::protocolFailure:
        return QStringLiteral("The office runtime returned an invalid response.");
    }
    return {};
}

RuntimeHostPaths::RuntimeHostPaths(const QString& stateFile, const QString& temporaryRoot)
{
    const QByteArray digest =
        QCryptographicHash::hash(resolvedStatePath(stateFile).toUtf8(), QCryptographicHash::Sha256).left(12);
    const QString name = QStringLiteral("lnh-office-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest.toHex()));
    directory_ = QDir::cleanPath(temporaryRoot + u'/' + name);
}

QString RuntimeHostPaths::defaultTemporaryRoot()
{
    // The base directory rules ignore a relative value, and an empty one would put the directory
    // at the file-system root.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime;
    return QStringLiteral("/tmp");
}

QString RuntimeHostPaths::resolvedStatePath(const QString& stateFile)
{
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(stateFile));
    // Resolve the longest part that exists, then put the rest back as written.
    QString existing = path;
    QStringList rest;
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            rest.prepend(canonical);
            return QDir::cleanPath(rest.join(u'/'));
        }
        const QFileInfo info(existing);
        const QString parent = info.path();
        if (parent == existing)
            return path;
        rest.prepend(info.fileName());
        existing = parent;
    }
}

QString RuntimeHostPaths::lockFile() const
{
    return directory_ + QStringLiteral("/owner.lock");
}

QString RuntimeHostPaths::socketFile() const
{
    return directory_ + QStringLiteral("/control.sock");
}

std::expected<void, RuntimeHostError> RuntimeHostPaths::prepare() const
{
    const QByteArray path = fileName(directory_);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(RuntimeHostError::invalidLocation);
    struct stat info{};
    if (::lstat(path.constData(), &info) != 0 || info.st_uid != ::getuid() || !S_ISDIR(info.st_mode)
        || (info.st_mode & 077) != 0)
        return std::unexpected(RuntimeHostError::invalidLocation);
    return {};
}

} // namespace lnh
