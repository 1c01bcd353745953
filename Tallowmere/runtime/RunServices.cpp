#include "runtime/RunServices.h"

#include "continuity/CodexContext.h"
#include "extensions/ExtensionRequests.h"
#include "runtime/Guardrails.h"
#include "runtime/OwnerControls.h"
#include "runtime/Reports.h"
#include "runtime/RunControls.h"
#include "runtime/Scheduling.h"

namespace lnh {

RunServices::RunServices(OfficeStore& store)
{
    OfficeStore* owner = &store; // the services live inside the store and never outlive it
    RunServices& services = *this;
    services.quotaHold = [owner](const Desk& desk, Date now) { return lnh::quotaHold(*owner, desk, now); };
    services.observeToolEvent = [](RunGuardrailTracker& tracker, const RunToolEvent& event, const RunControlPolicy& policy) {
        return lnh::observe(tracker, event, policy);
    };
    services.observeTokens = [](RunGuardrailTracker& tracker, const RunTokenUsage& usage, const RunControlPolicy& policy,
                                Date now) { return lnh::observe(tracker, usage, policy, now); };
    services.bookTokens = [owner](const Desk& desk, const RunTokenUsage& previous, const RunTokenUsage& reported) {
        lnh::bookTokens(*owner, desk, previous, reported);
    };
    services.reportIfReady = [owner](const Job& job) { lnh::reportIfReady(*owner, job); };
    services.completeLiaisonIfReady = [owner](const Job& job) { lnh::completeLiaisonIfReady(*owner, job); };
    services.prepareCodexContext = [owner](EngineRequest request, Job job, std::shared_ptr<const AgentEngine> engine,
                                           std::shared_ptr<EngineRun> run) {
        return preparedCodexRequest(*owner, std::move(request), std::move(job), std::move(engine), std::move(run));
    };
    services.resumeExtensionRequests = [owner](bool scheduleWork) { lnh::resumeExtensionRequests(*owner, scheduleWork); };
    if (!store.hooks.stop)
        store.hooks.stop = [owner](const QUuid& jobID) { stop(*owner, jobID); };
    if (!store.hooks.schedule)
        store.hooks.schedule = [owner] { schedulePass(*owner); };
    if (!store.hooks.reportIfReady)
        store.hooks.reportIfReady = [owner](const Job& job) {
            if (const auto& report = runServices(*owner).reportIfReady)
                report(job);
        };
}

} // namespace lnh
