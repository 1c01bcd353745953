#pragma once

// The isolated Git workspaces of editing tasks. An editing task of a project whose folder is a Git
// repository works in a worktree of its own, on the branch "lnh/<job id>", in the folder
// ProjectWorkspaces/<job id> beside the state file; ProjectWorkspaces/.owners/<job id>.json records
// which task, project and repository the worktree belongs to; while a preparation runs, a locked
// ProjectWorkspaces/.owners/<job id>.preparing beside it marks its steps as unfinished, so that the
// next preparation clears what a killed one left. The owner inspects what the task
// changed, integrates it into the original project by fast-forward only, and removes the clean,
// integrated worktree; the task branch always stays. Nothing here pushes, merges with a merge
// commit, rebases or touches the office document: callers store the records these operations
// return.
//
// Preparation and inspection (and so integration and cleanup) refuse a repository or worktree whose
// own configuration names a filter driver before Git reads a file: status, add, checkout and the
// fast-forward would run it, and whoever can edit the project, an agent included, can set one. They
// refuse one that includes other configuration files as well: an include's condition (a task
// branch, a folder of worktrees) may hold only where the driver it brings in would run. A new
// worktree is added without its files and checked again from inside, where its own configuration
// resolves as it will for every later step, before anything is checked out.
//
// No step looks into a submodule or a repository nested in the project or the worktree, checked
// out by the owner or by the task: Git would run it with that repository's own configuration,
// which no check reads. Inspection and integration therefore see no change inside one, nor a
// submodule moved to another commit; a commit of the task's own that moves one is fast-forwarded
// like any other.

#include "model/Access.h"
#include "model/Office.h"
#include "model/PortfolioRecords.h"
#include "model/WorkRecords.h"
#include "workspaces/GitRunner.h"
#include "workspaces/ProviderProjects.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

namespace lnh {

// What inspecting a task workspace found; never stored.
struct WorkspaceInspection {
    QString status;        // the worktree's short status, untracked files included, as Git printed it
    QString diff;          // the tracked diff against the base commit, then the list of new files
    QString currentCommit; // the worktree's HEAD
    QString originalCommit; // the original project's HEAD
    bool originalClean = false;
    bool hasChanges = false; // uncommitted changes, or commits of the task's own
    bool canIntegrate = false;
    QString note; // one sentence for the owner about integration
    bool operator==(const WorkspaceInspection&) const = default;
};

// The task workspaces under one root. A plain value; every operation reads the file system and
// Git afresh, so callers make one for each operation.
struct ProjectWorkspaceManager {
    // The folder ProjectWorkspaces beside the state file; it may not exist yet.
    QString root;
    workspaces::GitRunner runner;
    // Decides which provider project folders an office's grants make usable.
    ProviderProjectDiscovery providers;

    // The folder of a project that may be used with `access`, standardised with its links
    // resolved: the project must be an active project of this local office with an absolute
    // folder, inside one of the office's permitted roots (its own folder, the extra folders of its
    // computer access policy, then its provider project folders for that access as `providers`
    // decides them, and for review also its project library folders), and a directory.
    static WorkspaceResult<QString> validatedFolder(const OfficeProject& project, const Office& office, Access access,
                                                    const ProviderProjectDiscovery& providers);

    // The worktree of an editing task: the one the task already has (after validating it), or a
    // new worktree on a new task branch at the project's HEAD, with its ownership record.
    QCoro::Task<WorkspaceResult<TaskWorkspace>> prepare(QUuid jobID, OfficeProject project, Office office,
                                                        Access access) const;
    // The worktree's status, diff and commits, and whether it can be integrated.
    QCoro::Task<WorkspaceResult<WorkspaceInspection>> inspect(TaskWorkspace workspace) const;
    // Commits the task's uncommitted changes on its branch and fast-forwards the original project
    // to it; the record as integrated, already written to its ownership record.
    QCoro::Task<WorkspaceResult<TaskWorkspace>> integrate(TaskWorkspace workspace) const;
    // Removes an integrated, clean worktree whose work the original project holds; the record as
    // removed, already written to its ownership record.
    QCoro::Task<WorkspaceResult<TaskWorkspace>> cleanup(TaskWorkspace workspace) const;

    // The root, standardised with its links resolved.
    QString resolvedRoot() const;
    // The worktree folder, the task branch and the ownership record of a job.
    QString worktreePath(const QUuid& jobID) const;
    static QString taskBranch(const QUuid& jobID);
    QString ownerPath(const QUuid& jobID) const;
    // Writes the ownership record of the record's job, whole and at once.
    WorkspaceResult<void> saveOwner(const TaskWorkspace& workspace) const;
    // Reads the ownership record of a job.
    WorkspaceResult<TaskWorkspace> readOwner(const QUuid& jobID) const;
};

} // namespace lnh
