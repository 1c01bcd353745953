#include "workspaces/ProjectWorkspaceManager.h"

#include "engines/FailureText.h"
#include "model/Text.h"
#include "platform/InsideFolder.h"
#include "platform/PrivateFile.h"
#include "workspaces/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace lnh {

namespace {

using workspaces::canonicalPath;

// ---- Texts ------------------------------------------------------------------------------------------

const QString notActiveLocalProject = QStringLiteral("Choose an active local project with an absolute folder path.");
const QString notApprovedForEditing =
    QStringLiteral("This project's folder is not approved for editing. Add it in Settings → Computer & files first.");
const QString outsideLibrary =
    QStringLiteral("This project's folder is outside the selected project library and permitted folders.");
const QString folderUnreadable = QStringLiteral("The selected project folder is missing or cannot be read.");
const QString readOnlyWork = QStringLiteral("Read-only work does not need a writing worktree.");
const QString notRepositoryRoot =
    QStringLiteral("Select the Git repository's root as the project folder before creating an isolated workspace. This "
                   "avoids including files outside the chosen project.");
const QString bareRepository = QStringLiteral("A bare Git repository cannot be used as an editable project.");
const QString earlierWorkspace =
    QStringLiteral("This task's workspace belongs to an earlier or completed project. Create a new task.");
const QString strayFolder =
    QStringLiteral("The workspace path already exists without an ownership record. It has been left untouched.");
const QString invalidOwnership = QStringLiteral("The workspace ownership or path is invalid. No files were changed.");
const QString ownerMismatch = QStringLiteral("The workspace does not match its saved ownership record.");
const QString branchChanged = QStringLiteral("The workspace branch changed. Restore its task branch before continuing.");
const QString disconnected = QStringLiteral("This worktree is no longer connected to its original repository.");
const QString filterDriver =
    QStringLiteral("The project's Git configuration names a filter program of its own, or cannot be read. Remove the "
                   "repository's filter settings before using its task workspace.");
const QString includedSettings =
    QStringLiteral("The project's Git configuration includes further settings files, which could name programs that "
                   "Git would run. Remove the repository's include settings before using its task workspace.");

const QString alreadyIntegratedNote = QStringLiteral("Already integrated. The clean workspace can be removed.");
const QString localChangesNote = QStringLiteral(
    "The original project has local changes. Commit or preserve them before integration; they will not be overwritten.");
const QString fastForwardNote = QStringLiteral(
    "Only a clean, unchanged original project can receive this task by fast-forward. No push is performed.");
const QString advancedNote = QStringLiteral(
    "The original project has advanced. Reconcile the task branch with it before integration; no automatic merge will "
    "run.");
const QString newFilesHeading = QStringLiteral("\nNew files (not included in the tracked diff):\n");

const QString notActive = QStringLiteral("This workspace has already been integrated or removed.");
const QString gateHeld =
    QStringLiteral("Another workspace operation is using this project. Try again when it finishes.");
const QString changedDuringReview =
    QStringLiteral("The original project changed during review. Your task commit is preserved; refresh and reconcile "
                   "before integration.");
const QString integrateFirst =
    QStringLiteral("Integrate the workspace before cleanup. Unintegrated work is always retained.");
const QString newChanges = QStringLiteral("The workspace has new changes and cannot be removed.");
const QString unintegratedCommits =
    QStringLiteral("The workspace contains commits that were not integrated. It has been left intact.");
const QString preparingElsewhere = QStringLiteral(
    "This task's workspace is still being prepared elsewhere on this computer. Try again when that has finished.");

// The committer of task commits: a fixed name and an address that can receive no mail.
const QString committerName = QStringLiteral("user.name=Lanternhall");
const QString committerEmail = QStringLiteral("user.email=tasks@lanternhall.invalid");

std::unexpected<ProjectWorkspaceFailure> refused(const QString& message)
{
    return std::unexpected(ProjectWorkspaceFailure::invalid(message));
}

std::unexpected<ProjectWorkspaceFailure> fileFailure(const QString& what, const QString& path, int error)
{
    return std::unexpected(
        ProjectWorkspaceFailure::other(engines::fileFailureText(what, path, std::error_code(error, std::generic_category()))));
}

QString jobText(const QUuid& jobID)
{
    return jobID.toString(QUuid::WithoutBraces).toLower();
}

// Whether anything, a dangling link included, stands at `path`.
bool occupied(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::expected<QByteArray, int> readWholeFile(const QString& path)
{
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(errno);
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(error);
        }
        if (count == 0)
            break;
        bytes.append(buffer, count);
    }
    ::close(fd);
    return bytes;
}

