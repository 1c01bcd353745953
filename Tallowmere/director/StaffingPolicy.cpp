#include "director/StaffingPolicy.h"

#include "model/Text.h"

namespace lnh {

const char* StaffingFailure::what() const noexcept
{
    if (what_.isEmpty())
        what_ = message.toUtf8();
    return what_.constData();
}

namespace StaffingPolicy {

namespace {

const QString closingSentence = QStringLiteral(
    "Choose an appropriate existing agent, or hire and name a suitable agent when hiring is enabled. Keep each "
    "existing agent's role, department and fixed model unchanged.");

QString title(StaffingWorkKind kind)
{
    switch (kind) {
    case StaffingWorkKind::operations: return QStringLiteral("Operations");
    case StaffingWorkKind::research: return QStringLiteral("Research");
    case StaffingWorkKind::engineering: return QStringLiteral("Engineering");
    case StaffingWorkKind::design: return QStringLiteral("Design");
    case StaffingWorkKind::quality: return QStringLiteral("Quality review");
    case StaffingWorkKind::general: break; // suits everyone, so never named in a refusal
    }
    return {};
}

bool accepts(StaffingWorkKind kind, Department home)
{
    switch (kind) {
    case StaffingWorkKind::operations: return home == Department::operations;
    case StaffingWorkKind::research:
    case StaffingWorkKind::engineering: return home == Department::research || home == Department::engineering;
    case StaffingWorkKind::design: return home == Department::design;
    case StaffingWorkKind::quality: return home != Department::operations;
    case StaffingWorkKind::general: return true;
    }
    return false;
}

} // namespace

std::optional<StaffingFailure> validate(std::optional<StaffingWorkKind> workKind, const std::optional<QString>& reason,
                                        const Desk* target)
{
    // An unclassified assignment is refused before this check, with its own message.
    if (!workKind)
        return std::nullopt;

    const QString explanation = reason ? text::trimmed(*reason) : QString();
    if (explanation.isEmpty() || text::exceedsCharacters(explanation, 1000) || explanation.contains(QChar(u'\0')))
        return StaffingFailure(QStringLiteral("Explain why the selected agent fits this assignment in 1–1,000 characters. ")
                                   + closingSentence,
                               explanation.isEmpty()
                                   ? QStringLiteral("the plan does not explain why its recipient fits it")
                                   : QStringLiteral("the plan’s explanation of why its recipient fits it is too long "
                                                    "or unreadable"));

    // Work for a remote office is staffed by that office's own lead; the director may take anything.
    if (!target || target->isCoordinator())
        return std::nullopt;

    if (target->isOfficeLiaison()) {
        if (*workKind == StaffingWorkKind::operations || *workKind == StaffingWorkKind::general)
            return std::nullopt;
        return StaffingFailure(target->name
                                   + QStringLiteral(" is an office liaison. Assign coordination as Operations or General "
                                                    "work; let the connected office lead staff specialist execution. ")
                                   + closingSentence,
                               target->name + QStringLiteral(" is an office liaison, who coordinates but does not do ")
                                   + title(*workKind) + QStringLiteral(" work"));
    }

    const Department home = target->homeDepartment();
    if (accepts(*workKind, home))
        return std::nullopt;
    return StaffingFailure(target->name + QStringLiteral(" belongs to ") + departmentTitle(home)
                               + QStringLiteral(" and is not a suitable recipient for ") + title(*workKind)
                               + QStringLiteral(" work. ") + closingSentence,
                           target->name + QStringLiteral(" belongs to ") + departmentTitle(home)
                               + QStringLiteral(" and is not suited to ") + title(*workKind) + QStringLiteral(" work"));
}

} // namespace StaffingPolicy

} // namespace lnh
