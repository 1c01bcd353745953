#include "extensions/ExtensionOAuth.h"

#include "model/Text.h"

#include <QRegularExpression>

#include <algorithm>

namespace lnh {

namespace {

const QString basic = QStringLiteral("client_secret_basic");
const QString post = QStringLiteral("client_secret_post");

// An optional text that holds more than white space.
std::optional<QString> given(const std::optional<QString>& text)
{
    if (!text || text::isBlank(*text))
        return std::nullopt;
    return text::trimmed(*text);
}

// Scopes and client ids are sent in addresses and forms; these bounds keep a pasted page out of them.
constexpr qsizetype maxScopes = 100;
constexpr qsizetype maxScopeCharacters = 256;
constexpr qsizetype maxClientIDCharacters = 4096;

const QString unusableAddress =
    QStringLiteral("Use an HTTPS URL without credentials, a query or a fragment. HTTP is allowed only on loopback.");

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool usableClientID(const QString& clientID)
{
    return !clientID.isEmpty() && !text::exceedsCharacters(clientID, maxClientIDCharacters)
        && std::ranges::none_of(clientID, [](QChar c) { return c.unicode() == 0 || isLineBreak(c); });
}

// A manually entered address: the sign-in's own rule, and no query, which the sign-in appends its
// own parameters to.
bool usableAddress(const QUrl& url)
{
    return ExtensionOAuth::endpointAllowed(url) && !url.hasQuery();
}

bool validScope(const QString& scope)
{
    return !scope.isEmpty() && !text::exceedsCharacters(scope, maxScopeCharacters)
        && std::ranges::none_of(scope, [](QChar c) { return c.isSpace(); });
}

} // namespace

ExtensionExpected<std::optional<ExtensionOAuthMetadata>> ExtensionOAuth::manualMetadata(const ManagedExtension& entry)
{
    const ExtensionConnection& connection = entry.connection;
    const std::optional<QString> authorization = given(connection.oauthAuthorizationURL);
    const std::optional<QString> token = given(connection.oauthTokenURL);
    const std::optional<QString> secretName = given(connection.oauthClientSecretName);

    if (!authorization && !token) {
        if (secretName)
            return std::unexpected(ExtensionFailure::invalid(
                QStringLiteral("A client secret requires manually configured OAuth authorization and token endpoints.")));
        return std::nullopt;
    }
    const QString clientID = text::trimmed(connection.oauthClientID);
    if (!authorization || !token || !usableClientID(clientID))
        return std::unexpected(
            ExtensionFailure::invalid(QStringLiteral("Manual OAuth requires both HTTPS endpoints and a registered client ID.")));
    const QUrl authorizationEndpoint(*authorization, QUrl::StrictMode);
    const QUrl tokenEndpoint(*token, QUrl::StrictMode);
    for (const QUrl& endpoint : {authorizationEndpoint, tokenEndpoint}) {
        if (!usableAddress(endpoint))
            return std::unexpected(ExtensionFailure::invalid(unusableAddress));
        // Loopback HTTP serves the sign-in's own redirect, never a service's endpoints.
        if (endpoint.scheme().toLower() != u"https")
            return std::unexpected(
                ExtensionFailure::invalid(QStringLiteral("Manual OAuth authorization and token endpoints must use HTTPS.")));
    }

    const QString authentication = connection.oauthClientAuthentication.value_or(basic);
    if (authentication != basic && authentication != post)
        return std::unexpected(
            ExtensionFailure::invalid(QStringLiteral("Choose HTTP Basic or request-body authentication for the OAuth client.")));

    static const QRegularExpression namePattern(QStringLiteral("^[A-Za-z0-9_.-]{1,100}$"));
    if (connection.oauthClientSecretName
        && (!namePattern.match(*connection.oauthClientSecretName).hasMatch() || *connection.oauthClientSecretName == u"oauth"))
        return std::unexpected(ExtensionFailure::invalid(QStringLiteral("Choose a valid client-secret name other than oauth.")));

    if (connection.oauthScopes.size() > maxScopes || !std::ranges::all_of(connection.oauthScopes, validScope))
        return std::unexpected(ExtensionFailure::invalid(QStringLiteral("Invalid OAuth scopes.")));

    if (!usableAddress(resourceAddress(entry)))
        return std::unexpected(ExtensionFailure::invalid(unusableAddress));

    return ExtensionOAuthMetadata{authorizationEndpoint, tokenEndpoint, clientID, authentication,
                                  connection.oauthClientSecretName, connection.oauthScopes};
}

bool ExtensionOAuth::endpointAllowed(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasFragment())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    const QString host = url.host().toLower();
    return scheme == u"http" && (host == u"localhost" || host == u"127.0.0.1" || host == u"::1");
}

QUrl ExtensionOAuth::resourceAddress(const ManagedExtension& entry)
{
    const QString address = entry.mcp && entry.mcp->transport == MCPTransport::http && !text::isBlank(entry.mcp->url)
        ? entry.mcp->url
        : entry.connection.url;
    return QUrl(text::trimmed(address), QUrl::StrictMode);
}

} // namespace lnh
