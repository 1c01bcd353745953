#pragma once

// The one guarded HTTP exchange of OAuth sign-in: discovery, client registration and token
// requests. Every address passes the endpoint rule first; nothing is cached, no cookie is kept,
// a redirect is refused, and each answer is bounded in size and in time.

#include "base/Cancellation.h"
#include "extensions/ExtensionRecords.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
#include <utility>

namespace lnh {

// Header lines of a request, in order: name and value.
using ExtensionHeaders = QList<std::pair<QByteArray, QByteArray>>;

} // namespace lnh

namespace lnh::extensions {

struct OAuthHTTPReply {
    int status = 0;
    ExtensionHeaders headers; // as received
    QByteArray body;

    // The value of the header `name` (any case), several joined with ", ".
    QByteArray header(const QByteArray& name) const;
    bool succeeded() const { return status >= 200 && status <= 299; }
};

struct OAuthHTTPRequest {
    QUrl url;
    QByteArray method = "GET";
    ExtensionHeaders headers;
    QByteArray body;
    // Only the status and headers are wanted: the exchange ends once they are in.
    bool headersOnly = false;
};

struct OAuthHTTPLimits {
    qint64 bytes = 1024 * 1024;
    std::chrono::milliseconds time = std::chrono::seconds(30);
};

// Whether `url` may be reached during sign-in: https, or http only to this computer (localhost,
// 127.0.0.1, ::1), with a host and without user, password or fragment.
bool oauthEndpointAllowed(const QUrl& url);

// Sends the request. Answers every status that came back (the caller decides what a 401 or a 404
// means), except a redirect, which is refused. Fails with a sentence when the address breaks the
// endpoint rule, the answer is too large or too late, or the service cannot be reached. Throws
// Cancelled when `cancel` is cancelled.
QCoro::Task<ExtensionExpected<OAuthHTTPReply>> oauthExchange(OAuthHTTPRequest request, CancellationToken cancel,
                                                             OAuthHTTPLimits limits = {});

} // namespace lnh::extensions
