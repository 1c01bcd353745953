#pragma once

// The one door of a run's calls of the app's own lnh_ tools: it refuses calls of a run that is no
// longer live, records each call for the run's guardrails, keeps the opening orientation to its
// short list, shows what the agent is doing and hands the call to the tool's owner.

#include "model/Access.h"
#include "model/EngineTypes.h"
#include "runtime/RunTask.h"

namespace lnh::runtime {

// The run's tool dispatcher, holding the store and the run weakly.
ManagedToolCall makeToolDispatcher(const RunTaskContext& context, Access effectiveAccess);
// A tool request or completion of a run: its run step and the run's guardrails.
void observeTool(OfficeStore& store, const RunToolEvent& event, const QUuid& jobID, const Desk& desk);

} // namespace lnh::runtime
