#include "cloud/AppendedJob.h"

#include "store/OfficeStore.h"

namespace lnh::cloud {

Expected<QUuid> appendJob(OfficeStore& store, const Job& job)
{
    const Expected<void> saved = store.mutatePortfolio([&](OfficeState& edited) -> Expected<void> {
        edited.jobs.append(job);
        return {};
    });
    if (!saved)
        return std::unexpected(saved.error());
    store.schedule();
    return job.id;
}

} // namespace lnh::cloud
