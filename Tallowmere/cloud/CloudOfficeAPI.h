#pragma once

// The client of the team server: the check of a server address the owner types, and one JSON
// request whose reply is read into one of the team server's records (cloud/CloudRecords.h).
//
// Every request stands alone on an exchange of its own: no cookie, cached reply, credential or
// open connection carries over, a redirect is handed back as the reply instead of being followed,
// the reply's body is counted while it arrives and refused past 8 MiB, and 90 seconds without a
// byte end it. Nothing is retried or logged here.

#include "base/Cancellation.h"
#include "cloud/CloudRecords.h"
#include "engines-acp-api/ModelAPIClient.h"
#include "model/CloudAddress.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace lnh {

// Where a request goes below the server's address: each element is exactly one path segment. The
// fixed words of the interface and the server's ids are passed as separate elements, e.g.
// {u"v1"_s, u"offices"_s, officeID, u"key"_s}; every element is percent-encoded as a whole, so an
// id holding "/", "?" or "#" stays inside its own segment and cannot point the request (and its
// token) at another resource. A segment that is "." or ".." would do so all the same once a URL
// is resolved, so a request with one fails as an invalid response and sends nothing.
using CloudPath = QStringList;

class CloudOfficeAPI {
public:
    // Replaces the network for tests: takes the prepared request and answers the reply's body and
    // status (status 0: not an HTTP reply), or throws. Throws Cancelled once `cancel` fires.
    using Send = std::function<QCoro::Task<APIHTTPExchange>(APIHTTPRequest request, CancellationToken cancel)>;

    // The largest reply body read; one byte more fails as an invalid response, whatever the status.
    static constexpr qsizetype maximumReplyBytes = 8 * 1024 * 1024;
    // How long an exchange may stay silent before it fails as timed out.
    static constexpr std::chrono::milliseconds silenceLimit = std::chrono::seconds(90);
    // Error texts from the server are cut to this many user-perceived characters.
    static constexpr qsizetype maximumErrorCharacters = 600;

    static inline const QString invalidAddress = QString::fromUtf16(cloud::invalidAddressText);
    static inline const QString invalidResponse = QStringLiteral("The cloud server returned an invalid response.");

    // `endpoint` as endpoint(text) answers it; `token`, the session token sent as bearer token,
    // is unset only for the two sign-in requests; `send` unset means the network.
    explicit CloudOfficeAPI(QUrl endpoint, std::optional<QString> token = std::nullopt, Send send = {})
        : endpoint_(std::move(endpoint)), token_(std::move(token)), send_(std::move(send))
    {
    }

    // The address rule of model/CloudAddress.h, by the name the cloud office's callers know.
    static QUrl endpoint(const QString& text) { return cloud::endpoint(text); }

    const QUrl& endpoint() const { return endpoint_; }
    const std::optional<QString>& token() const { return token_; }

    // The URL of `path` below the endpoint, each segment percent-encoded whole; throws
    // CloudOfficeFailure (invalid response) for a "." or ".." segment.
    QUrl url(const CloudPath& path) const;

    // The request as it is handed to the network or to `send`: GET without a body, POST with one
    // (an empty object is sent as "{}").
    APIHTTPRequest prepare(const CloudPath& path, const std::optional<QJsonObject>& body) const;

    // Sends one request and reads its reply as the record `T`. Throws CloudOfficeFailure (an
    // invalid response, the server's "error" text, or the status sentence), APITransportError
    // when no reply arrives or the exchange stays silent too long, and Cancelled.
    template <class T>
    QCoro::Task<T> request(CloudPath path, std::optional<QJsonObject> body = std::nullopt,
                           CancellationToken cancel = {}) const
    {
        const QByteArray reply = co_await exchange(std::move(path), std::move(body), std::move(cancel));
        CloudDecoded<T> decoded = cloud::decodeReply<T>(reply);
        // The reader's own text names keys and positions, words for a developer that the owner
        // would read wherever the failure is shown; to the owner it is an invalid response.
        if (!decoded)
            throw CloudOfficeFailure::invalid(invalidResponse);
        co_return std::move(*decoded);
    }

    // The body of a successful (2xx) reply, after every check but the record's.
    QCoro::Task<QByteArray> exchange(CloudPath path, std::optional<QJsonObject> body, CancellationToken cancel) const;

    // The failure for a reply outside 2xx: its "error" text when the body is a JSON object
    // carrying one, else the status sentence; cut to 600 characters.
    static CloudOfficeFailure statusFailure(int status, const QByteArray& body);

private:
    QUrl endpoint_;
    std::optional<QString> token_;
    Send send_;
};

} // namespace lnh