// Integrations of one original project never overlap: the second is refused at once, never
// queued. Everything here runs on the main thread, so a set is all the gate needs.
class WorkspaceMutationGate {
public:
    static WorkspaceMutationGate& shared()
    {
        static WorkspaceMutationGate gate;
        return gate;
    }

    // Holds `path` until the hold ends; an empty hold when another one holds it already.
    class Hold {
    public:
        Hold() = default;
        explicit Hold(QString path) : path_(std::move(path)) {}
        Hold(Hold&& other) noexcept : path_(std::exchange(other.path_, std::nullopt)) {}
        Hold& operator=(Hold&&) = delete;
        ~Hold()
        {
            if (path_)
                shared().active_.remove(*path_);
        }
        explicit operator bool() const { return path_.has_value(); }

    private:
        std::optional<QString> path_;
    };

    Hold tryHold(const QString& path)
    {
        if (active_.contains(path))
            return {};
        active_.insert(path);
        return Hold(path);
    }

private:
    QSet<QString> active_;
};

// ---- The operations, each on its own copy of the manager ---------------------------------------------

using Manager = ProjectWorkspaceManager;

// A command's arguments. Built outside the coroutines: GCC 12 miscompiles braced lists in them.
QString argument(const QString& text)
{
    return text;
}
template <std::size_t N>
QString argument(const char (&text)[N])
{
    return QString::fromLatin1(text, qsizetype(N - 1));
}
template <class... Parts>
QStringList gitArgs(const Parts&... parts)
{
    QStringList arguments;
    (arguments.append(argument(parts)), ...);
    return arguments;
}

// Refuses each folder whose own Git configuration the app does not run Git beside, then each one
// that is not the top of its own work tree as Git finds it unaided: every command names its folder
// as the work tree, which is sound only for a folder that is one.
QCoro::Task<WorkspaceResult<void>> refuseUnsafeRepository(Manager manager, QStringList folders)
{
    for (const QString& folder : folders) {
        const workspaces::LocalGitConfig config = co_await workspaces::checkLocalGitConfig(folder, manager.runner.git);
        manager.runner.cancellation.throwIfCancelled();
        switch (config) {
        case workspaces::LocalGitConfig::safe:
            break;
        case workspaces::LocalGitConfig::include:
            co_return refused(includedSettings);
        case workspaces::LocalGitConfig::unreadable:
        case workspaces::LocalGitConfig::filterDriver:
            co_return refused(filterDriver);
        case workspaces::LocalGitConfig::workTree:
            co_return refused(workspaces::workTreeSettingText);
        case workspaces::LocalGitConfig::bare:
            co_return refused(workspaces::bareSettingText);
        }
        const workspaces::GitWorkTree found = co_await workspaces::findWorkTree(folder, manager.runner.git);
        manager.runner.cancellation.throwIfCancelled();
        switch (found) {
        case workspaces::GitWorkTree::own:
            break;
        case workspaces::GitWorkTree::none:
            co_return std::unexpected(ProjectWorkspaceFailure::nonGitProject());
        case workspaces::GitWorkTree::elsewhere:
            co_return refused(notRepositoryRoot);
        case workspaces::GitWorkTree::bare:
            co_return refused(bareRepository);
        }
    }
    co_return WorkspaceResult<void>{};
}

QCoro::Task<WorkspaceResult<QString>> trimmedGit(Manager manager, QStringList arguments, QString folder)
{
    WorkspaceResult<QString> output = co_await manager.runner.run(std::move(arguments), std::move(folder));
    if (!output)
        co_return output;
    co_return text::trimmed(*output);
}

