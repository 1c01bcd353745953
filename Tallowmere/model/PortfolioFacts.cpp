#include "model/PortfolioFacts.h"

#include "model/JsonMembers.h"

namespace lnh {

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

} // namespace lnh
