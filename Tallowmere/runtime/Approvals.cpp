// The owner's answers to agents' approvals and questions, and the pending lists they answer.

#include "runtime/Approvals.h"

#include "engines/EngineRun.h"
#include "mac/MacAccess.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunEvents.h"
#include "runtime/RunServices.h"
#include "runtime/RuntimeStatus.h"
#include "store/JobChanges.h"

namespace lnh::runtime {

namespace {
constexpr qsizetype answerLimit = 32000;
}

void respond(OfficeStore& store, const QUuid& approvalID, const QUuid& jobID, bool allow, bool remember)
{
    const std::shared_ptr<EngineRun> run = liveRun(store, jobID);
    if (!run || run->cancelled())
        return;
    const QList<Approval> pending = runtime::status(store).approvals().value(jobID);
    const auto approval = std::find_if(pending.begin(), pending.end(), [&](const Approval& a) { return a.id == approvalID; });
    if (approval == pending.end())
        return;

    if (remember) {
        if (!allow || !approval->macPermission)
            return;
        const MacPermissionApproval& permission = *approval->macPermission;
        const Job* job = store.job(jobID);
        const Desk* desk = job ? store.desk(job->deskID) : nullptr;
        if (!desk || desk->archived == true)
            return;
        const Office* office = store.state().office(job->officeID);
        if (!office || !office->isLocal() || !office->macAccess || office->macAccess->mode != MacAccessMode::automation
            || office->macAccess->executionAccess(*desk) != Access::edit)
            return;
        MacPermissionPolicy policy = office->macPermissions.value_or(MacPermissionPolicy{});
        policy.grant(permission.action, permission.appID, permission.displayName, desk->id);
        if (!policy.allows(desk->id, permission.appID, permission.action))
            return;
        if (!saveMacPermissions(store, policy, office->id, approvalID)) {
            store.update(jobID, jobs::permissionNotSaved);
            return;
        }
    }

    if (auto delivered = run->respond(approvalID, allow); !delivered) {
        const QString description = delivered.error().localizedDescription();
        store.update(jobID, [&](Job& job) { jobs::approvalNotDelivered(job, description); });
    }
    store.persist();
}

Expected<void> answerAgentInput(OfficeStore& store, const QUuid& requestID, const QUuid& jobID, const QString& answer)
{
    const QString trimmed = text::trimmed(answer);
    // A blank or overlong answer would never reach the agent; say so rather than that the
    // question has gone.
    if (trimmed.isEmpty())
        return std::unexpected(RunFailure::blocked(QStringLiteral("Write an answer before sending it.")));
    if (text::exceedsCharacters(trimmed, answerLimit))
        return std::unexpected(RunFailure::blocked(QStringLiteral("Keep the answer within 32,000 characters.")));

    const auto gone = [] { return std::unexpected(RunFailure::blocked(QStringLiteral("This question is no longer waiting for an answer."))); };
    const std::shared_ptr<EngineRun> run = liveRun(store, jobID);
    if (!run || run->cancelled())
        return gone();
    const QList<AgentInputRequest> pending = runtime::status(store).inputRequests().value(jobID);
    const auto request = std::find_if(pending.begin(), pending.end(), [&](const AgentInputRequest& r) { return r.id == requestID; });
    if (request == pending.end())
        return gone();
    const QString question = request->question;

    auto recorded = store.mutatePortfolio([&](OfficeState& state) -> Expected<void> {
        const auto job = std::find_if(state.jobs.begin(), state.jobs.end(),
                                      [&](const Job& j) { return j.id == jobID && isActive(j.status); });
        if (job == state.jobs.end())
            return std::unexpected(RunFailure::blocked(QStringLiteral("This task is no longer active.")));
        job->questionAnsweredAt = Date::now();
        jobs::appendRunStep(*job, RunStep{newID(), Date::now(), QStringLiteral("Your answer"),
                                          question + QStringLiteral("\n\n") + trimmed, false});
        return {};
    });
    if (!recorded)
        return recorded;
    if (!run->respondToInput(requestID, trimmed))
        return std::unexpected(RunFailure::blocked(QStringLiteral("The question has already ended.")));
    return {};
}

void approvalRequested(OfficeStore& store, const QUuid& jobID, const Approval& approval)
{
    // The first-office setup conversation only talks; whatever it asks to do is declined unseen.
    const Job* job = store.job(jobID);
    if (job && job->setupOrientation == true) {
        if (const std::shared_ptr<EngineRun> run = liveRun(store, jobID))
            (void)run->respond(approval.id, false); // the engine may no longer wait for it
        return;
    }
    const QList<Approval> pending = runtime::status(store).approvals().value(jobID);
    if (std::any_of(pending.begin(), pending.end(), [&](const Approval& a) { return a.id == approval.id; }))
        return;
    runtime::status(store).approvals.edit([&](QMap<QUuid, QList<Approval>>& all) { all[jobID].append(approval); });
    store.update(jobID, [&](Job& job) { jobs::awaitApproval(job, approval); });
    if (const Job* changed = store.job(jobID)) {
        const QUuid officeID = changed->officeID;
        const QString title = changed->title;
        store.record(officeID, OfficeActivity::Kind::attention, approval.title, title, jobID);
        const auto& preferences = store.state().preferences;
        if (preferences && preferences->desktopNotifications == true && runServices(store).notify)
            runServices(store).notify(QStringLiteral("Approval required"), title);
    }
    store.persist();
    store.queueSave();
}

void approvalEnded(OfficeStore& store, const QUuid& jobID, const QUuid& approvalID)
{
    runtime::status(store).approvals.edit([&](QMap<QUuid, QList<Approval>>& all) {
        auto it = all.find(jobID);
        if (it == all.end())
            return;
        it->removeIf([&](const Approval& a) { return a.id == approvalID; });
        if (it->isEmpty())
            all.erase(it);
    });
    // Only a job that still waits, on a run that still works, goes back to running: an end that
    // arrives after the run finished must not revive the finished job.
    const std::shared_ptr<EngineRun> run = liveRun(store, jobID);
    const Job* job = store.job(jobID);
    const bool stillWaiting = job && job->status == JobStatus::approval && run && !run->cancelled();
    if (stillWaiting && !runtime::status(store).approvals().contains(jobID)
        && !runtime::status(store).inputRequests().contains(jobID))
        store.update(jobID, jobs::approvalsEnded);
    store.persist();
    store.queueSave();
}

void inputRequested(OfficeStore& store, const QUuid& jobID, const AgentInputRequest& request)
{
    const Job* job = store.job(jobID);
    const Desk* asker = job ? store.desk(job->deskID) : nullptr;
    askOwner(store, jobID, request, asker ? asker->name : QString());
}

void inputEnded(OfficeStore& store, const QUuid& jobID, const QUuid& requestID)
{
    runtime::status(store).inputRequests.edit([&](QMap<QUuid, QList<AgentInputRequest>>& all) {
        auto it = all.find(jobID);
        if (it == all.end())
            return;
        it->removeIf([&](const AgentInputRequest& r) { return r.id == requestID; });
        if (it->isEmpty())
            all.erase(it);
    });
    if (!runtime::status(store).inputRequests().contains(jobID)) {
        const std::shared_ptr<EngineRun> run = liveRun(store, jobID);
        const Job* job = store.job(jobID);
        const bool resume = !runtime::status(store).approvals().contains(jobID) && run && !run->cancelled() && job
            && job->status == JobStatus::approval;
        store.update(jobID, [&](Job& j) { jobs::questionEnded(j, resume); });
    }
    store.persist();
    store.queueSave();
}

bool saveMacPermissions(OfficeStore& store, const MacPermissionPolicy& policy, const QUuid& officeID,
                                     const std::optional<QUuid>& keepingApproval)
{
    if (!store.diskReadable())
        return false;
    const Office* office = store.state().office(officeID);
    if (!office || !office->isLocal())
        return false;
    const std::optional<MacPermissionPolicy> previous = office->macPermissions;
    store.editState([&](OfficeState& state) { state.office(officeID)->macPermissions = policy; });
    if (!store.persist()) {
        store.editState([&](OfficeState& state) { state.office(officeID)->macPermissions = previous; });
        return false;
    }
    store.live<MacPermissionRevisions>().byOffice[officeID] += 1;

    QList<std::pair<QUuid, QUuid>> withdrawn; // job, approval
    const auto pending = runtime::status(store).approvals();
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const Job* job = store.job(it.key());
        if (!job || job->officeID != officeID)
            continue;
        for (const Approval& approval : it.value()) {
            if (approval.macPermission && approval.id != keepingApproval)
                withdrawn.append({it.key(), approval.id});
        }
    }
    for (const auto& [jobID, approvalID] : withdrawn) {
        if (const std::shared_ptr<EngineRun> run = liveRun(store, jobID))
            run->withdrawApproval(approvalID);
    }
    return true;
}

} // namespace lnh::runtime