QCoro::Task<WorkspaceResult<void>> validate(Manager manager, TaskWorkspace workspace)
{
    const QString expected = manager.worktreePath(workspace.jobID);
    if (workspace.path != expected || canonicalPath(workspace.path) != expected
        || workspace.branch != Manager::taskBranch(workspace.jobID) || workspace.state == TaskWorkspaceState::removed)
        co_return refused(invalidOwnership);

    const WorkspaceResult<TaskWorkspace> owner = manager.readOwner(workspace.jobID);
    if (!owner)
        co_return std::unexpected(owner.error());
    if (owner->id != workspace.id || owner->jobID != workspace.jobID || owner->projectID != workspace.projectID
        || owner->path != workspace.path || owner->originalPath != workspace.originalPath
        || owner->baseCommit != workspace.baseCommit)
        co_return refused(ownerMismatch);

    const WorkspaceResult<QString> branch = co_await trimmedGit(
        manager, gitArgs("symbolic-ref", "--quiet", "--short", "HEAD"),
        workspace.path);
    if (!branch)
        co_return std::unexpected(branch.error());
    if (*branch != workspace.branch)
        co_return refused(branchChanged);

    const QStringList commonDir = gitArgs("rev-parse", "--path-format=absolute", "--git-common-dir");
    const WorkspaceResult<QString> ownCommon = co_await trimmedGit(manager, commonDir, workspace.path);
    if (!ownCommon)
        co_return std::unexpected(ownCommon.error());
    const WorkspaceResult<QString> originalCommon = co_await trimmedGit(manager, commonDir, workspace.originalPath);
    if (!originalCommon)
        co_return std::unexpected(originalCommon.error());
    if (canonicalPath(*ownCommon) != canonicalPath(*originalCommon))
        co_return refused(disconnected);
    co_return WorkspaceResult<void>{};
}

// ---- The marker of a preparation in progress ------------------------------------------------------------

// ProjectWorkspaces/.owners/<job id>.preparing stands beside the ownership record from before the
// record is written until the worktree's files are checked out, locked by the preparation for all
// that time. A marker that can be locked was left by a preparation that never finished (its
// process was killed): what it made is incomplete and nobody uses it. A lock held by another open
// marker means a preparation is running right now, in this process or another one.
class PreparationMarker {
public:
    enum class Found { unfinished, running, gone, unusable };

    PreparationMarker() = default;
    PreparationMarker(PreparationMarker&& other) noexcept
        : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1))
    {
    }
    PreparationMarker& operator=(PreparationMarker&&) = delete;
    // Closing gives up the lock and leaves the marker: a leftover stays recognisable until
    // `discard` says its clean-up is complete.
    ~PreparationMarker()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Makes and locks the marker at `path`; fails with the error number, EEXIST when a marker is
    // there already.
    static std::expected<PreparationMarker, int> create(const QString& path)
    {
        PreparationMarker marker;
        marker.path_ = path;
        do
            marker.fd_ = ::open(QFile::encodeName(path).constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        while (marker.fd_ < 0 && errno == EINTR);
        if (marker.fd_ < 0)
            return std::unexpected(errno);
        if (::flock(marker.fd_, LOCK_EX | LOCK_NB) != 0)
            return std::unexpected(errno);
        return marker;
    }

    // Locks the marker found at `path`. `unfinished` holds the lock in `marker`.
    static Found lockExisting(const QString& path, PreparationMarker& marker)
    {
        const QByteArray name = QFile::encodeName(path);
        int fd;
        do
            fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return errno == ENOENT ? Found::gone : Found::unusable;
        PreparationMarker held;
        held.path_ = path;
        held.fd_ = fd;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK ? Found::running : Found::unusable;
        // Its preparation may have finished and removed it between the open and the lock.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) != 0 || ::lstat(name.constData(), &named) != 0 || opened.st_dev != named.st_dev
            || opened.st_ino != named.st_ino)
            return Found::gone;
        std::swap(marker.path_, held.path_);
        std::swap(marker.fd_, held.fd_);
        return Found::unfinished;
    }

    // Removes the marker while still holding its lock, then lets the lock go.
    void discard()
    {
        if (fd_ < 0)
            return;
        ::unlink(QFile::encodeName(path_).constData());
        ::close(std::exchange(fd_, -1));
    }

private:
    QString path_;
    int fd_ = -1;
};

QString markerPath(const Manager& manager, const QUuid& jobID)
{
    return manager.resolvedRoot() + QStringLiteral("/.owners/") + jobText(jobID) + QStringLiteral(".preparing");
}

