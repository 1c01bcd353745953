#pragma once

// The one request an agent's engine receives for a run, built fresh from the office at the moment
// the run is ready to call its engine. What it holds is decided in RequestDecision; this reads
// what the decision needs from the store and the services, and saves what the job keeps of it.

#include "model/EngineTypes.h"
#include "runtime/RunTask.h"

#include <QCoro/QCoroTask>

namespace lnh {

struct RoutingContext;

namespace runtime {

// Builds the run's request; changes the job's resource references and model selection (saved).
// Throws RunFailure when the model selection cannot be saved or an attachment is refused.
QCoro::Task<EngineRequest> assembleRequest(RunTaskContext& context);

// What a routing desk sees of its office: the office (narrowed for the opening orientation: no
// hiring, read-only workers, project-only Mac access, no remote offices), its colleagues (none for
// an office liaison), the accounts, the pending work and the connected remote offices.
std::shared_ptr<const RoutingContext> routingContext(const OfficeStore& store, const Office& office, const Desk& coordinator,
                                                     const Job& job, bool liaison, bool orientation);

} // namespace runtime

} // namespace lnh
