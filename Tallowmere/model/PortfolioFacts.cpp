#include "model/PortfolioFacts.h"

namespace lnh {

WorkspaceFacts WorkspaceFacts::from(const TaskWorkspace& workspace)
{
    return WorkspaceFacts{workspace.jobID, workspace.projectID, workspace.path, workspace.branch,
                          QString(rawValue(workspace.state))};
}

} // namespace lnh
