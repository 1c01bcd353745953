#pragma once

// Folder paths as runs compare them, and the provider project folders an office grants.

#include "model/Office.h"

#include <QList>
#include <QString>

namespace lnh {
class OfficeStore;
}

namespace lnh::workspaces {

// The canonical form of a path: absolute, cleaned, symbolic links resolved in the part that
// exists; the rest is kept as written, so a folder made later gets the same text.
QString canonicalPath(const QString& path);

// The provider project folders that a local office's enabled source grants make usable: every
// granted folder for `review`, those granted for editing for `edit`. A grant whose folder no
// longer resolves to the path recorded when it was granted, or that may not be granted (a home,
// system or provider configuration folder, the account storage of the store's app data), is left
// out. Sorted, each once; empty for an office that is not local. Each call checks every counted
// grant on the file system again.
QList<QString> providerProjectRoots(const OfficeStore& store, const Office& office, Access access);

} // namespace lnh::workspaces
