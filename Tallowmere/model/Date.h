#pragma once

#include <QDateTime>
#include <QUuid>

#include <chrono>
#include <compare>

namespace lnh {

// A moment as the office document stores it: seconds since 2001-01-01T00:00:00Z, with fraction.
// Kept as that number so that a date read from a file is written back exactly.
struct Date {
    double seconds = 0;

    // Now on the WallClock: the system's time of day, or the time a test has set.
    static Date now();
    static Date fromDateTime(const QDateTime& time);
    static Date fromSystemTime(std::chrono::system_clock::time_point time);
    static Date fromUnixSeconds(double unixSeconds);
    // Earlier than any date the app records; what an unset time counts as.
    static Date distantPast();

    QDateTime toDateTime() const;
    double unixSeconds() const;
    Date addingSeconds(double delta) const { return Date{seconds + delta}; }
    double secondsSince(Date earlier) const { return seconds - earlier.seconds; }

    auto operator<=>(const Date&) const = default;
};

// A new random identifier (version 4). Draws from the system's random source in blocks, so that
// creating many records stays cheap.
QUuid newID();

// Alive while the record reader makes an empty record that it is about to fill: on this thread,
// newID() gives the null identifier and Date::now() the zero date meanwhile. Every field of a
// record read from a text is read or reset, so a fresh identifier or the time drawn as a default
// would be thrown away, and drawing them was a tenth of reading a document of thousands of tasks.
// A member that a record does not list among its fields is not read, and must not default to
// either.
class FreshDefaultsSkipped {
public:
    FreshDefaultsSkipped();
    ~FreshDefaultsSkipped();
    FreshDefaultsSkipped(const FreshDefaultsSkipped&) = delete;
    FreshDefaultsSkipped& operator=(const FreshDefaultsSkipped&) = delete;

private:
    bool previous_;
};

} // namespace lnh
