#include "model/WorkRecords.h"

#include "model/AgentNaming.h"
#include "model/Text.h"

namespace lnh {

std::optional<QString> CompanySetupDraft::validationIssue() const
{
    if (text::isBlank(company) || text::exceedsCharacters(company, 60))
        return QStringLiteral("Enter a company name of up to 60 characters.");
    if (text::exceedsCharacters(owner, 80))
        return QStringLiteral("Your name is too long.");
    if (text::exceedsCharacters(purpose, 2000))
        return QStringLiteral("Keep the optional company purpose within 2,000 characters.");
    if (!AgentNaming::isPersonal(leadName))
        return QStringLiteral(
            "Give your managing director a personal name, such as Alex or Morgan. Their role is shown separately.");
    if (text::exceedsCharacters(model, 150))
        return QStringLiteral("The model identifier is too long.");
    if (text::exceedsCharacters(mandate, 6000))
        return QStringLiteral("Keep the optional leadership brief within 6,000 characters.");
    if (rounds < 1 || rounds > 8 || workers < 1 || workers > 6)
        return QStringLiteral("Choose limits within the available range.");
    if (text::exceedsCharacters(firstAssignment, 8000))
        return QStringLiteral("The first assignment is too long.");
    return std::nullopt;
}

} // namespace lnh
