#pragma once

// A single-shot timer on CLOCK_BOOTTIME, which keeps counting while the computer sleeps, so that a
// time limit also covers the time spent in suspend; or, when asked, on CLOCK_MONOTONIC, which does
// not. Falls back to a QTimer (which stops in suspend) when the system offers no such timer.

#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class BootTimer {
public:
    // The clock a timer counts on. A limit that should not run out while the computer sleeps
    // counts on the monotonic clock.
    enum class Clock { boot, monotonic };

    explicit BootTimer(std::function<void()> expired, Clock clock = Clock::boot)
        : expired_(std::move(expired)), clock_(clock)
    {
    }
    ~BootTimer();
    BootTimer(const BootTimer&) = delete;
    BootTimer& operator=(const BootTimer&) = delete;

    // (Re)arms the timer; `expired` runs once, on the thread's event loop, after `span`. The
    // system timer is made on the first start and kept, so re-arming costs one call.
    void start(std::chrono::milliseconds span);
    void stop();

    // Now on the clock these timers run on, for callers that keep deadlines of their own.
    static std::chrono::nanoseconds now();

private:
    friend class ManualBootTimers;

    void fired();
    void stopClock();

    std::function<void()> expired_;
    Clock clock_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> fallback_;
};

namespace platform {

// Sleeps for `span` on the boot-time clock, like a BootTimer, and continues from the event loop.
QCoro::Task<> bootSleep(std::chrono::milliseconds span);

} // namespace platform

// For tests: while one exists, a BootTimer that is started does not count on any clock; it waits
// until the test fires it. A test thus reaches a time limit exactly when it means to, for example
// once a stand-in tool has said that it hangs, and no verdict depends on how quickly a loaded
// machine starts a child. Timers still armed when it ends never fire. One at a time, on the main
// thread.
class ManualBootTimers {
public:
    ManualBootTimers();
    ~ManualBootTimers();
    ManualBootTimers(const ManualBootTimers&) = delete;
    ManualBootTimers& operator=(const ManualBootTimers&) = delete;

    // The spans of the armed timers, in the order they were armed.
    QList<std::chrono::milliseconds> armed() const;
    // Fires, as their clocks would, the timers armed now with `span` (every armed one without a
    // span), in the order they were armed; returns how many fired. A timer that an earlier callback
    // stopped, dropped or armed again is left out.
    int fire(std::optional<std::chrono::milliseconds> span = std::nullopt);

private:
    friend class BootTimer;

    struct Entry {
        BootTimer* timer;
        std::chrono::milliseconds span;
        quint64 serial;
    };

    static ManualBootTimers* current();
    void arm(BootTimer* timer, std::chrono::milliseconds span);
    void disarm(const BootTimer* timer);

    QList<Entry> armed_;
    quint64 nextSerial_ = 0;
};

} // namespace lnh
