#include "model/Date.h"

#include "platform/WallClock.h"

#include <QByteArrayView>
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/random.h>

namespace lnh {

namespace {
// 2001-01-01T00:00:00Z in seconds since 1970.
constexpr double referenceUnixSeconds = 978307200.0;

thread_local bool freshDefaultsSkipped = false;
} // namespace

FreshDefaultsSkipped::FreshDefaultsSkipped() : previous_(freshDefaultsSkipped)
{
    freshDefaultsSkipped = true;
}

FreshDefaultsSkipped::~FreshDefaultsSkipped()
{
    freshDefaultsSkipped = previous_;
}

Date Date::now()
{
    if (freshDefaultsSkipped)
        return Date{};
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
    if (freshDefaultsSkipped)
        return QUuid();
    thread_local std::array<quint32, 1024> pool;
    thread_local std::size_t next = pool.size();
    if (next + 4 > pool.size()) {
        // From the kernel's generator: the processor's own, which QRandomGenerator::system() asks
        // first, took some fifty times as long on a virtual machine, and reading a document of
        // thousands of tasks makes a new record (and an identifier) for each of its parts.
        std::size_t filled = 0;
        auto* const raw = reinterpret_cast<char*>(pool.data());
        while (filled < sizeof pool) {
            const ssize_t got = ::getrandom(raw + filled, sizeof pool - filled, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += std::size_t(got);
        }
        if (filled < sizeof pool)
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
