#pragma once

// Signing the owner in to a Tessik server with their own account. The login page opens in the
// owner's browser, with its cookies; after the login the server sends the browser to the
// "tessik-desktop://auth/callback" address, which the desktop hands to a new start of the
// application, and that start passes it over a private socket to the sign-in that waits. The
// one-time code of the callback is redeemed for the session cookie, protected by a proof key
// (S256). Nothing of a sign-in is stored here: keeping the cookie is the caller's business.

#include "base/Cancellation.h"
#include "engines-acp-api/ModelAPIClient.h"
#include "platform/LinkOpener.h"
#include "tessik/TessikCookies.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace lnh {

class RuntimeHostPaths;

// One sign-in attempt; never stored.
struct TessikDesktopLoginAttempt {
    // The server's origin (scheme, host, port).
    QUrl endpoint;
    // 43 characters of unpadded base64url from 32 secure random bytes; it leaves the application
    // only in the body of the redeem request.
    QString verifier;
    QString state;
    QDateTime expiresAt;

    static constexpr std::chrono::seconds lifetime{600};
    static constexpr qsizetype maximumCallbackBytes = 12288;
    static constexpr qsizetype maximumCodeBytes = 8192;
    static constexpr qsizetype maximumRedeemReplyBytes = 65536;
    static constexpr std::chrono::seconds redeemSilence{45};

    // The server's "auth/desktop" page with exactly the items "challenge" and "state".
    QUrl loginURL() const;
    // The one-time code of a callback for this attempt. Throws TessikAuthenticationFailure.
    QString code(const QUrl& callback, const QDateTime& now) const;
    // The POST of the code, the verifier and the state. Throws TessikAuthenticationFailure.
    APIHTTPRequest redeemRequest(const QUrl& callback, const QDateTime& now) const;

    // A fresh 43-character token. Throws TessikAuthenticationFailure.
    static QString randomToken();
    // The unpadded base64url SHA-256 of the verifier's UTF-8 bytes.
    static QString challenge(const QString& verifier);
    // Equality of the UTF-8 bytes that takes the same time wherever two texts of one length differ.
    static bool equal(const QString& first, const QString& second);
};

// Drives one browser sign-in; a new object for every sign-in.
class TessikAuthentication {
public:
    // Sends the redeem request instead of the network, for tests: answers the reply (status 0:
    // not an HTTP reply) or throws.
    using Send = std::function<QCoro::Task<TessikHTTPReply>(APIHTTPRequest request, CancellationToken cancel)>;

    // The name of the socket beside the control socket on which a waiting sign-in takes the
    // callback, and its place for the runtime directory of one state file.
    static constexpr char callbackSocketName[] = "tessik-signin.sock";
    static QString callbackSocketPath(const RuntimeHostPaths& paths);
    // Where waiting sign-ins listen, installed when the application starts; without one no
    // sign-in can take a callback and each fails as the browser's refusal to start.
    static void setCallbackSocket(QString path);
    static QString callbackSocket();

    // Told of the sign-in page as it goes to the browser, and again where no browser took it: the
    // sign-in waits on, so that the owner may open it by hand. Without one, a page that no browser
    // took fails the sign-in at once.
    using PageShown = platform::SignInPageShown;

    // Signs in at the server address as typed and returns the one captured cookie. Throws
    // TessikAuthenticationFailure, APITransportError, or Cancelled when `cancel` fires before the
    // redeem.
    static QCoro::Task<QList<TessikStoredCookie>> signIn(QUrl endpoint, CancellationToken cancel = {},
                                                         PageShown shown = {});
    // Redeems the callback's code (through `send` when given) and captures the cookie.
    static QCoro::Task<QList<TessikStoredCookie>> redeem(TessikDesktopLoginAttempt attempt, QUrl callback,
                                                         Send send = {}, CancellationToken cancel = {});
    // The owner's cancel: ends every sign-in that waits for the browser. Returns whether one did.
    static bool cancelWaiting();
    // Whether a sign-in waits for its callback now.
    static bool isWaiting();

    ~TessikAuthentication();
    TessikAuthentication(const TessikAuthentication&) = delete;
    TessikAuthentication& operator=(const TessikAuthentication&) = delete;

private:
    explicit TessikAuthentication(TessikDesktopLoginAttempt attempt);

    // Opens the browser and returns the callback address that ends the wait.
    QCoro::Task<QUrl> receiveCallback(CancellationToken cancel, PageShown shown);
    // Only the first result of a wait counts.
    void finish(QUrl callback);
    void finish(std::exception_ptr failure);

    static void deliver(const QByteArray& line);

    class Waiting;
    TessikDesktopLoginAttempt attempt_;
    std::unique_ptr<Waiting> waiting_;
};

} // namespace lnh
