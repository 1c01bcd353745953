#include "runtime/AgentRestPolicy.h"

namespace lnh::AgentRestPolicy {

bool isSleeping(const Desk& desk, const QList<Job>& jobs, Date now, qint64 minutes, Date fallback)
{
    if (minutes < 1 || desk.isCoordinator() || desk.paused == true || desk.archived == true)
        return false;
    Date newestJob = Date::distantPast();
    for (const Job& job : jobs) {
        if (job.deskID != desk.id)
            continue;
        if (job.status == JobStatus::queued || isActive(job.status))
            return false;
        newestJob = std::max(newestJob, job.created);
    }
    const Date since = std::max(desk.lastActiveAt.value_or(fallback), newestJob);
    return now.secondsSince(since) >= double(minutes) * 60.0;
}

} // namespace lnh::AgentRestPolicy