// Removes what a preparation of `jobID` on the project `folder` that never finished left behind,
// while its marker is locked: the worktree (registered, locked as Git leaves one it was still
// adding, or not registered at all), its folder, the ownership record and the task branch if it
// still points at the commit it was made at. Git's own answers do not matter here: whatever stays
// is refused by the preparation that follows, as it would be without this step.
QCoro::Task<WorkspaceResult<void>> removeUnfinished(Manager manager, QUuid jobID, QString folder)
{
    const QString path = manager.worktreePath(jobID);
    const QString ownerFile = manager.ownerPath(jobID);
    std::optional<TaskWorkspace> left;
    if (occupied(ownerFile)) {
        // A damaged record can only be a torn write, before Git was ever asked for a worktree.
        if (WorkspaceResult<TaskWorkspace> record = manager.readOwner(jobID))
            left = std::move(*record);
        // Made for this project, or it is no leftover of this preparation to touch.
        if (left && (left->path != path || left->originalPath != folder || left->jobID != jobID))
            co_return refused(earlierWorkspace);
    }
    if (left) {
        co_await manager.runner.run(gitArgs("worktree", "unlock", "--", path), folder);
        manager.runner.cancellation.throwIfCancelled();
        co_await manager.runner.run(gitArgs("worktree", "remove", "--force", "--", path), folder);
        manager.runner.cancellation.throwIfCancelled();
        // The folder lies inside the workspaces root by construction; a link standing there is
        // removed itself, and nothing inside the folder is followed.
        std::error_code removed;
        std::filesystem::remove_all(QFile::encodeName(path).toStdString(), removed);
        if (removed)
            co_return fileFailure(QStringLiteral("Could not remove an unfinished task workspace"), path, removed.value());
        co_await manager.runner.run(gitArgs("worktree", "prune"), folder);
        manager.runner.cancellation.throwIfCancelled();
        // Deleted only while it still points where it was made: then it holds no commit of its own.
        co_await manager.runner.run(
            gitArgs("update-ref", "-d", QStringLiteral("refs/heads/") + left->branch, left->baseCommit), folder);
        manager.runner.cancellation.throwIfCancelled();
    }
    if (occupied(ownerFile) && ::unlink(QFile::encodeName(ownerFile).constData()) != 0)
        co_return fileFailure(QStringLiteral("Could not remove the workspace ownership record"), ownerFile, errno);
    co_return WorkspaceResult<void>{};
}

