#include "automations/EventAutomationPlanner.h"

namespace lnh::EventAutomationPlanner {

QList<OfficeTriggerEvent> candidates(const OfficeState&, Date)
{
    return {};
}

std::optional<OfficeTriggerEvent> next(const OfficeEventRule&, const QList<OfficeTriggerEvent>&,
                                       const QList<OfficeEventReceipt>&, Date)
{
    return std::nullopt;
}

bool eventCaused(const std::optional<QUuid>&, const OfficeState&)
{
    return false;
}

} // namespace lnh::EventAutomationPlanner
