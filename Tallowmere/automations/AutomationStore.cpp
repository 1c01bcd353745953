#include "AutomationStore.h"

#include "store/OfficeStore.h"

namespace lnh::automations {

std::expected<void, AutomationFailure> saveAutomation(OfficeStore&, const OfficeAutomation&, Date)
{
    return std::unexpected(AutomationFailure{QStringLiteral("Automations are not available yet.")});
}

std::expected<void, AutomationFailure> removeAutomation(OfficeStore&, const QUuid&)
{
    return std::unexpected(AutomationFailure{QStringLiteral("Automations are not available yet.")});
}

void dispatchAutomations(OfficeStore&, Date) {}

} // namespace lnh::automations
