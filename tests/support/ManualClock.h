#pragma once

#include "model/Date.h"
#include "platform/WallClock.h"

#include <atomic>
#include <chrono>

namespace lnh::test {

// While one exists, Date::now() reads this clock instead of the system's, and the clock stands
// still until the test moves it. A rule that compares dates (an age, a cooldown, "later than the
// last tick") is thus reached exactly when the test says, never by waiting. Starts at the current
// time rounded down to a whole second, so that moving it by whole or half seconds gives dates that
// compare exactly. Installs itself on construction and puts back the clock it replaced when it
// ends; timers are BootTimer's business (ManualBootTimers), not this clock's.
class ManualClock final : public WallClock {
public:
    ManualClock() : ManualClock(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())) {}
    explicit ManualClock(Date start) : ManualClock(timePoint(start)) {}
    ~ManualClock() override { WallClock::install(previous_); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::chrono::system_clock::time_point now() const override
    {
        return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(ticks_.load()));
    }
    // What Date::now() reads now.
    Date date() const { return Date::fromSystemTime(now()); }

    // To the nanosecond: a date with a finer fraction than that reads back as the nearest one.
    // The clock spans the years 1678 to 2262 (Date::distantPast() lies outside).
    void set(Date date) { ticks_.store(timePoint(date).time_since_epoch().count()); }
    void advance(double seconds) { advance(std::chrono::duration<double>(seconds)); }
    template <class Rep, class Period>
    void advance(std::chrono::duration<Rep, Period> span)
    {
        ticks_.fetch_add(std::chrono::round<std::chrono::system_clock::duration>(span).count());
    }

private:
    explicit ManualClock(std::chrono::system_clock::time_point start)
        : ticks_(start.time_since_epoch().count()), previous_(WallClock::install(this))
    {
    }

    static std::chrono::system_clock::time_point timePoint(Date date)
    {
        return std::chrono::system_clock::time_point(
            std::chrono::round<std::chrono::system_clock::duration>(std::chrono::duration<double>(date.unixSeconds())));
    }

    std::atomic<std::chrono::system_clock::rep> ticks_;
    const WallClock* previous_;
};

} // namespace lnh::test
