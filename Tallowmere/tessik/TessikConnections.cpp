#include "tessik/TessikConnections.h"

#include "store/OfficeStore.h"

namespace lnh::tessik {

namespace {
const QString notYet = QStringLiteral("Tessik offices are not available yet.");
}

void setAPIOverride(OfficeStore&, APIOverride) {}

QCoro::Task<TessikAPI> tessikAPI(OfficeStore&, TessikConnection, bool)
{
    throw TessikFailure::invalid(notYet);
    co_return TessikAPI(QUrl(), {});
}

QCoro::Task<void> verifyTessik(TessikConnection, TessikAPI)
{
    throw TessikFailure::invalid(notYet);
    co_return;
}

QCoro::Task<void> signInTessik(OfficeStore&, QUuid, QString)
{
    co_return;
}

QCoro::Task<void> checkTessik(OfficeStore&, QUuid, bool)
{
    co_return;
}

Expected<void> disconnectTessik(OfficeStore&, const QUuid&)
{
    return std::unexpected(RunFailure::blocked(notYet));
}

Expected<void> setTessikAllowedOffices(OfficeStore&, const QUuid&, const QList<QUuid>&)
{
    return std::unexpected(RunFailure::blocked(notYet));
}

std::optional<BusyMark> BusyMark::take(OfficeStore& store, const QUuid& officeID)
{
    if (store.tessikBusy().contains(officeID))
        return std::nullopt;
    return BusyMark(store, officeID);
}

BusyMark::BusyMark(OfficeStore& store, const QUuid& officeID) : store_(&store), officeID_(officeID)
{
    store.tessikBusy.edit([&](QSet<QUuid>& busy) { busy.insert(officeID); });
}

BusyMark::BusyMark(BusyMark&& other) noexcept : store_(std::exchange(other.store_, nullptr)), officeID_(other.officeID_) {}

BusyMark::~BusyMark()
{
    if (!store_)
        return;
    store_->tessikBusy.edit([&](QSet<QUuid>& busy) { busy.remove(officeID_); });
}

} // namespace lnh::tessik
