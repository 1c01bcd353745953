#include "app/RuntimeHostSnapshot.h"

#include "model/Json.h"

#include <limits>

namespace lnh {

namespace {

// The snapshot as it travels; the process id is read wide so that an out-of-range value is
// refused with its own message instead of being cut down.
struct WireSnapshot {
    qint64 processID = 0;
    QUuid instanceID;
    Date startedAt;
    QString phase;
    qint64 activeJobs = 0;
    qint64 pendingDecisions = 0;
    QString version;
};

} // namespace

LNH_RECORD(WireSnapshot, processID, instanceID, startedAt, phase, activeJobs, pendingDecisions, version)

QByteArray RuntimeHostSnapshot::toJson() const
{
    // Written by hand: the record codec sorts keys, and the host writes them in field order.
    json::Writer w;
    w.beginObject();
    w.key(QLatin1StringView("processID"));
    w.integer(processID);
    w.key(QLatin1StringView("instanceID"));
    w.uuid(instanceID);
    w.key(QLatin1StringView("startedAt"));
    w.number(startedAt.seconds);
    w.key(QLatin1StringView("phase"));
    w.string(phase);
    w.key(QLatin1StringView("activeJobs"));
    w.integer(activeJobs);
    w.key(QLatin1StringView("pendingDecisions"));
    w.integer(pendingDecisions);
    w.key(QLatin1StringView("version"));
    w.string(version);
    w.endObject();
    return w.take();
}

std::expected<RuntimeHostSnapshot, json::DecodeError> RuntimeHostSnapshot::fromJson(QByteArrayView bytes)
{
    auto wire = decodeJson<WireSnapshot>(bytes);
    if (!wire)
        return std::unexpected(wire.error());
    if (wire->processID < std::numeric_limits<qint32>::min() || wire->processID > std::numeric_limits<qint32>::max())
        return std::unexpected(json::DecodeError(QStringLiteral("number does not fit a 32-bit integer"),
                                                 QStringLiteral("processID")));
    return RuntimeHostSnapshot{qint32(wire->processID), wire->instanceID,       wire->startedAt,
                               wire->phase,            wire->activeJobs,        wire->pendingDecisions,
                               wire->version};
}

} // namespace lnh
