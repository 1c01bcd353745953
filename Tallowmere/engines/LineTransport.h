#pragma once

// What the protocol of a run needs of the tool it talks to, and nothing more: lines of JSON written
// to the tool, the tool's output read as one ordered stream of lines that ends with its exit, an
// end to its input, and a stop. ProcessTransport is the real one, over a child process's pipes;
// tests put an in-process one in its place, so the protocol code never depends on a real child.
//
// The transport knows no protocol; framing lines into messages is the caller's business.

#include <QJsonObject>
#include <QString>

#include <coroutine>
#include <expected>
#include <memory>
#include <optional>
#include <system_error>

namespace lnh {

class LineTransport : public std::enable_shared_from_this<LineTransport> {
public:
    struct Event {
        enum class Kind { line, diagnostic, exit };

        Kind kind = Kind::line;
        QString text;       // line and diagnostic: the line without its line feed
        qint32 status = 0;  // exit: the exit code, or the number of the signal that ended the tool

        static Event line(QString text) { return {Kind::line, std::move(text), 0}; }
        static Event diagnostic(QString text) { return {Kind::diagnostic, std::move(text), 0}; }
        static Event exit(qint32 status) { return {Kind::exit, {}, status}; }
        bool operator==(const Event&) const = default;
    };

    virtual ~LineTransport() = default;
    LineTransport(const LineTransport&) = delete;
    LineTransport& operator=(const LineTransport&) = delete;

    class NextEvent;
    // The next event of the tool, awaited on the main thread, by one consumer at a time:
    //   while (auto event = co_await transport->next()) { ... }
    // `line` is a line of the tool's output, `diagnostic` one of its diagnostics (standard error);
    // `exit` comes last, and after it the stream is over and the result is nothing. The consumer
    // is resumed from the main thread's event loop, never inside the call that delivered the event.
    // A transport may fail the stream by throwing (RunFailure) once the events before have been
    // delivered.
    NextEvent next();

    // Writes the object as one line of compact JSON. Never blocks; fails at once when the tool no
    // longer takes input (its input was closed or stopped, or it has gone).
    virtual std::expected<void, std::error_code> send(const QJsonObject& object) = 0;
    // The same, for a protocol that cannot go on without the line: the error is thrown as
    // std::system_error.
    void sendOrThrow(const QJsonObject& object);
    // Ends the tool's input, once, after everything sent before.
    virtual void closeInput() = 0;
    // Asks the tool to end, and makes sure that it does; drops input not yet written. Never waits
    // and never ends the stream itself: the stream ends with `exit` once the tool has gone. Any
    // number of times.
    virtual void stop() = 0;
    // The tool's process id, for diagnostics; 0 when it runs in no process of its own.
    virtual qint64 processID() const = 0;

protected:
    LineTransport() = default;

    // The three steps of awaiting next(), as a coroutine awaiter has them: whether an event, or the
    // end of the stream, can be taken without suspending; suspending until one can (resuming
    // `handle` from the event loop); taking it (nothing at the end, or the stream's failure thrown).
    virtual bool eventReady() = 0;
    virtual void awaitEvent(std::coroutine_handle<> handle) = 0;
    virtual std::optional<Event> takeEvent() = 0;
};

// Awaitable result of next(). Holds the transport while it waits.
class LineTransport::NextEvent {
public:
    explicit NextEvent(std::shared_ptr<LineTransport> transport) : transport_(std::move(transport)) {}

    bool await_ready() const { return transport_->eventReady(); }
    void await_suspend(std::coroutine_handle<> handle) const { transport_->awaitEvent(handle); }
    std::optional<Event> await_resume() const { return transport_->takeEvent(); }

private:
    std::shared_ptr<LineTransport> transport_;
};

inline LineTransport::NextEvent LineTransport::next()
{
    return NextEvent(shared_from_this());
}

inline void LineTransport::sendOrThrow(const QJsonObject& object)
{
    if (const auto sent = send(object); !sent)
        throw std::system_error(sent.error());
}

} // namespace lnh
