#include "extensions/ExtensionCatalog.h"

#include "extensions/CatalogueRequests.h"
#include "model/JsonMembers.h"
#include "model/Text.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype longestServerName = 250;
constexpr qsizetype longestServerVersion = 100;

// Percent-encodes every character but letters, marks and digits of any script, so that "/", ".",
// "-", "_" and "@" of a server's name or version cannot change the meaning of its address.
QString encodedAlphanumeric(const QString& text)
{
    QString encoded;
    for (const char32_t code : text.toUcs4()) {
        const QChar::Category category = QChar::category(code);
        const bool kept = QChar::isLetter(code) || category == QChar::Mark_NonSpacing
                          || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing
                          || category == QChar::Number_DecimalDigit;
        if (kept) {
            encoded += QString::fromUcs4(&code, 1);
            continue;
        }
        for (const char byte : QString::fromUcs4(&code, 1).toUtf8())
            encoded += u'%' + QString::number(uchar(byte), 16).toUpper().rightJustified(2, u'0');
    }
    return encoded;
}

// The base address as text, without a trailing "/".
QString baseText(const QUrl& base)
{
    return base.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash);
}

QJsonObject parsedObject(const QJsonDocument& document)
{
    return document.isObject() ? document.object() : QJsonObject();
}

bool isTrue(const QJsonObject& object, QLatin1StringView key)
{
    return object.value(key).isBool() && object.value(key).toBool();
}

QString memberText(const QJsonObject& object, QLatin1StringView key)
{
    return string(object, key).value_or(QString());
}

} // namespace

namespace extensions {

QUrl catalogueAddress(const QUrl& base, const QString& path, const QString& query)
{
    QStringList pieces;
    for (const QString& piece : path.split(u'/'))
        pieces.append(QString::fromLatin1(QUrl::toPercentEncoding(piece)));
    QUrl url = base;
    QString basePath = base.path(QUrl::FullyEncoded);
    if (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + u'/' + pieces.join(u'/'), QUrl::TolerantMode);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::TolerantMode);
    return url;
}

ExtensionExpected<QJsonDocument> parsedJSON(const QByteArray& body)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcCatalogue, "The catalogue's answer is no JSON: %s", qUtf8Printable(error.errorString()));
        return std::unexpected(ExtensionFailure::invalid(u"The catalogue sent an answer that could not be read."_s));
    }
    return document;
}

