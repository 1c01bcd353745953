#pragma once

// Cancellation of asynchronous work. A coroutine cannot be stopped from outside, so work that can
// be stopped takes a token, checks it at its await points and arms callbacks that end its waits.

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>

namespace lnh {

// Thrown by an awaiting coroutine whose work was cancelled. The run that owns the work turns it
// into its own message for the owner.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override;
};

// Whether `failure` is a cancellation, which ends work without being a failure of it.
bool isCancellation(const std::exception_ptr& failure);

class CancellationRegistration;

// The cancellation state of one piece of work (a run, a tool call). Copies are cheap and share the
// one state: cancelling through any copy cancels all of them, once and for good. Every member may
// be used from any thread.
class CancellationToken {
public:
    // A token that is not cancelled yet.
    CancellationToken() = default;

    // Marks the work cancelled and runs every registered callback once, on the calling thread,
    // before returning. Later calls do nothing.
    void cancel() const;
    bool isCancelled() const;
    // Throws `Cancelled` when the token is cancelled.
    void throwIfCancelled() const;

    // Runs `callback` once when the token is cancelled; at once, on this thread, when it already
    // is. The callback stays armed while the returned registration lives. It must not throw, and
    // should do little more than hand work to an event loop: it runs on whatever thread cancels.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    // request_stop() changes the shared state only, so a const handle may cancel, like a copy may.
    mutable std::stop_source source_;
};

// Keeps a cancellation callback armed. Destroying it, moving another registration into it or
// calling reset() disarms the callback; if the callback is running on another thread at that
// moment, disarming waits until it has returned, so whatever it refers to may go away afterwards.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration&&) noexcept = default;
    CancellationRegistration& operator=(CancellationRegistration&&) noexcept = default;

    void reset() { callback_.reset(); }

private:
    friend class CancellationToken;
    using Callback = std::stop_callback<std::function<void()>>;
    explicit CancellationRegistration(std::unique_ptr<Callback> callback) : callback_(std::move(callback)) {}

    std::unique_ptr<Callback> callback_;
};

} // namespace lnh
