#include "extensions-runtime/ExtensionAuthentication.h"

#include "extensions-runtime/ExtensionOAuthRedirect.h"
#include "extensions/ExtensionOAuth.h"
#include "model/Text.h"
#include "platform/BootTimer.h"
#include "platform/LinkOpener.h"
#include "platform/WallClock.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

namespace lnh {

using namespace Qt::StringLiterals;
using extensions::OAuthCallback;
using extensions::OAuthHTTPReply;
using extensions::OAuthHTTPRequest;

namespace {

const QString oauthSecretName = u"oauth"_s;
const QString basic = u"client_secret_basic"_s;
const QString post = u"client_secret_post"_s;
const QString publicClient = u"none"_s;
// A token this close to its expiry is renewed before use, so that it does not run out on its way.
constexpr qint64 expirySlackSeconds = 60;
// How long a sign-in waits for the browser to come back; its failure sentence names it.
constexpr std::chrono::minutes signInWait(5);

const QString invalidSettings = u"The service's sign-in settings are not valid."_s;

ExtensionFailure authentication(QString sentence)
{
    return ExtensionFailure::authentication(std::move(sentence));
}

QByteArray base64url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// 32 bytes from the system's secure generator, base64url: a PKCE verifier or a state.
QByteArray randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return base64url(bytes);
}

QByteArray formEncoded(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

QByteArray formBody(const QList<std::pair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += formEncoded(name) + '=' + formEncoded(value);
    }
    return body;
}

std::optional<QJsonObject> jsonObject(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QUrl> endpoint(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!extensions::oauthEndpointAllowed(url))
        return std::nullopt;
    return url;
}

QUrl origin(const QUrl& url)
{
    QUrl result;
    result.setScheme(url.scheme());
    result.setHost(url.host());
    result.setPort(url.port());
    return result;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower()
        && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

QString withoutTrailingSlash(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

// The well-known address `name` of `base`: inserted between the host and the path (RFC 8414,
// RFC 9728), or, with `append`, after the path (OpenID Connect Discovery).
QUrl wellKnown(const QUrl& base, const QString& name, bool append = false)
{
    const QString path = withoutTrailingSlash(base.path());
    QUrl url = origin(base);
    url.setPath(append ? path + u"/.well-known/"_s + name : u"/.well-known/"_s + name + path);
    return url;
}

struct ServerEndpoints {
    QUrl authorization;
    QUrl token;
    std::optional<QUrl> registration;
};

struct Discovery {
    ServerEndpoints endpoints;
    std::optional<QString> resource; // sent as RFC 8707 `resource` when protected-resource metadata named it
    QStringList scopes;              // what the resource says it supports
};

// The client that signs in and how it proves itself at the token endpoint.
struct Client {
    QString id;
    std::optional<QString> secret;
    QString authentication = publicClient;
};

// Puts the client's proof on a token request: HTTP Basic (RFC 6749 2.3.1, both parts
// form-encoded), the secret in the body, or only the id for a public client.
void authenticate(const Client& client, OAuthHTTPRequest& request, QList<std::pair<QString, QString>>& fields)
{
    if (client.secret && client.authentication == basic) {
        request.headers.append(
            {"Authorization", "Basic " + QByteArray(formEncoded(client.id) + ':' + formEncoded(*client.secret)).toBase64()});
        return;
    }
    fields.append({u"client_id"_s, client.id});
    if (client.secret && client.authentication == post)
        fields.append({u"client_secret"_s, *client.secret});
}

OAuthHTTPRequest formRequest(const QUrl& url, const Client& client, QList<std::pair<QString, QString>> fields)
{
    OAuthHTTPRequest request{url, "POST"};
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    authenticate(client, request, fields);
    request.body = formBody(fields);
    return request;
}

qint64 nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(WallClock::current().time_since_epoch()).count();
}

// The login that a token answer gives, on top of `login` (a renewal keeps the refresh token when
// the answer brings no new one).
std::optional<ExtensionOAuthLogin> loginFrom(const QJsonObject& answer, ExtensionOAuthLogin login)
{
    const QJsonValue access = answer.value(u"access_token"_s);
    const QJsonValue type = answer.value(u"token_type"_s);
    if (!access.isString() || access.toString().isEmpty()
        || (!type.isUndefined() && type.toString().compare(u"bearer"_s, Qt::CaseInsensitive) != 0))
        return std::nullopt;
    login.accessToken = access.toString();
    if (const QJsonValue refresh = answer.value(u"refresh_token"_s); refresh.isString() && !refresh.toString().isEmpty())
        login.refreshToken = refresh.toString();
    const QJsonValue expiresIn = answer.value(u"expires_in"_s);
    bool number = expiresIn.isDouble();
    qint64 seconds = number ? static_cast<qint64>(expiresIn.toDouble()) : expiresIn.toString().toLongLong(&number);
    login.expiresAt = number && seconds >= 0 ? std::optional<qint64>(nowSeconds() + seconds) : std::nullopt;
    return login;
}

// A GET of JSON metadata. Made outside the coroutines: GCC 12 cannot copy string literals of a
// braced initialiser into a coroutine's frame.
OAuthHTTPRequest metadataRequest(const QUrl& address)
{
    return OAuthHTTPRequest{address, "GET", {{"Accept", "application/json"}}};
}

OAuthHTTPRequest probeRequest(const QUrl& resource, bool mcp)
{
    OAuthHTTPRequest probe{resource, mcp ? "POST" : "GET"};
    probe.headersOnly = true;
    if (mcp) {
        probe.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}};
        probe.body = R"({"jsonrpc":"2.0","id":"sign-in","method":"ping"})";
    }
    return probe;
}

