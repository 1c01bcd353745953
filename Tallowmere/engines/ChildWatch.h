#pragma once

// Keeps a tool from outliving the work it was started for.

#include "base/Cancellation.h"
#include "engines/LineTransport.h"
#include "platform/BootTimer.h"

#include <chrono>
#include <memory>

namespace lnh {

// Stops the tool when `cancellation` is cancelled, when `limit` has passed (on the monotonic
// clock, or on the boot-time clock for a limit that also counts while the computer sleeps), and
// when the watch ends, whichever comes first. A stopped tool ends its event stream with its exit,
// so the work awaiting it sees the end there.
class ChildWatch {
public:
    ChildWatch(const std::shared_ptr<LineTransport>& transport, std::chrono::milliseconds limit,
               const CancellationToken& cancellation = {}, BootTimer::Clock clock = BootTimer::Clock::monotonic);
    ~ChildWatch();
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

private:
    std::weak_ptr<LineTransport> transport_;
    BootTimer timer_;
    CancellationRegistration onCancel_;
};

} // namespace lnh
