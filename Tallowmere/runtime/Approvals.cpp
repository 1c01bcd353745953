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

// The decision reaches the run, and the job tells when it could not.
void deliver(OfficeStore& store, const std::shared_ptr<EngineRun>& run, const QUuid& approvalID, const QUuid& jobID,
             bool allow)
{
    if (auto delivered = run->respond(approvalID, allow); !delivered) {
        const QString description = delivered.error().localizedDescription();
        store.editTaskStampingCompletion(jobID, [&](Job& job) { jobs::approvalNotDelivered(job, description); });
    }
    store.saveNow();
}

} // namespace

QCoro::Task<void> respond(OfficeStore& store, QUuid approvalID, QUuid jobID, bool allow, bool remember)
{
    const std::shared_ptr<EngineRun> run = liveRun(store, jobID);
    if (!run || run->cancelled())
        co_return;
    const QList<Approval> pending = runtime::status(store).approvals().value(jobID);
    const auto approval = std::find_if(pending.begin(), pending.end(), [&](const Approval& a) { return a.id == approvalID; });
    if (approval == pending.end())
        co_return;
    if (!remember) {
        deliver(store, run, approvalID, jobID, allow);
        co_return;
    }

    if (!allow || !approval->macPermission)
        co_return;
    const MacPermissionApproval& permission = *approval->macPermission;
    const Job* job = store.job(jobID);
    const Desk* desk = job ? store.desk(job->deskID) : nullptr;
    if (!desk || desk->archived == true)
        co_return;
    const Office* office = store.state().office(job->officeID);
    if (!office || !office->isLocal() || !office->macAccess || office->macAccess->mode != MacAccessMode::automation
        || office->macAccess->executionAccess(*desk) != Access::edit)
        co_return;
    MacPermissionPolicy policy = office->macPermissions.value_or(MacPermissionPolicy{});
    policy.grant(permission.action, permission.appID, permission.displayName, desk->id);
    if (!policy.allows(desk->id, permission.appID, permission.action))
        co_return;
    // The permission is kept before the run hears that it may go on.
    const QPointer<OfficeStore> guard(&store);
    QCoro::Task<bool> saving = saveMacPermissions(store, policy, office->id, approvalID);
    const bool saved = co_await std::move(saving);
    if (!guard)
        co_return;
    if (!saved) {
        guard->editTaskStampingCompletion(jobID, jobs::permissionNotSaved);
        co_return;
    }
    if (!run->cancelled())
        deliver(*guard, run, approvalID, jobID, allow);
}

QCoro::Task<Expected<void>> answerAgentInput(OfficeStore& store, QUuid requestID, QUuid jobID, QString answer)
{
    const QString trimmed = text::trimmed(answer);
    // A blank or overlong answer would never reach the agent; say so rather than that the
    // question has gone.
    if (trimmed.isEmpty())
        co_return std::unexpected(RunFailure::blocked(QStringLiteral("Write an answer before sending it.")));
    if (text::exceedsCharacters(trimmed, answerLimit))
        co_return std::unexpected(RunFailure::blocked(QStringLiteral("Keep the answer within 32,000 characters.")));

    const auto gone = [] { return std::unexpected(RunFailure::blocked(QStringLiteral("This question is no longer waiting for an answer."))); };
    const std::shared_ptr<EngineRun> run = liveRun(store, jobID);
    if (!run || run->cancelled())
        co_return gone();
    const QList<AgentInputRequest> pending = runtime::status(store).inputRequests().value(jobID);
    const auto request = std::find_if(pending.begin(), pending.end(), [&](const AgentInputRequest& r) { return r.id == requestID; });
    if (request == pending.end())
        co_return gone();
    const QString question = request->question;

    const Completion<Expected<void>> recording = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        const auto job = std::find_if(state.jobs.begin(), state.jobs.end(),
                                      [&](const Job& j) { return j.id == jobID && isActive(j.status); });
        if (job == state.jobs.end())
            return std::unexpected(RunFailure::blocked(QStringLiteral("This task is no longer active.")));
        job->questionAnsweredAt = Date::now();
        jobs::appendRunStep(*job, RunStep{newID(), Date::now(), QStringLiteral("Your answer"),
                                          question + QStringLiteral("\n\n") + trimmed, false});
        return {};
    });
    // The answer is kept before the agent has it.
    if (const Expected<void> recorded = co_await recording; !recorded)
        co_return recorded;
    if (!run->respondToInput(requestID, trimmed))
        co_return std::unexpected(RunFailure::blocked(QStringLiteral("The question has already ended.")));
    co_return {};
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
    store.editTaskStampingCompletion(jobID, [&](Job& job) { jobs::awaitApproval(job, approval); });
    if (const Job* changed = store.job(jobID)) {
        const QUuid officeID = changed->officeID;
        const QString title = changed->title;
        store.record(officeID, OfficeActivity::Kind::attention, approval.title, title, jobID);
        const auto& preferences = store.state().preferences;
        if (preferences && preferences->desktopNotifications == true && runServices(store).notify)
            runServices(store).notify(QStringLiteral("Approval required"), title);
    }
    store.saveNow();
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
        store.editTaskStampingCompletion(jobID, jobs::approvalsEnded);
    store.saveNow();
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
        store.editTaskStampingCompletion(jobID, [&](Job& j) { jobs::questionEnded(j, resume); });
    }
    store.saveNow();
    store.queueSave();
}

QCoro::Task<bool> saveMacPermissions(OfficeStore& store, MacPermissionPolicy policy, QUuid officeID,
                                     std::optional<QUuid> keepingApproval)
{
    if (!store.diskReadable())
        co_return false;
    const Office* office = store.state().office(officeID);
    if (!office || !office->isLocal())
        co_return false;
    const QPointer<OfficeStore> guard(&store);
    const Completion<bool> saving = store.saveEditOrUndo([&](OfficeState& state) { state.office(officeID)->macPermissions = policy; });
    if (!co_await saving || !guard)
        co_return false;
    OfficeStore& saved = *guard;
    saved.live<MacPermissionRevisions>().byOffice[officeID] += 1;

    QList<std::pair<QUuid, QUuid>> withdrawn; // job, approval
    const auto pending = runtime::status(saved).approvals();
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const Job* job = saved.job(it.key());
        if (!job || job->officeID != officeID)
            continue;
        for (const Approval& approval : it.value()) {
            if (approval.macPermission && approval.id != keepingApproval)
                withdrawn.append({it.key(), approval.id});
        }
    }
    for (const auto& [jobID, approvalID] : withdrawn) {
        if (const std::shared_ptr<EngineRun> run = liveRun(saved, jobID))
            run->withdrawApproval(approvalID);
    }
    co_return true;
}

} // namespace lnh::runtime
