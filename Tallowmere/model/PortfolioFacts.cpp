#include "model/PortfolioFacts.h"

#include "model/JsonMembers.h"
#include "model/Text.h"

namespace lnh {

std::optional<ProjectFacts> ProjectFacts::from(const QJsonObject& project)
{
    const std::optional<QUuid> id = uuidMember(project, "id");
    const std::optional<QUuid> officeID = uuidMember(project, "officeID");
    if (!id || !officeID)
        return std::nullopt;
    ProjectFacts facts;
    facts.id = *id;
    facts.officeID = *officeID;
    facts.name = string(project, "name").value_or(QString());
    facts.folder = string(project, "folder");
    // A blank path is no folder: used as a path it would mean the app's own working directory.
    if (facts.folder && text::isBlank(*facts.folder))
        facts.folder.reset();
    facts.remoteOfficeID = uuidMember(project, "remoteOfficeID");
    facts.archived = project.value(QLatin1StringView("archived")).toBool(false);
    return facts;
}

std::optional<WorkspaceFacts> WorkspaceFacts::from(const QJsonObject& workspace)
{
    const std::optional<QUuid> jobID = uuidMember(workspace, "jobID");
    const std::optional<QUuid> projectID = uuidMember(workspace, "projectID");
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

std::optional<ProjectFacts> projectFacts(const OfficeState& state, const QUuid& projectID)
{
    for (const OfficeProject& stored : state.projects.value_or(QList<OfficeProject>{})) {
        std::optional<ProjectFacts> facts = ProjectFacts::from(stored.json);
        if (facts && facts->id == projectID)
            return facts;
    }
    return std::nullopt;
}

} // namespace lnh
