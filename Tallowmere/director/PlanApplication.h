#pragma once

// Carries out the plan that a routing desk (the managing director, or an office liaison) returned
// at the end of its run: changes to existing colleagues, hires, the answer and the question on the
// routing job, the office memory, the assignments as child jobs, and the feed entries the owner
// sees.
//
// All or nothing: every check of the plan, of every assignment and of the staffing rules runs
// before the first change, so a refused plan leaves the office document exactly as it was.
// Nothing is saved here; the run task saves after it returns.

#include "director/RoutingDecision.h"
#include "director/StaffingPolicy.h"
#include "model/Job.h"
#include "model/RunFailure.h"

#include <expected>
#include <variant>

namespace lnh {

class OfficeStore;

// Why a plan was not carried out. The run task treats the two families differently:
// - RunFailure: `blocked` when the plan is not allowed now (opening orientation, round limit,
//   hiring paused): the routing job ends blocked; `execution` when the plan is invalid: it ends
//   failed. Errors of model resolution pass through in their own family.
// - StaffingFailure: an assignment went to an unsuitable recipient or lacks its classification;
//   the routing desk is sent back to repair its plan with the message.
struct PlanRefusal {
    std::variant<RunFailure, StaffingFailure> reason;

    bool isStaffing() const { return std::holds_alternative<StaffingFailure>(reason); }
    // The text for the owner and the routing desk.
    const QString& message() const;
};

// Applies `plan`, returned by the run of `routingJob` (the value the run task holds). A plan for
// an office that no longer exists is dropped without effect and without error.
std::expected<void, PlanRefusal> applyPlan(OfficeStore& store, const RoutingDecision& plan, const Job& routingJob);

} // namespace lnh
