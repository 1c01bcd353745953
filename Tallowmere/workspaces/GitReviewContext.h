#pragma once

// The short account of a folder's Git state that a reviewing task reads before it starts: which
// files changed or are new, and the diff of the working tree against HEAD, bounded in length and
// read without changing the repository. Submodules and other repositories inside the folder are
// left out: Git would read them with their own configuration, which no check here reads.

#include "workspaces/GitReadOnly.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace lnh::GitReviewContext {

inline constexpr qsizetype statusLimit = 2000;
inline constexpr qsizetype diffLimit = 12000;

// The review text of `folder`, the top folder of a Git work tree: "No uncommitted changes.", or the
// file status and, when there is one, the diff; then, when the folder has a `.gitmodules`, a
// submodule or a repository nested in it (or that cannot be told), a sentence that those were not
// inspected. Nothing when the folder's Git state cannot be read (no work tree of its own, Git
// failed or took too long) or when the folder's own configuration names a filter driver, which
// reading would run, or includes another file (see workspaces::classifyLocalGitConfig). The
// sentence workspaces::workTreeSettingText or bareSettingText alone when that configuration moves
// the work tree elsewhere or makes the repository bare.
// Continues on the main thread.
QCoro::Task<std::optional<QString>> read(QString folder, QString git = workspaces::systemGit);

} // namespace lnh::GitReviewContext
