#include "extensions/ExtensionOAuth.h"

#include "model/Text.h"

#include <QRegularExpression>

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

std::optional<QUrl> httpsEndpoint(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.hasFragment())
        return std::nullopt;
    return url;
}

// A scope token: printable ASCII without space, quote or backslash.
bool validScope(const QString& scope)
{
    if (scope.isEmpty())
        return false;
    for (const QChar c : scope) {
        const char16_t u = c.unicode();
        if (u < 0x21 || u > 0x7e || u == u'"' || u == u'\\')
            return false;
    }
    return true;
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
    const QString& clientID = connection.oauthClientID;
    if (!authorization || !token || text::isBlank(clientID))
        return std::unexpected(
            ExtensionFailure::invalid(QStringLiteral("Manual OAuth requires both HTTPS endpoints and a registered client ID.")));
    const std::optional<QUrl> authorizationEndpoint = httpsEndpoint(*authorization);
    const std::optional<QUrl> tokenEndpoint = httpsEndpoint(*token);
    if (!authorizationEndpoint || !tokenEndpoint)
        return std::unexpected(
            ExtensionFailure::invalid(QStringLiteral("Manual OAuth authorization and token endpoints must use HTTPS.")));

    const QString authentication = connection.oauthClientAuthentication.value_or(basic);
    if (authentication != basic && authentication != post)
        return std::unexpected(
            ExtensionFailure::invalid(QStringLiteral("Choose HTTP Basic or request-body authentication for the OAuth client.")));

    static const QRegularExpression namePattern(QStringLiteral("^[A-Za-z0-9_.-]{1,100}$"));
    if (connection.oauthClientSecretName
        && (!namePattern.match(*connection.oauthClientSecretName).hasMatch() || *connection.oauthClientSecretName == u"oauth"))
        return std::unexpected(ExtensionFailure::invalid(QStringLiteral("Choose a valid client-secret name other than oauth.")));

    for (const QString& scope : connection.oauthScopes) {
        if (!validScope(scope))
            return std::unexpected(ExtensionFailure::invalid(
                QStringLiteral("Enter OAuth scopes as single words without spaces, quotes or backslashes.")));
    }

    return ExtensionOAuthMetadata{*authorizationEndpoint, *tokenEndpoint, clientID, authentication,
                                  connection.oauthClientSecretName, connection.oauthScopes};
}

} // namespace lnh
