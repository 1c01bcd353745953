#pragma once

// What the requests of an installed connection carry to prove who sends them, and the OAuth
// sign-in through the browser that obtains a login for a connection configured for it. Secrets
// come from the keychain through the reader the runtime hands in; none of them ever appears in a
// failure's sentence.

#include "base/Async.h"
#include "base/Cancellation.h"
#include "extensions-runtime/ExtensionOAuthHTTP.h"
#include "extensions/ExtensionCredential.h"
#include "extensions/ExtensionRecords.h"
#include "extensions/ExtensionRuntime.h"
#include "model/Json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace lnh {

struct ExtensionOAuthSettings {
    // The port of the fixed redirect address that a client registered at the service by hand
    // uses; tests set a free one.
    quint16 redirectPort = 43819;
    // Opens the service's sign-in page; unset: platform::tryOpenLink. The wait for the browser's
    // return (five minutes) counts on a BootTimer, which tests drive through ManualBootTimers.
    std::function<void(const QUrl&)> openPage;
    // The size and time limits of each exchange with the service.
    extensions::OAuthHTTPLimits limits;
};

// The login that a sign-in stores as one keychain value under the secret name "oauth": the tokens,
// when the access token expires, and what renewing it needs (the token endpoint and the client).
struct ExtensionOAuthLogin {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<qint64> expiresAt; // seconds since 1970-01-01 UTC
    QString tokenEndpoint;
    QString clientID;
    // The secret of a client that the service registered for us; a client registered by hand
    // keeps its secret under its own secret name instead.
    std::optional<QString> clientSecret;
    QString clientAuthentication; // "none", "client_secret_basic" or "client_secret_post"
    std::optional<QString> resource;
    QList<QString> scopes;

    bool operator==(const ExtensionOAuthLogin&) const = default;
};
LNH_RECORD(ExtensionOAuthLogin, accessToken, refreshToken, expiresAt, tokenEndpoint, clientID, clientSecret,
           clientAuthentication, resource, scopes)

class ExtensionAuthentication : public QObject {
public:
    explicit ExtensionAuthentication(ExtensionSecretReader read, ExtensionOAuthSettings settings = {},
                                     QObject* parent = nullptr);

    // What one request of the entry carries for its `connection.auth`: none → nothing; bearer →
    // "Authorization: Bearer <secret>"; header → "<headerName>: <secret>"; oauth → the stored
    // login's access token, renewed once when it has expired (the renewed login is stored back;
    // requests that meet the same expired login meanwhile share that one renewal). A refused
    // renewal fails `authentication`.
    QCoro::Task<ExtensionExpected<ExtensionHeaders>> headers(ManagedExtension entry, CancellationToken cancel);

    // The browser sign-in of an HTTP connection configured for OAuth: discovers the service's
    // authorization server (or takes the endpoints entered by hand), registers a client when the
    // connection names none, opens the sign-in page, waits for the browser's return to a loopback
    // address, exchanges the code (PKCE S256) and stores the login under the secret name "oauth".
    // The page is told to `shown` as it goes to the browser, and again where no browser took it,
    // while the wait goes on for the owner to open it by hand; without `shown`, a page that no
    // browser took fails the sign-in at once. Answers
    // {"oauth": reference}. Throws Cancelled when `cancel` is cancelled.
    QCoro::Task<ExtensionExpected<QMap<QString, QString>>> signIn(ManagedExtension entry, CancellationToken cancel,
                                                                  platform::SignInPageShown shown = {});

    // The secret values that the entry's requests and child process may carry (its credential,
    // its secret environment, the tokens of its login and the client secret), so that returned
    // texts can mask them. Secrets that cannot be read are left out.
    QCoro::Task<QStringList> secretValues(ManagedExtension entry);

private:
    QCoro::Task<ExtensionExpected<ExtensionOAuthLogin>> renewed(ManagedExtension entry, ExtensionOAuthLogin login,
                                                                CancellationToken cancel);
    QCoro::Task<ExtensionExpected<std::optional<QString>>> manualClientSecret(const ManagedExtension& entry);

    ExtensionSecretReader read_;
    ExtensionOAuthSettings settings_;
    // The renewal under way per entry id, which requests that find the same expired login await
    // instead of renewing again: a service that rotates refresh tokens would refuse the second.
    QHash<QString, Completion<ExtensionExpected<ExtensionOAuthLogin>>> renewing_;
};

} // namespace lnh
