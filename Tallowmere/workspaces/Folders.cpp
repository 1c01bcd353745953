// Folder paths as runs compare them, and the provider project folders an office grants.

#include "workspaces/Folders.h"

#include "store/OfficeStore.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace lnh::workspaces {

QString canonicalPath(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // Links are resolved in the part of the path that exists; the rest is kept as written, so a
    // folder that is made later gets the same text.
    QString existing = absolute;
    QString rest;
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/")) {
        const QFileInfo info(existing);
        rest.prepend(u'/' + info.fileName());
        existing = info.path();
    }
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((resolved.isEmpty() ? existing : resolved) + rest);
}

bool liesInside(const QString& path, const QString& folder)
{
    if (path == folder)
        return true;
    if (folder == QStringLiteral("/"))
        return path.startsWith(u'/');
    return path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == u'/';
}

namespace {

// Paths compare case- and composition-insensitively when deciding what may be granted.
QString folded(const QString& path)
{
    return path.normalized(QString::NormalizationForm_C).toLower();
}

bool foldedContains(const QString& root, const QString& path)
{
    const QString foldedRoot = folded(root);
    const QString foldedPath = folded(path);
    if (foldedRoot == foldedPath)
        return true;
    const QString prefix = foldedRoot == QStringLiteral("/") ? foldedRoot : foldedRoot + u'/';
    return foldedPath.startsWith(prefix);
}

// The folder in which the app keeps the private homes of its provider accounts.
QString accountStorageFolder()
{
    return QFileInfo(OfficeStore::defaultFile()).absolutePath() + QStringLiteral("/accounts");
}

// The resolved form of a folder that may be granted to an office as a provider project; nothing
// for a home, system or provider configuration folder, a folder near the app's account storage,
// or a folder that cannot be read.
std::optional<QString> grantableFolder(const QString& path)
{
    if (!path.startsWith(u'/') || path.contains(QChar(0)) || path.contains(u'\n') || path.contains(u'\r'))
        return std::nullopt;
    if (path.split(u'/').contains(QStringLiteral("..")))
        return std::nullopt;

    const QString resolved = canonicalPath(path);
    const QString home = canonicalPath(QDir::homePath());
    const QList<QString> configurations{canonicalPath(home + QStringLiteral("/.codex")),
                                        canonicalPath(home + QStringLiteral("/.claude"))};

    const QList<QString> refused{QStringLiteral("/"),           QStringLiteral("/Users"),
                                 QStringLiteral("/System"),     QStringLiteral("/Library"),
                                 QStringLiteral("/Applications"), QStringLiteral("/Volumes"),
                                 home,                          home + QStringLiteral("/Library")};
    const QString foldedResolved = folded(resolved);
    for (const QString& folder : refused) {
        if (foldedResolved == folded(folder))
            return std::nullopt;
    }
    for (const QString& configuration : configurations) {
        if (foldedContains(resolved, configuration))
            return std::nullopt;
    }
    if (QFileInfo(resolved).fileName().toLower() == QStringLiteral(".git"))
        return std::nullopt;
    for (const QString& configuration : configurations) {
        if (!foldedContains(configuration, resolved))
            continue;
        const QString worktrees = configuration + QStringLiteral("/worktrees");
        if (foldedResolved == folded(worktrees) || !foldedContains(worktrees, resolved)
            || !QFileInfo::exists(resolved + QStringLiteral("/.git")))
            return std::nullopt;
    }
    const QString accounts = canonicalPath(accountStorageFolder());
    if (foldedContains(resolved, accounts) || foldedContains(accounts, resolved))
        return std::nullopt;
    const QFileInfo info(resolved);
    if (!info.isDir() || !info.isReadable())
        return std::nullopt;
    return resolved;
}

} // namespace

QList<QString> providerProjectRoots(const Office& office, Access access)
{
    if (!office.isLocal())
        return {};
    QList<QString> roots;
    for (const ProviderProjectSourceAccess& source : office.providerProjectAccess.value_or(QList<ProviderProjectSourceAccess>{})) {
        if (!source.enabled)
            continue;
        for (const ProviderProjectFolderGrant& grant : source.folders) {
            if (access == Access::edit && grant.access != Access::edit)
                continue;
            // A grant counts only while its folder still resolves to the folder the owner chose.
            const std::optional<QString> resolved = grantableFolder(grant.path);
            if (resolved && *resolved == grant.resolvedPath && !roots.contains(*resolved))
                roots.append(*resolved);
        }
    }
    std::sort(roots.begin(), roots.end());
    return roots;
}

} // namespace lnh::workspaces
