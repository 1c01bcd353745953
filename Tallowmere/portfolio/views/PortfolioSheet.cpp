#include "portfolio/views/PortfolioSheet.h"

namespace lnh {

namespace {

QString upperID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString PortfolioSheet::id() const
{
    if (const auto* sheet = std::get_if<Project>(&value))
        return QStringLiteral("project-") + upperID(sheet->project.id);
    if (const auto* sheet = std::get_if<Result>(&value))
        return QStringLiteral("result-") + upperID(sheet->result ? sheet->result->id : sheet->projectID);
    if (const auto* sheet = std::get_if<Assignment>(&value))
        return QStringLiteral("assignment-") + upperID(sheet->project.id);
    if (const auto* sheet = std::get_if<Revision>(&value))
        return QStringLiteral("revision-") + upperID(sheet->result.id);
    if (const auto* sheet = std::get_if<Preview>(&value))
        return QStringLiteral("preview-") + upperID(sheet->attachment.id);
    return QStringLiteral("local-folders");
}

} // namespace lnh
