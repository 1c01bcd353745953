#include "store/StoreFixture.h"

#include "base/FunctionRef.h"
#include "model/Job.h"

namespace lnh::test {

QUuid addJobTo(OfficeStore& store, const QUuid& deskID, const QUuid& officeID, JobStatus status,
               FunctionRef<void(Job&)> edit)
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
