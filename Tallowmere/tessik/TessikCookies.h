#pragma once

// The session cookie of a Tessik server ("portal_session"): how it is captured from a reply, when
// it may be sent, which workspace it is bound to, and the keychain item that keeps it. The cookie
// is the owner's credential: it lives in memory and in the keychain only, and is never logged.

#include "base/Failure.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace lnh {

// The failure of the cookie rules, the vault and the desktop sign-in; its text is a complete
// sentence for the owner.
class TessikAuthenticationFailure : public std::exception, public Failure {
public:
    static TessikAuthenticationFailure invalid(QString sentence)
    {
        return TessikAuthenticationFailure(std::move(sentence));
    }

    const QString& message() const { return message_; }
    QString localizedDescription() const override { return message_; }
    const char* what() const noexcept override;

    bool operator==(const TessikAuthenticationFailure& other) const { return message_ == other.message_; }

private:
    explicit TessikAuthenticationFailure(QString message) : message_(std::move(message)) {}

    QString message_;
    mutable QByteArray what_;
};

// What came back from one exchange with a Tessik server, as the cookie rules, the sign-in and the
// API client read it: the address the reply came from, its HTTP status (0 when it was not an HTTP
// reply), its header fields in the order received, and its body.
struct TessikHTTPReply {
    QUrl url;
    int statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The body passed the exchange's limit; `body` then holds the limit and one byte more.
    bool oversized = false;

    // The value of the first header of this name, compared without case.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // Every "Set-Cookie" value, one per cookie line.
    QList<QByteArray> setCookieValues() const;
};

// The stored form of the session cookie. Its name is always "portal_session" and is not kept.
struct TessikStoredCookie {
    QString origin;
    QString value;
    std::optional<QDateTime> expiresAt;

    bool operator==(const TessikStoredCookie& other) const;

    // {"origin", "value", "expiresAt"}; the date as seconds since 1 January 2001 UTC, left out
    // when unset.
    QJsonObject toJson() const;
    // Nothing when "origin" or "value" is missing or not text, or "expiresAt" is not a number.
    static std::optional<TessikStoredCookie> fromJson(const QJsonValue& json);

    // The longest value sent or decoded, in UTF-8 bytes.
    static constexpr qsizetype maximumValueBytes = 16384;
    // A browser-session cookie is kept this long after it was captured.
    static constexpr qint64 sessionLifetimeSeconds = 604800;

    // Scheme, host and port (when given) of a server address that has no path, credentials,
    // query or fragment and is HTTPS, or HTTP to this computer. Throws TessikAuthenticationFailure.
    static QString originOf(const QUrl& address);
    // Same scheme and host (compared in lower case) and the same effective port.
    static bool sameOrigin(const QUrl& first, const QUrl& second);
    // The one live "portal_session" cookie the reply sets, checked against the server's address.
    // Throws TessikAuthenticationFailure.
    static QList<TessikStoredCookie> capture(const TessikHTTPReply& reply, const QUrl& endpoint,
                                             const QDateTime& now);
    // The value of the request's "Cookie" header for a usable list. Throws
    // TessikAuthenticationFailure.
    static QString requestHeader(const QList<TessikStoredCookie>& cookies, const QUrl& endpoint,
                                 const QDateTime& now);
    // The workspace (a lower-case UUID) the session is bound to, read from the cookie's claims;
    // nothing when any part of the value has another shape.
    static std::optional<QString> workspaceBinding(const QList<TessikStoredCookie>& cookies);
};

// The keychain item of one Tessik connection: service "Lanternhall Tessik connection", account the
// connection's credential reference (a UUID), data the JSON array of its cookies. Every operation
// throws TessikAuthenticationFailure.
namespace TessikCookieVault {

inline constexpr char service[] = "Lanternhall Tessik connection";
// The largest item read back, in bytes.
inline constexpr qsizetype maximumItemBytes = 32768;

// The stored cookies, not checked any further: callers pass them through requestHeader() before
// use. Only with `allowInteraction` may the keychain ask the owner (to unlock it).
QCoro::Task<QList<TessikStoredCookie>> read(QString credentialID, bool allowInteraction);
// Writes a usable list, replacing what the item held. `now` decides whether it is usable (the
// current time when unset).
QCoro::Task<> save(QList<TessikStoredCookie> cookies, QString credentialID,
                   std::optional<QDateTime> now = std::nullopt);
// Deletes the item; one that is not there counts as removed.
QCoro::Task<> remove(QString credentialID);

} // namespace TessikCookieVault

} // namespace lnh
