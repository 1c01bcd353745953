#include "platform/WallClock.h"

#include <atomic>

namespace lnh {

namespace {

std::atomic<const WallClock*> installed{nullptr};

} // namespace

std::chrono::system_clock::time_point WallClock::current()
{
    if (const WallClock* clock = installed.load(std::memory_order_acquire))
        return clock->now();
    return std::chrono::system_clock::now();
}

const WallClock* WallClock::install(const WallClock* clock)
{
    return installed.exchange(clock, std::memory_order_acq_rel);
}

} // namespace lnh
