#pragma once

// Awaiting tasks and child processes from a plain test body, with the event loop running.

#include "engines/ProcessTransport.h"
#include "model/RunFailure.h"
#include "support/EventLoop.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <exception>
#include <memory>
#include <optional>
#include <ostream>

namespace lnh {

inline void PrintTo(const ProcessTransport::Event& event, std::ostream* out)
{
    switch (event.kind) {
    case ProcessTransport::Event::Kind::line:
        *out << "line \"" << event.text.toStdString() << '"';
        break;
    case ProcessTransport::Event::Kind::diagnostic:
        *out << "diagnostic \"" << event.text.toStdString() << '"';
        break;
    case ProcessTransport::Event::Kind::exit:
        *out << "exit " << event.status;
        break;
    }
}

namespace test {

template <class T>
struct TaskResult {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <class T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<TaskResult<T>> result)
{
    try {
        result->value.emplace(co_await task);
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

// Runs the event loop until `task` has finished or `timeoutMs` has passed.
template <class T>
TaskResult<T> finish(QCoro::Task<T> task, int timeoutMs = 10000)
{
    const auto result = begin(std::move(task));
    waitUntil([&] { return result->done; }, timeoutMs);
    return *result;
}

// Every event of a child up to the end of its stream, and the failure that ended it, if any.
struct Drained {
    QList<ProcessTransport::Event> events;
    std::optional<RunFailure> failure;
};

inline QCoro::Task<Drained> drain(std::shared_ptr<ProcessTransport> transport)
{
    Drained drained;
    try {
        while (const auto event = co_await transport->next())
            drained.events.append(*event);
    } catch (const RunFailure& failure) {
        drained.failure = failure;
    }
    co_return drained;
}

} // namespace test
} // namespace lnh
