#include "cloud/AppendedJob.h"

#include "store/OfficeStore.h"

namespace lnh::cloud {

QCoro::Task<Expected<QUuid>> appendJob(OfficeStore& store, Job job)
{
    const Completion<Expected<void>> saving = store.saveRefusableEditOrUndo([&](OfficeState& edited) -> Expected<void> {
        edited.jobs.append(job);
        return {};
    });
    // The pass waits for the write; a failed write takes the job back before it runs.
    store.schedule();
    if (const Expected<void> saved = co_await saving; !saved)
        co_return std::unexpected(saved.error());
    co_return job.id;
}

} // namespace lnh::cloud