QCoro::Task<WorkspaceResult<TaskWorkspace>> prepareIn(Manager manager, QUuid jobID, OfficeProject project, Office office,
                                                      Access access)
{
    if (access != Access::edit)
        co_return refused(readOnlyWork);
    const WorkspaceResult<QString> folder = Manager::validatedFolder(project, office, Access::edit, manager.providers);
    if (!folder)
        co_return std::unexpected(folder.error());
    if (const WorkspaceResult<void> free = co_await refuseUnsafeRepository(manager, gitArgs(*folder)); !free)
        co_return std::unexpected(free.error());

    const QString path = manager.worktreePath(jobID);
    const QString ownerFile = manager.ownerPath(jobID);
    const QString markerFile = markerPath(manager, jobID);
    if (occupied(markerFile)) {
        PreparationMarker leftover;
        switch (PreparationMarker::lockExisting(markerFile, leftover)) {
        case PreparationMarker::Found::running:
            co_return refused(preparingElsewhere);
        case PreparationMarker::Found::unusable:
            co_return refused(invalidOwnership);
        case PreparationMarker::Found::gone:
            break;
        case PreparationMarker::Found::unfinished:
            if (const WorkspaceResult<void> cleared = co_await removeUnfinished(manager, jobID, *folder); !cleared)
                co_return std::unexpected(cleared.error());
            leftover.discard();
            break;
        }
    }
    if (occupied(ownerFile)) {
        const WorkspaceResult<TaskWorkspace> existing = manager.readOwner(jobID);
        if (!existing)
            co_return existing;
        if (existing->projectID != project.id || existing->originalPath != *folder
            || existing->state != TaskWorkspaceState::active)
            co_return refused(earlierWorkspace);
        if (const WorkspaceResult<void> valid = co_await validate(manager, *existing); !valid)
            co_return std::unexpected(valid.error());
        co_return existing;
    }
    if (occupied(path))
        co_return refused(strayFolder);

    const WorkspaceResult<QString> base =
        co_await trimmedGit(manager, gitArgs("rev-parse", "--verify", "HEAD"), *folder);
    if (!base)
        co_return std::unexpected(base.error());

    TaskWorkspace workspace;
    workspace.jobID = jobID;
    workspace.projectID = project.id;
    workspace.originalPath = *folder;
    workspace.path = path;
    workspace.branch = Manager::taskBranch(jobID);
    workspace.baseCommit = *base;
    workspace.state = TaskWorkspaceState::active;
    workspace.createdAt = Date::now();

    std::error_code made;
    const QString owners = QFileInfo(ownerFile).path();
    std::filesystem::create_directories(QFile::encodeName(owners).toStdString(), made);
    if (made)
        co_return fileFailure(QStringLiteral("Could not create the workspaces folder"), owners, made.value());
    std::expected<PreparationMarker, int> preparing = PreparationMarker::create(markerFile);
    if (!preparing && preparing.error() == EEXIST)
        co_return refused(preparingElsewhere);
    if (!preparing)
        co_return fileFailure(QStringLiteral("Could not write the workspace ownership record"), markerFile,
                              preparing.error());
    // Until the files are checked out the marker names whatever stands here as unfinished; on
    // every way out of this coroutine it goes, and only a killed process leaves it behind.
    auto finished = qScopeGuard([&preparing] { preparing->discard(); });
    if (const WorkspaceResult<void> saved = manager.saveOwner(workspace); !saved)
        co_return std::unexpected(saved.error());

    // Whatever a failed, refused or stopped step left behind is never handed out as the task's
    // workspace: without its record a retry stops at the folder instead of committing the files
    // the checkout never wrote as deletions.
    auto unrecorded = qScopeGuard([&ownerFile] { QFile::remove(ownerFile); });

    // The worktree is added without its files first: only inside it does Git see the configuration
    // that will apply there (its own worktree settings, and anything written since the check
    // above), and the checkout is the first step that runs a filter driver.
    const WorkspaceResult<QString> added = co_await manager.runner.run(
        gitArgs("worktree", "add", "--no-checkout", "-b", workspace.branch, "--", path, workspace.baseCommit),
        *folder);
    if (!added)
        co_return std::unexpected(added.error());
    if (const WorkspaceResult<void> free = co_await refuseUnsafeRepository(manager, gitArgs(path)); !free) {
        // Nothing was checked out and nothing can have been committed: the worktree and its branch
        // are removed again, so that the task can be retried once the settings are gone.
        co_await manager.runner.run(gitArgs("worktree", "remove", "--force", "--", path), *folder);
        co_await manager.runner.run(gitArgs("branch", "-D", workspace.branch), *folder);
        co_return std::unexpected(free.error());
    }
    const WorkspaceResult<QString> checkedOut =
        co_await manager.runner.run(gitArgs("reset", "--hard", "--no-recurse-submodules", "--quiet"), path);
    if (!checkedOut)
        co_return std::unexpected(checkedOut.error());
    unrecorded.dismiss();
    preparing->discard();
    if (const WorkspaceResult<void> valid = co_await validate(manager, workspace); !valid)
        co_return std::unexpected(valid.error());
    co_return workspace;
}

