#pragma once

// How the child of a stdio MCP server is started: its program found on the child's own PATH, and an
// environment made only of what the server needs. The app's environment holds provider keys and
// other secrets of ours, so the child inherits nothing beyond the few variables every program
// expects.

#include "extensions/ExtensionRecords.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace lnh::extensions {

struct ServerLaunch {
    QString program; // absolute path
    QStringList arguments;
    QMap<QString, QString> environment; // complete
};

// The variables of ours that a stdio server's child receives.
const QStringList& inheritedVariables();

// The child's environment: HOME, LANG, TMPDIR (those of them we have) and a PATH that finds the
// usual tool folders (Executables::environment for `command`), then the server's own environment,
// then `secrets` (variable → value), each replacing what came before.
QMap<QString, QString> serverEnvironment(const QString& command, const QMap<QString, QString>& environment,
                                         const QMap<QString, QString>& secrets);

// The program `command` names: a path containing "/" as it is when it is an absolute executable
// file, else the first executable file of that name in the absolute folders of `path`.
std::optional<QString> findProgram(const QString& command, const QString& path);

} // namespace lnh::extensions
