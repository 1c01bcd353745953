#pragma once

// Reading a child process's events from a plain test body, with the event loop running.

#include "engines/ProcessTransport.h"
#include "model/RunFailure.h"
#include "support/Tasks.h"

#include <QList>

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
