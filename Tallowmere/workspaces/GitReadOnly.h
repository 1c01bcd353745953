#pragma once

// Reading a folder's Git state without changing it or waiting on it: the system's Git with no
// pager, no file system monitor and no optional locks, blind to the app's own Git variables,
// kept from searching for a repository above the folder, and stopped when it runs too long.

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace lnh::workspaces {

// The Git the app runs: the system's, never one found on a search path.
inline const QString systemGit = QStringLiteral("/usr/bin/git");

// How long one read may take before Git is stopped, counted on the boot-time clock, so that time
// asleep counts too.
inline constexpr std::chrono::milliseconds gitReadLimit = std::chrono::seconds(3);

// The environment every Git child of the app starts from: the app's own with PATH rebuilt for
// `git`, without any variable whose name begins with "GIT_" (a GIT_DIR, a GIT_WORK_TREE or an
// index of the app's own would point Git elsewhere).
QMap<QString, QString> gitBaseEnvironment(const QString& git);

struct GitOutput {
    // The kept lines, each with its line feed; the line that did not fit is cut to the room left.
    QString text;
    // Whether output was dropped to stay within the limit.
    bool truncated = false;
};

// Runs `git` with `command` in `folder` and keeps at most `limit` characters of its standard
// output (standard error is dropped). Nothing when Git cannot be started, exits with another
// status than 0, or is stopped after gitReadLimit.
QCoro::Task<std::optional<GitOutput>> readGit(QStringList command, QString folder, qsizetype limit,
                                              QString git = systemGit);

// Whether a `git config --list --show-scope` listing names a filter driver in the folder's own
// configuration (its local or worktree scope, files they include counted with them). Status and
// diff run such drivers, and anyone who can write in the folder can set one, so a folder that has
// one is not read. Filter drivers of the owner's global or system configuration are the owner's
// own and do not count.
bool namesLocalFilterDriver(const QString& configList);

// True only when the folder's Git configuration could be read whole and names no filter driver of
// its own (see namesLocalFilterDriver).
QCoro::Task<bool> freeOfLocalFilterDrivers(QString folder, QString git = systemGit);

} // namespace lnh::workspaces