namespace {

ExtensionCandidate skillCandidate(const ExtensionCatalog::SkillRepository& collection, const QString& name,
                                  const QString& address)
{
    ExtensionCandidate candidate;
    candidate.id = u"skill:"_s + collection.repository + u'/' + collection.folder + u'/' + name;
    candidate.kind = ManagedExtensionKind::skill;
    candidate.name = name;
    candidate.summary = u"Skill from "_s + collection.repository + u". Inspect its instructions and files before use."_s;
    candidate.source = address;
    candidate.publisher = collection.repository.split(u'/', Qt::SkipEmptyParts).value(0);
    candidate.repository = collection.repository;
    candidate.skillPath = collection.folder + u'/' + name;
    candidate.supportsAutomaticSetup = true;
    return candidate;
}

QCoro::Task<ExtensionExpected<QList<ExtensionCandidate>>> searchCatalogue(ExtensionCatalog catalog, QString query,
                                                                          std::optional<ManagedExtensionKind> kind,
                                                                          CancellationToken cancellation)
{
    const FirecrawlSetup& preset = catalog.firecrawl();
    const ExtensionCatalogHosts hosts = catalog.http()->hosts();
    QList<ExtensionCandidate> found;
    // Each failure once: the sources often fail alike, as when the network is down.
    QStringList failures;
    const auto failed = [&failures](const ExtensionFailure& failure) {
        if (!failures.contains(failure.message()))
            failures.append(failure.message());
    };
    bool presetOffered = false;

    if ((!kind || *kind == ManagedExtensionKind::mcp) && FirecrawlSetup::matchesSearch(query)) {
        if (text::trimmed(query).toLower() == u"firecrawl"_s)
            co_return QList<ExtensionCandidate>{preset.candidate()};
        found.append(preset.candidate());
        presetOffered = true;
    }

    if (!kind || *kind == ManagedExtensionKind::skill) {
        for (const ExtensionCatalog::SkillRepository& collection : ExtensionCatalog::skillRepositories()) {
            const QUrl address =
                catalogueAddress(hosts.githubAPI, u"repos/"_s + collection.repository + u"/contents/"_s + collection.folder);
            const ExtensionExpected<ExtensionCatalogHTTP::Body> body =
                co_await catalog.http()->data(address, ExtensionCatalog::searchLimit, cancellation);
            if (!body) {
                failed(body.error());
                continue;
            }
            const ExtensionExpected<QJsonDocument> listing = parsedJSON(body->bytes);
            if (!listing) {
                failed(listing.error());
                continue;
            }
            for (const QJsonValue& value : listing->array()) {
                const QJsonObject entry = value.toObject();
                const std::optional<QString> name = string(entry, "name");
                const std::optional<QString> address = string(entry, "html_url");
                if (string(entry, "type") != u"dir"_s || !name || !address)
                    continue;
                if (!query.isEmpty() && !QString(*name + u' ' + collection.repository).contains(query, Qt::CaseInsensitive))
                    continue;
                found.append(skillCandidate(collection, *name, *address));
            }
        }
    }

    if (!kind || *kind == ManagedExtensionKind::mcp) {
        QString items = u"limit=50&version=latest"_s;
        if (!query.isEmpty())
            items += u"&search="_s + QString::fromLatin1(QUrl::toPercentEncoding(query));
        const QUrl address = catalogueAddress(hosts.registry, u"v0.1/servers"_s, items);
        const ExtensionExpected<ExtensionCatalogHTTP::Body> body =
            co_await catalog.http()->data(address, ExtensionCatalog::searchLimit, cancellation);
        const ExtensionExpected<QJsonDocument> listing =
            body ? parsedJSON(body->bytes) : ExtensionExpected<QJsonDocument>(std::unexpected(body.error()));
        if (!listing) {
            failed(listing.error());
        } else {
            for (const QJsonObject& entry : objects(parsedObject(*listing), "servers"_L1)) {
                if (std::optional<ExtensionCandidate> candidate =
                        ExtensionCatalog::registryCandidate(object(entry, "server"), hosts.registry))
                    found.append(std::move(*candidate));
            }
        }
    }

    if (found.isEmpty() && !failures.isEmpty())
        co_return std::unexpected(ExtensionFailure::unavailable(failures.join(u' ')));

    // The registry may list the same hosted service again; the preset is its one entry.
    if (presetOffered) {
        const QStringList endpoints{preset.oauthEndpoint(), preset.keyEndpoint()};
        found.removeIf([&](const ExtensionCandidate& candidate) {
            const std::optional<QString> address = preset.canonicalURL(candidate.mcp ? candidate.mcp->url : QString());
            return candidate.id != FirecrawlSetup::presetID && address && endpoints.contains(*address);
        });
    }

    // The C locale collates by code point and ignores numeric mode; the app's own locale is British.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(u"en_GB"_s) : QLocale();
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(found.begin(), found.end(), [&](const ExtensionCandidate& a, const ExtensionCandidate& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    co_return found;
}

} // namespace

} // namespace extensions

ExtensionCatalog::ExtensionCatalog(std::shared_ptr<ExtensionCatalogHTTP> http, FirecrawlSetup firecrawl)
    : http_(std::move(http)), firecrawl_(std::move(firecrawl))
{
}

const QList<ExtensionCatalog::SkillRepository>& ExtensionCatalog::skillRepositories()
{
    static const QList<SkillRepository> collections{
        {u"openai/skills"_s, u"skills/.curated"_s},
        {u"anthropics/skills"_s, u"skills"_s},
    };
    return collections;
}

QCoro::Task<ExtensionExpected<QList<ExtensionCandidate>>>
ExtensionCatalog::search(QString query, std::optional<ManagedExtensionKind> kind, CancellationToken cancellation) const
{
    // The coroutine works on a copy, so it may outlive this catalogue.
    return extensions::searchCatalogue(*this, std::move(query), kind, std::move(cancellation));
}

std::optional<ExtensionCandidate> ExtensionCatalog::registryCandidate(const QJsonObject& server, const QUrl& registryBase)
{
    const std::optional<QString> name = string(server, "name");
    const std::optional<QString> version = string(server, "version");
    if (!name || !version || text::exceedsCharacters(*name, longestServerName)
        || text::exceedsCharacters(*version, longestServerVersion))
        return std::nullopt;

    ExtensionCandidate candidate;
    candidate.id = u"mcp:"_s + *name + u'@' + *version;
    candidate.kind = ManagedExtensionKind::mcp;
    candidate.name = string(server, "title").value_or(*name);
    candidate.summary = string(server, "description").value_or(u"MCP server"_s);
    candidate.source = baseText(registryBase) + u"/v0.1/servers/"_s + encodedAlphanumeric(*name) + u"/versions/"_s
                       + encodedAlphanumeric(*version);
    candidate.version = *version;
    candidate.publisher = name->section(u'/', 0, 0);
    candidate.supportsAutomaticSetup = true;

    // A Streamable HTTP endpoint wins over any package; only the first such remote counts.
    const QList<QJsonObject> remotes = objects(server, "remotes"_L1);
    const auto remote = std::find_if(remotes.cbegin(), remotes.cend(), [](const QJsonObject& entry) {
        return string(entry, "type") == u"streamable-http"_s;
    });
    if (remote != remotes.cend()) {
        if (const std::optional<QString> url = string(*remote, "url")) {
            MCPConfiguration mcp;
            mcp.transport = MCPTransport::http;
            mcp.url = *url;
            candidate.mcp = mcp;
            for (const QJsonObject& header : objects(*remote, "headers"_L1)) {
                const std::optional<QString> headerName = string(header, "name");
                if (headerName && isTrue(header, "isRequired"_L1))
                    candidate.requiredInputs.append(*headerName);
            }
            if (url->contains(u'{')) {
                candidate.supportsAutomaticSetup = false;
                candidate.setupNote = u"Configure the endpoint variables before testing."_s;
            }
            return candidate;
        }
    }

    const QList<QJsonObject> packages = objects(server, "packages"_L1);
    const auto package = std::find_if(packages.cbegin(), packages.cend(), [](const QJsonObject& entry) {
        const QString registry = memberText(entry, "registryType"_L1);
        return (registry == u"npm"_s || registry == u"pypi"_s)
               && string(object(entry, "transport"), "type") == u"stdio"_s;
    });
    const std::optional<QString> identifier = package != packages.cend() ? string(*package, "identifier") : std::nullopt;
    const std::optional<QString> packageVersion = package != packages.cend() ? string(*package, "version") : std::nullopt;
    // A floating version would run whatever is published next; only a pinned one is set up.
    if (identifier && packageVersion && !packageVersion->isEmpty() && *packageVersion != u"latest"_s) {
        MCPConfiguration mcp;
        mcp.transport = MCPTransport::stdio;
        if (memberText(*package, "registryType"_L1) == u"npm"_s) {
            mcp.command = u"npx"_s;
            mcp.arguments = {u"--yes"_s, *identifier + u'@' + *packageVersion};
        } else {
            mcp.command = u"uvx"_s;
            mcp.arguments = {*identifier + u"=="_s + *packageVersion};
        }
        for (const QJsonObject& variable : objects(*package, "environmentVariables"_L1)) {
            const std::optional<QString> variableName = string(variable, "name");
            if (!variableName)
                continue;
            const std::optional<QString> value = string(variable, "value");
            const std::optional<QString> fallback = string(variable, "default");
            if (isTrue(variable, "isSecret"_L1)) {
                mcp.secretEnvironment.append(*variableName);
            } else if (value || fallback) {
                mcp.environment.insert(*variableName, value ? *value : *fallback);
            } else if (isTrue(variable, "isRequired"_L1)) {
                mcp.environment.insert(*variableName, QString());
                candidate.requiredInputs.append(*variableName);
            }
        }
        for (const QJsonObject& argument : objects(*package, "packageArguments"_L1)) {
            std::optional<QString> value = string(argument, "value");
            if (!value)
                value = string(argument, "default");
            const std::optional<QString> argumentName = string(argument, "name");
            if (string(argument, "type") == u"named"_s && argumentName)
                mcp.arguments.append(*argumentName);
            if (value) {
                mcp.arguments.append(*value);
            } else if (isTrue(argument, "isRequired"_L1)) {
                candidate.supportsAutomaticSetup = false;
                candidate.setupNote = u"This package requires arguments. Configure them before testing."_s;
            }
        }
        candidate.mcp = mcp;
        return candidate;
    }

    candidate.supportsAutomaticSetup = false;
    candidate.setupNote = u"This manifest needs a custom stdio command or Streamable HTTP endpoint."_s;
    return candidate;
}

} // namespace lnh
