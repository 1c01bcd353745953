#include "automations/EventRuleStore.h"

#include "store/OfficeStore.h"

namespace lnh::automations {

Expected<void> saveEventRule(OfficeStore&, const OfficeEventRule&)
{
    return std::unexpected(RunFailure::blocked(QStringLiteral("Event automations are not available yet.")));
}

Expected<void> removeEventRule(OfficeStore&, const QUuid&)
{
    return std::unexpected(RunFailure::blocked(QStringLiteral("Event automations are not available yet.")));
}

void dispatchEventAutomations(OfficeStore&, Date) {}

} // namespace lnh::automations
