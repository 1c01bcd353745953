#include "model/Job.h"

#include "model/Text.h"

#include <algorithm>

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

Job::Job() = default;
Job::Job(const Job&) = default;
Job::Job(Job&&) noexcept = default;
Job& Job::operator=(const Job&) = default;
Job& Job::operator=(Job&&) noexcept = default;
Job::~Job() = default;
bool Job::operator==(const Job&) const = default;

QString Job::statusLabel() const
{
    if (status == JobStatus::approval && !questionAnsweredAt && question && !question->isEmpty())
        return QStringLiteral("Answer needed");
    return lnh::statusLabel(status);
}

bool Job::hasOpenQuestion() const
{
    return !questionAnsweredAt && question && !text::isBlank(*question);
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

bool collectsReportRounds(const QList<Job>& jobs, const QUuid& parentID)
{
    return std::any_of(jobs.cbegin(), jobs.cend(),
                       [&](const Job& job) { return job.parentID == parentID && job.reportRound.has_value(); });
}

Job reportHandOver(const Job& delegating, QString title, QString text)
{
    Job handOver;
    handOver.deskID = delegating.deskID;
    handOver.officeID = delegating.officeID;
    handOver.prompt = delegating.prompt;
    handOver.parentID = delegating.parentID;
    handOver.reportRound = delegating.reportRound;
    handOver.projectID = delegating.projectID;
    handOver.resultID = delegating.resultID;
    handOver.title = std::move(title);
    handOver.status = JobStatus::done;
    handOver.text = std::move(text);
    return handOver;
}

} // namespace lnh
