#pragma once

#include "platform/BootTimer.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <chrono>

namespace lnh::test {

// Fires the timers of `span` once `count` of them are armed. Work that a test started may arm its
// timer only after a child has started or another step has ended, which on a loaded machine can
// come after the test's next line: firing at once would then find nothing to fire, and the work
// would wait for a clock that never runs. Returns how many fired, as ManualBootTimers::fire does.
inline int fireWhenArmed(ManualBootTimers& timers, std::chrono::milliseconds span, qsizetype count = 1)
{
    waitUntil([&] { return timers.armed().count(span) >= count; }, kGenerousWaitMs);
    return timers.fire(span);
}

} // namespace lnh::test
