#include "tools/RunToolConfiguration.h"

#include "model/RunFailure.h"
#include "platform/ExecutablePath.h"
#include "platform/PrivateFile.h"
#include "platform/RuntimeHostPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lnh::RunToolConfiguration {

namespace {

const QString kBridgeName = QStringLiteral("LNHExtensionBridge");

[[noreturn]] void throwErrno(int error)
{
    throw std::system_error(error, std::generic_category());
}

bool safeEntry(const struct stat& info, bool folder)
{
    const uid_t me = ::geteuid();
    if (info.st_uid != me && info.st_uid != 0)
        return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    // A shared folder such as /tmp: with the sticky bit only an entry's owner may rename or
    // remove it, so what lies below stays ours.
    return folder && (info.st_mode & S_ISVTX) && info.st_uid == 0;
}

} // namespace

bool isSafeExecutable(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    const QByteArray file = QFile::encodeName(QDir::cleanPath(path));
    struct stat info {};
    // lstat: a link could be pointed elsewhere by whoever owns its folder; the folders are
    // checked below, but the file itself must be the real thing.
    if (::lstat(file.constData(), &info) != 0 || !S_ISREG(info.st_mode) || !safeEntry(info, false))
        return false;
    if (::access(file.constData(), X_OK) != 0)
        return false;
    QString folder = QFileInfo(QString::fromLocal8Bit(file)).path();
    for (;;) {
        struct stat folderInfo {};
        if (::stat(QFile::encodeName(folder).constData(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)
            || !safeEntry(folderInfo, true))
            return false;
        if (folder == QLatin1String("/"))
            return true;
        folder = QFileInfo(folder).path();
    }
}

QString checkedBridge(const QString& path)
{
    if (!isSafeExecutable(path))
        throw RunFailure::execution(QStringLiteral("The managed-tool bridge executable is missing. Reinstall Lanternhall."));
    return QDir::cleanPath(path);
}

QString bundledBridge(const QString& runningExecutable)
{
    if (!runningExecutable.isEmpty()) {
        const QString folder = QFileInfo(runningExecutable).path();
        for (const QString& candidate : {QString(folder + QStringLiteral("/../libexec/lanternhall/") + kBridgeName),
                                         QString(folder + u'/' + kBridgeName)}) {
            const QString clean = QDir::cleanPath(candidate);
            if (isSafeExecutable(clean))
                return clean;
        }
    }
    throw RunFailure::execution(
        QStringLiteral("The managed-tool bridge executable is missing. Rebuild or reinstall Lanternhall."));
}

QString bundledBridge()
{
    return bundledBridge(platform::runningExecutablePath());
}

QString makePrivateFolder(const QString& root)
{
    const QString folder = QDir::cleanPath(
        root + QStringLiteral("/lnh-managed-run-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (const auto made = platform::makePrivateFolder(folder, ExistingFolder::refuse); !made)
        throwErrno(made.error());
    return folder;
}

QString makePrivateFolder()
{
    return makePrivateFolder(RuntimeHostPaths::defaultTemporaryRoot());
}

QString write(const QString& folder, const QString& bridge, const QUrl& endpoint, const QString& token)
{
    const QJsonObject document{{QStringLiteral("mcpServers"), QJsonObject{{QStringLiteral("lnh"), QJsonObject{
        {QStringLiteral("args"), QJsonArray{}},
        {QStringLiteral("command"), bridge},
        {QStringLiteral("env"), QJsonObject{{QStringLiteral("LNH_BROKER_ENDPOINT"), endpoint.toString()},
                                            {QStringLiteral("LNH_BROKER_TOKEN"), token}}},
    }}}}};
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Compact);
    const QString path = folder + QStringLiteral("/mcp.json");
    // Created 0600 from the start: the token is never readable by anyone else, not even briefly.
    const auto staged = platform::writeTemporaryFile(folder + QStringLiteral("/.mcp.json."), QString(), bytes, 0600, nullptr);
    if (!staged)
        throwErrno(staged.error());
    if (const auto placed = platform::replaceWith(*staged, path); !placed)
        throwErrno(placed.error());
    return path;
}

} // namespace lnh::RunToolConfiguration
