#pragma once

// One JSON request to a model provider's HTTP API with an account's API key, and the reading of a
// provider's model list. Every request stands alone: nothing (connections, cookies, cache,
// credentials) survives from one to the next, and nothing is retried here.

#include "base/Cancellation.h"
#include "base/Failure.h"
#include "model/APIProvider.h"
#include "model/ModelCatalogue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace lnh {

// An HTTP request as the client hands it to a sender. Its headers carry the API key: never log,
// print or store one.
struct APIHTTPRequest {
    QUrl url;
    QByteArray method; // "GET" or "POST"
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body; // empty for a GET
    std::chrono::milliseconds timeout{0};

    // The value of the first header of this name, compared without case; nothing when absent.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// What came back: the address the reply came from and its HTTP status code.
struct APIHTTPResponse {
    QUrl url;
    int statusCode = 0;
};

struct APIHTTPExchange {
    QByteArray body;
    APIHTTPResponse response;
};

// No HTTP reply arrived (no connection, a broken connection, a time-out). The message is a
// sentence for the owner; the network layer's own description goes only to the log.
class APITransportError : public std::exception, public Failure {
public:
    APITransportError(QNetworkReply::NetworkError code, QString message);

    QNetworkReply::NetworkError code() const { return code_; }
    const QString& message() const { return message_; }
    QString localizedDescription() const override { return message_; }
    const char* what() const noexcept override;

private:
    QNetworkReply::NetworkError code_;
    QString message_;
    mutable QByteArray what_;
};

// A reply read on an exchange of its own, whose body is counted while it arrives.
struct APIHTTPBoundedReply {
    QUrl url;
    int statusCode = 0; // 0: not an HTTP reply
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body; // at most one byte past the limit
    bool oversized = false;
};

// Sends `request` on an exchange of its own (no cookie jar, no cache, redirects handed back as the
// reply). `request.timeout` is how long the exchange may stay silent: the head, body bytes and the
// request's own bytes going out each start the count again, on the monotonic clock. A body over
// `limit` is a reply too (`oversized`), whatever its status. Throws APITransportError ("The request
// timed out.", "Could not connect to the server.") when no reply arrives, and Cancelled.
QCoro::Task<APIHTTPBoundedReply> sendWithSilenceLimit(APIHTTPRequest request, qsizetype limit,
                                                       CancellationToken cancel);

struct ModelAPIClient {
    // Performs one HTTP exchange. A sender stops and throws Cancelled when `cancellation` is
    // cancelled while it waits; its other failures reach the caller of request() unchanged.
    using Send = std::function<QCoro::Task<APIHTTPExchange>(APIHTTPRequest request, CancellationToken cancellation)>;

    static constexpr std::chrono::milliseconds timeout = std::chrono::seconds(180);
    // A longer reply is refused rather than decoded: no model reply or catalogue comes near it.
    static constexpr qsizetype maximumResponseSize = 32 * 1024 * 1024;

    // The sender. Tests replace it to see the requests or play replies without a network.
    Send send = &ModelAPIClient::sendEphemeral;
    // Where each provider's API lives: the provider's own base address unless replaced, for
    // example by a loopback test server. Replies must come from the host of this address.
    std::function<QUrl(APIProvider)> baseAddress = [](APIProvider provider) { return baseURL(provider); };

    // Sends one request to `path` below the provider's base address ("models",
    // "chat/completions", "messages"): a GET without `body`, a POST of its JSON with one. Returns
    // the reply's top-level JSON object. Throws RunFailure (execution) with the owner's text for
    // a reply from another host, an HTTP failure status (3xx included: redirects are never
    // followed), an oversized reply or one that is not an object; json::DecodeError for a reply
    // that is not JSON; Cancelled when `cancellation` is cancelled; and whatever `send` throws.
    QCoro::Task<QJsonObject> request(APIProvider provider, QString key, QString path,
                                     std::optional<QJsonObject> body = std::nullopt,
                                     CancellationToken cancellation = {}) const;

    // The usable catalogue in a "models" reply: entries of its "data" array whose "id" the
    // provider accepts, each id once (its first entry wins), sorted by id from the highest,
    // digit runs compared by value. Empty when "data" is missing, not an array, or holds anything
    // that is not an object.
    static QList<AvailableModel> models(const QJsonObject& reply, APIProvider provider);

    // The standard sender: a network manager of its own for this one exchange, with no cache and
    // no cookies shared, redirects handed back rather than followed, and at most
    // maximumResponseSize + 1 bytes of body read. The manager and any transfer still open are
    // torn down however the call ends. Throws APITransportError when no HTTP reply arrives,
    // RunFailure (execution) "Invalid response from the model provider." for a reply that is not
    // HTTP, and Cancelled.
    static QCoro::Task<APIHTTPExchange> sendEphemeral(APIHTTPRequest request, CancellationToken cancellation);
};

} // namespace lnh
