#pragma once

// The client of one Tessik server's JSON API, used with the owner's own signed-in account: one
// request at a time on an exchange of its own (no cookie jar, no cache, no redirect followed),
// answers only from the same server, the reply's body counted while it arrives and refused past
// 4 MB, and 35 seconds without a byte end it. Beside the general request it reads the signed-in
// identity, sends a task, and folds a server reply into a task.
//
// The client holds no session of its own: its caller hands it the session cookies to send and
// takes back what the server sets when it renews the session. Once a renewed session is stored,
// it is the one this client and its copies send from then on: a server that rotates its session
// no longer takes the old one.

#include "base/Cancellation.h"
#include "engines-acp-api/ModelAPIClient.h"
#include "model/TessikRecords.h"
#include "tessik/TessikCookies.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lnh {

// The API client's name for a reply; the same record the cookie rules and the sign-in read.
using TessikReply = TessikHTTPReply;

// A name and value of a query item.
using TessikQueryItem = std::pair<QString, QString>;

class TessikAPI {
public:
    // Replaces the network for tests: takes the prepared request and answers the reply, or
    // throws. Throws Cancelled once `cancel` fires.
    using Send = std::function<QCoro::Task<TessikReply>(APIHTTPRequest request, CancellationToken cancel)>;
    // What the caller took from a reply that renews the session: the workspace the new session is
    // bound to (nothing when it names none) and how to store it.
    struct Renewal {
        std::optional<QString> workspaceBinding;
        std::function<QCoro::Task<>()> save;
        // What to send from then on, once `save` has stored it; empty: the old cookies stay.
        QList<QNetworkCookie> cookies;
    };
    // Captures the new session from a reply that carries "Set-Cookie" fields, once every other
    // check of the reply has passed; nothing when the reply sets no usable session, which leaves
    // the old one in place. Unset: renewals are ignored.
    using Renew = std::function<std::optional<Renewal>(const TessikReply& reply)>;

    static constexpr qsizetype maximumReplyBytes = 4 * 1024 * 1024;
    static constexpr std::chrono::milliseconds silenceLimit = std::chrono::seconds(35);
    static constexpr qsizetype maximumSegmentBytes = 200;
    static constexpr qsizetype maximumOutputCharacters = 120000;
    static constexpr qsizetype maximumErrorCharacters = 2000;
    static constexpr qsizetype maximumApprovals = 30;
    static constexpr qsizetype maximumSummaryCharacters = 1200;
    static constexpr qsizetype maximumReasonCharacters = 3000;
    static constexpr qsizetype maximumCommandCharacters = 5000;

    static inline const QString invalidPath = QStringLiteral("Invalid Tessik request path.");
    static inline const QString invalidURL = QStringLiteral("Invalid Tessik request URL.");
    static inline const QString invalidResponse = QStringLiteral("Invalid Tessik response.");
    static inline const QString tooLarge = QStringLiteral("The Tessik response exceeds the 4 MB limit.");
    static inline const QString otherServer = QStringLiteral("The Tessik response came from a different server.");
    static inline const QString notTessikJSON = QStringLiteral(
        "This server did not return the expected Tessik JSON API. Check the Tessik address and server version.");
    static inline const QString workspaceChanged = QStringLiteral(
        "Tessik tried to change workspace while renewing this session. Sign in again to choose the workspace "
        "explicitly.");
    static inline const QString irregularAccount = QStringLiteral(
        "This address did not return a regular signed-in Tessik account. Impersonated administrator sessions "
        "cannot be connected.");
    static inline const QString unapproved =
        QStringLiteral("This prepared handoff needs the user\u2019s Send approval in LNH.");
    static inline const QString unreadableReply =
        QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
    static inline const QString invalidIdentifier = QStringLiteral("Tessik returned an invalid record identifier.");

    // `endpoint`, the server's address as cloud::endpoint() answers it; `cookies`, the
    // session cookies sent with every request (name and value only); `workspaceBinding`, the
    // workspace those cookies are bound to, nothing when they name none.
    TessikAPI(QUrl endpoint, QList<QNetworkCookie> cookies, std::optional<QString> workspaceBinding = std::nullopt,
              Renew renew = {}, Send send = {})
        : endpoint_(std::move(endpoint)),
          session_(std::make_shared<Session>(Session{std::move(cookies), std::move(workspaceBinding)})),
          renew_(std::move(renew)), send_(std::move(send))
    {
    }

    const QUrl& endpoint() const { return endpoint_; }
    const QList<QNetworkCookie>& cookies() const { return session_->cookies; }
    const std::optional<QString>& workspaceBinding() const { return session_->workspaceBinding; }

    // Sends one request: GET without a body, POST with one; `path` begins with "/". Answers the
    // reply's JSON object. Throws TessikFailure, APITransportError (no reply, or silence too
    // long), Cancelled, and what the renewal throws.
    QCoro::Task<QJsonObject> request(QString path, std::optional<QJsonObject> body = std::nullopt,
                                     QList<TessikQueryItem> query = {}, CancellationToken cancel = {}) const;

    // The request as it goes out, after the checks of the path and its address. Throws
    // TessikFailure.
    APIHTTPRequest prepare(const QString& path, const std::optional<QJsonObject>& body,
                           const QList<TessikQueryItem>& query) const;

    // The signed-in account ("/me"), with the workspace the cookies are bound to.
    QCoro::Task<TessikIdentity> identity(CancellationToken cancel = {}) const;

    // Sends an approved task to "/api/turn" under its idempotency key; answers the server's reply
    // unchanged (a refusal included). Throws before any request for a task the owner has not
    // approved.
    QCoro::Task<QJsonObject> submit(TessikTask task, CancellationToken cancel = {}) const;

    // The task with a server reply taken over: a run record from "/api/runs/" (`isRun`), or the
    // answer of a turn or an approval. Throws TessikFailure; `task` itself never changes.
    static TessikTask applying(const QJsonObject& reply, const TessikTask& task, bool isRun);

    // The identity "/me" answers, without a workspace. Throws TessikFailure.
    static TessikIdentity identityFrom(const QJsonObject& me);

    // A server identifier that is safe in a request path: 1 to 200 bytes of A-Z, a-z, 0-9, "_"
    // and "-". Answers it unchanged; throws TessikFailure otherwise.
    static QString segment(const QString& identifier);

    // Whether two addresses share scheme and host (in lower case) and effective port.
    static bool sameOrigin(const QUrl& first, const QUrl& second);

    // One exchange on the network: no stored cookie, cache or redirect; at most `limit` body
    // bytes are kept (one more marks it oversized), and the request's time-out counts silence.
    // Throws APITransportError when no reply arrives or the silence lasts too long, Cancelled.
    static QCoro::Task<TessikReply> exchange(APIHTTPRequest request, qsizetype limit, CancellationToken cancel);

private:
    // The cookies sent and the workspace they are bound to; shared by the copies of a client, so
    // that a renewal one of them stored reaches the others' next requests.
    struct Session {
        QList<QNetworkCookie> cookies;
        std::optional<QString> workspaceBinding;
    };

    QUrl endpoint_;
    std::shared_ptr<Session> session_;
    Renew renew_;
    Send send_;
};

} // namespace lnh
