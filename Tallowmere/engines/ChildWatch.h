#pragma once

// Keeps a child process from outliving the work it was started for.

#include "base/Cancellation.h"
#include "engines/ProcessTransport.h"
#include "platform/BootTimer.h"

#include <chrono>
#include <memory>

namespace lnh {

// Stops the child when `cancellation` is cancelled, when `limit` has passed (on the monotonic
// clock), and when the watch ends, whichever comes first. A stopped child ends its event stream
// with its exit, so the work awaiting it sees the end there.
class ChildWatch {
public:
    ChildWatch(const std::shared_ptr<ProcessTransport>& transport, std::chrono::milliseconds limit,
               const CancellationToken& cancellation = {});
    ~ChildWatch();
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

private:
    std::weak_ptr<ProcessTransport> transport_;
    BootTimer timer_;
    CancellationRegistration onCancel_;
};

} // namespace lnh
