#include "window/inspector/InspectorLookups.h"

#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"

#include <QCoreApplication>

namespace lnh::inspector {

QString agentName(const OfficeStore& store, const Job& job)
{
    if (const Desk* desk = store.desk(job.deskID))
        return desk->name;
    if (job.targetOfficeName)
        return *job.targetOfficeName;
    return QCoreApplication::translate("JobInspector", "Agent");
}

bool waitingForAnswer(const OfficeStore& store, const QUuid& jobID)
{
    const auto requests = runtime::status(store).inputRequests().constFind(jobID);
    return requests != runtime::status(store).inputRequests().constEnd() && !requests->isEmpty();
}

} // namespace lnh::inspector
