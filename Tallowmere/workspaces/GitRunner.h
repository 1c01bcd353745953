#pragma once

// The one way the task workspaces run Git: the system's Git with a fixed environment and fixed
// leading options, so that no repository hook, file system monitor, external diff program,
// credential program or signature program ever runs, no step goes into a submodule, Git never
// waits for a terminal and it works on the files of the folder it runs in and no others; its
// output bounded, its diagnostics kept for the failure message, and its time bounded by a
// watchdog.

#include "base/Cancellation.h"
#include "base/Failure.h"
#include "workspaces/GitReadOnly.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>

namespace lnh {

// The error of every task workspace operation: one sentence for the owner. `nonGitProject` is the
// refusal of a project folder that is no Git repository; `other` carries the description of a
// failure that reached the operation from elsewhere (Git could not be started, a file could not be
// read or written) unchanged.
struct ProjectWorkspaceFailure : Failure {
    enum class Kind { invalid, nonGitProject, other };

    Kind kind = Kind::invalid;
    QString message;

    ProjectWorkspaceFailure() = default;
    ProjectWorkspaceFailure(Kind failureKind, QString text) : kind(failureKind), message(std::move(text)) {}

    static ProjectWorkspaceFailure invalid(QString message) { return {Kind::invalid, std::move(message)}; }
    static ProjectWorkspaceFailure nonGitProject();
    static ProjectWorkspaceFailure other(QString description) { return {Kind::other, std::move(description)}; }

    QString localizedDescription() const override { return message; }
    bool operator==(const ProjectWorkspaceFailure& other) const { return kind == other.kind && message == other.message; }
};

template <class T>
using WorkspaceResult = std::expected<T, ProjectWorkspaceFailure>;

namespace workspaces {

// The most standard output one command may give, in UTF-8 bytes, line feeds included.
inline constexpr qsizetype gitOutputLimitBytes = 2'000'000;
// Standard error is collected until it holds more than this many characters; later lines are
// dropped.
inline constexpr qsizetype gitDiagnosticsLimit = 7'999;
// How long one command may run before it is stopped, on the boot-time clock, so that time asleep
// counts too.
inline constexpr std::chrono::milliseconds gitCommandLimit = std::chrono::seconds(60);

inline const QString gitPreviewLimitText =
    QStringLiteral("The Git response exceeds the preview limit. Review this project in its editor before continuing.");
inline const QString gitFailedText = QStringLiteral("Git could not complete the workspace operation.");

// Runs Git commands for the task workspaces. A plain value: each command reads nothing but its
// arguments, its folder and the file system.
struct GitRunner {
    // The Git that runs: the system's; tests name a stand-in.
    QString git = systemGit;
    // Stops a running command; the command then throws `Cancelled`.
    CancellationToken cancellation;

    // The environment every command gets.
    QMap<QString, QString> environment() const;

    // Runs Git with `arguments` (the subcommand and its arguments; the runner puts its own
    // options before them, `folder` as the work tree among them) in `folder` and returns
    // everything it wrote to its standard output, each line with its line feed. Fails with the
    // trimmed diagnostics (or gitFailedText) on a status other than 0, which includes a command
    // stopped after gitCommandLimit; with gitPreviewLimitText past gitOutputLimitBytes; with the
    // start failure's sentence when Git cannot be started. Throws `Cancelled` when `cancellation` is cancelled; the child is stopped
    // on every way out.
    QCoro::Task<WorkspaceResult<QString>> run(QStringList arguments, QString folder) const;
};

} // namespace workspaces

} // namespace lnh
