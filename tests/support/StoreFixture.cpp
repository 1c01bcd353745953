#include "store/StoreFixture.h"

#include "model/Job.h"

namespace lnh::test {

QUuid addJobTo(OfficeStore& store, const QUuid& deskID, const QUuid& officeID, JobStatus status,
               const std::function<void(Job&)>& edit)
{
    Job job;
    job.deskID = deskID;
    job.officeID = officeID;
    job.title = QStringLiteral("Task");
    job.prompt = QStringLiteral("Do it");
    job.status = status;
    if (edit)
        edit(job);
    store.editState([&](OfficeState& state) { state.jobs.append(job); });
    return job.id;
}

} // namespace lnh::test
