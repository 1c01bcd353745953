#include "store/OfficeStore.h"

namespace lnh {

void OfficeStore::update(const QUuid& jobID, const std::function<void(Job&)>& change)
{
    const auto it = std::find_if(state_.jobs.begin(), state_.jobs.end(), [&](const Job& job) { return job.id == jobID; });
    if (it == state_.jobs.end())
        return;
    const qsizetype index = it - state_.jobs.begin();
    const JobStatus before = state_.jobs[index].status;
    editState([&](OfficeState& state) { change(state.jobs[index]); });
    const JobStatus after = state_.jobs[index].status;
    if (after == before || after == JobStatus::approval)
        return;
    editState([&](OfficeState& state) {
        Job& job = state.jobs[index];
        if (after == JobStatus::queued || after == JobStatus::running)
            job.completedAt.reset();
        else
            job.completedAt = Date::now();
    });
}

} // namespace lnh
