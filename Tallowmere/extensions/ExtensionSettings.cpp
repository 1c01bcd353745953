// The static check of an entry's settings, which approval, configuration, hand-made MCP entries
// and the connection check run first.

#include "extensions/ExtensionCenter.h"

#include "extensions/ExtensionOAuth.h"
#include "model/OpenClawAddress.h"
#include "model/Text.h"


namespace lnh {

namespace {

constexpr qsizetype keyCharacters = 100;
constexpr qsizetype commandCharacters = 500;
constexpr qsizetype argumentCount = 64;
constexpr qsizetype argumentBytes = 4'095;
constexpr qsizetype environmentCount = 32;

// Every scalar of `text` is a letter, mark or digit or one of `extra`.
bool madeOf(const QString& text, QStringView extra)
{
    for (const char32_t scalar : text.toUcs4()) {
        if (!text::isAlphanumeric(scalar) && !(scalar < 0x10000 && extra.contains(QChar(char16_t(scalar)))))
            return false;
    }
    return true;
}

bool validHeaderName(const QString& text)
{
    return !text.isEmpty() && madeOf(text, u"-_");
}

bool holdsLineBreak(const QString& text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool validStdio(const MCPConfiguration& mcp)
{
    if (mcp.command.isEmpty() || text::exceedsCharacters(mcp.command, commandCharacters) || holdsLineBreak(mcp.command))
        return false;
    if (mcp.arguments.size() > argumentCount)
        return false;
    for (const QString& argument : mcp.arguments) {
        if (text::utf8Length(argument) > argumentBytes || argument.contains(QChar(0)))
            return false;
    }
    if (mcp.environment.size() + mcp.secretEnvironment.size() > environmentCount)
        return false;
    for (auto variable = mcp.environment.cbegin(); variable != mcp.environment.cend(); ++variable) {
        if (!ExtensionCenter::validKey(variable.key()))
            return false;
    }
    for (const QString& name : mcp.secretEnvironment) {
        if (!ExtensionCenter::validKey(name))
            return false;
    }
    return true;
}

// The first environment variable with a value whose name looks like it holds a credential.
std::optional<QString> plainCredential(const MCPConfiguration& mcp)
{
    static const QStringList words{QStringLiteral("TOKEN"),         QStringLiteral("SECRET"),
                                   QStringLiteral("PASSWORD"),      QStringLiteral("API_KEY"),
                                   QStringLiteral("AUTHORIZATION"), QStringLiteral("PRIVATE_KEY")};
    for (auto variable = mcp.environment.cbegin(); variable != mcp.environment.cend(); ++variable) {
        if (variable.value().isEmpty())
            continue;
        const QString name = variable.key().toUpper();
        for (const QString& word : words) {
            if (name.contains(word))
                return variable.key();
        }
    }
    return std::nullopt;
}

ExtensionFailure invalid(const QString& message)
{
    return ExtensionFailure::invalid(message);
}

} // namespace

bool ExtensionCenter::validKey(const QString& text)
{
    return !text.isEmpty() && !text::exceedsCharacters(text, keyCharacters) && madeOf(text, u"_-.");
}

ExtensionExpected<void> ExtensionCenter::validateConfiguration(const ManagedExtension& entry)
{
    if (entry.kind == ManagedExtensionKind::skill)
        return {};
    const bool http = entry.mcp && entry.mcp->transport == MCPTransport::http;
    if (entry.kind == ManagedExtensionKind::rest || http) {
        if (const Expected<QUrl> address = openclaw::baseURL(entry.connection.url); !address)
            return std::unexpected(invalid(address.error().message()));
    }
    if (entry.kind == ManagedExtensionKind::mcp) {
        if (!entry.mcp)
            return std::unexpected(invalid(QStringLiteral("Configure a Streamable HTTP endpoint or a stdio command first.")));
        if (entry.mcp->transport == MCPTransport::stdio) {
            if (!validStdio(*entry.mcp))
                return std::unexpected(invalid(QStringLiteral("Invalid MCP command or environment configuration.")));
            if (const std::optional<QString> key = plainCredential(*entry.mcp))
                return std::unexpected(invalid(QStringLiteral("Move ") + *key
                                               + QStringLiteral(" to credential names and enter its value in the secure "
                                                                "system keyring field.")));
        }
    }
    if (!validKey(entry.connection.secretName) || !validHeaderName(entry.connection.headerName))
        return std::unexpected(invalid(QStringLiteral("Invalid authentication header or secret name.")));
    if (entry.connection.auth == ExtensionAuth::oauth) {
        if (const auto metadata = ExtensionOAuth::manualMetadata(entry); !metadata)
            return std::unexpected(metadata.error());
    }
    return {};
}

} // namespace lnh
