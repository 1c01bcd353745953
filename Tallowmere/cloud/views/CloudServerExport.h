#pragma once

// "Export server package…": a ready-to-deploy copy of the team server package, with a fresh setup
// code and master key in its .env, in a folder of its own inside the folder the owner chooses.

#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace lnh::cloud {

struct ServerExportHooks {
    // The owner's choice of a folder; nothing when the owner cancels.
    std::function<std::optional<QString>()> chooseFolder;
    // Selects the exported folder in the file manager.
    std::function<void(const QString& folder)> revealFolder;
    // The package's folder ("CloudOffice"); empty: the one installed with the application.
    QString packageFolder;
};

struct ServerExportOutcome {
    // Set on success: the message the section shows, with the path and the setup code.
    std::optional<QString> serverExport;
    // Set on failure: the sentence the section shows.
    std::optional<QString> issue;
};

inline const QString serverPackageMissing = QStringLiteral(
    "This build of Lanternhall does not include the team server, so there is no server package to export.");
inline const QString serverKeysFailed = QStringLiteral("Could not generate secure setup keys.");

// The package installed beside the running program: <prefix>/share/lanternhall/CloudOffice for a
// program in <prefix>/bin.
QString installedServerPackage();

// Whether `packageFolder` (empty: the installed one) holds a package to export. The section offers
// the export only then, since without one it could only fail.
bool serverPackageAvailable(const QString& packageFolder);

// One new key: 32 bytes from the system's secure random source in the URL-safe Base64 alphabet,
// padding kept (44 characters ending in "="); serverKeysFailed when the source fails.
std::expected<QString, QString> randomServerKey();

// Runs the whole export on the calling thread. A cancelled choice gives an empty outcome. A step
// that fails stops the export and leaves what the earlier steps made; nothing is made before the
// package is found.
ServerExportOutcome exportServerPackage(const ServerExportHooks& hooks);

} // namespace lnh::cloud
