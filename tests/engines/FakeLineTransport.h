#pragma once

// An in-process stand-in for a tool's line transport: a test writes the tool's output line by line
// and reads what the run wrote, with no child process and no clock. The run is resumed from the
// event loop, as over a real transport, so a test may write a line from inside anything the run
// calls (an event sink, onWrite).

#include "base/Async.h"
#include "engines/LineTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <csignal>
#include <deque>
#include <functional>
#include <memory>

namespace lnh::test {

class FakeLineTransport final : public LineTransport {
public:
    static std::shared_ptr<FakeLineTransport> create() { return std::make_shared<FakeLineTransport>(); }

    // ---- the tool's side ----

    void line(const QString& text) { push(Event::line(text)); }
    void message(const QJsonObject& object)
    {
        line(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    void diagnostic(const QString& text) { push(Event::diagnostic(text)); }
    // The tool ends with this status; nothing more comes.
    void exit(qint32 status)
    {
        push(Event::exit(status));
        ended_ = true;
    }
    // The tool stops reading: every later write fails as a write to a closed pipe does.
    void stopReading() { readerGone_ = true; }

    // Every line the run wrote, in order.
    const QList<QJsonObject>& written() const { return written_; }
    // Called with each line the run writes, after it was recorded.
    std::function<void(const QJsonObject&)> onWrite;
    // Whether the run has ended the tool's input, and how often it has stopped the tool.
    bool inputClosed() const { return inputClosed_; }
    int stops() const { return stops_; }
    // Whether a stop ends the tool at once, with the status of the termination signal, as a tool
    // does that heeds the request; otherwise the test ends it.
    bool exitsWhenStopped = true;
    // Whether the run has taken every event and waits for the next one.
    bool idle() const { return queue_.empty() && bool(waiting_); }

    // ---- LineTransport ----

    std::expected<void, std::error_code> send(const QJsonObject& object) override
    {
        if (inputClosed_)
            return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
        if (readerGone_)
            return std::unexpected(std::make_error_code(std::errc::broken_pipe));
        written_.append(object);
        if (onWrite)
            onWrite(object);
        return {};
    }
    void closeInput() override { inputClosed_ = true; }
    void stop() override
    {
        ++stops_;
        inputClosed_ = true;
        if (exitsWhenStopped && !ended_)
            exit(SIGTERM);
    }
    qint64 processID() const override { return 0; }

protected:
    bool eventReady() override { return !queue_.empty() || ended_; }
    void awaitEvent(std::coroutine_handle<> handle) override
    {
        if (eventReady()) {
            resumeOnMainThread(handle);
            return;
        }
        waiting_ = handle;
    }
    std::optional<Event> takeEvent() override
    {
        if (queue_.empty())
            return std::nullopt;
        Event event = std::move(queue_.front());
        queue_.pop_front();
        return event;
    }

private:
    void push(Event event)
    {
        if (ended_)
            return;
        queue_.push_back(std::move(event));
        if (const auto handle = std::exchange(waiting_, {}))
            resumeOnMainThread(handle);
    }

    std::deque<Event> queue_;
    std::coroutine_handle<> waiting_;
    bool ended_ = false;
    bool readerGone_ = false;
    bool inputClosed_ = false;
    int stops_ = 0;
    QList<QJsonObject> written_;
};

} // namespace lnh::test
