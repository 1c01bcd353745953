#include "model/Job.h"
#include "store/OfficeStore.h"

namespace lnh {

void OfficeStore::editTaskStampingCompletion(const QUuid& jobID, FunctionRef<void(Job&)> change)
{
    const std::optional<qsizetype> at = jobPosition(jobID);
    if (!at)
        return;
    const qsizetype index = *at;
    const JobStatus before = state_.jobs[index].status;
    editJob(index, change);
    const JobStatus after = state_.jobs[index].status;
    if (after == before || after == JobStatus::approval)
        return;
    editJob(index, [&](Job& job) {
        if (after == JobStatus::queued || after == JobStatus::running)
            job.completedAt.reset();
        else
            job.completedAt = Date::now();
    });
}

void OfficeStore::editTaskUnstamped(const QUuid& jobID, FunctionRef<void(Job&)> change)
{
    if (const std::optional<qsizetype> at = jobPosition(jobID))
        editJob(*at, change);
}

} // namespace lnh
