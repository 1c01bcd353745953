#pragma once

// Starting a task from a plain test body and reading how it ended, with the event loop running.

#include "support/EventLoop.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace lnh::test {

// The exception in `error` when it is an `E`.
template <class E>
std::optional<E> thrown(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& exception) {
        return exception;
    } catch (...) {
        return std::nullopt;
    }
}

// How a task ended, so far. A task without a result has `value` true once it returned.
template <class T>
struct TaskResult {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;

    template <class E>
    std::optional<E> thrown() const
    {
        return test::thrown<E>(error);
    }
};

template <class T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<TaskResult<T>> result)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result->value = true;
        } else {
            result->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        result->error = std::current_exception();
    }
    result->done = true;
}

// Starts awaiting `task`; the result fills in as the event loop runs.
template <class T>
std::shared_ptr<TaskResult<T>> begin(QCoro::Task<T> task)
{
    auto result = std::make_shared<TaskResult<T>>();
    settle(std::move(task), result);
    return result;
}

// Runs the event loop until the task has ended or `timeoutMs` has passed; returns whether it ended.
template <class T>
bool waitFor(const std::shared_ptr<TaskResult<T>>& result, int timeoutMs = kGenerousWaitMs)
{
    return waitUntil([&] { return result->done; }, timeoutMs);
}

// Runs `task` until it has ended or `timeoutMs` has passed, and says how far it got.
template <class T>
TaskResult<T> finish(QCoro::Task<T> task, int timeoutMs = kGenerousWaitMs)
{
    const auto result = begin(std::move(task));
    waitFor(result, timeoutMs);
    return *result;
}

// What `work` (a task, a completion or anything else a coroutine awaits) ends with, the event loop
// running until it has; what it throws is thrown again, and work that does not end in time fails
// the test with an exception of its own.
template <class Work>
auto awaited(Work work, int timeoutMs = kGenerousWaitMs)
{
    using T = decltype(std::declval<Work>().operator co_await().await_resume());
    TaskResult<T> result = finish([](Work work) -> QCoro::Task<T> { co_return co_await std::move(work); }(std::move(work)),
                                        timeoutMs);
    if (!result.done)
        throw std::runtime_error("the awaited work did not end");
    if (result.error)
        std::rethrow_exception(result.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result.value);
}

} // namespace lnh::test
