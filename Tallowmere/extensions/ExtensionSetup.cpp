// Bringing entries in and preparing them for use: the catalogue search, inspected sources,
// installation, connections added by hand, the owner's approval, new settings and credentials.

#include "extensions/OfficeExtensionCenter.h"

#include "extensions/ExtensionCredential.h"
#include "extensions/SkillFiles.h"
#include "model/OpenClawAddress.h"
#include "model/Text.h"

#include <QDir>
#include <QFileInfo>

namespace lnh {

namespace {

constexpr qsizetype queryCharacters = 200;
constexpr qsizetype nameCharacters = 100;
constexpr qsizetype secretBytes = 16'384;

const QString waitForOperation = QStringLiteral("Wait for the current extension operation to finish.");
const QString nameRefused = QStringLiteral("Enter a connection name of 1–100 characters.");
const QString defaultClientAuthentication = QStringLiteral("client_secret_basic");

ExtensionFailure refusal(const QString& message)
{
    return ExtensionFailure::invalid(message);
}

// A new entry of an office as every creating operation starts it.
ManagedExtension newEntry(const QUuid& officeID, ManagedExtensionKind kind, const QString& requestedBy)
{
    ManagedExtension entry;
    entry.officeID = officeID;
    entry.kind = kind;
    entry.enabled = true;
    entry.approved = false;
    entry.status = ExtensionStatus::approvalRequired;
    entry.requestedBy = requestedBy;
    return entry;
}

// An unset client authentication means HTTP Basic, so the two are the same setting.
ExtensionConnection withClientAuthentication(ExtensionConnection connection)
{
    if (!connection.oauthClientAuthentication)
        connection.oauthClientAuthentication = defaultClientAuthentication;
    return connection;
}

// Whether the stored credentials still belong to the new settings: the same endpoint, the same
// server launch and the same sign-in.
bool credentialsStillApply(const ManagedExtension& old, const std::optional<MCPConfiguration>& mcp,
                           const ExtensionConnection& connection)
{
    const ExtensionConnection before = withClientAuthentication(old.connection);
    const ExtensionConnection after = withClientAuthentication(connection);
    const bool sameLaunch = (!old.mcp && !mcp)
        || (old.mcp && mcp && old.mcp->transport == mcp->transport && old.mcp->command == mcp->command
            && old.mcp->arguments == mcp->arguments && old.mcp->environment == mcp->environment);
    return before.url == after.url && sameLaunch && before.auth == after.auth
        && before.oauthAuthorizationURL == after.oauthAuthorizationURL && before.oauthTokenURL == after.oauthTokenURL
        && before.oauthClientID == after.oauthClientID
        && before.oauthClientAuthentication == after.oauthClientAuthentication
        && before.oauthClientSecretName == after.oauthClientSecretName && before.oauthScopes == after.oauthScopes;
}

// The secret names the settings ask for, in order: the server's secret environment, the
// connection's secret and the OAuth client secret.
QStringList requestedSecretNames(const ManagedExtension& entry)
{
    QStringList names;
    if (entry.mcp)
        names.append(entry.mcp->secretEnvironment);
    names.append(entry.connection.secretName);
    if (entry.connection.oauthClientSecretName)
        names.append(*entry.connection.oauthClientSecretName);
    return names;
}

} // namespace

ExtensionExpected<void> OfficeExtensionCenter::addEntry(const ManagedExtension& entry, const QString& actor,
                                                        const QString& action, const QString& detail)
{
    return mutate([&](ExtensionState& state) -> ExtensionExpected<void> {
        state.items.append(entry);
        ExtensionEvent event;
        event.officeID = entry.officeID;
        event.extensionID = entry.id;
        event.actor = actor;
        event.action = action;
        event.detail = detail;
        state.events.append(event);
        return {};
    });
}

QCoro::Task<ExtensionExpected<QList<ExtensionCandidate>>> OfficeExtensionCenter::search(
    QString query, std::optional<ManagedExtensionKind> kind)
{
    const QPointer<OfficeExtensionCenter> self(this);
    const QUuid generation = newID();
    searchGeneration_ = generation;
    setSearching(true);
    setIssue(std::nullopt);

    const std::shared_ptr<ExtensionCatalogAccess> catalog = catalog_;
    ExtensionExpected<QList<ExtensionCandidate>> found =
        co_await catalog->search(text::prefixCharacters(query, queryCharacters), kind);
    if (!self)
        co_return found;

    // Only the latest search publishes; an older one answers its caller and nothing else.
    const bool current = searchGeneration_ == generation;
    if (current) {
        if (found) {
            const QList<ExtensionCandidate> candidates = *found;
            if (ExtensionExpected<void> written = mutate([&](ExtensionState& state) -> ExtensionExpected<void> {
                    state.candidates = candidates;
                    return {};
                });
                !written) {
                setIssue(written.error().message());
                found = std::unexpected(written.error());
            }
        }
        // A failed search is its caller's to show: the screen that searched, or the agent.
        setSearching(false);
    }
    co_return found;
}

QCoro::Task<ExtensionExpected<ExtensionCandidate>> OfficeExtensionCenter::inspectSource(QString source)
{
    const QPointer<OfficeExtensionCenter> self(this);
    const std::shared_ptr<ExtensionCatalogAccess> catalog = catalog_;
    ExtensionExpected<ExtensionCandidate> inspected = co_await catalog->inspectSource(source);
    if (!inspected || !self)
        co_return inspected;

    ExtensionCandidate candidate = *inspected;
    candidate.updateSource = source;
    for (const ExtensionCandidate& stored : state_.candidates) {
        if (stored.id == candidate.id) {
            if (stored.updateSource)
                candidate.updateSource = stored.updateSource;
            break;
        }
    }
    if (ExtensionExpected<void> written = mutate([&](ExtensionState& state) -> ExtensionExpected<void> {
            state.candidates.removeIf([&](const ExtensionCandidate& stored) { return stored.id == candidate.id; });
            state.candidates.append(candidate);
            return {};
        });
        !written)
        co_return std::unexpected(written.error());
    co_return candidate;
}

std::optional<QString> OfficeExtensionCenter::presetConnection(const ExtensionCandidate& candidate,
                                                               const QUuid& officeID) const
{
    const FirecrawlSetup& firecrawl = catalog_->firecrawl();
    const QList<std::optional<QString>> endpoints{firecrawl.canonicalURL(firecrawl.oauthEndpoint()),
                                                  firecrawl.canonicalURL(firecrawl.keyEndpoint())};
    QList<ManagedExtension> connections;
    for (const ManagedExtension& entry : state_.items) {
        if (entry.officeID != officeID || !entry.enabled || entry.kind != ManagedExtensionKind::mcp || !entry.mcp
            || entry.mcp->transport != MCPTransport::http)
            continue;
        const std::optional<QString> endpoint = firecrawl.canonicalURL(entry.mcp->url);
        if (endpoint && endpoints.contains(endpoint))
            connections.append(entry);
    }
    for (const ManagedExtension& entry : connections) {
        if (entry.isUsable())
            return entry.id;
    }
    const std::optional<QString> wanted = candidate.mcp ? std::optional<QString>(candidate.mcp->url) : std::nullopt;
    for (const ManagedExtension& entry : connections) {
        if (std::optional<QString>(entry.mcp->url) == wanted)
            return entry.id;
    }
    return std::nullopt;
}

QCoro::Task<ExtensionExpected<QString>> OfficeExtensionCenter::install(ExtensionCandidate candidate, QUuid officeID,
                                                                       QString requestedBy, CancellationToken cancel)
{
    for (const ManagedExtension& entry : state_.items) {
        if (entry.officeID == officeID && entry.catalogID == candidate.id && entry.enabled)
            co_return entry.id;
    }
    const std::optional<ExtensionConnection> preset = catalog_->firecrawl().initialConnection(candidate);
    if (preset) {
        if (const std::optional<QString> existing = presetConnection(candidate, officeID))
            co_return *existing;
    }
    if (busy_.contains(candidate.id) || candidate.name.isEmpty())
        co_return std::unexpected(refusal(QStringLiteral("This installation is already in progress.")));

    const QPointer<OfficeExtensionCenter> self(this);
    const BusyMark installing(*this, candidate.id);

    ManagedExtension entry = newEntry(officeID, candidate.kind, requestedBy);
    entry.catalogID = candidate.id;
    entry.name = candidate.name;
    entry.summary = candidate.summary;
    entry.source = candidate.source;
    entry.version = candidate.version;
    entry.updateSource = candidate.updateSource ? candidate.updateSource : std::optional<QString>(candidate.source);
    entry.mcp = candidate.mcp;

    // A skill folder written for an entry that is never stored goes again, on every way out: a
    // failed write, a cancellation, or a centre that went away while the files were downloaded.
    extensions::UnrecordedSkillFolder unrecorded;
    if (candidate.kind == ManagedExtensionKind::skill) {
        const QString skills = root_ + QStringLiteral("/Skills");
        if (ExtensionExpected<void> made = makeFolders(skills); !made)
            co_return std::unexpected(made.error());
        const QString folder = skills + u'/' + entry.id;
        const std::shared_ptr<ExtensionCatalogAccess> catalog = catalog_;
        const ExtensionExpected<VerifiedSkill> verified = co_await catalog->installSkill(candidate, folder, cancel);
        if (verified)
            unrecorded.hold(folder);
        if (!self)
            co_return std::unexpected(ExtensionFailure::unavailable(QStringLiteral("The extension database is unavailable.")));
        if (!verified)
            co_return std::unexpected(verified.error());
        entry.name = verified->candidate.name;
        entry.summary = verified->candidate.summary;
        entry.source = verified->candidate.source;
        entry.version = verified->candidate.version;
        entry.directory = folder;
        entry.testedAt = Date::now();
        entry.testMessage = QStringLiteral("SKILL.md and ") + text::prefixCharacters(entry.version, 12)
            + QStringLiteral(" source hashes verified. No scripts executed.");
        entry.approved = verified->curated;
        entry.status = verified->curated ? ExtensionStatus::ready : ExtensionStatus::approvalRequired;
    } else {
        if (preset)
            entry.connection = *preset;
        else
            entry.connection.url = candidate.mcp ? candidate.mcp->url : QString();
        if (!candidate.requiredInputs.isEmpty() || !candidate.supportsAutomaticSetup)
            entry.testMessage = candidate.setupNote.isEmpty()
                ? QStringLiteral("Configure: ") + candidate.requiredInputs.join(QStringLiteral(", "))
                : candidate.setupNote;
    }

    cancel.throwIfCancelled();
    const ExtensionExpected<void> written = addEntry(entry, requestedBy, QStringLiteral("Prepared"), entry.name);
    if (!written)
        co_return std::unexpected(written.error());
    unrecorded.keep();
    co_return entry.id;
}

ExtensionExpected<ExtensionAddition> OfficeExtensionCenter::addConnection(const QString& name, const QString& url,
                                                                          const QUuid& officeID,
                                                                          const QString& requestedBy)
{
    if (const Expected<QUrl> address = openclaw::baseURL(url); !address)
        return std::unexpected(refusal(address.error().message()));
    if (text::isBlank(name) || text::exceedsCharacters(name, nameCharacters))
        return std::unexpected(refusal(nameRefused));
    for (const ManagedExtension& entry : state_.items) {
        if (entry.officeID == officeID && entry.enabled && entry.kind == ManagedExtensionKind::rest
            && entry.connection.url == url)
            return ExtensionAddition{entry.id, true};
    }

    ManagedExtension entry = newEntry(officeID, ManagedExtensionKind::rest, requestedBy);
    entry.name = name;
    entry.summary = QStringLiteral("API connection");
    entry.source = url;
    entry.connection.url = url;
    if (ExtensionExpected<void> written = addEntry(entry, requestedBy, QStringLiteral("Connection prepared"), name); !written)
        return std::unexpected(written.error());
    return ExtensionAddition{entry.id, false};
}

ExtensionExpected<QString> OfficeExtensionCenter::addMCP(const QString& name, const MCPConfiguration& configuration,
                                                         const ExtensionConnection& connection, const QUuid& officeID,
                                                         const QString& requestedBy)
{
    ManagedExtension entry = newEntry(officeID, ManagedExtensionKind::mcp, requestedBy);
    entry.name = name;
    entry.summary = QStringLiteral("Custom MCP connection");
    entry.source = QStringLiteral("Custom configuration");
    entry.mcp = configuration;
    entry.mcp->url = connection.url;
    entry.connection = connection;
    if (name.isEmpty() || text::exceedsCharacters(name, nameCharacters))
        return std::unexpected(refusal(nameRefused));
    if (ExtensionExpected<void> valid = validateConfiguration(entry); !valid)
        return std::unexpected(valid.error());
    if (ExtensionExpected<void> written = addEntry(entry, requestedBy, QStringLiteral("MCP setup prepared"), name); !written)
        return std::unexpected(written.error());
    return entry.id;
}

ExtensionExpected<void> OfficeExtensionCenter::approve(const QString& given, bool allow)
{
    // A copy: the caller's id may live in the list of entries that the write below replaces.
    const QString id = given;
    const std::optional<ManagedExtension> entry = item(id);
    if (!entry || busy_.contains(id))
        return std::unexpected(refusal(waitForOperation));
    if (allow) {
        if (ExtensionExpected<void> valid = validateConfiguration(*entry); !valid)
            return valid;
    }
    const ExtensionExpected<void> written =
        change(id, owner, allow ? QStringLiteral("Approved") : QStringLiteral("Declined"), [&](ManagedExtension& stored) {
            stored.approved = allow;
            stored.enabled = allow;
            if (allow) {
                stored.status = stored.kind == ManagedExtensionKind::skill ? ExtensionStatus::ready : ExtensionStatus::installed;
            } else {
                stored.status = ExtensionStatus::disabled;
                stored.grants.clear();
            }
            return ExtensionExpected<void>{};
        });
    if (written)
        runtime_->stop(id);
    return written;
}

ExtensionExpected<void> OfficeExtensionCenter::configure(const QString& given, const std::optional<MCPConfiguration>& mcp,
                                                         const ExtensionConnection& connection, const QString& actor)
{
    // A copy: the caller's id may live in the list of entries that the write below replaces.
    const QString id = given;
    const std::optional<ManagedExtension> entry = item(id);
    if (!entry || busy_.contains(id))
        return std::unexpected(refusal(waitForOperation));

    ManagedExtension proposed = *entry;
    proposed.mcp = mcp;
    proposed.connection = connection;
    if (proposed.mcp && proposed.mcp->transport == MCPTransport::http)
        proposed.mcp->url = connection.url;
    if (ExtensionExpected<void> valid = validateConfiguration(proposed); !valid)
        return valid;
    if (proposed.mcp == entry->mcp
        && withClientAuthentication(connection) == withClientAuthentication(entry->connection))
        return {};

    const bool keepCredentials = credentialsStillApply(*entry, proposed.mcp, connection);
    const ExtensionExpected<void> written =
        change(id, actor, QStringLiteral("Configuration changed · review required"), [&](ManagedExtension& stored) {
            stored.mcp = proposed.mcp;
            stored.connection = connection;
            stored.approved = false;
            stored.status = ExtensionStatus::approvalRequired;
            stored.grants.clear();
            stored.tools.clear();
            stored.readOnlyTools = QList<QString>{};
            stored.testedAt.reset();
            stored.testMessage = QStringLiteral("Review the changed endpoint, command and access before enabling it.");
            stored.revision += 1;
            if (!keepCredentials) {
                stored.secretReferences.clear();
                stored.authenticationRequired.reset();
            }
            return ExtensionExpected<void>{};
        });
    if (written)
        runtime_->stop(id);
    return written;
}

QCoro::Task<ExtensionExpected<void>> OfficeExtensionCenter::saveSecret(QString id, QString name, QString value)
{
    const std::optional<ManagedExtension> entry = item(id);
    const qsizetype bytes = text::utf8Length(value);
    if (!entry || busy_.contains(id) || !validKey(name) || bytes < 1 || bytes > secretBytes)
        co_return std::unexpected(refusal(QStringLiteral("Enter a valid secret name and value.")));
    const QString notRequested = QStringLiteral("This secret is not requested by the connection configuration.");
    if (!requestedSecretNames(*entry).contains(name))
        co_return std::unexpected(refusal(notRequested));

    const QPointer<OfficeExtensionCenter> self(this);
    const ExtensionExpected<QString> account = co_await ExtensionCredential::save(value, name, id);
    if (!account)
        co_return std::unexpected(account.error());
    if (!self)
        co_return std::unexpected(ExtensionFailure::unavailable(QStringLiteral("The extension database is unavailable.")));

    // The settings may have changed while the keychain worked: the name must still be asked for.
    const QString action = QStringLiteral("Credential saved in the system keyring");
    const ExtensionExpected<void> written =
        change(id, owner, action, [&](ManagedExtension& stored) -> ExtensionExpected<void> {
            if (!requestedSecretNames(stored).contains(name))
                return std::unexpected(refusal(notRequested));
            stored.secretReferences.insert(name, *account);
            stored.status = stored.approved ? ExtensionStatus::installed : ExtensionStatus::approvalRequired;
            stored.revision += 1;
            return {};
        });
    if (written)
        runtime_->stop(id);
    co_return written;
}

} // namespace lnh
