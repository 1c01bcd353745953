#include "mac/DesktopApps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace lnh::mac {

namespace {

QString environmentValue(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// The id of the entry at `path` when it lies below `folder`.
std::optional<QString> idBelow(const QString& path, const QString& folder)
{
    const QString root = QDir::cleanPath(folder) + u'/';
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(root))
        return std::nullopt;
    QString relative = clean.mid(root.size());
    if (relative.endsWith(u".desktop"_s))
        relative.chop(8);
    return relative.replace(u'/', u'-');
}

} // namespace

QStringList applicationFolders()
{
    QString dataHome = environmentValue("XDG_DATA_HOME");
    if (!dataHome.startsWith(u'/'))
        dataHome = QDir::homePath() + u"/.local/share"_s;
    QString dataDirs = environmentValue("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = u"/usr/local/share:/usr/share"_s;
    QStringList folders{dataHome + u"/applications"_s};
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts)) {
        if (dir.startsWith(u'/'))
            folders.append(QDir::cleanPath(dir) + u"/applications"_s);
    }
    return folders;
}

std::optional<DesktopApp> readDesktopApp(const QString& path, const QStringList& folders)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    DesktopApp app;
    app.path = path;
    app.id = QFileInfo(path).completeBaseName();
    if (path.endsWith(u".desktop"_s))
        app.id = QFileInfo(path).fileName().chopped(8);
    for (const QString& folder : folders) {
        if (const std::optional<QString> id = idBelow(path, folder)) {
            app.id = *id;
            break;
        }
    }
    bool inEntry = false;
    bool sawEntry = false;
    // Entry files are small; a cap keeps a stray large file from being read whole.
    const QList<QByteArray> lines = file.read(256 * 1024).split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]"_s;
            sawEntry = sawEntry || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"Name"_s && app.name.isEmpty())
            app.name = value;
        else if (key == u"Icon"_s && app.icon.isEmpty())
            app.icon = value;
    }
    if (!sawEntry)
        return std::nullopt;
    return app;
}

std::optional<DesktopApp> findDesktopApp(const QString& appID, const QStringList& folders)
{
    if (appID.isEmpty())
        return std::nullopt;
    for (const QString& folder : folders) {
        QDirIterator entries(folder, {u"*.desktop"_s}, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            const std::optional<QString> id = idBelow(path, folder);
            if (id && id->compare(appID, Qt::CaseInsensitive) == 0)
                return readDesktopApp(path, folders);
        }
    }
    return std::nullopt;
}

QIcon desktopAppIcon(const DesktopApp& app)
{
    if (app.icon.isEmpty())
        return {};
    if (app.icon.startsWith(u'/'))
        return QFileInfo::exists(app.icon) ? QIcon(app.icon) : QIcon();
    return QIcon::fromTheme(app.icon);
}

} // namespace lnh::mac
