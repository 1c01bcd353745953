#include "runtime/AgentRestPolicy.h"

namespace lnh::AgentRestPolicy {

bool isSleeping(const Desk& desk, bool hasOpenWork, Date newestJob, Date now, qint64 minutes, Date fallback)
{
    if (minutes < 1 || desk.isCoordinator() || desk.paused == true || desk.archived == true || hasOpenWork)
        return false;
    const Date since = std::max(desk.lastActiveAt.value_or(fallback), newestJob);
    return now.secondsSince(since) >= double(minutes) * 60.0;
}

} // namespace lnh::AgentRestPolicy
