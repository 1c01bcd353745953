#pragma once

// Every outside command-line program the app drives runs as a child process behind this one
// transport: three pipes, standard output and standard error turned into one ordered stream of
// text lines that always ends with the child's exit status, newline-terminated JSON or raw text
// written to standard input, and a stop that terminates and then kills. It is the LineTransport of
// every run of an agent tool.
//
// The transport knows no protocol; framing lines into messages is the caller's business.

#include "engines/LineTransport.h"
#include "model/RunFailure.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <coroutine>
#include <expected>
#include <memory>
#include <optional>
#include <system_error>

namespace lnh {

// A child that could not be started: a RunFailure (execution) whose sentence names the program and
// what to do, and the platform's error for callers that tell causes apart.
class ProcessStartFailure final : public RunFailure {
public:
    ProcessStartFailure(QString message, std::error_code code)
        : RunFailure(Kind::execution, std::move(message)), code_(code)
    {
    }
    std::error_code code() const { return code_; }

private:
    std::error_code code_;
};

class ProcessTransport final : public LineTransport {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };
    struct Shared;

public:
    // Longest line a child may write, in bytes without the line feed. A longer one fails the
    // stream: a tool that never ends its line would otherwise grow our buffer without limit.
    static constexpr qsizetype maxLineBytes = 16 * 1024 * 1024;
    // How much undelivered output is held for a consumer that falls behind; past it the readers
    // stop reading, so the child waits on its full pipe instead of our memory growing.
    static constexpr qsizetype maxBufferedBytes = 32 * 1024 * 1024;
    // How much written input may wait for a child that does not read it; a send that would queue
    // more fails instead of our memory growing.
    static constexpr qsizetype maxQueuedInputBytes = 32 * 1024 * 1024;
    // Between the termination request of stop() and the forced kill.
    static constexpr std::chrono::milliseconds killGrace = std::chrono::seconds(3);

    // Starts `executable` (a path, relative ones to the app's current folder; no search, no
    // shell) with exactly these arguments, working
    // folder and complete environment; nothing else is inherited, and the child receives no
    // descriptor other than its three standard streams. Throws ProcessStartFailure when the child
    // cannot be started (no such file, not executable, working folder missing, no descriptors
    // left), its sentence naming the program as `tool` (the owner's name for it; the program's
    // file name when empty); then no event is ever produced.
    static std::shared_ptr<ProcessTransport> start(const QString& executable, const QStringList& args,
                                                   const QString& folder, const QMap<QString, QString>& environment,
                                                   const QString& tool = {});

    ProcessTransport(PrivateTag, std::shared_ptr<Shared> shared);
    // Releasing the last reference stops the child; it is still reaped after the transport is gone.
    ~ProcessTransport() override;

    // next(), from LineTransport: `line` is a line of the child's standard output, `diagnostic` one
    // of its standard error. Lines of one stream arrive in the order the child wrote them; the two
    // streams interleave in no fixed order. `exit` comes last, once both streams have reached end
    // of file and the child has ended. Throws RunFailure (execution) once the events before it
    // have been delivered, when the child wrote a line longer than maxLineBytes; the child is
    // stopped then.

    // Writes the object as one line of compact JSON. Never blocks: what the pipe cannot take at
    // once waits in a queue that a writer thread empties in order, so a child that reads slowly or
    // not at all cannot hold up the caller. Fails at once when the child has gone (EPIPE, never a
    // SIGPIPE to the app), the input is closed (EBADF) or the queue would hold more than
    // maxQueuedInputBytes with this line (ENOBUFS; the line is not written then). A write that
    // fails later, after its send returned, drops what was still queued and fails every later
    // send with its error; a child that stops reading has usually ended or is about to, and its
    // exit reaches the stream as ever.
    std::expected<void, std::error_code> send(const QJsonObject& object) override;
    // Writes the UTF-8 bytes of `text` unchanged, with no line feed added.
    std::expected<void, std::error_code> sendText(const QString& text);
    // Closes the child's standard input, once, so that it reads end of file after everything sent
    // before.
    void closeInput() override;
    // Asks the child to terminate and kills it after killGrace if it is still running; closes its
    // input, dropping what is still queued for it. Never waits and never ends the stream itself:
    // the stream ends with `exit` once the child has gone. Any thread, any number of times. The
    // grace is a BootTimer on the monotonic clock, run by the main thread's event loop.
    void stop() override;

    // The child's process id, for diagnostics.
    qint64 processID() const override;

    // Whether the reader has stopped reading because the consumer has fallen maxBufferedBytes
    // behind, so that the child waits on its full pipe.
    bool heldBack() const;

protected:
    bool eventReady() override;
    void awaitEvent(std::coroutine_handle<> handle) override;
    std::optional<Event> takeEvent() override;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace lnh
