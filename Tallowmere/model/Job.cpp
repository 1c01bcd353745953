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

namespace {

// Whether a member moves in memory as its bytes: Qt's texts, lists, maps and identifiers, plain
// values, and optionals and records of them.
template <class T>
constexpr bool movesAsBytes()
{
    if constexpr (json::IsOptional<T>::value) {
        return movesAsBytes<typename T::value_type>();
    } else if constexpr (json::IsRecord<T>::value) {
        using C = json::RecordCodec<T>;
        return []<std::size_t... I>(std::index_sequence<I...>) {
            return (movesAsBytes<typename C::template Member<I>>() && ...);
        }(std::make_index_sequence<C::count>{});
    } else {
        return QTypeInfo<T>::isRelocatable;
    }
}

static_assert(movesAsBytes<Job>(), "a task is declared relocatable (Job.h): each of its members must be so");

} // namespace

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
