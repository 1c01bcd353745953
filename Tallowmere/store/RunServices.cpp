#include "store/RunServices.h"

#include "model/JsonMembers.h"

namespace lnh {

namespace {
std::optional<QUuid> uuid(const QJsonObject& object, QLatin1StringView key)
{
    const std::optional<QString> text = string(object, key);
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull())
        return std::nullopt;
    return id;
}
} // namespace

std::optional<ProjectFacts> ProjectFacts::from(const QJsonObject& project)
{
    const std::optional<QUuid> id = uuid(project, QLatin1StringView("id"));
    const std::optional<QUuid> officeID = uuid(project, QLatin1StringView("officeID"));
    if (!id || !officeID)
        return std::nullopt;
    ProjectFacts facts;
    facts.id = *id;
    facts.officeID = *officeID;
    facts.name = string(project, "name").value_or(QString());
    facts.folder = string(project, "folder");
    facts.remoteOfficeID = uuid(project, QLatin1StringView("remoteOfficeID"));
    facts.archived = project.value(QLatin1StringView("archived")).toBool(false);
    return facts;
}

std::optional<WorkspaceFacts> WorkspaceFacts::from(const QJsonObject& workspace)
{
    const std::optional<QUuid> jobID = uuid(workspace, QLatin1StringView("jobID"));
    const std::optional<QUuid> projectID = uuid(workspace, QLatin1StringView("projectID"));
    const std::optional<QString> path = string(workspace, "path");
    if (!jobID || !projectID || !path)
        return std::nullopt;
    WorkspaceFacts facts;
    facts.jobID = *jobID;
    facts.projectID = *projectID;
    facts.path = *path;
    facts.branch = string(workspace, "branch").value_or(QString());
    facts.state = string(workspace, "state").value_or(QString());
    return facts;
}

} // namespace lnh
