#include "runtime/RunServices.h"

#include "model/JsonMembers.h"
#include "continuity/CodexContext.h"
#include "extensions/ExtensionRequests.h"
#include "runtime/Guardrails.h"
#include "store/OfficeStore.h"
#include "runtime/OwnerControls.h"
#include "runtime/Reports.h"
#include "runtime/RunControls.h"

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

void installRuntimeServices(OfficeStore& store)
{
    OfficeStore* owner = &store; // the services live inside the store and never outlive it
    RunServices& services = store.services;
    services.quotaHold = [owner](const Desk& desk, Date now) { return quotaHold(*owner, desk, now); };
    services.observeToolEvent = [](RunGuardrailTracker& tracker, const RunToolEvent& event, const RunControlPolicy& policy) {
        return observe(tracker, event, policy);
    };
    services.observeTokens = [](RunGuardrailTracker& tracker, const RunTokenUsage& usage, const RunControlPolicy& policy,
                                Date now) { return observe(tracker, usage, policy, now); };
    services.bookTokens = [owner](const Desk& desk, const RunTokenUsage& previous, const RunTokenUsage& reported) {
        bookTokens(*owner, desk, previous, reported);
    };
    services.reportIfReady = [owner](const Job& job) { reportIfReady(*owner, job); };
    services.completeLiaisonIfReady = [owner](const Job& job) { completeLiaisonIfReady(*owner, job); };
    services.prepareCodexContext = [owner](EngineRequest request, Job job, std::shared_ptr<const AgentEngine> engine,
                                           std::shared_ptr<EngineRun> run) {
        return preparedCodexRequest(*owner, std::move(request), std::move(job), std::move(engine), std::move(run));
    };
    services.resumeExtensionRequests = [owner](bool scheduleWork) { resumeExtensionRequests(*owner, scheduleWork); };
    store.hooks.stop = [owner](const QUuid& jobID) { stop(*owner, jobID); };
}

} // namespace lnh