OAuthHTTPRequest registrationRequest(const QUrl& registration, const QJsonObject& client)
{
    return OAuthHTTPRequest{registration, "POST", {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                            QJsonDocument(client).toJson(QJsonDocument::Compact)};
}

// The login that a token answer gives on top of `base`, stored under the secret name "oauth";
// answers it with its reference. An answer without a usable token fails with `unusable`.
QCoro::Task<ExtensionExpected<std::pair<ExtensionOAuthLogin, QString>>> storeLogin(QByteArray answer,
                                                                                   ExtensionOAuthLogin base,
                                                                                   QString entryID, QString unusable)
{
    const std::optional<QJsonObject> body = jsonObject(answer);
    const std::optional<ExtensionOAuthLogin> login = body ? loginFrom(*body, std::move(base)) : std::nullopt;
    if (!login)
        co_return std::unexpected(authentication(unusable));
    const ExtensionExpected<QString> saved =
        co_await ExtensionCredential::save(QString::fromUtf8(encodeJson(*login)), oauthSecretName, entryID);
    if (!saved)
        co_return std::unexpected(saved.error());
    co_return std::pair{*login, *saved};
}

// The JSON object that `address` answers with success; nothing for any other answer, which sends
// discovery on to its next address.
QCoro::Task<ExtensionExpected<std::optional<QJsonObject>>> fetchMetadata(QUrl address, extensions::OAuthHTTPLimits limits,
                                                                          CancellationToken cancel)
{
    if (!extensions::oauthEndpointAllowed(address))
        co_return std::unexpected(ExtensionFailure::invalid(invalidSettings));
    const ExtensionExpected<OAuthHTTPReply> answer = co_await extensions::oauthExchange(metadataRequest(address), cancel, limits);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return answer->succeeded() ? jsonObject(answer->body) : std::nullopt;
}

// Looks the protected resource's authorization server up: the address its 401 names, or its
// well-known metadata; without either, the resource's own origin. Then that server's metadata:
// RFC 8414, else OpenID Connect discovery.
QCoro::Task<ExtensionExpected<Discovery>> discover(ManagedExtension entry, QUrl resource,
                                                   extensions::OAuthHTTPLimits limits, CancellationToken cancel)
{
    Discovery found;
    QList<QUrl> resourceMetadata;
    {
        const ExtensionExpected<OAuthHTTPReply> answer = co_await extensions::oauthExchange(
            probeRequest(resource, entry.kind == ManagedExtensionKind::mcp), cancel, limits);
        if (!answer)
            co_return std::unexpected(answer.error());
        static const QRegularExpression named(uR"re(resource_metadata\s*=\s*(?:"([^"]*)"|([^\s,]+)))re"_s,
                                              QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = named.match(QString::fromLatin1(answer->header("WWW-Authenticate")));
        if (answer->status == 401 && match.hasMatch())
            resourceMetadata.append(QUrl(match.captured(1).isEmpty() ? match.captured(2) : match.captured(1), QUrl::StrictMode));
    }
    resourceMetadata.append(wellKnown(resource, u"oauth-protected-resource"_s));
    if (!withoutTrailingSlash(resource.path()).isEmpty())
        resourceMetadata.append(wellKnown(origin(resource), u"oauth-protected-resource"_s));

    QUrl issuer = origin(resource);
    for (const QUrl& address : resourceMetadata) {
        const ExtensionExpected<std::optional<QJsonObject>> metadata = co_await fetchMetadata(address, limits, cancel);
        if (!metadata)
            co_return std::unexpected(metadata.error());
        if (!*metadata)
            continue;
        const QJsonArray servers = (*metadata)->value(u"authorization_servers"_s).toArray();
        const std::optional<QUrl> server = servers.isEmpty() ? std::nullopt : endpoint(servers.first());
        const QJsonValue named = (*metadata)->value(u"resource"_s);
        if (!server || (!named.isUndefined() && !sameOrigin(QUrl(named.toString()), resource)))
            co_return std::unexpected(ExtensionFailure::invalid(invalidSettings));
        issuer = *server;
        found.resource = named.isString() ? named.toString() : resource.toString();
        for (const QJsonValue& scope : (*metadata)->value(u"scopes_supported"_s).toArray())
            if (scope.isString())
                found.scopes.append(scope.toString());
        break;
    }

    QList<QUrl> serverMetadata{wellKnown(issuer, u"oauth-authorization-server"_s),
                               wellKnown(issuer, u"openid-configuration"_s)};
    if (!withoutTrailingSlash(issuer.path()).isEmpty())
        serverMetadata.append(wellKnown(issuer, u"openid-configuration"_s, true));
    for (const QUrl& address : serverMetadata) {
        const ExtensionExpected<std::optional<QJsonObject>> metadata = co_await fetchMetadata(address, limits, cancel);
        if (!metadata)
            co_return std::unexpected(metadata.error());
        if (!*metadata)
            continue;
        const std::optional<QUrl> authorization = endpoint((*metadata)->value(u"authorization_endpoint"_s));
        const std::optional<QUrl> token = endpoint((*metadata)->value(u"token_endpoint"_s));
        const QJsonValue named = (*metadata)->value(u"issuer"_s);
        // The metadata must be the issuer's own (RFC 8414 3.3), or another server could pose as it.
        if (!authorization || !token || !named.isString()
            || withoutTrailingSlash(named.toString()) != withoutTrailingSlash(issuer.toString()))
            co_return std::unexpected(ExtensionFailure::invalid(invalidSettings));
        const QJsonValue methods = (*metadata)->value(u"code_challenge_methods_supported"_s);
        if (methods.isArray() && !methods.toArray().contains(u"S256"_s))
            co_return std::unexpected(ExtensionFailure::invalid(
                u"This service does not offer PKCE, which a secure sign-in needs."_s));
        found.endpoints = ServerEndpoints{*authorization, *token, std::nullopt};
        if (const QJsonValue registration = (*metadata)->value(u"registration_endpoint"_s); !registration.isUndefined()) {
            found.endpoints.registration = endpoint(registration);
            if (!found.endpoints.registration)
                co_return std::unexpected(ExtensionFailure::invalid(invalidSettings));
        }
        co_return found;
    }
    co_return std::unexpected(ExtensionFailure::unavailable(
        u"The service's sign-in settings could not be found. Enter its OAuth endpoints in the connection's settings."_s));
}

// Registers this app as a public client of the service (RFC 7591) with the sign-in's redirect.
QCoro::Task<ExtensionExpected<Client>> registerClient(QUrl registration, QUrl redirect, QStringList scopes,
                                                      extensions::OAuthHTTPLimits limits, CancellationToken cancel)
{
    QJsonObject request{{u"client_name"_s, u"Lanternhall"_s},
                        {u"redirect_uris"_s, QJsonArray{redirect.toString()}},
                        {u"grant_types"_s, QJsonArray{u"authorization_code"_s, u"refresh_token"_s}},
                        {u"response_types"_s, QJsonArray{u"code"_s}},
                        {u"token_endpoint_auth_method"_s, publicClient}};
    if (!scopes.isEmpty())
        request.insert(u"scope"_s, scopes.join(u' '));
    const ExtensionExpected<OAuthHTTPReply> answer =
        co_await extensions::oauthExchange(registrationRequest(registration, request), cancel, limits);
    if (!answer)
        co_return std::unexpected(answer.error());
    if (!answer->succeeded())
        co_return std::unexpected(authentication(u"The service refused to register Lanternhall for sign-in (HTTP "_s
                                                 + QString::number(answer->status) + u")."_s));
    const std::optional<QJsonObject> registered = jsonObject(answer->body);
    const QString id = registered ? registered->value(u"client_id"_s).toString() : QString();
    if (id.isEmpty())
        co_return std::unexpected(ExtensionFailure::invalid(invalidSettings));
    Client client{id};
    if (const QString secret = registered->value(u"client_secret"_s).toString(); !secret.isEmpty()) {
        client.secret = secret;
        client.authentication = registered->value(u"token_endpoint_auth_method"_s).toString() == post ? post : basic;
    }
    co_return client;
}

} // namespace

ExtensionAuthentication::ExtensionAuthentication(ExtensionSecretReader read, ExtensionOAuthSettings settings,
                                                 QObject* parent)
    : QObject(parent), read_(std::move(read)), settings_(std::move(settings))
{
}

QCoro::Task<ExtensionExpected<std::optional<QString>>> ExtensionAuthentication::manualClientSecret(
    const ManagedExtension& entry)
{
    const std::optional<QString> name = entry.connection.oauthClientSecretName;
    if (!name || text::isBlank(*name))
        co_return std::nullopt;
    const QString reference = entry.secretReferences.value(*name);
    if (reference.isEmpty())
        co_return std::unexpected(authentication(u"Enter the OAuth client secret in the connection's settings first."_s));
    const ExtensionExpected<QString> secret = co_await read_(reference);
    if (!secret)
        co_return std::unexpected(secret.error());
    co_return *secret;
}

QCoro::Task<ExtensionExpected<ExtensionHeaders>> ExtensionAuthentication::headers(ManagedExtension entry,
                                                                                  CancellationToken cancel)
{
    const ExtensionConnection& connection = entry.connection;
    switch (connection.auth) {
    case ExtensionAuth::none:
        co_return ExtensionHeaders{};
    case ExtensionAuth::bearer:
    case ExtensionAuth::header: {
        const QString reference = entry.secretReferences.value(connection.secretName);
        if (reference.isEmpty())
            co_return std::unexpected(authentication(u"Enter this connection's credential in its settings first."_s));
        const ExtensionExpected<QString> secret = co_await read_(reference);
        if (!secret)
            co_return std::unexpected(secret.error());
        if (connection.auth == ExtensionAuth::bearer)
            co_return ExtensionHeaders{{"Authorization", "Bearer " + secret->toUtf8()}};
        co_return ExtensionHeaders{{connection.headerName.toUtf8(), secret->toUtf8()}};
    }
    case ExtensionAuth::oauth:
        break;
    }

    const QString reference = entry.secretReferences.value(oauthSecretName);
    if (reference.isEmpty())
        co_return std::unexpected(authentication(u"Sign in to this connection first."_s));
    const ExtensionExpected<QString> stored = co_await read_(reference);
    if (!stored)
        co_return std::unexpected(stored.error());
    const auto login = decodeJson<ExtensionOAuthLogin>(stored->toUtf8());
    if (!login || login->accessToken.isEmpty())
        co_return std::unexpected(authentication(u"The stored sign-in cannot be read. Sign in again."_s));
    cancel.throwIfCancelled();
    if (login->expiresAt && nowSeconds() + expirySlackSeconds >= *login->expiresAt) {
        ExtensionExpected<ExtensionOAuthLogin> fresh = std::unexpected(ExtensionFailure::unavailable({}));
        if (const auto pending = renewing_.constFind(entry.id); pending != renewing_.cend()) {
            fresh = co_await Completion<ExtensionExpected<ExtensionOAuthLogin>>(*pending);
        } else {
            // Not cancelled with this request: others may wait for it, and it ends within the
            // exchange's time limit anyway.
            const Completion<ExtensionExpected<ExtensionOAuthLogin>> renewal;
            renewing_.insert(entry.id, renewal);
            try {
                fresh = co_await renewed(entry, *login, CancellationToken());
            } catch (...) {
                renewing_.remove(entry.id);
                renewal.fail(std::current_exception());
                throw;
            }
            renewing_.remove(entry.id);
            renewal.complete(fresh);
        }
        cancel.throwIfCancelled();
        if (!fresh)
            co_return std::unexpected(fresh.error());
        co_return ExtensionHeaders{{"Authorization", "Bearer " + fresh->accessToken.toUtf8()}};
    }
    co_return ExtensionHeaders{{"Authorization", "Bearer " + login->accessToken.toUtf8()}};
}

QCoro::Task<ExtensionExpected<ExtensionOAuthLogin>> ExtensionAuthentication::renewed(ManagedExtension entry,
                                                                                     ExtensionOAuthLogin login,
                                                                                     CancellationToken cancel)
{
    const QString expired = u"The sign-in has expired. Sign in again."_s;
    if (!login.refreshToken || login.refreshToken->isEmpty())
        co_return std::unexpected(authentication(expired));
    Client client{login.clientID, login.clientSecret, login.clientAuthentication};
    if (!client.secret) {
        const ExtensionExpected<std::optional<QString>> secret = co_await manualClientSecret(entry);
        if (!secret)
            co_return std::unexpected(secret.error());
        client.secret = *secret;
    }
    QList<std::pair<QString, QString>> fields{{u"grant_type"_s, u"refresh_token"_s},
                                              {u"refresh_token"_s, *login.refreshToken}};
    if (login.resource)
        fields.append({u"resource"_s, *login.resource});
    const ExtensionExpected<OAuthHTTPReply> answer = co_await extensions::oauthExchange(
        formRequest(QUrl(login.tokenEndpoint, QUrl::StrictMode), client, fields), cancel, settings_.limits);
    if (!answer)
        co_return std::unexpected(answer.error());
    if (answer->status == 400 || answer->status == 401 || answer->status == 403)
        co_return std::unexpected(authentication(u"The service refused to renew the sign-in. Sign in again."_s));
    if (!answer->succeeded())
        co_return std::unexpected(ExtensionFailure::unavailable(u"The service could not renew the sign-in (HTTP "_s
                                                                + QString::number(answer->status) + u"). Try again later."_s));
    // Stored before use: a service that rotates refresh tokens has already spent the old one.
    const ExtensionExpected<std::pair<ExtensionOAuthLogin, QString>> fresh = co_await storeLogin(
        answer->body, login, entry.id, u"The service answered the renewal of the sign-in with no usable token. Sign in again."_s);
    if (!fresh)
        co_return std::unexpected(fresh.error());
    co_return fresh->first;
}

QCoro::Task<ExtensionExpected<QMap<QString, QString>>> ExtensionAuthentication::signIn(ManagedExtension entry,
                                                                                      CancellationToken cancel,
                                                                                      platform::SignInPageShown shown)
{
    if (entry.connection.auth != ExtensionAuth::oauth || (entry.mcp && entry.mcp->transport != MCPTransport::http))
        co_return std::unexpected(ExtensionFailure::invalid(u"Browser sign-in is available for HTTP connections configured for OAuth."_s));
    const ExtensionExpected<std::optional<ExtensionOAuthMetadata>> manual = ExtensionOAuth::manualMetadata(entry);
    if (!manual)
        co_return std::unexpected(manual.error());
    const QUrl resource = ExtensionOAuth::resourceAddress(entry);
    if (!extensions::oauthEndpointAllowed(resource) || resource.hasQuery())
        co_return std::unexpected(ExtensionFailure::invalid(
            u"Use an HTTPS URL without credentials, a query or a fragment. HTTP is allowed only on loopback."_s));

    ServerEndpoints endpoints;
    Client client;
    std::optional<QString> resourceParameter;
    QStringList scopes = entry.connection.oauthScopes;
    if (*manual) {
        endpoints = ServerEndpoints{(*manual)->authorizationEndpoint, (*manual)->tokenEndpoint, std::nullopt};
        const ExtensionExpected<std::optional<QString>> secret = co_await manualClientSecret(entry);
        if (!secret)
            co_return std::unexpected(secret.error());
        client = Client{text::trimmed((*manual)->clientID), *secret, *secret ? (*manual)->clientAuthentication : publicClient};
    } else {
        const ExtensionExpected<Discovery> found = co_await discover(entry, resource, settings_.limits, cancel);
        if (!found)
            co_return std::unexpected(found.error());
        endpoints = found->endpoints;
        resourceParameter = found->resource;
        if (scopes.isEmpty())
            scopes = found->scopes;
        client.id = text::trimmed(entry.connection.oauthClientID);
        if (client.id.isEmpty() && !endpoints.registration)
            co_return std::unexpected(ExtensionFailure::invalid(
                u"This service does not register clients by itself. Enter the client ID it gave you in the connection's OAuth settings."_s));
    }
    cancel.throwIfCancelled();

    // A client registered by hand knows one redirect address; one registered now gets any free port.
    const QByteArray state = randomToken();
    extensions::ExtensionOAuthRedirect redirect(state);
    if (const std::optional<QString> problem = redirect.listen(client.id.isEmpty() ? 0 : settings_.redirectPort))
        co_return std::unexpected(ExtensionFailure::unavailable(*problem));
    // Read now: the listener closes once the browser is back.
    const QUrl redirectAddress = redirect.address();
    if (client.id.isEmpty()) {
        const ExtensionExpected<Client> registered =
            co_await registerClient(*endpoints.registration, redirectAddress, scopes, settings_.limits, cancel);
        if (!registered)
            co_return std::unexpected(registered.error());
        client = *registered;
    }

    const QByteArray verifier = randomToken();
    QUrl page = endpoints.authorization;
    QUrlQuery query(page);
    query.addQueryItem(u"response_type"_s, u"code"_s);
    query.addQueryItem(u"client_id"_s, QString::fromUtf8(formEncoded(client.id)));
    query.addQueryItem(u"redirect_uri"_s, QString::fromUtf8(formEncoded(redirectAddress.toString())));
    query.addQueryItem(u"code_challenge"_s, QString::fromLatin1(base64url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256))));
    query.addQueryItem(u"code_challenge_method"_s, u"S256"_s);
    query.addQueryItem(u"state"_s, QString::fromLatin1(state));
    if (!scopes.isEmpty())
        query.addQueryItem(u"scope"_s, QString::fromUtf8(formEncoded(scopes.join(u' '))));
    if (resourceParameter)
        query.addQueryItem(u"resource"_s, QString::fromUtf8(formEncoded(*resourceParameter)));
    page.setQuery(query);

    if (settings_.openPage) {
        if (shown)
            shown(platform::SignInPage{page, false});
        settings_.openPage(page);
    } else {
        const ExtensionFailure noBrowser = ExtensionFailure::unavailable(
            u"The browser could not be opened for sign-in. Check that this computer has a default web browser."_s);
        if (!platform::canOpenLinks())
            co_return std::unexpected(noBrowser);
        // The owner may still open the page by hand while the wait goes on.
        const platform::LinkOpening opening = co_await platform::openSignInPage(page, shown);
        if (!opening.opened() && !shown)
            co_return std::unexpected(noBrowser);
        cancel.throwIfCancelled();
    }

    // The browser's return, the end of the wait and cancellation all settle the same slot; the
    // first one counts.
    const QString timedOut = u"\ntimed-out"_s;
    const QString cancelled = u"\ncancelled"_s;
    Completion<OAuthCallback> outcome = redirect.callback;
    BootTimer wait([outcome, timedOut] { outcome.complete(OAuthCallback{{}, timedOut}); });
    wait.start(signInWait);
    const CancellationRegistration registration =
        cancel.onCancel([outcome, cancelled] { outcome.complete(OAuthCallback{{}, cancelled}); });
    const OAuthCallback returned = co_await outcome;
    wait.stop();
    cancel.throwIfCancelled();
    if (returned.error == timedOut)
        co_return std::unexpected(ExtensionFailure::unavailable(
            u"Sign-in was not completed within 5 minutes. Start it again when you are ready."_s));
    if (returned.error == u"access_denied")
        co_return std::unexpected(authentication(u"Sign-in was declined in the browser."_s));
    if (!returned.error.isEmpty())
        co_return std::unexpected(authentication(u"The service ended the sign-in with an error ("_s + returned.error + u")."_s));

    QList<std::pair<QString, QString>> fields{{u"grant_type"_s, u"authorization_code"_s},
                                              {u"code"_s, returned.code},
                                              {u"redirect_uri"_s, redirectAddress.toString()},
                                              {u"code_verifier"_s, QString::fromLatin1(verifier)}};
    if (resourceParameter)
        fields.append({u"resource"_s, *resourceParameter});
    const ExtensionExpected<OAuthHTTPReply> answer =
        co_await extensions::oauthExchange(formRequest(endpoints.token, client, fields), cancel, settings_.limits);
    if (!answer)
        co_return std::unexpected(answer.error());
    if (!answer->succeeded())
        co_return std::unexpected(authentication(u"The service refused the sign-in's token request (HTTP "_s
                                                 + QString::number(answer->status) + u"). Sign in again."_s));
    ExtensionOAuthLogin base;
    base.tokenEndpoint = endpoints.token.toString();
    base.clientID = client.id;
    // A secret entered by hand stays under its own name; only a registered client's goes with the login.
    base.clientSecret = *manual ? std::nullopt : client.secret;
    base.clientAuthentication = client.authentication;
    base.resource = resourceParameter;
    base.scopes = scopes;
    const ExtensionExpected<std::pair<ExtensionOAuthLogin, QString>> login = co_await storeLogin(
        answer->body, base, entry.id, u"The service answered the sign-in with no usable token. Sign in again."_s);
    if (!login)
        co_return std::unexpected(login.error());
    co_return QMap<QString, QString>{{oauthSecretName, login->second}};
}

