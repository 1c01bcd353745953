#include "runtime/RunServices.h"

#include "continuity/CodexContext.h"
#include "extensions/ExtensionRequests.h"
#include "runtime/Guardrails.h"
#include "store/OfficeStore.h"
#include "runtime/OwnerControls.h"
#include "runtime/Reports.h"
#include "runtime/RunControls.h"

namespace lnh {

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
