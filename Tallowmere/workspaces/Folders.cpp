// Folder paths as runs compare them, and the provider project folders an office grants.

#include "workspaces/Folders.h"

#include "workspaces/ProviderProjects.h"

#include <QDir>
#include <QFileInfo>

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

QList<QString> providerProjectRoots(const OfficeStore& store, const Office& office, Access access)
{
    if (!office.isLocal())
        return {};
    return ProviderProjectDiscovery::standard(store).roots(office.providerProjectAccess, access);
}

} // namespace lnh::workspaces
