#include "tessik/TessikRevocation.h"

#include "model/Job.h"

#include <QHash>

namespace lnh::tessik {

void revokeTessikHandOffs(OfficeState& state, qsizetype index, const QList<QUuid>& allowed)
{
    if (index < 0 || index >= state.offices.size())
        return;
    Office& office = state.offices[index];
    if (!office.tessikTasks)
        return;
    QHash<QUuid, QUuid> officeOfJob;
    for (const Job& job : state.jobs)
        officeOfJob.insert(job.id, job.officeID);
    for (TessikTask& task : *office.tessikTasks) {
        if (task.reportJobID || !task.sourceJobID)
            continue;
        const auto source = officeOfJob.constFind(*task.sourceJobID);
        if (source == officeOfJob.cend() || allowed.contains(*source))
            continue;
        task.status = task.approvedByUser ? QStringLiteral("stopped") : QStringLiteral("dismissed");
        task.pendingApprovals.clear();
        task.reportWithoutRemoteOutput = true;
        task.error = task.approvedByUser ? revokedAfterSending : revokedBeforeSending;
    }
}

} // namespace lnh::tessik
