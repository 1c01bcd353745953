#pragma once

// The ready-made preset for the hosted Firecrawl web-research service: the candidate the catalogue
// offers, how its addresses are recognised and the connection an installation starts with. The
// service's two hosts (its documentation and its MCP endpoint) are settings, the public ones by
// default.

#include "extensions/ExtensionRecords.h"

#include <QString>

#include <optional>

namespace lnh {

class FirecrawlSetup {
public:
    static constexpr QLatin1StringView presetID{"preset:firecrawl-hosted"};
    static constexpr QLatin1StringView bearerPresetID{"preset:firecrawl-hosted:bearer"};
    static constexpr QLatin1StringView oauthPath{"/v2/mcp-oauth"};
    static constexpr QLatin1StringView keyPath{"/v2/mcp"};
    static constexpr QLatin1StringView keySecretName{"firecrawl-api-key"};

    explicit FirecrawlSetup(QString documentationHost = QStringLiteral("docs.firecrawl.dev"),
                            QString serviceHost = QStringLiteral("mcp.firecrawl.dev"));

    // The page that documents the hosted service; the preset's `source`.
    QString documentationAddress() const;
    // The service's sign-in endpoint and its API-key endpoint.
    QString oauthEndpoint() const;
    QString keyEndpoint() const;

    // The preset, signing in with OAuth; made afresh on every call.
    ExtensionCandidate candidate() const;
    // Its variant that authenticates with an API key.
    ExtensionCandidate bearerCandidate() const;

    // Whether a catalogue search should offer the preset: an empty query, one that names the
    // service, or one of a few words for web research.
    static bool matchesSearch(const QString& query);

    // "https://" + host + path (one trailing "/" dropped) for an https address of one of the two
    // hosts without user, password, port, query, fragment or percent escapes; otherwise nothing.
    std::optional<QString> canonicalURL(const std::optional<QString>& address) const;

    // The connection an installation of the preset starts with; nothing for any other candidate.
    std::optional<ExtensionConnection> initialConnection(const ExtensionCandidate& candidate) const;

    // The preset (or its API-key variant) when the owner's text is one of its addresses.
    std::optional<ExtensionCandidate> sourceCandidate(const QString& text) const;

    // Whether the entry is a connection to one of the preset's two endpoints.
    bool applies(const ManagedExtension& extension) const;

    // The arguments of a call of `tool` of `entry` within the preset's research limits: at most 10
    // search results ("limit" of firecrawl_search), 10 crawled pages ("limit" of firecrawl_crawl),
    // 50 mapped addresses ("limit" of firecrawl_map) and 100 credits ("maxCredits" of
    // firecrawl_agent). A higher or missing value becomes the limit (a missing one only where the
    // tool's schema names the argument); a lower one is kept; a value that is not a number is
    // refused with what to change. Other entries' arguments pass unchanged.
    ExtensionExpected<QJsonObject> validatedArguments(const QJsonObject& arguments, const ExtensionTool& tool,
                                                      const ManagedExtension& entry) const;

private:
    QString documentationHost_;
    QString serviceHost_;
};

} // namespace lnh
