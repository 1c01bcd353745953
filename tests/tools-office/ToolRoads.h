#pragma once

// What the office tools' road tests read back from a finished job.

#include "model/Job.h"

#include <optional>

namespace lnh::test {

// The plan an agent published during the job's run: its live plan, or the last turn's.
inline std::optional<RunPlan> publishedPlan(const Job& job)
{
    if (job.livePlan)
        return job.livePlan;
    if (job.workHistory && !job.workHistory->isEmpty())
        return job.workHistory->last().plan;
    return std::nullopt;
}

} // namespace lnh::test
