#include "runtime/RunRequest.h"

#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "base/Cancellation.h"
#include "engines/CodexEngine.h"
#include "knowledge/KnowledgeBase.h"
#include "portfolio/ProjectAssignments.h"
#include "runtime/Attachments.h"
#include "runtime/Enqueue.h"
#include "runtime/ProjectWork.h"
#include "runtime/RequestDecision.h"
#include "runtime/RunServices.h"
#include "runtime/RunToolDispatcher.h"
#include "store/OfficeStore.h"
#include "workspaces/Folders.h"

namespace lnh::runtime {

namespace {

RoutingAccounts routingAccounts(const OfficeStore& store)
{
    RoutingAccounts accounts;
    accounts.providers = accounts::providers(store);
    for (auto it = accounts::status(store).login().cbegin(); it != accounts::status(store).login().cend(); ++it) {
        if (it.value() == AccountStatus::LoginBadge::signedIn)
            accounts.eligible.insert(it.key());
    }
    accounts.modelCatalogs = accounts::status(store).modelCatalogs();
    return accounts;
}

} // namespace

std::shared_ptr<const RoutingContext> routingContext(const OfficeStore& store, const Office& office, const Desk& coordinator,
                                                     const Job& job, bool liaison, bool orientation)
{
    return routingContext(store.state(), routingAccounts(store), office, coordinator, job, liaison, orientation);
}

namespace {

// Reads what the request is decided from: the run's values, and what the office holds for it.
RequestGrounds requestGrounds(const RunTaskContext& context, OfficeStore& store)
{
    const Job& job = context.job;
    const RunServices& services = runServices(store);
    RequestGrounds grounds{store.state(), job, context.startDesk, context.desk, context.jobID, *context.folder,
                           context.executable};
    grounds.codex = dynamic_cast<const CodexEngine*>(context.engine.get()) != nullptr;
    grounds.now = Date::now();

    if (job.projectID)
        grounds.projectSession = projectSession(store, context.startDesk.id, *job.projectID, *context.folder);
    grounds.projectContext = portfolio::projectContext(store, job);
    if (const Expected<void> checked = validateJobAttachments(store, job.attachments.value_or(QList<JobAttachment>{}));
        !checked)
        grounds.attachmentRefusal = checked.error();
    if (const KnowledgeBase* knowledge = store.controller<KnowledgeBase>())
        grounds.retrievedKnowledge = knowledge->knowledgeContext(job.officeID, context.desk.id, job.projectID, job.prompt, job.id);

    // The provider roots validate every grant on the file system, so they are read only for the
    // runs that may be offered them.
    const Office* office = store.state().office(job.officeID);
    if (office && job.setupOrientation != true) {
        grounds.providerReadRoots = workspaces::providerProjectRoots(store, *office, Access::review);
        grounds.providerEditRoots = workspaces::providerProjectRoots(store, *office, Access::edit);
    }

    if (!context.startDesk.isOfficeLiaison()) {
        if (services.extensionInstructions) {
            const RunAccess access = runAccess(store.state(), job, context.desk, grounds.projectSession);
            grounds.extensionInstructions = services.extensionInstructions(access.desk, access.canWrite());
        }
        for (auto tool = services.appTools.cbegin(); tool != services.appTools.cend(); ++tool)
            grounds.installedTools.insert(tool.key(), tool->definition);
    }
    if (context.startDesk.canRoute())
        grounds.accounts = routingAccounts(store);
    return grounds;
}

// Saves the run's resource references and model selection on its job, then completes the request
// with its tool dispatcher. Throws when the selection cannot be saved or the request is refused.
QCoro::Task<EngineRequest> writeRequest(RunTaskContext& context, RequestAssembly assembled)
{
    EngineRequest& request = assembled.request;
    context.store->editTaskStampingCompletion(context.jobID, [&](Job& stored) {
        stored.resourceReferences = request.resourceReferences;
        stored.modelSelection = request.modelSelection;
    });
    const Completion<bool> recorded = context.store->saveNow();
    if (!co_await recorded)
        throw RunFailure::blocked(QStringLiteral("Could not save the execution model record."));
    if (!context.store)
        throw Cancelled();
    if (assembled.refusal)
        throw *assembled.refusal;
    if (assembled.toolAccess)
        request.managedToolCall = makeToolDispatcher(context, *assembled.toolAccess);
    request.bridgeExecutable = runServices(*context.store).bridgeExecutable;
    co_return std::move(request);
}

} // namespace

QCoro::Task<EngineRequest> assembleRequest(RunTaskContext& context)
{
    if (!context.store)
        throw Cancelled();
    RequestAssembly assembled = decideRequest(requestGrounds(context, *context.store));
    const bool readsReviewContext = assembled.readsReviewContext;
    EngineRequest request = co_await writeRequest(context, std::move(assembled));
    if (readsReviewContext && runServices(*context.store).gitReviewContext) {
        // The read may outlive the store; the request keeps what was read before it.
        const auto read = runServices(*context.store).gitReviewContext;
        const QString folder = *context.folder;
        request.reviewContext = co_await read(folder);
    }
    co_return request;
}

} // namespace lnh::runtime
