#pragma once

// Reading a folder's Git state without changing it or waiting on it: the system's Git with no
// pager, no file system monitor and no optional locks, blind to the app's own Git variables,
// kept from searching for a repository above the folder, and stopped when it runs too long; and
// the settings that every Git command the app runs in a folder begins with.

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

// The `-c` settings that every Git command the app runs in a folder begins with; settings given
// this way win over the folder's own. No file system monitor. No step goes into a submodule or a
// repository nested in the folder: Git would run it with that repository's own configuration,
// which no check here reads (status and diff also pass `--ignore-submodules=all`, since a
// submodule's own `ignore` setting wins over `diff.ignoreSubmodules`). No signature is verified
// or made, so no signature program runs: a fast-forward to a signed commit goes ahead as in a
// repository that asks for no verification.
const QStringList& gitLeadingSettings();

struct GitOutput {
    // The kept lines, each with its line feed; the line that did not fit is cut to the room left.
    QString text;
    // Whether output was dropped to stay within the limit.
    bool truncated = false;
};

// The option that every Git command the app runs in a folder carries after its leading settings:
// the folder, made absolute, as the work tree. Git otherwise takes the work tree from the
// repository's own `core.worktree`, which anyone who can write in the folder can point at any
// other folder, such as the owner's home; a `-c core.worktree=` is no help, since Git reads that
// key from the repository's files only.
QString workTreeOption(const QString& folder);

// Runs `git` with `command` in `folder`, the folder as its work tree, and keeps at most `limit`
// characters of its standard output (standard error is dropped), of the lines that `keep` accepts
// when it is given. Nothing when Git cannot be started, exits with another status than 0, or is
// stopped after gitReadLimit.
QCoro::Task<std::optional<GitOutput>> readGit(QStringList command, QString folder, qsizetype limit,
                                              QString git = systemGit, bool (*keep)(QStringView line) = nullptr);

// What a folder's own configuration (its local and worktree scopes, files they include counted
// with them) holds that the app does not run Git beside, from a `git config --list --show-scope`
// listing. A filter driver runs during status, diff, add and checkout. An include brings in
// another file, and a conditional one may hold only where the check does not look: on a task
// branch, or inside a new worktree, where the included file can then name a filter driver. A work
// tree of the repository's own (`core.worktree`) makes Git read another folder's files as the
// project's, and a bare repository (`core.bare` true) has no work tree in the folder at all; the
// app names the folder as the work tree, but a repository set up either way is not one to read.
// Anyone who can write in the folder can set any of them, so a folder with one is not read.
// Settings of the owner's global or system configuration are the owner's own and do not count.
enum class LocalGitConfig {
    safe,
    // The configuration could not be read whole.
    unreadable,
    filterDriver,
    include,
    workTree,
    bare,
};
LocalGitConfig classifyLocalGitConfig(const QString& configList);

// Reads the configuration that Git run in `folder` sees and classifies it (see
// classifyLocalGitConfig); unreadable when it cannot be read whole.
QCoro::Task<LocalGitConfig> checkLocalGitConfig(QString folder, QString git = systemGit);

// The owner's sentences for a folder whose configuration moves or removes its work tree.
inline const QString workTreeSettingText =
    QStringLiteral("The project's Git configuration sets core.worktree, which points Git at files outside the project "
                   "folder, so its Git state is not read until that setting is removed.");
inline const QString bareSettingText =
    QStringLiteral("The project's Git configuration sets core.bare, which tells Git that the project folder holds no "
                   "files of its own, so its Git state is not read until that setting is removed.");

// Where Git, run in a folder without being told the work tree and free to look for the repository
// in the folders above, finds the work tree.
enum class GitWorkTree {
    // The folder itself, compared as real paths.
    own,
    // None: no repository, or Git failed or took too long.
    none,
    // Another folder: the folder lies below the top of a repository, or the repository's own
    // configuration moves the work tree.
    elsewhere,
    bare,
};
QCoro::Task<GitWorkTree> findWorkTree(QString folder, QString git = systemGit);

} // namespace lnh::workspaces
