// The owner's answers to agents' approvals and questions, and the pending lists they answer.

#include "store/OfficeStore.h"

#include "engines/EngineRun.h"
#include "store/JobChanges.h"
#include "runtime/RunEvents.h"

namespace lnh {

namespace {
constexpr qsizetype answerLimit = 32000;
}

void OfficeStore::respond(const QUuid& approvalID, const QUuid& jobID, bool allow, bool remember)
{
    const auto live = active.constFind(jobID);
    if (live == active.cend() || !live->run || live->run->cancelled())
        return;
    const std::shared_ptr<EngineRun> run = live->run;
    const QList<Approval> pending = approvals().value(jobID);
    const auto approval = std::find_if(pending.begin(), pending.end(), [&](const Approval& a) { return a.id == approvalID; });
    if (approval == pending.end())
        return;

    if (remember) {
        if (!allow || !approval->macPermission)
            return;
        const MacPermissionApproval& permission = *approval->macPermission;
        const Job* job = this->job(jobID);
        const Desk* desk = job ? this->desk(job->deskID) : nullptr;
        if (!desk || desk->archived == true)
            return;
        const Office* office = state_.office(job->officeID);
        if (!office || !office->isLocal() || !office->macAccess || office->macAccess->mode != MacAccessMode::automation
            || office->macAccess->executionAccess(*desk) != Access::edit)
            return;
        MacPermissionPolicy policy = office->macPermissions.value_or(MacPermissionPolicy{});
        policy.grant(permission.action, permission.appID, permission.displayName, desk->id);
        if (!policy.allows(desk->id, permission.appID, permission.action))
            return;
        if (!saveMacPermissions(policy, office->id, approvalID)) {
            update(jobID, jobs::permissionNotSaved);
            return;
        }
    }

    if (auto delivered = run->respond(approvalID, allow); !delivered) {
        const QString description = delivered.error().localizedDescription();
        update(jobID, [&](Job& job) { jobs::approvalNotDelivered(job, description); });
    }
    persist();
}

Expected<void> OfficeStore::answerAgentInput(const QUuid& requestID, const QUuid& jobID, const QString& answer)
{
    const QString trimmed = text::trimmed(answer);
    // A blank or overlong answer would never reach the agent; say so rather than that the
    // question has gone.
    if (trimmed.isEmpty())
        return std::unexpected(RunFailure::blocked(QStringLiteral("Write an answer before sending it.")));
    if (text::exceedsCharacters(trimmed, answerLimit))
        return std::unexpected(RunFailure::blocked(QStringLiteral("Keep the answer within 32,000 characters.")));

    const auto gone = [] { return std::unexpected(RunFailure::blocked(QStringLiteral("This question is no longer waiting for an answer."))); };
    const auto live = active.constFind(jobID);
    if (live == active.cend() || !live->run || live->run->cancelled())
        return gone();
    const std::shared_ptr<EngineRun> run = live->run;
    const QList<AgentInputRequest> pending = inputRequests().value(jobID);
    const auto request = std::find_if(pending.begin(), pending.end(), [&](const AgentInputRequest& r) { return r.id == requestID; });
    if (request == pending.end())
        return gone();
    const QString question = request->question;

    auto recorded = mutatePortfolio([&](OfficeState& state) -> Expected<void> {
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

void OfficeStore::approvalRequested(const QUuid& jobID, const Approval& approval)
{
    // The first-office setup conversation only talks; whatever it asks to do is declined unseen.
    const Job* job = this->job(jobID);
    if (job && job->setupOrientation == true) {
        const auto live = active.constFind(jobID);
        if (live != active.cend() && live->run) {
            const std::shared_ptr<EngineRun> run = live->run;
            (void)run->respond(approval.id, false); // the engine may no longer wait for it
        }
        return;
    }
    const QList<Approval> pending = approvals().value(jobID);
    if (std::any_of(pending.begin(), pending.end(), [&](const Approval& a) { return a.id == approval.id; }))
        return;
    approvals.edit([&](QMap<QUuid, QList<Approval>>& all) { all[jobID].append(approval); });
    update(jobID, [&](Job& job) { jobs::awaitApproval(job, approval); });
    if (const Job* changed = this->job(jobID)) {
        const QUuid officeID = changed->officeID;
        const QString title = changed->title;
        record(officeID, OfficeActivity::Kind::attention, approval.title, title, jobID);
        const auto& preferences = state_.preferences;
        if (preferences && preferences->desktopNotifications == true && services.notify)
            services.notify(QStringLiteral("Approval required"), title);
    }
    persist();
    queueSave();
}

void OfficeStore::approvalEnded(const QUuid& jobID, const QUuid& approvalID)
{
    approvals.edit([&](QMap<QUuid, QList<Approval>>& all) {
        auto it = all.find(jobID);
        if (it == all.end())
            return;
        it->removeIf([&](const Approval& a) { return a.id == approvalID; });
        if (it->isEmpty())
            all.erase(it);
    });
    // Only a job that still waits, on a run that still works, goes back to running: an end that
    // arrives after the run finished must not revive the finished job.
    const auto live = active.constFind(jobID);
    const Job* job = this->job(jobID);
    const bool stillWaiting = job && job->status == JobStatus::approval && live != active.cend() && live->run
        && !live->run->cancelled();
    if (stillWaiting && !approvals().contains(jobID) && !inputRequests().contains(jobID))
        update(jobID, jobs::approvalsEnded);
    persist();
    queueSave();
}

void OfficeStore::inputRequested(const QUuid& jobID, const AgentInputRequest& request)
{
    const Job* job = this->job(jobID);
    const Desk* asker = job ? desk(job->deskID) : nullptr;
    askOwner(*this, jobID, request, asker ? asker->name : QString());
}

void OfficeStore::inputEnded(const QUuid& jobID, const QUuid& requestID)
{
    inputRequests.edit([&](QMap<QUuid, QList<AgentInputRequest>>& all) {
        auto it = all.find(jobID);
        if (it == all.end())
            return;
        it->removeIf([&](const AgentInputRequest& r) { return r.id == requestID; });
        if (it->isEmpty())
            all.erase(it);
    });
    if (!inputRequests().contains(jobID)) {
        const auto live = active.constFind(jobID);
        const Job* job = this->job(jobID);
        const bool resume = !approvals().contains(jobID) && live != active.cend() && live->run && !live->run->cancelled()
            && job && job->status == JobStatus::approval;
        update(jobID, [&](Job& j) { jobs::questionEnded(j, resume); });
    }
    persist();
    queueSave();
}

bool OfficeStore::saveMacPermissions(const MacPermissionPolicy& policy, const QUuid& officeID,
                                     const std::optional<QUuid>& keepingApproval)
{
    if (!diskReadable_)
        return false;
    const Office* office = state_.office(officeID);
    if (!office || !office->isLocal())
        return false;
    const std::optional<MacPermissionPolicy> previous = office->macPermissions;
    editState([&](OfficeState& state) { state.office(officeID)->macPermissions = policy; });
    if (!persist()) {
        editState([&](OfficeState& state) { state.office(officeID)->macPermissions = previous; });
        return false;
    }
    macPermissionRevisions[officeID] += 1;

    QList<std::pair<QUuid, QUuid>> withdrawn; // job, approval
    const auto pending = approvals();
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const Job* job = this->job(it.key());
        if (!job || job->officeID != officeID)
            continue;
        for (const Approval& approval : it.value()) {
            if (approval.macPermission && approval.id != keepingApproval)
                withdrawn.append({it.key(), approval.id});
        }
    }
    for (const auto& [jobID, approvalID] : withdrawn) {
        const auto live = active.constFind(jobID);
        if (live != active.cend() && live->run)
            live->run->withdrawApproval(approvalID);
    }
    return true;
}

} // namespace lnh
