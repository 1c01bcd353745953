#include "base/Cancellation.h"

namespace lnh {

const char* Cancelled::what() const noexcept
{
    return "The work was cancelled.";
}

bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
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
