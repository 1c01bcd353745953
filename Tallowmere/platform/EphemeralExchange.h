#pragma once

// One HTTP exchange with a network manager of its own, so that no cookie, cached reply, credential
// or open connection outlives it, and a redirect comes back as the answer instead of being
// followed. Where another app would open an ephemeral session that refuses redirects, ours uses
// one of these.

#include <QByteArray>
#include <QNetworkRequest>

class QNetworkAccessManager;
class QNetworkReply;

namespace lnh::platform {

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

private:
    QNetworkAccessManager* manager_;
    QNetworkReply* reply_ = nullptr;
};

} // namespace lnh::platform
