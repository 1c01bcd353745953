#include "viewblocks/panels/AgentLabels.h"

#include "model/Text.h"


#include <algorithm>

namespace lnh::panels {

namespace {

QString departmentBadge(Department department, bool compact)
{
    switch (department) {
    case Department::engineering:
        return compact ? QStringLiteral("Eng") : QStringLiteral("Engineering");
    case Department::design:
        return QStringLiteral("Design");
    case Department::quality:
        return compact ? QStringLiteral("QA") : QStringLiteral("Quality Assurance");
    case Department::operations:
        break;
    case Department::research:
        return compact ? QStringLiteral("R&D") : QStringLiteral("Research & Development");
    }
    return compact ? QStringLiteral("Ops") : QStringLiteral("Operations");
}

} // namespace

QString roleBadgeTitle(const Desk& desk, bool compact)
{
    if (desk.isCoordinator())
        return compact ? QStringLiteral("MD") : QStringLiteral("Director");
    if (desk.isOfficeLiaison())
        return QStringLiteral("Liaison");
    return departmentBadge(desk.homeDepartment(), compact);
}

QString roleBadgeHelp(const Desk& desk)
{
    if (desk.isCoordinator())
        return QStringLiteral("Managing Director");
    if (desk.isOfficeLiaison())
        return QStringLiteral("Office liaison");
    return departmentTitle(desk.homeDepartment());
}

QList<Desk> matchingRecipients(const QList<Desk>& agents, const QString& search, const RecipientTexts& texts)
{
    const QString query = text::trimmed(search);
    if (query.isEmpty())
        return agents;
    QList<Desk> kept;
    for (const Desk& desk : agents) {
        const QString candidates[] = {desk.name, desk.role, texts.model ? texts.model(desk) : QString(),
                                      texts.provider ? texts.provider(desk) : QString(),
                                      departmentTitle(desk.homeDepartment())};
        if (std::any_of(std::begin(candidates), std::end(candidates),
                        [&](const QString& candidate) { return candidate.contains(query, Qt::CaseInsensitive); }))
            kept.append(desk);
    }
    return kept;
}

QList<Desk> orchestrators(const QList<Desk>& matching)
{
    QList<Desk> group;
    std::copy_if(matching.cbegin(), matching.cend(), std::back_inserter(group), [](const Desk& desk) { return desk.isCoordinator(); });
    return group;
}

QList<Desk> otherAgents(const QList<Desk>& matching)
{
    QList<Desk> group;
    std::copy_if(matching.cbegin(), matching.cend(), std::back_inserter(group), [](const Desk& desk) { return !desk.isCoordinator(); });
    return group;
}

int recipientListHeight(qsizetype count)
{
    return int(std::clamp<qsizetype>(68 * count + 74, 110, 350));
}

} // namespace lnh::panels