QCoro::Task<WorkspaceResult<WorkspaceInspection>> inspectIn(Manager manager, TaskWorkspace workspace)
{
    if (const WorkspaceResult<void> valid = co_await validate(manager, workspace); !valid)
        co_return std::unexpected(valid.error());
    if (const WorkspaceResult<void> free = co_await refuseUnsafeRepository(manager, gitArgs(workspace.originalPath, workspace.path));
        !free)
        co_return std::unexpected(free.error());

    WorkspaceInspection inspection;
    const WorkspaceResult<QString> status = co_await manager.runner.run(
        gitArgs("status", "--short", "--untracked-files=all", "--ignore-submodules=all"), workspace.path);
    if (!status)
        co_return std::unexpected(status.error());
    inspection.status = *status;
    const QStringList head = gitArgs("rev-parse", "HEAD");
    const WorkspaceResult<QString> current = co_await trimmedGit(manager, head, workspace.path);
    if (!current)
        co_return std::unexpected(current.error());
    inspection.currentCommit = *current;
    const WorkspaceResult<QString> original = co_await trimmedGit(manager, head, workspace.originalPath);
    if (!original)
        co_return std::unexpected(original.error());
    inspection.originalCommit = *original;
    const WorkspaceResult<QString> originalStatus = co_await trimmedGit(
        manager, gitArgs("status", "--porcelain", "--untracked-files=all", "--ignore-submodules=all"),
        workspace.originalPath);
    if (!originalStatus)
        co_return std::unexpected(originalStatus.error());
    inspection.originalClean = originalStatus->isEmpty();

    // Neither an external diff program nor a text conversion: both run programs the repository
    // names.
    const WorkspaceResult<QString> diff = co_await manager.runner.run(
        gitArgs("diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=all", workspace.baseCommit, "--"),
        workspace.path);
    if (!diff)
        co_return std::unexpected(diff.error());
    const WorkspaceResult<QString> newFiles = co_await manager.runner.run(
        gitArgs("ls-files", "--others", "--exclude-standard"), workspace.path);
    if (!newFiles)
        co_return std::unexpected(newFiles.error());
    inspection.diff = newFiles->isEmpty() ? *diff : *diff + newFilesHeading + *newFiles;

    inspection.hasChanges = !text::trimmed(inspection.status).isEmpty() || inspection.currentCommit != workspace.baseCommit;
    const bool unmoved = inspection.originalCommit == workspace.baseCommit;
    if (workspace.state == TaskWorkspaceState::integrated) {
        inspection.note = alreadyIntegratedNote;
    } else if (!inspection.originalClean) {
        inspection.note = localChangesNote;
    } else {
        inspection.canIntegrate = workspace.state == TaskWorkspaceState::active && unmoved && inspection.hasChanges;
        inspection.note = unmoved ? fastForwardNote : advancedNote;
    }
    co_return inspection;
}

// Stages the task's uncommitted changes by name: the tracked files it changed or deleted and its
// new files, as Git lists them. Naming the whole worktree ("add --all -- .") would make Git look
// into every submodule checked out there, with that submodule's own configuration. The names reach
// Git through a file in Git's own quoting, so that any name, and any number of them, arrives as
// listed.
QCoro::Task<WorkspaceResult<void>> stageChanges(Manager manager, TaskWorkspace workspace)
{
    const WorkspaceResult<QString> changed = co_await manager.runner.run(
        gitArgs("-c", "core.quotePath=true", "diff-files", "--name-only", "--ignore-submodules=all"), workspace.path);
    if (!changed)
        co_return std::unexpected(changed.error());
    const WorkspaceResult<QString> created = co_await manager.runner.run(
        gitArgs("-c", "core.quotePath=true", "ls-files", "--others", "--exclude-standard"), workspace.path);
    if (!created)
        co_return std::unexpected(created.error());
    // Changes the task staged itself need nothing more.
    if (changed->isEmpty() && created->isEmpty())
        co_return WorkspaceResult<void>{};

    const QString owners = QFileInfo(manager.ownerPath(workspace.jobID)).path();
    const std::expected<QString, int> names =
        platform::writeTemporaryFile(owners + QStringLiteral("/.") + jobText(workspace.jobID) + u'.',
                                     QStringLiteral(".paths"), (*changed + *created).toUtf8(), 0600, nullptr);
    if (!names)
        co_return fileFailure(QStringLiteral("Could not write the list of the task's changed files"), owners,
                              names.error());
    const auto removed = qScopeGuard([&names] { QFile::remove(*names); });
    const WorkspaceResult<QString> added = co_await manager.runner.run(
        gitArgs("--literal-pathspecs", "add", "--all", QStringLiteral("--pathspec-from-file=") + *names),
        workspace.path);
    if (!added)
        co_return std::unexpected(added.error());
    co_return WorkspaceResult<void>{};
}

// The record as integrated at the original's HEAD, written to its ownership record.
QCoro::Task<WorkspaceResult<TaskWorkspace>> recordIntegrated(Manager manager, TaskWorkspace workspace)
{
    const WorkspaceResult<QString> head =
        co_await trimmedGit(manager, gitArgs("rev-parse", "HEAD"), workspace.originalPath);
    if (!head)
        co_return std::unexpected(head.error());
    workspace.state = TaskWorkspaceState::integrated;
    workspace.integratedCommit = *head;
    if (const WorkspaceResult<void> saved = manager.saveOwner(workspace); !saved)
        co_return std::unexpected(saved.error());
    co_return workspace;
}

