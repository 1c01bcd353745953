// The centre's outgoing team handoffs: the saved records in cloud-office.json, their submission as
// team mail, the server's answers and the one consolidation per director job.

#include "cloud/CloudOfficeCenter.h"

namespace lnh {

bool CloudOfficeCenter::hasOutstandingTeamHandoffs(const QSet<QUuid>& jobIDs) const
{
    if (!preferences_.outgoingTeam)
        return false;
    for (const TeamOfficeDispatch& handoff : *preferences_.outgoingTeam)
        if (jobIDs.contains(handoff.localJobID) && (!handoff.isFinal() || !handoff.reportJobID))
            return true;
    return false;
}

Expected<TeamOfficeDispatch> CloudOfficeCenter::prepareTeamHandoff(const QUuid&, const QUuid&, const QString&,
                                                                   const QString&, const QString&)
{
    // Without an approved teammate there is no one to hand work to.
    return std::unexpected(RunFailure::blocked(handoffRefused));
}

QCoro::Task<void> CloudOfficeCenter::submitTeamHandoff(QString)
{
    co_return;
}

std::optional<TeamOfficeDispatch> CloudOfficeCenter::teamDispatch(const QString& id) const
{
    if (preferences_.outgoingTeam)
        for (const TeamOfficeDispatch& handoff : *preferences_.outgoingTeam)
            if (handoff.id == id)
                return handoff;
    return std::nullopt;
}

std::expected<void, CloudOfficeFailure> CloudOfficeCenter::acceptTeamReply(const CloudTeamMail&, const QString&)
{
    return std::unexpected(CloudOfficeFailure::invalid(handoffRefused));
}

QCoro::Task<void> CloudOfficeCenter::reconcileTeamHandoffs()
{
    co_return;
}

bool CloudOfficeCenter::ownsTeamDispatch(const TeamOfficeDispatch&) const
{
    return false;
}

} // namespace lnh
