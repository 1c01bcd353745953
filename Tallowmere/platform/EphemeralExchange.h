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
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace lnh::platform {

// What a bounded read of the exchange's reply kept.
struct BoundedReply {
    QByteArray body;
    bool oversized = false; // announced or delivered more than the limit
    bool late = false;      // the time limit passed first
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
    // the caller to read. Throws Cancelled when `cancel` fires.
    QCoro::Task<BoundedReply> read(qint64 limit, std::optional<std::chrono::milliseconds> time,
                                   CancellationToken cancel, std::function<bool(QNetworkReply&)> atHeaders = {});

private:
    QNetworkAccessManager* manager_;
    QNetworkReply* reply_ = nullptr;
};

} // namespace lnh::platform
