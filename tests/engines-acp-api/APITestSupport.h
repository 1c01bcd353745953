#pragma once

// Awaiting the API layer's tasks from a test body and reading what they threw.

#include "engines-acp-api/ModelAPIClient.h"
#include "engines/Await.h"
#include "model/RunFailure.h"

#include <QUrl>

#include <exception>
#include <optional>

namespace lnh::test {

inline QCoro::Task<bool> completion(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}

// Runs a task without a result to its end; `value` is set when it returned normally.
inline TaskResult<bool> finishVoid(QCoro::Task<void> task, int timeoutMs = 10000)
{
    return finish(completion(std::move(task)), timeoutMs);
}

// The RunFailure that `error` holds, if it holds one.
inline std::optional<RunFailure> runFailure(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const RunFailure& failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

template <class E>
bool holds(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A client whose every provider lives at `base`.
inline ModelAPIClient clientAt(const QUrl& base)
{
    ModelAPIClient client;
    client.baseAddress = [base](APIProvider) { return base; };
    return client;
}

} // namespace lnh::test
