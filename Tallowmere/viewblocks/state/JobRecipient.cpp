#include "viewblocks/state/JobRecipient.h"

#include "model/Job.h"
#include "store/OfficeStore.h"

using namespace Qt::StringLiterals;

namespace lnh {

QString workroom::recipientName(const OfficeStore& store, const Job& job)
{
    if (job.targetOfficeName)
        return *job.targetOfficeName;
    if (const Desk* desk = store.desk(job.deskID))
        return desk->name;
    return u"Agent"_s;
}

} // namespace lnh
