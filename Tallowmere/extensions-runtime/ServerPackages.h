#pragma once

// Registry packages as stdio MCP servers. The catalogue writes such a server as a command that
// fetches the package at every start ("npx --yes name@version", "uvx name==version"), so a start
// would run whatever the registry serves at that moment and need the network. Instead the check
// after approval installs that one version into the entry's own folder, Servers/<id>/ of the
// Extensions folder, with the package manager's integrity check and its lockfile kept, and every
// start runs that copy without the network.

#include "base/Cancellation.h"
#include "extensions/ExtensionRecords.h"
#include "extensions-runtime/ServerLaunch.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace lnh::extensions {

struct RegistryPackage {
    enum class Registry { npm, pypi };

    Registry registry = Registry::npm;
    QString name;
    QString version;
    QStringList arguments; // what follows the package on the command line

    // "name@version" or "name==version", as the package manager reads it.
    QString requirement() const;
    bool operator==(const RegistryPackage&) const = default;
};

// The package a stdio configuration fetches from a registry: "npx" with "--yes" (or "-y") and
// "name@version", or "uvx" with "name==version", the name a registry's package name and the version
// given. Nothing for any other command, which then runs as written.
std::optional<RegistryPackage> registryPackage(const MCPConfiguration& configuration);

class ServerPackages {
public:
    struct Settings {
        // Installs from the package manager's cache only (tests; a computer without a network).
        bool offline = false;
        // The longest an installation may take, on the monotonic clock.
        std::chrono::milliseconds installLimit = std::chrono::minutes(10);
    };

    ServerPackages(QString root, Settings settings);

    // Servers/<id> of the Extensions folder.
    QString folder(const QString& id) const;

    // The start of the installed copy of `package` for the entry `id`, with `environment` (the
    // child's); nothing when that version of that package is not installed there.
    std::optional<ServerLaunch> installed(const QString& id, const RegistryPackage& package,
                                          const QMap<QString, QString>& environment) const;

    // Installs `package` afresh into the entry's folder, replacing what was there only once the new
    // copy is complete and checked. `environment` is the child's environment without its secrets.
    // Failures are `unavailable` with the end of the package manager's output. Throws Cancelled.
    QCoro::Task<ExtensionExpected<void>> install(QString id, RegistryPackage package,
                                                 QMap<QString, QString> environment, CancellationToken cancel) const;

    // Removes the entry's folder; a link in its place is removed, never followed.
    void remove(const QString& id) const;

private:
    QString root_;
    Settings settings_;
};

} // namespace lnh::extensions
