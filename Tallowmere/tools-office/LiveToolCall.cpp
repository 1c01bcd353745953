#include "tools-office/LiveToolCall.h"

#include "store/OfficeStore.h"

namespace lnh::tools {

std::optional<LiveToolCall> liveToolCall(const OfficeStore& store, const Desk& agent, const QUuid& jobID)
{
    const Desk* desk = store.desk(agent.id);
    if (!desk || desk->archived.value_or(false) || desk->officeID != agent.officeID)
        return std::nullopt;
    const Office* office = store.state().office(desk->officeID);
    if (!office || !office->isLocal())
        return std::nullopt;
    const Job* job = store.job(jobID);
    if (!job || job->deskID != desk->id || job->officeID != office->id || !isActive(job->status))
        return std::nullopt;
    return LiveToolCall{*desk, *office, *job};
}

} // namespace lnh::tools
