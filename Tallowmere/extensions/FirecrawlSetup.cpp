#include "extensions/FirecrawlSetup.h"

#include "model/Text.h"

#include <QUrl>

namespace lnh {

using namespace Qt::StringLiterals;

FirecrawlSetup::FirecrawlSetup(QString documentationHost, QString serviceHost)
    : documentationHost_(std::move(documentationHost)), serviceHost_(std::move(serviceHost))
{
}

QString FirecrawlSetup::documentationAddress() const
{
    return u"https://"_s + documentationHost_ + u"/mcp-server"_s;
}

QString FirecrawlSetup::oauthEndpoint() const
{
    return u"https://"_s + serviceHost_ + oauthPath;
}

QString FirecrawlSetup::keyEndpoint() const
{
    return u"https://"_s + serviceHost_ + keyPath;
}

ExtensionCandidate FirecrawlSetup::candidate() const
{
    ExtensionCandidate preset;
    preset.id = presetID;
    preset.kind = ManagedExtensionKind::mcp;
    preset.name = u"Firecrawl"_s;
    preset.summary = u"Hosted web search, scraping and crawling. Sign in with your Firecrawl account."_s;
    preset.source = documentationAddress();
    preset.publisher = u"Firecrawl"_s;
    MCPConfiguration mcp;
    mcp.transport = MCPTransport::http;
    mcp.url = oauthEndpoint();
    preset.mcp = mcp;
    preset.supportsAutomaticSetup = true;
    return preset;
}

ExtensionCandidate FirecrawlSetup::bearerCandidate() const
{
    ExtensionCandidate preset = candidate();
    preset.id = bearerPresetID;
    preset.summary = u"Hosted web search, scraping and crawling, authenticated with a Firecrawl API key."_s;
    preset.mcp->url = keyEndpoint();
    preset.requiredInputs = {keySecretName};
    return preset;
}

bool FirecrawlSetup::matchesSearch(const QString& query)
{
    const QString folded = text::trimmed(query).toLower();
    static const QStringList words{u"research"_s, u"web research"_s, u"web search"_s, u"scrape"_s,
                                   u"scraping"_s, u"crawl"_s,        u"crawling"_s};
    return folded.isEmpty() || folded.contains(u"firecrawl"_s) || words.contains(folded);
}

std::optional<QString> FirecrawlSetup::canonicalURL(const std::optional<QString>& address) const
{
    if (!address)
        return std::nullopt;
    // Any percent escape is refused as written: the parser would decode some of them.
    const QString trimmed = text::trimmed(*address);
    if (trimmed.contains(u'%'))
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https"_L1 || !url.userName().isEmpty() || !url.password().isEmpty()
        || url.port() != -1 || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString host = url.host();
    if (host != documentationHost_ && host != serviceHost_)
        return std::nullopt;
    QString path = url.path(QUrl::FullyEncoded);
    if (path.endsWith(u'/'))
        path.chop(1);
    return u"https://"_s + host + path;
}

std::optional<ExtensionConnection> FirecrawlSetup::initialConnection(const ExtensionCandidate& candidate) const
{
    if (candidate.kind != ManagedExtensionKind::mcp || candidate.source != documentationAddress() || !candidate.mcp
        || candidate.mcp->transport != MCPTransport::http)
        return std::nullopt;
    const std::optional<QString> endpoint = canonicalURL(candidate.mcp->url);
    ExtensionConnection connection;
    if (candidate.id == presetID && endpoint == oauthEndpoint()) {
        connection.url = *endpoint;
        connection.auth = ExtensionAuth::oauth;
        return connection;
    }
    if (candidate.id == bearerPresetID && endpoint == keyEndpoint()) {
        connection.url = *endpoint;
        connection.auth = ExtensionAuth::bearer;
        connection.secretName = keySecretName;
        return connection;
    }
    return std::nullopt;
}

std::optional<ExtensionCandidate> FirecrawlSetup::sourceCandidate(const QString& text) const
{
    const std::optional<QString> address = canonicalURL(text);
    if (!address)
        return std::nullopt;
    if (*address == documentationAddress() || *address == oauthEndpoint())
        return candidate();
    if (*address == keyEndpoint())
        return bearerCandidate();
    return std::nullopt;
}

bool FirecrawlSetup::applies(const ManagedExtension& extension) const
{
    if (extension.kind != ManagedExtensionKind::mcp || !extension.mcp || extension.mcp->transport != MCPTransport::http)
        return false;
    const std::optional<QString> endpoint = canonicalURL(extension.mcp->url);
    return endpoint == oauthEndpoint() || endpoint == keyEndpoint();
}

namespace {

struct ResearchLimit {
    QLatin1StringView tool;
    QLatin1StringView argument;
    int most;
};

constexpr ResearchLimit researchLimits[] = {
    {"firecrawl_search"_L1, "limit"_L1, 10},
    {"firecrawl_crawl"_L1, "limit"_L1, 10},
    {"firecrawl_map"_L1, "limit"_L1, 50},
    {"firecrawl_agent"_L1, "maxCredits"_L1, 100},
};

} // namespace

ExtensionExpected<QJsonObject> FirecrawlSetup::validatedArguments(const QJsonObject& arguments, const ExtensionTool& tool,
                                                                  const ManagedExtension& entry) const
{
    if (!applies(entry))
        return arguments;
    QJsonObject limited = arguments;
    for (const ResearchLimit& limit : researchLimits) {
        if (tool.name != limit.tool)
            continue;
        const QString argument = limit.argument;
        const QJsonValue value = arguments.value(argument);
        if (value.isUndefined() || value.isNull()) {
            const QJsonObject properties =
                tool.json().value(u"inputSchema"_s).toObject().value(u"properties"_s).toObject();
            if (properties.contains(argument))
                limited.insert(argument, limit.most);
        } else if (!value.isDouble()) {
            return std::unexpected(ExtensionFailure::invalid(u"Set "_s + argument + u" of "_s + tool.name
                                                             + u" to a number of at most "_s
                                                             + QString::number(limit.most) + u"."_s));
        } else if (value.toDouble() > limit.most) {
            limited.insert(argument, limit.most);
        }
    }
    return limited;
}

} // namespace lnh