QCoro::Task<WorkspaceResult<TaskWorkspace>> integrateIn(Manager manager, TaskWorkspace workspace)
{
    if (workspace.state != TaskWorkspaceState::active)
        co_return refused(notActive);
    const WorkspaceMutationGate::Hold hold = WorkspaceMutationGate::shared().tryHold(workspace.originalPath);
    if (!hold)
        co_return refused(gateHeld);

    const WorkspaceResult<WorkspaceInspection> inspection = co_await inspectIn(manager, workspace);
    if (!inspection)
        co_return std::unexpected(inspection.error());
    const bool clean = text::trimmed(inspection->status).isEmpty();
    // An earlier integration fast-forwarded the original but could not write its record: the
    // original's HEAD is the task's own commit. Recording that is all that is left to do.
    if (clean && inspection->currentCommit == inspection->originalCommit
        && inspection->currentCommit != workspace.baseCommit)
        co_return co_await recordIntegrated(manager, workspace);
    if (!inspection->canIntegrate)
        co_return refused(inspection->note);

    if (!clean) {
        if (const WorkspaceResult<void> staged = co_await stageChanges(manager, workspace); !staged)
            co_return std::unexpected(staged.error());
        const WorkspaceResult<QString> committed = co_await manager.runner.run(
            gitArgs("-c", committerName, "-c", committerEmail, "commit", "-m",
                    QStringLiteral("Complete Lanternhall task ") + json::uuidText(workspace.jobID)),
            workspace.path);
        if (!committed)
            co_return std::unexpected(committed.error());
    }

    const WorkspaceResult<QString> originalStatus = co_await trimmedGit(
        manager, gitArgs("status", "--porcelain", "--untracked-files=all", "--ignore-submodules=all"),
        workspace.originalPath);
    if (!originalStatus)
        co_return std::unexpected(originalStatus.error());
    if (!originalStatus->isEmpty())
        co_return refused(changedDuringReview);
    const WorkspaceResult<QString> originalHead =
        co_await trimmedGit(manager, gitArgs("rev-parse", "HEAD"), workspace.originalPath);
    if (!originalHead)
        co_return std::unexpected(originalHead.error());
    if (*originalHead != workspace.baseCommit)
        co_return refused(changedDuringReview);

    const WorkspaceResult<QString> merged = co_await manager.runner.run(
        gitArgs("merge", "--ff-only", "--no-edit", workspace.branch),
        workspace.originalPath);
    if (!merged)
        co_return std::unexpected(merged.error());
    co_return co_await recordIntegrated(manager, workspace);
}

QCoro::Task<WorkspaceResult<TaskWorkspace>> cleanupIn(Manager manager, TaskWorkspace workspace)
{
    if (const WorkspaceResult<void> valid = co_await validate(manager, workspace); !valid)
        co_return std::unexpected(valid.error());
    if (workspace.state != TaskWorkspaceState::integrated)
        co_return refused(integrateFirst);
    const WorkspaceResult<WorkspaceInspection> inspection = co_await inspectIn(manager, workspace);
    if (!inspection)
        co_return std::unexpected(inspection.error());
    if (!text::trimmed(inspection->status).isEmpty())
        co_return refused(newChanges);
    if (!workspace.integratedCommit || *workspace.integratedCommit != inspection->currentCommit)
        co_return refused(unintegratedCommits);

    const WorkspaceResult<QString> contained = co_await manager.runner.run(
        gitArgs("merge-base", "--is-ancestor", *workspace.integratedCommit, "HEAD"),
        workspace.originalPath);
    if (!contained)
        co_return std::unexpected(contained.error());
    const WorkspaceResult<QString> removed = co_await manager.runner.run(
        gitArgs("worktree", "remove", "--", workspace.path), workspace.originalPath);
    if (!removed)
        co_return std::unexpected(removed.error());

    workspace.state = TaskWorkspaceState::removed;
    if (const WorkspaceResult<void> saved = manager.saveOwner(workspace); !saved)
        co_return std::unexpected(saved.error());
    co_return workspace;
}

} // namespace

// ---- Folder check ----------------------------------------------------------------------------------------

