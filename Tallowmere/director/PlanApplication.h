#pragma once

// Carries out the plan that a routing desk (the managing director, or an office liaison) returned
// at the end of its run: changes to existing colleagues, hires, the answer and the question on the
// routing job, the office memory, the assignments as child jobs, and the feed entries the owner
// sees.
//
// All or nothing: every check of the plan, of every assignment and of the staffing rules runs
// before the first change, so a refused plan leaves the office document exactly as it was.
// Nothing is saved here; the run task saves after it returns.
//
// The checks and what the plan changes are decided in PlanDecision; this reads what the decision
// needs from the store and writes what it decided.

#include "director/PlanDecision.h"

#include <expected>

namespace lnh {

class OfficeStore;

namespace director {

// Applies `plan`, returned by the run of `routingJob` (the value the run task holds). A plan for
// an office that no longer exists is dropped without effect and without error.
std::expected<void, PlanRefusal> applyPlan(OfficeStore& store, const RoutingDecision& plan, const Job& routingJob);

} // namespace director

} // namespace lnh
