#pragma once

// The time of day, read in one place so that a test can say what time it is: every date the
// office records and every rule that compares such dates go through Date::now(), which reads this
// clock. Timers do not count on it; they run on BootTimer, which has a manual mode of its own.

#include <chrono>

namespace lnh {

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;

    // Now on the installed clock: the system's, unless a test installed one of its own. Safe to
    // call from any thread.
    static std::chrono::system_clock::time_point current();
    // Puts `clock` in place (nullptr: the system's clock again) and returns the one it replaces,
    // so that the caller can put that back. The caller keeps `clock` alive while it is installed.
    static const WallClock* install(const WallClock* clock);
};

} // namespace lnh
