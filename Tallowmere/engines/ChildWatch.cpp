#include "engines/ChildWatch.h"

namespace lnh {

ChildWatch::ChildWatch(const std::shared_ptr<ProcessTransport>& transport, std::chrono::milliseconds limit,
                       const CancellationToken& cancellation)
    : transport_(transport)
{
    const auto stopChild = [weak = transport_] {
        if (const auto held = weak.lock())
            held->stop();
    };
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, stopChild);
    timer_.start(limit);
    onCancel_ = cancellation.onCancel(stopChild);
}

ChildWatch::~ChildWatch()
{
    timer_.stop();
    onCancel_.reset();
    if (const auto held = transport_.lock())
        held->stop();
}

} // namespace lnh