WorkspaceResult<QString> ProjectWorkspaceManager::validatedFolder(const OfficeProject& project, const Office& office,
                                                                  Access access, const ProviderProjectDiscovery& providers)
{
    if (!office.isLocal() || project.officeID != office.id || project.remoteOfficeID || project.archived
        || !project.folder || !project.folder->startsWith(u'/') || project.folder->contains(QChar(0)))
        return refused(notActiveLocalProject);
    const QString candidate = canonicalPath(*project.folder);

    QList<QString> roots;
    if (const std::optional<QString> own = office.projectFolder())
        roots.append(*own);
    roots.append(office.macAccess.value_or(MacAccessPolicy{}).additionalFolders());
    if (access == Access::review)
        roots.append(office.projectLibraryFolders.value_or(QList<QString>{}));
    roots.append(providers.roots(office.providerProjectAccess, access));

    const bool permitted = std::ranges::any_of(
        roots, [&](const QString& root) {
            return platform::liesInside(candidate, canonicalPath(root), platform::FolderItself::included);
        });
    if (!permitted)
        return refused(access == Access::edit ? notApprovedForEditing : outsideLibrary);
    if (!QFileInfo(candidate).isDir())
        return refused(folderUnreadable);
    return candidate;
}

// ---- Names and ownership records ---------------------------------------------------------------------------

QString ProjectWorkspaceManager::resolvedRoot() const
{
    return canonicalPath(root);
}

QString ProjectWorkspaceManager::worktreePath(const QUuid& jobID) const
{
    return resolvedRoot() + u'/' + jobText(jobID);
}

QString ProjectWorkspaceManager::taskBranch(const QUuid& jobID)
{
    return QStringLiteral("lnh/") + jobText(jobID);
}

QString ProjectWorkspaceManager::ownerPath(const QUuid& jobID) const
{
    return resolvedRoot() + QStringLiteral("/.owners/") + jobText(jobID) + QStringLiteral(".json");
}

WorkspaceResult<void> ProjectWorkspaceManager::saveOwner(const TaskWorkspace& workspace) const
{
    const QString path = ownerPath(workspace.jobID);
    const QString folder = QFileInfo(path).path();
    std::error_code made;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), made);
    if (made)
        return fileFailure(QStringLiteral("Could not create the workspace ownership folder"), folder, made.value());
    const auto staged = platform::writeTemporaryFile(folder + QStringLiteral("/.") + jobText(workspace.jobID) + u'.',
                                                     QStringLiteral(".tmp"), encodeJson(workspace), std::nullopt);
    if (!staged)
        return fileFailure(QStringLiteral("Could not write the workspace ownership record"), path, staged.error());
    if (const auto placed = platform::replaceWith(*staged, path); !placed)
        return fileFailure(QStringLiteral("Could not write the workspace ownership record"), path, placed.error());
    return {};
}

WorkspaceResult<TaskWorkspace> ProjectWorkspaceManager::readOwner(const QUuid& jobID) const
{
    const QString path = ownerPath(jobID);
    const std::expected<QByteArray, int> bytes = readWholeFile(path);
    if (!bytes)
        return fileFailure(QStringLiteral("Could not read the workspace ownership record"), path, bytes.error());
    std::expected<TaskWorkspace, json::DecodeError> record = decodeJson<TaskWorkspace>(*bytes);
    if (!record)
        return std::unexpected(ProjectWorkspaceFailure::other(
            QStringLiteral("The workspace ownership record “%1” is damaged and cannot be read.").arg(path)));
    return *record;
}

// ---- Operations ----------------------------------------------------------------------------------------------

QCoro::Task<WorkspaceResult<TaskWorkspace>> ProjectWorkspaceManager::prepare(QUuid jobID, OfficeProject project,
                                                                             Office office, Access access) const
{
    return prepareIn(*this, jobID, std::move(project), std::move(office), access);
}

QCoro::Task<WorkspaceResult<WorkspaceInspection>> ProjectWorkspaceManager::inspect(TaskWorkspace workspace) const
{
    return inspectIn(*this, std::move(workspace));
}

QCoro::Task<WorkspaceResult<TaskWorkspace>> ProjectWorkspaceManager::integrate(TaskWorkspace workspace) const
{
    return integrateIn(*this, std::move(workspace));
}

QCoro::Task<WorkspaceResult<TaskWorkspace>> ProjectWorkspaceManager::cleanup(TaskWorkspace workspace) const
{
    return cleanupIn(*this, std::move(workspace));
}

} // namespace lnh
