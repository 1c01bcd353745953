#pragma once

// What a step that failed says, read the same way by every test.

#include "support/Tasks.h"

#include <QString>

#include <concepts>
#include <optional>

namespace lnh::test {

// The message of the failure an expected-like result holds, or "(succeeded)" when it holds a
// value, so that a comparison with the awaited message shows either outcome readably.
template <class Result>
    requires requires(const Result& result) {
        result.error();
        static_cast<bool>(result);
    }
QString failureOf(const Result& result)
{
    if (result)
        return QStringLiteral("(succeeded)");
    if constexpr (requires { result.error().message(); })
        return result.error().message();
    else
        return result.error().message;
}

// The message of the `Failure` that `call` throws; nothing when it returns.
template <class Failure, std::invocable Call>
std::optional<QString> failureOf(Call call)
{
    try {
        call();
    } catch (const Failure& failure) {
        return failure.message();
    }
    return std::nullopt;
}

// The message of the `Failure` a finished task threw; nothing when it threw none.
template <class Failure, class T>
std::optional<QString> failureOf(const TaskResult<T>& result)
{
    if (const auto failure = result.template thrown<Failure>())
        return failure->message();
    return std::nullopt;
}

} // namespace lnh::test
