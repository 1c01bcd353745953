#include "engines/Executables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <unistd.h>

namespace lnh {

namespace {

const QString kPath = QStringLiteral("PATH");

// A regular file (after links) that this user may run. A folder that happens to carry the tool's
// name is passed over instead of failing the start later.
bool isExecutableFile(const QString& path)
{
    const QFileInfo file(path);
    return file.isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

QStringList pathFolders(const QString& path)
{
    return path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

} // namespace

namespace {

// The app's data folder, the same as the default state file's.
QString appDataFolder()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Tallowmere");
}

} // namespace

QString Executables::providerToolsFolder()
{
    return appDataFolder() + QStringLiteral("/provider-tools/bin");
}

QString Executables::primaryAccountHome(const QString& family)
{
    return appDataFolder() + QStringLiteral("/accounts/") + family + QStringLiteral("-primary");
}

std::optional<QString> Executables::find(const EngineInfo& info, const std::optional<QString>& override)
{
    if (override && !override->isEmpty()) {
        if (isExecutableFile(*override))
            return *override;
        return std::nullopt;
    }

    const QString home = QDir::homePath();
    QStringList folders{providerToolsFolder()};
    folders += pathFolders(qEnvironmentVariable("PATH"));
    folders += {home + QStringLiteral("/.local/bin"), QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
                home + QStringLiteral("/bin")};

    for (const QString& folder : std::as_const(folders)) {
        // A relative folder (from PATH, or a relative HOME) names a different place depending on
        // where the app happens to be, so a tool could be picked up from any folder it is in.
        if (!QDir::isAbsolutePath(folder))
            continue;
        const QString candidate = folder + QLatin1Char('/') + info.executable;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

QMap<QString, QString> Executables::environment(const QString& executable, const QStringList& excluding)
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> environment;
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    for (const QString& name : excluding)
        environment.remove(name);

    QString folder;
    if (const qsizetype slash = executable.lastIndexOf(QLatin1Char('/')); slash == 0)
        folder = QStringLiteral("/");
    else if (slash > 0)
        folder = executable.left(slash);

    const QStringList parts{folder,
                            QDir::homePath() + QStringLiteral("/.local/bin"),
                            QStringLiteral("/opt/homebrew/bin"),
                            QStringLiteral("/usr/local/bin"),
                            environment.value(kPath),
                            QStringLiteral("/usr/bin"),
                            QStringLiteral("/bin"),
                            QStringLiteral("/usr/sbin"),
                            QStringLiteral("/sbin")};
    QStringList path;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            path.append(part);
    }
    environment.insert(kPath, path.join(QLatin1Char(':')));
    return environment;
}

void Executables::openLinksWith(QMap<QString, QString>& environment, const QString& browser)
{
    environment.insert(QStringLiteral("BROWSER"), browser);
    const QString folder = QFileInfo(browser).path();
    const QString path = environment.value(kPath);
    environment.insert(kPath, path.isEmpty() ? folder : folder + QLatin1Char(':') + path);
}

} // namespace lnh
