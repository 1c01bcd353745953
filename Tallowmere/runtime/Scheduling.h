#pragma once

// Which queued jobs start now: one pass over the local offices that admits every job the office's
// limits allow and starts, delegates or blocks it.

#include "model/MacRecords.h"
#include "model/OfficeState.h"
#include "runtime/RunServices.h"
#include "workspaces/Folders.h"

namespace lnh {

class OfficeStore;

namespace runtime {

// One scheduling pass. Nothing while a save has failed, the machine sleeps or the app quits.
void schedulePass(OfficeStore& store);
// Whether a queued job may start now; may write an account's quota hold into the job's activity.
bool canStart(OfficeStore& store, const Job& job);
// Ends a job blocked with a text for the owner, adds an attention item and saves.
void block(OfficeStore& store, const QUuid& jobID, const QString& reason);
// What a job's run touches on this computer, for the conflict test between runs.
MacExecutionScope executionScope(const OfficeStore& store, const Desk& desk, const Office& office, const Job* job);
// The scope of a desk's run in an office folder (the office's own folder when none is given),
// with the policy's extra folders and the provider project folders the office may read.
MacExecutionScope officeExecutionScope(const OfficeStore& store, const Desk& desk, const Office& office,
                                       const std::optional<QString>& projectFolder = std::nullopt);
// Whether two runs' scopes must not run at the same time.
bool conflicts(const MacExecutionScope& first, const MacExecutionScope& second);

} // namespace runtime

} // namespace lnh
