#pragma once

// The task workspaces of one store: the manager of its ProjectWorkspaces folder, the record on a
// job, and the owner's three actions on a workspace (inspect, integrate, remove) with the record
// each stores. The inspector calls these; the runtime calls the manager and the record.

#include "model/WorkRecords.h"
#include "store/OfficeStore.h"
#include "workspaces/ProjectWorkspaceManager.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUuid>

namespace lnh::workspaces {

// The manager of the task workspaces beside the store's state file.
ProjectWorkspaceManager workspaceManager(const OfficeStore& store);

// Puts `workspace` on the job `jobID` and saves the document at once. Refused, with nothing
// changed, when the job does not exist, the record belongs to another job, or the job works for no
// project or for another one than the record; a failed save is the store's failure.
QCoro::Task<WorkspaceResult<void>> updateTaskWorkspace(OfficeStore& store, QUuid jobID, TaskWorkspace workspace);

// The owner's actions. Each runs the manager's operation and, for integration and removal, stores
// the returned record on the job that owns the workspace (the record's own job, also when the
// owner acts from a task that only uses the workspace). A failure is one sentence for the issue
// line; after a successful Git step whose record could not be stored, the failure is the store's
// and the job keeps its earlier record.
QCoro::Task<WorkspaceResult<WorkspaceInspection>> inspectTaskWorkspace(QPointer<OfficeStore> store, TaskWorkspace workspace);
QCoro::Task<WorkspaceResult<TaskWorkspace>> integrateTaskWorkspace(QPointer<OfficeStore> store, TaskWorkspace workspace);
// Does not check whether saved result versions still name files in the workspace; the caller
// refuses that first.
QCoro::Task<WorkspaceResult<TaskWorkspace>> removeTaskWorkspace(QPointer<OfficeStore> store, TaskWorkspace workspace);

} // namespace lnh::workspaces
