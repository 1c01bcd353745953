#include "mac/MacAccess.h"

#include "engines/EngineRun.h"
#include "store/JobChanges.h"
#include "store/OfficeStore.h"
#include "workspaces/Folders.h"

namespace lnh::mac {

namespace {

QString actionWord(MacGrantAction action)
{
    return QString(rawValue(action));
}

QString capitalised(const QString& word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

} // namespace

std::optional<MacToolContext> macToolContext(const OfficeStore& store, const QUuid& agentID, const QUuid& jobID,
                                             const QString& folder, const EngineRun& run, LiveRunCheck isLive)
{
    if (store.runtimeSleeping() || store.quitting || store.saveIssue())
        return std::nullopt;
    if (!isLive(store, jobID, &run) || run.cancelled())
        return std::nullopt;
    const Job* job = store.job(jobID);
    if (!job || !isActive(job->status) || job->deskID != agentID)
        return std::nullopt;
    const Desk* desk = store.desk(agentID);
    if (!desk || desk->paused.value_or(false) || desk->archived.value_or(false) || desk->officeID != job->officeID)
        return std::nullopt;
    const Office* found = store.state().office(job->officeID);
    if (!found || !found->isLocal() || found->paused)
        return std::nullopt;
    if (!found->macAccess || found->macAccess->mode != MacAccessMode::automation
        || found->macAccess->executionAccess(*desk) != Access::edit)
        return std::nullopt;

    MacToolContext context;
    context.officeID = found->id;
    context.agentID = desk->id;
    // Duplicates are kept: the order says which folder the session tries first.
    context.writableFolders << workspaces::canonicalPath(folder);
    context.writableFolders << found->macAccess->additionalFolders();
    context.writableFolders << workspaces::providerProjectRoots(store, *found, Access::edit);
    context.permissionRevision = QString::number(store.live<MacPermissionRevisions>().byOffice.value(found->id, 0));
    return context;
}

QCoro::Task<bool> authorizeMac(QPointer<OfficeStore> store, QString appID, QString displayName, MacGrantAction action,
                               QUuid agentID, QUuid jobID, QString folder, std::weak_ptr<EngineRun> weakRun,
                               LiveRunCheck isLive)
{
    std::shared_ptr<EngineRun> run = weakRun.lock();
    if (!store || !run)
        co_return false;
    const std::optional<MacToolContext> before = macToolContext(*store, agentID, jobID, folder, *run, isLive);
    if (!before)
        co_return false;
    const Office* found = store->state().office(before->officeID);
    if (!found)
        co_return false;
    if (found->macPermissions.value_or(MacPermissionPolicy{}).allows(agentID, appID, action))
        co_return true;

    const Desk* desk = store->desk(agentID);
    const QString agent = desk ? desk->name : QStringLiteral("This agent");
    const QString word = actionWord(action);
    const QString title = capitalised(word) + QStringLiteral(" · ") + displayName;
    const QString detail = agent + QStringLiteral(" wants to ") + word + QLatin1Char(' ') + displayName
        + QStringLiteral(".\nApp: ") + appID + QStringLiteral("\nOffice: ") + found->name
        + QStringLiteral("\n\nAllow once for this action, or save this app permission for ") + agent
        + QStringLiteral(". You can revoke it in Settings → Computer & files → Saved computer permissions. "
                         "Task instructions still determine what the agent may do; system permissions remain "
                         "separate.");
    const QUuid officeID = before->officeID;
    const QString revision = before->permissionRevision;
    // Named before the wait: GCC 12 destroys a temporary of a co_await's call twice.
    std::optional<MacPermissionApproval> permission = MacPermissionApproval{appID, displayName, action};
    CancellationToken never;
    const bool allowed = co_await run->requestManagedApproval(title, detail, std::move(permission), std::move(never));

    if (!allowed || run->cancelled() || !store)
        co_return false;
    // The state after the wait decides: the job may have stopped, paused or moved meanwhile.
    const std::optional<MacToolContext> after = macToolContext(*store, agentID, jobID, folder, *run, isLive);
    if (!after)
        co_return false;
    if (after->permissionRevision == revision)
        co_return true;
    // The saved permissions changed while the owner decided (perhaps by saving this very answer):
    // the saved policy now rules.
    const Office* again = store->state().office(officeID);
    const bool saved = again && again->macPermissions && again->macPermissions->allows(agentID, appID, action);
    co_return saved;
}

void recordMacAction(OfficeStore& store, const QUuid& jobID, const QString& text, LiveRunCheck isLive)
{
    if (!isLive(store, jobID, nullptr))
        return;
    store.editTaskStampingCompletion(jobID, [&](Job& job) { jobs::macActionStep(job, text); });
    store.queueSave();
}

std::shared_ptr<MacToolSession> makeMacToolSession(QPointer<OfficeStore> store, std::weak_ptr<EngineRun> run,
                                                   QUuid agentID, QUuid jobID, std::shared_ptr<QString> folder,
                                                   LiveRunCheck isLive)
{
    const auto folderNow = [folder] { return folder ? *folder : QString(); };

    MacToolSession::ContextProvider provide = [=]() -> std::optional<MacToolContext> {
        const std::shared_ptr<EngineRun> live = run.lock();
        if (!store || !live || live->cancelled())
            return std::nullopt;
        return macToolContext(*store, agentID, jobID, folderNow(), *live, isLive);
    };
    MacToolSession::Authorizer authorize = [=](QString appID, QString displayName, MacGrantAction action) {
        return authorizeMac(store, std::move(appID), std::move(displayName), action, agentID, jobID, folderNow(), run, isLive);
    };
    MacToolSession::Auditor audit = [=](QString text) {
        if (store)
            recordMacAction(*store, jobID, text, isLive);
    };
    return std::make_shared<MacToolSession>(folder, std::move(provide), std::move(authorize), std::move(audit));
}

} // namespace lnh::mac
