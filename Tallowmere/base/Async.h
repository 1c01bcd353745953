#pragma once

// What asynchronous work is built from: continuing on the main thread, and a one-shot result that
// coroutines await. Coroutines of the app run on the main thread; background threads hand their
// results over through these, never by resuming a coroutine themselves.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lnh {

// Queues `work` on the main thread's event loop, from any thread. Without the application object
// (before it is made, after it is gone) there is no such loop: nothing runs `work`, and the result
// is false.
bool postToMainThread(std::function<void()> work);

// Resumes `handle` from the main thread's event loop, never inside the call; from any thread.
void resumeOnMainThread(std::coroutine_handle<> handle);

bool isMainThread();

// `co_await MainThread{}` continues on the main thread: at once when already there, otherwise
// from its event loop.
struct MainThread {
    bool await_ready() const noexcept { return isMainThread(); }
    void await_suspend(std::coroutine_handle<> handle) const { resumeOnMainThread(handle); }
    void await_resume() const noexcept {}
};

// A result that arrives once: a value (none for void) or an exception, awaited by any number of
// coroutines. Copies share the one slot. Only the first complete() or fail() counts, from whatever
// thread; later ones change nothing. Awaiting coroutines always continue from the main thread's
// event loop, even when the result was there before they awaited it: whoever delivers it finishes
// its own bookkeeping before anyone reacts. A result nobody awaits is simply dropped with the
// last copy.
template <class T = void>
class Completion {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    Completion() : state_(std::make_shared<State>()) {}

    // Each returns whether it settled the slot.
    bool complete(Value value) const { return resolveWith(Result(std::in_place_index<0>, std::move(value))); }
    bool complete() const
        requires std::is_void_v<T>
    {
        return complete(Value());
    }
    bool fail(std::exception_ptr failure) const { return resolveWith(Result(std::in_place_index<1>, std::move(failure))); }
    template <class E>
        requires(!std::is_same_v<std::decay_t<E>, std::exception_ptr>)
    bool fail(E&& failure) const
    {
        return fail(std::make_exception_ptr(std::forward<E>(failure)));
    }

    bool isDone() const
    {
        const std::lock_guard guard(state_->lock);
        return state_->result.has_value();
    }

    // The same slot.
    bool operator==(const Completion&) const = default;

    class Awaiter;
    Awaiter operator co_await() const { return Awaiter(state_); }

private:
    using Result = std::variant<Value, std::exception_ptr>;

    struct State {
        std::mutex lock;
        std::optional<Result> result;
        std::vector<std::coroutine_handle<>> waiting;
    };

    bool resolveWith(Result result) const
    {
        std::vector<std::coroutine_handle<>> waiting;
        {
            const std::lock_guard guard(state_->lock);
            if (state_->result)
                return false;
            state_->result.emplace(std::move(result));
            waiting = std::exchange(state_->waiting, {});
        }
        for (const std::coroutine_handle<> handle : waiting)
            resumeOnMainThread(handle);
        return true;
    }

    std::shared_ptr<State> state_;
};

template <class T>
class Completion<T>::Awaiter {
public:
    explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // Held here too: once the handle is in the list, the coroutine, and this awaiter with it,
        // may be resumed and gone before the lock is released.
        const std::shared_ptr<State> state = state_;
        std::unique_lock guard(state->lock);
        if (!state->result) {
            state->waiting.push_back(handle);
            return;
        }
        guard.unlock();
        resumeOnMainThread(handle);
    }
    T await_resume() const
    {
        const std::lock_guard guard(state_->lock);
        const Result& result = *state_->result;
        if (const auto* failure = std::get_if<1>(&result))
            std::rethrow_exception(*failure);
        if constexpr (!std::is_void_v<T>)
            return std::get<0>(result);
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace lnh
