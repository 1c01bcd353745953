#pragma once

// A single-shot timer on CLOCK_BOOTTIME, which keeps counting while the computer sleeps, so that a
// time limit also covers the time spent in suspend. Falls back to a QTimer (which
// stops in suspend) when the system offers no boot-time timer.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace lnh {

class BootTimer {
public:
    explicit BootTimer(std::function<void()> expired) : expired_(std::move(expired)) {}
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
    void fired();

    std::function<void()> expired_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> fallback_;
};

} // namespace lnh
