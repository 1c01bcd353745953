#include "engines/ChildWatch.h"

namespace lnh {

namespace {

std::function<void()> stopper(std::weak_ptr<LineTransport> weak)
{
    return [weak = std::move(weak)] {
        if (const auto held = weak.lock())
            held->stop();
    };
}

} // namespace

ChildWatch::ChildWatch(const std::shared_ptr<LineTransport>& transport, std::chrono::milliseconds limit,
                       const CancellationToken& cancellation, BootTimer::Clock clock)
    : transport_(transport), timer_(stopper(transport), clock)
{
    timer_.start(limit);
    onCancel_ = cancellation.onCancel(stopper(transport));
}

ChildWatch::~ChildWatch()
{
    timer_.stop();
    onCancel_.reset();
    if (const auto held = transport_.lock())
        held->stop();
}

} // namespace lnh
