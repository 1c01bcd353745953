// The runtime's own defaults of its services and the store's hooks it installs. They live apart
// from RunServices.h, which only declares what the services hand out: every step of a run includes
// that header, and this file includes the steps, so keeping the two together would tie every step
// to every other one.

#include "runtime/RunServices.h"

#include "automations/AutomationStore.h"
#include "automations/EventRuleStore.h"
#include "continuity/CodexContext.h"
#include "continuity/ProviderContextMaintenance.h"
#include "extensions/ExtensionRequests.h"
#include "knowledge/KnowledgeBase.h"
#include "lifecycle/RestoreServices.h"
#include "openclaw/OpenClawConversation.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "openclaw/RemoteDelegation.h"
#include "openclaw/RemoteResultChecks.h"
#include "runtime/Attachments.h"
#include "runtime/Guardrails.h"
#include "runtime/LiveRuns.h"
#include "runtime/OwnerControls.h"
#include "runtime/ProjectWork.h"
#include "runtime/Reports.h"
#include "runtime/RunEvents.h"
#include "runtime/RunControls.h"
#include "runtime/Scheduling.h"
#include "workspaces/GitReviewContext.h"

namespace lnh {

RunServices::RunServices(OfficeStore& store)
{
    OfficeStore* owner = &store; // the services live inside the store and never outlive it
    RunServices& services = *this;
    services.quotaHold = [owner](const Desk& desk, Date now) { return runtime::quotaHold(*owner, desk, now); };
    services.observeToolEvent = [](RunGuardrailTracker& tracker, const RunToolEvent& event, const RunControlPolicy& policy) {
        return runtime::observe(tracker, event, policy);
    };
    services.observeTokens = [](RunGuardrailTracker& tracker, const RunTokenUsage& usage, const RunControlPolicy& policy,
                                Date now) { return runtime::observe(tracker, usage, policy, now); };
    services.bookTokens = [owner](const Desk& desk, const RunTokenUsage& previous, const RunTokenUsage& reported) {
        runtime::bookTokens(*owner, desk, previous, reported);
    };
    services.reportIfReady = [owner](const Job& job) { runtime::reportIfReady(*owner, job); };
    services.completeLiaisonIfReady = [owner](const Job& job) { runtime::completeLiaisonIfReady(*owner, job); };
    services.prepareCodexContext = [owner](EngineRequest request, Job job, std::shared_ptr<const AgentEngine> engine,
                                           std::shared_ptr<EngineRun> run) {
        return continuity::preparedCodexRequest(*owner, std::move(request), std::move(job), std::move(engine), std::move(run));
    };
    services.prepareProviderContext = [owner](EngineRequest request, Job job, std::shared_ptr<const AgentEngine> engine,
                                              std::shared_ptr<EngineRun> run) {
        return continuity::preparedProviderRequest(*owner, std::move(request), std::move(job), std::move(engine),
                                                   std::move(run));
    };
    services.gitReviewContext = [](QString folder) { return GitReviewContext::read(std::move(folder)); };
    services.resumeExtensionRequests = [owner](bool scheduleWork) { extensions::resumeExtensionRequests(*owner, scheduleWork); };
    services.knowledgeContext = [owner](const QUuid& officeID, const QUuid& agentID, const std::optional<QUuid>& projectID,
                                        const QString& query, const QUuid& jobID) {
        const KnowledgeBase* knowledge = owner->controller<KnowledgeBase>();
        return knowledge ? knowledge->knowledgeContext(officeID, agentID, projectID, query, jobID) : QString();
    };
    services.dispatchAutomations = [owner](Date now) { automations::dispatchAutomations(*owner, now); };
    services.dispatchEventAutomations = [owner](Date now) { automations::dispatchEventAutomations(*owner, now); };
    services.remoteResultPending = [owner](const QUuid& officeID) { return openclaw::remoteResultPending(*owner, officeID); };
    const openclaw::DelegationServices delegation{
        [owner]() -> auto& { return runtime::liveRuns(*owner).delegatedRuns; },
        [owner]() -> auto& { return runtime::liveRuns(*owner).explicitlyStopped; },
        [owner](const QUuid& jobID, const QString& reason) { runtime::block(*owner, jobID, reason); },
        [owner](const QUuid& jobID, JobStatus status, const QString& detail) {
            runtime::finish(*owner, jobID, status, detail);
        }};
    services.startDelegation = [owner, delegation](const Job& job) { openclaw::startDelegation(*owner, delegation, job); };
    runtime::installProjectWork(services, store);
    if (!store.hooks.stop)
        store.hooks.stop = [owner](const QUuid& jobID) { runtime::stop(*owner, jobID); };
    if (!store.hooks.schedule)
        store.hooks.schedule = [owner] { runtime::schedulePass(*owner); };
    if (!store.hooks.checkRemoteResults)
        openclaw::installRemoteResultChecks(
            store, {[owner]() -> auto& { return runtime::liveRuns(*owner).recoveryTasks; },
                    [owner]() -> auto& { return runtime::liveRuns(*owner).recoveryChecked; },
                    [owner]() -> auto& { return runtime::liveRuns(*owner).explicitlyStopped; },
                    [owner](const QUuid& jobID) { return runtime::liveRuns(*owner).delegatedRuns.contains(jobID); },
                    [owner](const QUuid& jobID, JobStatus status, const QString& detail) {
                        runtime::finish(*owner, jobID, status, detail);
                    },
                    {}});
    if (!store.hooks.reportIfReady)
        store.hooks.reportIfReady = [owner](const Job& job) {
            if (const auto& report = runtime::runServices(*owner).reportIfReady)
                report(job);
        };
}

void runtime::installRestoreImport(OfficeStore& store)
{
    OfficeStore* owner = &store; // the services live inside the store and never outlive it
    // A restore attaches the files it brought back through the same import as the owner's files.
    RestoreServices& restore = lifecycle::restoreServices(store);
    restore.importJobAttachments = [owner](QList<QUrl> urls) { return runtime::importJobAttachments(*owner, std::move(urls)); };
    restore.validateJobAttachments = [owner](const QList<JobAttachment>& attachments) {
        return runtime::validateJobAttachments(*owner, attachments);
    };
    restore.clearRemoteOfficeStatus = [owner] { openclaw::officeStatus(*owner).status.set({}); };
}

} // namespace lnh
