#include "extensions/ExtensionRecords.h"

#include <QStringList>

namespace lnh {

QJsonObject ExtensionTool::json() const
{
    const auto schema = decodeJson<QJsonObject>(inputSchema.toUtf8());
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("description"), description);
    object.insert(QStringLiteral("inputSchema"), schema ? *schema : QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}});
    return object;
}

bool ManagedExtension::isUsable() const
{
    return enabled && approved && status == ExtensionStatus::ready;
}

std::optional<ExtensionSignInState> ManagedExtension::signInState() const
{
    if (connection.auth != ExtensionAuth::oauth)
        return std::nullopt;
    // A reference that names another entry is not this entry's login.
    const auto login = secretReferences.constFind(QStringLiteral("oauth"));
    if (login == secretReferences.cend() || !login->startsWith(QStringLiteral("extension:") + id + u':'))
        return ExtensionSignInState::notSignedIn;
    if (authenticationRequired == true || status == ExtensionStatus::configurationRequired)
        return ExtensionSignInState::signInRequired;
    if (isUsable())
        return ExtensionSignInState::connected;
    return ExtensionSignInState::signedIn;
}

QString ManagedExtension::commandDescription() const
{
    if (mcp && mcp->transport == MCPTransport::stdio) {
        QStringList parts{mcp->command};
        parts.append(mcp->arguments);
        return parts.join(u' ');
    }
    if (!connection.url.isEmpty())
        return connection.url;
    if (mcp)
        return mcp->url;
    return source;
}

} // namespace lnh
