#pragma once

// The run's MCP configuration (mcp.json) that tells an agent command-line tool to start the bridge
// program with the broker's endpoint and token, and the one place where the bridge is looked for.

#include <QString>
#include <QUrl>

namespace lnh::RunToolConfiguration {

// The bridge beside the running executable's install or build location, derived from the real
// path of the running executable: <bin>/../libexec/lanternhall/LNHExtensionBridge for an
// installed app, <build>/LNHExtensionBridge for a build tree. Nothing else is searched. Throws
// RunFailure::execution("The managed-tool bridge executable is missing. Rebuild or reinstall
// Lanternhall.") when neither is a safe executable.
QString bundledBridge();
QString bundledBridge(const QString& runningExecutable);

// `path` when it is a safe executable file (see isSafeExecutable), else throws
// RunFailure::execution("The managed-tool bridge executable is missing. Reinstall Lanternhall.").
QString checkedBridge(const QString& path);

// An absolute path to a regular file this user may execute, owned by this user or root, where
// neither the file nor any folder above it can be written by group or others (a folder with the
// sticky bit, like /tmp, lets nobody replace what others own, and passes).
bool isSafeExecutable(const QString& path);

// A new folder "lnh-managed-run-<UUID>" (mode 0700) in the per-user runtime directory:
// $XDG_RUNTIME_DIR when it is absolute, else /tmp. Throws std::system_error.
QString makePrivateFolder();
QString makePrivateFolder(const QString& root);

// Writes mcp.json (mode 0600, compact, keys sorted) atomically into `folder`; returns its path.
// Throws std::system_error.
QString write(const QString& folder, const QString& bridge, const QUrl& endpoint, const QString& token);

} // namespace lnh::RunToolConfiguration
