// The services the runtime installs for itself, its reach into Git, the project folders and other
// offices' gateways, and the store's hooks it installs. They live apart from RunServices.h, which
// only declares the services: every step of a run includes that header, and this file includes the
// steps, so keeping the two together would tie every step to every other one.

#include "runtime/RunServices.h"

#include "lifecycle/RestoreServices.h"
#include "openclaw/OpenClawConversation.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "openclaw/RemoteDelegation.h"
#include "openclaw/RemoteResultChecks.h"
#include "runtime/Attachments.h"
#include "runtime/LiveRuns.h"
#include "runtime/OwnerControls.h"
#include "runtime/ProjectWork.h"
#include "runtime/Reports.h"
#include "runtime/RunEvents.h"
#include "runtime/Scheduling.h"
#include "workspaces/GitReviewContext.h"

namespace lnh {

RunServices::RunServices(OfficeStore& store)
{
    OfficeStore* owner = &store; // the services live inside the store and never outlive it
    RunServices& services = *this;
    services.gitReviewContext = [](QString folder) { return GitReviewContext::read(std::move(folder)); };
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
        store.hooks.reportIfReady = [owner](const Job& job) { runtime::reportIfReady(*owner, job); };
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
