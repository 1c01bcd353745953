#include "workspaces/BackupArchive.h"

#include "platform/InsideFolder.h"
#include "workspaces/Folders.h"

#include <QDir>
#include <QFileInfo>

namespace lnh::BackupArchive {

namespace {

bool credentialName(const QString& name)
{
    static const QList<QString> names{QStringLiteral("auth.json"), QStringLiteral("credentials"),
                                      QStringLiteral("credentials.json"), QStringLiteral("keychain"),
                                      QStringLiteral(".env"), QStringLiteral("id_rsa"), QStringLiteral("id_ed25519")};
    return names.contains(name) || name.startsWith(QStringLiteral(".env."));
}

bool credentialExtension(const QString& extension)
{
    static const QList<QString> extensions{QStringLiteral("key"), QStringLiteral("pem"), QStringLiteral("p12"),
                                           QStringLiteral("pfx"), QStringLiteral("keychain"),
                                           QStringLiteral("keychain-db")};
    return extensions.contains(extension);
}

bool secretFolder(const QString& resolved)
{
    static const QList<QString> folders{QStringLiteral(".ssh"), QStringLiteral(".aws"), QStringLiteral(".codex"),
                                        QStringLiteral(".gnupg"), QStringLiteral("keychains")};
    const QList<QString> parts = resolved.split(u'/', Qt::SkipEmptyParts);
    return std::any_of(parts.cbegin(), parts.cend(),
                       [](const QString& part) { return folders.contains(part.toLower()); });
}

} // namespace

bool permittedAsset(const QString& file, const QList<QString>& roots)
{
    const QFileInfo given(QDir::cleanPath(file));
    if (credentialName(given.fileName().toLower()) || credentialExtension(given.suffix().toLower()))
        return false;
    const QString resolved = workspaces::canonicalPath(file);
    if (secretFolder(resolved))
        return false;
    return std::any_of(roots.cbegin(), roots.cend(), [&](const QString& root) {
        // The file system's root is no root of files: every file on the computer would be one.
        const QString folder = workspaces::canonicalPath(root);
        return folder != QStringLiteral("/") && platform::liesInside(resolved, folder, platform::FolderItself::excluded);
    });
}

bool safeRelativePath(QStringView path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
        return false;
    for (const QStringView part : path.split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return true;
}

} // namespace lnh::BackupArchive
