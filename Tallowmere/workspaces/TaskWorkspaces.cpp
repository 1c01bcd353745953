#include "workspaces/TaskWorkspaces.h"

#include "model/Job.h"
#include "workspaces/ResultAssets.h"

namespace lnh::workspaces {

namespace {

const QString notThisTask = QStringLiteral("The workspace does not belong to this project task.");
const QString storeClosed = QStringLiteral("The company was closed before the workspace record could be saved.");

// Stores the record an operation returned on the job that owns it. The operation worked on a copy
// taken before it began; the record on the job is read again now and only what the operation owns
// (its state and integrated commit) changes, so that notes saved meanwhile stay.
QCoro::Task<WorkspaceResult<TaskWorkspace>> stored(QPointer<OfficeStore> store, WorkspaceResult<TaskWorkspace> changed)
{
    if (!changed)
        co_return changed;
    if (!store)
        co_return std::unexpected(ProjectWorkspaceFailure::other(storeClosed));
    TaskWorkspace record = *changed;
    if (const Job* job = store->job(changed->jobID); job && job->workspace && job->workspace->id == changed->id) {
        record = *job->workspace;
        record.state = changed->state;
        record.integratedCommit = changed->integratedCommit;
    }
    const WorkspaceResult<void> saved = co_await updateTaskWorkspace(*store, record.jobID, record);
    if (!saved)
        co_return std::unexpected(saved.error());
    co_return record;
}

} // namespace

ProjectWorkspaceManager workspaceManager(const OfficeStore& store)
{
    return ProjectWorkspaceManager{projectWorkspacesRoot(store), {}, ProviderProjectDiscovery::standard(store)};
}

QCoro::Task<WorkspaceResult<void>> updateTaskWorkspace(OfficeStore& store, QUuid jobID, TaskWorkspace workspace)
{
    const Job* job = store.job(jobID);
    if (!job || workspace.jobID != jobID || !job->projectID || *job->projectID != workspace.projectID)
        co_return std::unexpected(ProjectWorkspaceFailure::invalid(notThisTask));
    const Completion<Expected<void>> saving = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        Job* stored = state.job(jobID);
        if (!stored)
            return std::unexpected(RunFailure::execution(notThisTask));
        stored->workspace = workspace;
        return {};
    });
    const Expected<void> saved = co_await saving;
    if (!saved)
        co_return std::unexpected(ProjectWorkspaceFailure::other(saved.error().localizedDescription()));
    co_return {};
}

QCoro::Task<WorkspaceResult<WorkspaceInspection>> inspectTaskWorkspace(QPointer<OfficeStore> store, TaskWorkspace workspace)
{
    if (!store)
        co_return std::unexpected(ProjectWorkspaceFailure::other(storeClosed));
    co_return co_await workspaceManager(*store).inspect(std::move(workspace));
}

QCoro::Task<WorkspaceResult<TaskWorkspace>> integrateTaskWorkspace(QPointer<OfficeStore> store, TaskWorkspace workspace)
{
    if (!store)
        co_return std::unexpected(ProjectWorkspaceFailure::other(storeClosed));
    WorkspaceResult<TaskWorkspace> integrated = co_await workspaceManager(*store).integrate(std::move(workspace));
    co_return co_await stored(store, std::move(integrated));
}

QCoro::Task<WorkspaceResult<TaskWorkspace>> removeTaskWorkspace(QPointer<OfficeStore> store, TaskWorkspace workspace)
{
    if (!store)
        co_return std::unexpected(ProjectWorkspaceFailure::other(storeClosed));
    WorkspaceResult<TaskWorkspace> removed = co_await workspaceManager(*store).cleanup(std::move(workspace));
    co_return co_await stored(store, std::move(removed));
}

} // namespace lnh::workspaces
