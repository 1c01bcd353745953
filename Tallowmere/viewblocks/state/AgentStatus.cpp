#include "viewblocks/state/AgentStatus.h"

#include "accounts/AccountStatus.h"
#include "runtime/AgentOperations.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeColors.h"

namespace lnh::office {

void AgentTasks::add(const Job& job)
{
    if (!active && isActive(job.status))
        active = &job;
    queued = queued || job.status == JobStatus::queued;
    last = &job;
}

AgentTasks AgentTasks::of(const TaskList& tasks, const QUuid& deskID)
{
    AgentTasks found;
    for (const Job& job : tasks)
        if (job.deskID == deskID)
            found.add(job);
    return found;
}

QString agentStatus(const OfficeStore& store, const TaskList& tasks, const Desk& desk)
{
    return agentStatus(store, AgentTasks::of(tasks, desk.id), desk);
}

QColor agentColor(const OfficeStore& store, const TaskList& tasks, const Desk& desk)
{
    return agentColor(store, AgentTasks::of(tasks, desk.id), desk);
}

QString agentStatus(const OfficeStore& store, const AgentTasks& own, const Desk& desk)
{
    if (desk.archived.value_or(false))
        return QStringLiteral("Archived");
    if (desk.paused.value_or(false))
        return QStringLiteral("Paused");
    if (own.active) {
        if (!runtime::status(store).inputRequests().value(own.active->id).isEmpty())
            return QStringLiteral("Answer needed");
        return own.active->status == JobStatus::running ? QStringLiteral("Working") : QStringLiteral("Approval required");
    }
    if (own.queued)
        return QStringLiteral("Queued");
    if (own.last && canRetry(own.last->status))
        return statusLabel(own.last->status);
    using Badge = AccountStatus::LoginBadge;
    if (const auto badge = accounts::status(store).login().constFind(desk.provider);
        badge != accounts::status(store).login().cend()) {
        if (*badge == Badge::signedOut)
            return QStringLiteral("Sign-in required");
        if (*badge == Badge::accessUnavailable)
            return QStringLiteral("Signed in · access unavailable");
        if (*badge == Badge::missing)
            return QStringLiteral("CLI missing");
    }
    return runtime::isAgentSleeping(store, desk) ? QStringLiteral("Sleeping") : QStringLiteral("Idle");
}

QColor agentColor(const OfficeStore& store, const AgentTasks& own, const Desk& desk)
{
    if (desk.paused.value_or(false))
        return OfficeColors::orange();
    if (own.active)
        return own.active->status == JobStatus::approval ? OfficeColors::orange() : OfficeColors::green();
    using Badge = AccountStatus::LoginBadge;
    if (const auto badge = accounts::status(store).login().constFind(desk.provider);
        badge != accounts::status(store).login().cend() && (*badge == Badge::signedOut || *badge == Badge::missing))
        return OfficeColors::orange();
    if (own.last && canRetry(own.last->status))
        return OfficeColors::orange();
    return OfficeColors::muted();
}

} // namespace lnh::office
