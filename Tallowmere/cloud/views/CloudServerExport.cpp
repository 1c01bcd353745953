#include "cloud/views/CloudServerExport.h"

#include "engines/FailureText.h"
#include "platform/ExecutablePath.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <filesystem>
#include <system_error>

#include <sys/random.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lnh::cloud {

namespace {

constexpr qsizetype keyBytes = 32;

std::error_code platformError(int error)
{
    return std::error_code(error, std::generic_category());
}

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

QString installedServerPackage()
{
    const QString program = platform::runningExecutablePath();
    if (program.isEmpty())
        return {};
    const QString prefix = QDir::cleanPath(QFileInfo(program).path() + u"/.."_s);
    return prefix + u"/share/lanternhall/CloudOffice"_s;
}

bool serverPackageAvailable(const QString& packageFolder)
{
    const QString package = packageFolder.isEmpty() ? installedServerPackage() : packageFolder;
    return !package.isEmpty() && QFileInfo(package + u"/server.py"_s).isFile();
}

std::expected<QString, QString> randomServerKey()
{
    QByteArray bytes(keyBytes, '\0');
    qsizetype filled = 0;
    while (filled < keyBytes) {
        const ssize_t got = ::getrandom(bytes.data() + filled, size_t(keyBytes - filled), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::unexpected(serverKeysFailed);
        filled += got;
    }
    // Base64url keeps the "=" padding, so every key is 44 characters.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

ServerExportOutcome exportServerPackage(const ServerExportHooks& hooks)
{
    if (!hooks.chooseFolder)
        return {};
    const std::optional<QString> chosen = hooks.chooseFolder();
    if (!chosen)
        return {};
    auto failed = [](QString sentence) { return ServerExportOutcome{std::nullopt, std::move(sentence)}; };

    if (!serverPackageAvailable(hooks.packageFolder))
        return failed(serverPackageMissing);
    const QString package = hooks.packageFolder.isEmpty() ? installedServerPackage() : hooks.packageFolder;

    const QString name = u"LNH-Cloud-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    const QString destination = QDir(*chosen).filePath(name);
    const QByteArray destinationPath = QFile::encodeName(destination);

    // A folder of that name already there is never merged into.
    if (::mkdir(destinationPath.constData(), 0700) != 0)
        return failed(engines::fileFailureText(u"Could not create the folder"_s, destination, platformError(errno)));
    std::error_code copied;
    std::filesystem::copy(fsPath(package), fsPath(destination),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          copied);
    if (copied)
        return failed(engines::fileFailureText(u"Could not copy the server package to"_s, destination, copied));
    if (::chmod(destinationPath.constData(), 0700) != 0)
        return failed(engines::fileFailureText(u"Could not protect the folder"_s, destination, platformError(errno)));

    const std::expected<QString, QString> setupCode = randomServerKey();
    if (!setupCode)
        return failed(setupCode.error());
    const std::expected<QString, QString> masterKey = randomServerKey();
    if (!masterKey)
        return failed(masterKey.error());

    const QString env = destination + u"/.env"_s;
    const QByteArray contents =
        (u"LNH_CLOUD_SETUP_CODE="_s + *setupCode + u"\nLNH_CLOUD_MASTER_KEY="_s + *masterKey + u"\n"_s).toUtf8();
    // The keys are private from the first byte, before the file takes its name.
    const std::expected<QString, int> temporary =
        platform::writeTemporaryFile(destination + u"/.env-"_s, QString(), contents, mode_t(0600));
    if (!temporary)
        return failed(engines::fileFailureText(u"Could not write"_s, env, platformError(temporary.error())));
    if (const std::expected<void, int> placed = platform::replaceWith(*temporary, env); !placed)
        return failed(engines::fileFailureText(u"Could not write"_s, env, platformError(placed.error())));
    if (::chmod(QFile::encodeName(env).constData(), 0600) != 0)
        return failed(engines::fileFailureText(u"Could not protect"_s, env, platformError(errno)));

    if (hooks.revealFolder)
        hooks.revealFolder(destination);
    return {u"Exported to "_s + destination + u". Follow README.md to deploy. Setup code: "_s + *setupCode,
            std::nullopt};
}

} // namespace lnh::cloud
