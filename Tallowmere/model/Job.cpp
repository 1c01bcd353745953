#include "model/Job.h"

namespace lnh {

QString Job::statusLabel() const
{
    switch (status) {
    case JobStatus::queued:
        return QStringLiteral("Queued");
    case JobStatus::running:
        return QStringLiteral("Working");
    case JobStatus::approval:
        if (!questionAnsweredAt && question && !question->isEmpty())
            return QStringLiteral("Answer needed");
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
