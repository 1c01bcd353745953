#include "model/Date.h"

#include "platform/WallClock.h"

#include <QByteArrayView>
#include <QRandomGenerator>

#include <array>
#include <cmath>
#include <cstring>

namespace lnh {

namespace {
// 2001-01-01T00:00:00Z in seconds since 1970.
constexpr double referenceUnixSeconds = 978307200.0;
} // namespace

Date Date::now()
{
    return fromSystemTime(WallClock::current());
}

Date Date::fromSystemTime(std::chrono::system_clock::time_point time)
{
    return fromUnixSeconds(std::chrono::duration<double>(time.time_since_epoch()).count());
}

Date Date::fromDateTime(const QDateTime& time)
{
    return fromUnixSeconds(double(time.toMSecsSinceEpoch()) / 1000.0);
}

Date Date::fromUnixSeconds(double unixSeconds)
{
    return Date{unixSeconds - referenceUnixSeconds};
}

Date Date::distantPast()
{
    // Year 0001, as far back as any date the app compares with.
    return Date{-63114076800.0};
}

double Date::unixSeconds() const
{
    return seconds + referenceUnixSeconds;
}

QDateTime Date::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(unixSeconds() * 1000.0)), Qt::UTC);
}

QUuid newID()
{
    thread_local std::array<quint32, 1024> pool;
    thread_local std::size_t next = pool.size();
    if (next + 4 > pool.size()) {
        QRandomGenerator::system()->fillRange(pool.data(), pool.size());
        next = 0;
    }
    std::array<char, 16> bytes;
    std::memcpy(bytes.data(), pool.data() + next, bytes.size());
    next += 4;
    bytes[6] = char((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = char((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), bytes.size()));
}

} // namespace lnh
