#include "base/Cancellation.h"

namespace lnh {

const char* Cancelled::what() const noexcept
{
    return "The work was cancelled.";
}

void CancellationToken::cancel() const
{
    source_.request_stop();
}

bool CancellationToken::isCancelled() const
{
    return source_.stop_requested();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw Cancelled();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    return CancellationRegistration(
        std::make_unique<CancellationRegistration::Callback>(source_.get_token(), std::move(callback)));
}

} // namespace lnh
