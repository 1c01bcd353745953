#pragma once

// One HTTP exchange with a network manager of its own, so that no cookie, cached reply, credential
// or open connection outlives it, and a redirect comes back as the answer instead of being
// followed. Where another app would open an ephemeral session that refuses redirects, ours uses
// one of these.

#include "base/Cancellation.h"

#include <QByteArray>
#include <QNetworkRequest>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace lnh {
class BootTimer;
}

namespace lnh::platform {

// What a bounded read of the exchange's reply kept.
struct BoundedReply {
    QByteArray body;
    bool oversized = false; // announced or delivered more than the limit
    bool late = false;      // the time limit passed first
    bool refused = false;   // the sink declined a chunk
};

// One line of the reply's body, as readLine() hands it out.
struct ReplyLine {
    enum class Kind {
        line,      // `text` holds the line, without its break
        end,       // the body ended (or the connection broke) before another line
        oversized, // the lines would pass the limit
        late,      // the exchange's time limit passed
    };
    Kind kind = Kind::end;
    QByteArray text;
};

class EphemeralExchange {
public:
    EphemeralExchange();
    // Disconnects and aborts a reply still running; the manager and its reply are deleted later,
    // since a coroutine may resume inside one of the reply's signals.
    ~EphemeralExchange();
    EphemeralExchange(const EphemeralExchange&) = delete;
    EphemeralExchange& operator=(const EphemeralExchange&) = delete;

    // Starts the one request of this exchange (GET when `method` is GET and there is no body),
    // without cache, stored cookies or reused credentials.
    QNetworkReply* send(QNetworkRequest request, const QByteArray& method = "GET", const QByteArray& body = {});

    // Reads the reply of `send` to its end, counting bytes as they arrive so that nothing past
    // `limit` piles up: an announced longer length or more bytes stop it (`oversized`). `time`,
    // when given, stops it once it passes on the monotonic clock (`late`); `atHeaders`, asked as
    // the headers come in, stops it when it answers true. The reply's status and error stay for
    // the caller to read. With a `sink`, the body's bytes go to it as they arrive instead of into
    // `body` (a body too large to hold), still counted against `limit`; a sink that answers false
    // stops the exchange (`refused`). Throws Cancelled when `cancel` fires.
    QCoro::Task<BoundedReply> read(qint64 limit, std::optional<std::chrono::milliseconds> time,
                                   CancellationToken cancel, std::function<bool(QNetworkReply&)> atHeaders = {},
                                   std::function<bool(const QByteArray&)> sink = {});

    // Limits the whole exchange, head and body, to `span` from now on the monotonic clock: once it
    // passes, the reply is aborted and waitForHead() and readLine() report it. Unlike the
    // request's transfer time-out, which only counts silence, this also ends a reply that keeps
    // trickling in.
    void limitTime(std::chrono::milliseconds span);
    bool isLate() const { return late_; }

    // Waits until the reply's head (status and headers) has arrived, the reply has ended or the
    // time limit has passed. Throws Cancelled when `cancel` fires.
    QCoro::Task<> waitForHead(CancellationToken cancel);

    // The next line of the reply's body, read as it arrives: the bytes up to a line feed, a
    // carriage return or both. A last line without a break counts too. The lengths of all lines
    // handed out (breaks left out) may add up to `limit`; a line that would pass it is reported
    // oversized as soon as its bytes do, without waiting for its end, so an endless line never
    // piles up. Throws Cancelled when `cancel` fires.
    QCoro::Task<ReplyLine> readLine(qint64 limit, CancellationToken cancel);

private:
    // Resumes once the reply reports anything (head, data, end) or `cancel` fires.
    QCoro::Task<> nextEvent(CancellationToken cancel);

    QNetworkAccessManager* manager_;
    QNetworkReply* reply_ = nullptr;
    std::unique_ptr<BootTimer> deadline_;
    bool late_ = false;
    // Body bytes taken from the reply and not yet handed out, from `pending_` at `offset_`.
    QByteArray pending_;
    qsizetype offset_ = 0;
    // The last line ended with a carriage return at the end of what had arrived; a line feed
    // that comes first next belongs to that break.
    bool afterCarriageReturn_ = false;
    qint64 lineBytes_ = 0;
};

} // namespace lnh::platform
