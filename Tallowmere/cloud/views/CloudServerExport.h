#pragma once

// "Export server package…": a ready-to-deploy copy of the team server package, with a fresh setup
// code and master key in its .env, in a folder of its own inside the folder the owner chooses.

#include <QString>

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

// Runs the whole export on the calling thread. A cancelled choice gives an empty outcome.
ServerExportOutcome exportServerPackage(const ServerExportHooks& hooks);

} // namespace lnh::cloud