QCoro::Task<QStringList> ExtensionAuthentication::secretValues(ManagedExtension entry)
{
    QStringList names;
    if (entry.connection.auth == ExtensionAuth::bearer || entry.connection.auth == ExtensionAuth::header)
        names.append(entry.connection.secretName);
    if (entry.mcp)
        names.append(entry.mcp->secretEnvironment);
    if (entry.connection.auth == ExtensionAuth::oauth) {
        names.append(oauthSecretName);
        if (entry.connection.oauthClientSecretName)
            names.append(*entry.connection.oauthClientSecretName);
    }
    QStringList values;
    for (const QString& name : names) {
        const QString reference = entry.secretReferences.value(name);
        if (reference.isEmpty())
            continue;
        const ExtensionExpected<QString> secret = co_await read_(reference);
        if (!secret || secret->isEmpty())
            continue;
        if (name != oauthSecretName) {
            values.append(*secret);
            continue;
        }
        if (const auto login = decodeJson<ExtensionOAuthLogin>(secret->toUtf8())) {
            for (const std::optional<QString>& token : {std::optional(login->accessToken), login->refreshToken, login->clientSecret})
                if (token && !token->isEmpty())
                    values.append(*token);
        }
    }
    values.removeDuplicates();
    co_return values;
}

} // namespace lnh
