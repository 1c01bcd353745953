#include "tessik/TessikTasks.h"

#include "store/OfficeStore.h"

namespace lnh::tessik {

namespace {
const QString notYet = QStringLiteral("Tessik offices are not available yet.");
}

Expected<TessikTask> prepareTessik(OfficeStore&, const QUuid&, const QString&, const std::optional<QUuid>&,
                                   const QString&)
{
    return std::unexpected(RunFailure::blocked(notYet));
}

QCoro::Task<void> submitTessik(OfficeStore&, QUuid, QString)
{
    co_return;
}

QCoro::Task<void> sendPreparedTessik(OfficeStore&, QUuid, QUuid)
{
    co_return;
}

Expected<void> dismissTessikTask(OfficeStore&, const QUuid&, const QUuid&)
{
    return std::unexpected(RunFailure::blocked(notYet));
}

Expected<void> updateTessikTask(OfficeStore&, const QUuid&, const TessikTask&, const TessikConnection&)
{
    return std::unexpected(RunFailure::blocked(notYet));
}

} // namespace lnh::tessik
