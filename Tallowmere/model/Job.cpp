#include "model/Job.h"

namespace lnh {

QString statusLabel(JobStatus status)
{
    switch (status) {
    case JobStatus::queued:
        return QStringLiteral("Queued");
    case JobStatus::running:
        return QStringLiteral("Working");
    case JobStatus::approval:
        return QStringLiteral("Approval required");
    case JobStatus::done:
        return QStringLiteral("Done");
    case JobStatus::blocked:
        return QStringLiteral("Blocked");
    case JobStatus::failed:
        return QStringLiteral("Failed");
    case JobStatus::stopped:
        return QStringLiteral("Interrupted");
    }
    return {};
}

QString Job::statusLabel() const
{
    if (status == JobStatus::approval && !questionAnsweredAt && question && !question->isEmpty())
        return QStringLiteral("Answer needed");
    return lnh::statusLabel(status);
}

void Job::beginRuntimeTurn(const QString& turnID)
{
    if (runtimeTurnID == turnID)
        return;
    if (runtimeTurnID && (livePlan || fileChanges || turnDiff)) {
        if (!workHistory)
            workHistory.emplace();
        workHistory->append(RunWorkSnapshot{*runtimeTurnID, livePlan, fileChanges, turnDiff});
    }
    livePlan.reset();
    fileChanges.reset();
    turnDiff.reset();
    runtimeTurnID = turnID;
}

} // namespace lnh
