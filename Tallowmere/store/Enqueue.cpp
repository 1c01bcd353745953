#include "store/Enqueue.h"

#include "store/OfficeStore.h"

namespace lnh {

std::optional<QUuid> enqueue(OfficeStore&, const QUuid&, const QString&, const QString&, const std::optional<QUuid>&,
                             const std::optional<QUuid>&, const QList<JobAttachment>&, const std::optional<QUuid>&,
                             TaskPriority)
{
    return std::nullopt;
}
bool isCurrentDirector(const OfficeStore&, const QUuid&, const QUuid&) { return false; }
Expected<QUuid> prepareHeldExternalJob(OfficeStore&, const QString&, const QUuid&, const QString&, const QString&)
{
    return QUuid();
}
Expected<void> releaseHeldExternalJob(OfficeStore&, const QUuid&) { return {}; }
Expected<void> validateJobAttachments(const OfficeStore&, const QList<JobAttachment>&) { return {}; }
bool queuePrecedes(const Job&, const Job&) { return false; }

} // namespace lnh
