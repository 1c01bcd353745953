// The capability tool of agents: who may call which operation, how an agent's input becomes
// connection settings, and how an entry is shown to agents. Every change goes through the centre's
// own operations; nothing here asks the owner anything or handles a secret value.

#include "extensions/OfficeExtensionCenter.h"

#include "extensions/ExtensionOAuth.h"

#include "model/JsonStream.h"

#include <QJsonArray>

namespace lnh {

namespace {

const QString directorOnly = QStringLiteral("Only the Managing Director may manage capabilities or connections.");
const QString notVisible = QStringLiteral("This extension is not available in your office or is not assigned to you.");
const QString unknownCandidate = QStringLiteral("Search or inspect this source first, then use its exact candidate ID.");
const QString otherOffice = QStringLiteral("This extension does not belong to your office.");
const QString unknownAgent =
    QStringLiteral("Choose an existing agent ID from this office; use hire.capabilities when hiring a new agent.");
const QString unknownOperation = QStringLiteral("Unknown capability operation.");
const QString noTemplates = QStringLiteral("Agent templates are not available.");
const QString centreGone = QStringLiteral("The extension database is unavailable.");

const QString searchNote =
    QStringLiteral("Public source metadata, not a security endorsement. Use inspect for a skill source, then prepare its "
                   "candidate ID. MCP installs require explicit app approval before server code is run.");
const QString removedNote =
    QStringLiteral("Removed from this office; credentials and downloaded files retained for recovery.");
const QString approvalStep =
    QStringLiteral("User: review and approve this setup in Capabilities or Integrations. Then enter requested credentials "
                   "or sign in and run Check connection. The requesting director continues automatically after "
                   "successful setup.");
const QString setupStep =
    QStringLiteral("Complete setup or run a connection check in Integrations. Do not send secrets in chat.");

const QString researchLimits = QStringLiteral(
    "Research calls are limited to 10 search results, 10 crawl pages, 50 mapped URLs and 100 Agent credits per call. "
    "Lower requested limits are preserved. Page/result limits are not credit limits, and these are not daily or project "
    "spending caps. Agent follow-ups receive a new per-call cap. Check your Firecrawl balance before larger work and "
    "stop when the agreed task budget is reached.");
const QString researchGuidance = QStringLiteral(
    "Start with search and retrieve only useful sources. Preserve source URLs and retrieval dates, distinguish cached "
    "pages from live checks, and label incomplete Agent results. Poll Agent jobs until completed or failed. Monitoring, "
    "browser actions and other tools retain their separate user-approved access requirements.");
const QStringList suggestedResearchTools{
    QStringLiteral("firecrawl_search"),
    QStringLiteral("firecrawl_scrape"),
    QStringLiteral("firecrawl_map"),
    QStringLiteral("firecrawl_developer_search"),
    QStringLiteral("firecrawl_research_search_papers"),
    QStringLiteral("firecrawl_research_inspect_paper"),
    QStringLiteral("firecrawl_research_read_paper"),
    QStringLiteral("firecrawl_research_related_papers"),
    QStringLiteral("firecrawl_agent"),
    QStringLiteral("firecrawl_agent_status"),
    QStringLiteral("firecrawl_credit_usage"),
};

ExtensionFailure refusal(const QString& message)
{
    return ExtensionFailure::invalid(message);
}

QJsonObject errorResult(const QString& message)
{
    const QJsonObject content{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), message}};
    return QJsonObject{{QStringLiteral("content"), QJsonArray{content}}, {QStringLiteral("isError"), true}};
}

// The value as a list of texts, when it is an array of nothing but texts.
std::optional<QList<QString>> textList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QString> list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

// The value as a map of texts, when it is an object of nothing but text values.
std::optional<QMap<QString, QString>> textMap(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    QMap<QString, QString> map;
    const QJsonObject object = value.toObject();
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (!member.value().isString())
            return std::nullopt;
        map.insert(member.key(), member.value().toString());
    }
    return map;
}

struct AgentConnection {
    std::optional<MCPConfiguration> mcp;
    ExtensionConnection connection;
};

// The connection settings an agent's input asks for, starting from the entry being configured (or
// a new connection's defaults). Credentials never come through here: keys that would carry one
// are refused, the secret name cannot be set, and write access stays the owner's to switch on.
ExtensionExpected<AgentConnection> agentConnection(const QJsonObject& input, const ManagedExtension* previous)
{
    for (const char* key : {"secret", "token", "password", "headers", "apiKey"}) {
        if (input.contains(QLatin1StringView(key)))
            return std::unexpected(
                refusal(QStringLiteral("Enter credentials through the app’s secure connection fields, never a tool call.")));
    }
    AgentConnection read;
    if (previous) {
        read.connection = previous->connection;
        read.mcp = previous->mcp;
    }
    ExtensionConnection& connection = read.connection;

    for (const auto& [key, field] : {std::pair{"url", &ExtensionConnection::url},
                                     std::pair{"headerName", &ExtensionConnection::headerName},
                                     std::pair{"testPath", &ExtensionConnection::testPath},
                                     std::pair{"oauthClientID", &ExtensionConnection::oauthClientID}}) {
        if (const QJsonValue value = input.value(QLatin1StringView(key)); value.isString())
            connection.*field = value.toString();
    }
    if (input.contains(QStringLiteral("auth"))) {
        const std::optional<ExtensionAuth> auth = enumFromRaw<ExtensionAuth>(input.value(QStringLiteral("auth")).toString());
        if (!input.value(QStringLiteral("auth")).isString() || !auth)
            return std::unexpected(refusal(QStringLiteral("Unsupported authentication type.")));
        connection.auth = *auth;
    }
    if (const std::optional<QList<QString>> scopes = textList(input.value(QStringLiteral("oauthScopes"))))
        connection.oauthScopes = *scopes;
    for (const auto& [key, field] : {std::pair{"oauthAuthorizationURL", &ExtensionConnection::oauthAuthorizationURL},
                                     std::pair{"oauthTokenURL", &ExtensionConnection::oauthTokenURL},
                                     std::pair{"oauthClientSecretName", &ExtensionConnection::oauthClientSecretName},
                                     std::pair{"oauthClientAuthentication",
                                               &ExtensionConnection::oauthClientAuthentication}}) {
        if (const QJsonValue value = input.value(QLatin1StringView(key)); value.isString())
            connection.*field = value.toString().isEmpty() ? std::nullopt : std::optional<QString>(value.toString());
    }
    if (input.value(QStringLiteral("allowMutations")) == QJsonValue(true) && !connection.allowMutations)
        return std::unexpected(
            refusal(QStringLiteral("Write access must be enabled by the user in the connection details.")));

    const bool wantsMCP = input.value(QStringLiteral("kind")) == QJsonValue(QStringLiteral("mcp")) || read.mcp
        || input.contains(QStringLiteral("transport"));
    if (!wantsMCP)
        return read;
    MCPConfiguration mcp = read.mcp.value_or(MCPConfiguration{});
    if (const QJsonValue transport = input.value(QStringLiteral("transport")); transport.isString()) {
        if (transport.toString() == QStringLiteral("stdio"))
            mcp.transport = MCPTransport::stdio;
        else if (transport.toString() == QStringLiteral("http"))
            mcp.transport = MCPTransport::http;
        else
            return std::unexpected(refusal(QStringLiteral("Use http or stdio transport.")));
    }
    if (const QJsonValue command = input.value(QStringLiteral("command")); command.isString())
        mcp.command = command.toString();
    if (const std::optional<QList<QString>> arguments = textList(input.value(QStringLiteral("arguments"))))
        mcp.arguments = *arguments;
    if (const std::optional<QList<QString>> names = textList(input.value(QStringLiteral("secretEnvironment"))))
        mcp.secretEnvironment = *names;
    if (const std::optional<QMap<QString, QString>> environment = textMap(input.value(QStringLiteral("environment")))) {
        for (auto variable = environment->cbegin(); variable != environment->cend(); ++variable) {
            const QString name = variable.key().toUpper();
            for (const char* word : {"TOKEN", "SECRET", "PASSWORD", "API_KEY", "AUTH"}) {
                if (!name.isEmpty() && name.contains(QLatin1StringView(word)))
                    return std::unexpected(refusal(
                        QStringLiteral("Use secretEnvironment names and the app’s system keyring entry form for "
                                       "credentials.")));
            }
        }
        mcp.environment = *environment;
    }
    mcp.url = connection.url;
    read.mcp = mcp;
    return read;
}

QJsonObject searchRow(const ExtensionCandidate& candidate)
{
    return QJsonObject{
        {QStringLiteral("id"), candidate.id},
        {QStringLiteral("kind"), QString(rawValue(candidate.kind))},
        {QStringLiteral("name"), candidate.name},
        {QStringLiteral("summary"), candidate.summary},
        {QStringLiteral("source"), candidate.source},
        {QStringLiteral("version"), candidate.version},
        {QStringLiteral("publisher"), candidate.publisher},
        {QStringLiteral("setupNote"), candidate.setupNote},
    };
}

QJsonObject connectionObject(const ManagedExtension& entry)
{
    const ExtensionConnection& connection = entry.connection;
    return QJsonObject{
        {QStringLiteral("endpoint"), connection.url},
        {QStringLiteral("auth"), QString(rawValue(connection.auth))},
        {QStringLiteral("command"), entry.commandDescription()},
        {QStringLiteral("requiredSecretNames"),
         QJsonArray::fromStringList(entry.mcp ? entry.mcp->secretEnvironment : QList<QString>{})},
        {QStringLiteral("configuredSecretNames"), QJsonArray::fromStringList(entry.secretReferences.keys())},
        {QStringLiteral("oauthClientID"), connection.oauthClientID},
        {QStringLiteral("oauthScopes"), QJsonArray::fromStringList(connection.oauthScopes)},
        {QStringLiteral("oauthAuthorizationURL"), connection.oauthAuthorizationURL.value_or(QString())},
        {QStringLiteral("oauthTokenURL"), connection.oauthTokenURL.value_or(QString())},
        {QStringLiteral("registeredCallback"), ExtensionOAuth::registeredCallback()},
    };
}

} // namespace

QList<ManagedExtension> OfficeExtensionCenter::visibleEntries(const ExtensionState& state,
                                                             const ExtensionAgentContext& context)
{
    QList<ManagedExtension> visible;
    for (const ManagedExtension& entry : state.items) {
        if (entry.officeID == context.officeID && (context.isDirector || entry.grants.contains(context.agentID)))
            visible.append(entry);
    }
    return visible;
}

QString ExtensionCenter::statusLabel(ExtensionStatus status)
{
    switch (status) {
    case ExtensionStatus::installing:
        return QStringLiteral("Installing");
    case ExtensionStatus::approvalRequired:
        return QStringLiteral("Approval needed");
    case ExtensionStatus::configurationRequired:
        return QStringLiteral("Setup required");
    case ExtensionStatus::installed:
        return QStringLiteral("Installed · not tested");
    case ExtensionStatus::ready:
        return QStringLiteral("Ready");
    case ExtensionStatus::failed:
        return QStringLiteral("Check failed");
    case ExtensionStatus::disabled:
        break;
    }
    return QStringLiteral("Disabled");
}

QJsonObject OfficeExtensionCenter::summary(const ManagedExtension& entry, bool includeTools) const
{
    QJsonArray granted;
    for (const QUuid& agent : entry.grants)
        granted.append(json::uuidText(agent));
    QJsonObject summary{
        {QStringLiteral("id"), entry.id},
        {QStringLiteral("name"), entry.name},
        {QStringLiteral("kind"), QString(rawValue(entry.kind))},
        {QStringLiteral("summary"), entry.summary},
        {QStringLiteral("source"), entry.source},
        {QStringLiteral("version"), entry.version},
        {QStringLiteral("status"), statusLabel(entry.status)},
        {QStringLiteral("enabled"), entry.enabled},
        {QStringLiteral("approved"), entry.approved},
        {QStringLiteral("grantedAgents"), granted},
        {QStringLiteral("testResult"), entry.testMessage},
        {QStringLiteral("writeActionsEnabled"), entry.connection.allowMutations},
    };
    if (includeTools) {
        const QList<QString> approvedReadOnly = entry.readOnlyTools.value_or(QList<QString>{});
        QJsonArray tools;
        for (const ExtensionTool& tool : entry.tools) {
            QJsonObject shown = tool.json();
            shown.insert(QStringLiteral("readOnlyHint"), tool.readOnly);
            shown.insert(QStringLiteral("approvedReadOnly"), approvedReadOnly.contains(tool.name));
            tools.append(shown);
        }
        summary.insert(QStringLiteral("tools"), tools);
    }
    if (entry.kind != ManagedExtensionKind::skill)
        summary.insert(QStringLiteral("connection"), connectionObject(entry));
    if (catalog_->firecrawl().applies(entry)) {
        summary.insert(QStringLiteral("researchLimits"), researchLimits);
        summary.insert(QStringLiteral("researchGuidance"), researchGuidance);
        summary.insert(QStringLiteral("suggestedResearchTools"), QJsonArray::fromStringList(suggestedResearchTools));
    }
    if (!entry.isUsable())
        summary.insert(QStringLiteral("nextStep"),
                       entry.status == ExtensionStatus::approvalRequired ? approvalStep : setupStep);
    return summary;
}

ExtensionExpected<QJsonObject> OfficeExtensionCenter::currentSummary(const QString& id) const
{
    const std::optional<ManagedExtension> entry = item(id);
    if (!entry)
        return std::unexpected(refusal(otherOffice));
    return result(summary(*entry, true));
}

QCoro::Task<QJsonObject> OfficeExtensionCenter::manage(QString operation, QJsonObject input, ExtensionAgentContext context)
{
    const ExtensionExpected<QJsonObject> answer = co_await carryOut(operation, input, context);
    co_return answer ? *answer : errorResult(answer.error().message());
}

QCoro::Task<ExtensionExpected<QJsonObject>> OfficeExtensionCenter::carryOut(QString operation, QJsonObject input,
                                                                            ExtensionAgentContext context)
{
    const QPointer<OfficeExtensionCenter> self(this);
    const auto gone = [] { return std::unexpected(ExtensionFailure::unavailable(centreGone)); };

    if (operation == QStringLiteral("templates")) {
        if (!templates)
            co_return std::unexpected(ExtensionFailure::unavailable(noTemplates));
        const std::expected<QJsonObject, QString> found = templates(input);
        if (!found)
            co_return std::unexpected(refusal(found.error()));
        co_return result(*found);
    }

    if (operation == QStringLiteral("list")) {
        QList<ManagedExtension> visible = visibleEntries(state_, context);
        if (const QJsonValue id = input.value(QStringLiteral("id")); id.isString() && !id.toString().isEmpty()) {
            visible.removeIf([&](const ManagedExtension& entry) { return entry.id != id.toString(); });
            if (visible.isEmpty())
                co_return std::unexpected(refusal(notVisible));
        }
        QJsonArray extensions;
        for (const ManagedExtension& entry : visible)
            extensions.append(summary(entry, true));
        QJsonArray agents;
        if (context.isDirector) {
            for (const Desk& desk : context.availableAgents)
                agents.append(
                    QJsonObject{{QStringLiteral("id"), json::uuidText(desk.id)}, {QStringLiteral("name"), desk.name}});
        }
        co_return result(QJsonObject{{QStringLiteral("extensions"), extensions}, {QStringLiteral("agents"), agents}});
    }

    if (operation == QStringLiteral("search")) {
        // "all", any other word and no kind at all search every kind.
        const std::optional<ManagedExtensionKind> kind =
            enumFromRaw<ManagedExtensionKind>(input.value(QStringLiteral("kind")).toString());
        const QString query = input.value(QStringLiteral("query")).toString();
        // This search's own answer: another search that ends meanwhile may replace the stored
        // candidates and the centre's issue.
        const ExtensionExpected<QList<ExtensionCandidate>> found = co_await search(query, kind);
        if (!self)
            co_return gone();
        if (!found)
            co_return std::unexpected(ExtensionFailure::unavailable(found.error().message()));
        QJsonArray rows;
        for (const ExtensionCandidate& candidate : *found)
            rows.append(searchRow(candidate));
        co_return result(QJsonObject{{QStringLiteral("candidates"), rows}, {QStringLiteral("note"), searchNote}});
    }

    if (operation == QStringLiteral("inspect")) {
        const ExtensionExpected<QString> source = required(QStringLiteral("source"), input);
        if (!source)
            co_return std::unexpected(source.error());
        const ExtensionExpected<ExtensionCandidate> inspected = co_await inspectSource(*source);
        if (!self)
            co_return gone();
        if (!inspected)
            co_return std::unexpected(inspected.error());
        co_return result(json::encodeRecord(*inspected));
    }

    if (!context.isDirector)
        co_return std::unexpected(refusal(directorOnly));

    if (operation == QStringLiteral("prepare")) {
        const ExtensionExpected<QString> candidateID = required(QStringLiteral("candidateID"), input);
        if (!candidateID)
            co_return std::unexpected(candidateID.error());
        const auto candidate = std::find_if(state_.candidates.cbegin(), state_.candidates.cend(),
                                            [&](const ExtensionCandidate& stored) { return stored.id == *candidateID; });
        if (candidate == state_.candidates.cend())
            co_return std::unexpected(refusal(unknownCandidate));
        const ExtensionExpected<QString> installed = co_await install(*candidate, context.officeID, context.agentName, {});
        if (!self)
            co_return gone();
        if (!installed)
            co_return std::unexpected(installed.error());
        const std::optional<ManagedExtension> entry = item(*installed);
        if (!entry)
            co_return std::unexpected(refusal(otherOffice));
        ExtensionExpected<void> followed;
        if (entry->isUsable()) {
            // A ready entry goes to the director itself; nobody else is chosen for it here.
            for (const Desk& desk : context.availableAgents) {
                if (desk.id == context.agentID) {
                    followed = grant(entry->id, desk, true, context.agentName);
                    break;
                }
            }
        } else {
            followed = awaitSetup(entry->id, context, std::nullopt, std::nullopt);
        }
        if (!followed)
            co_return std::unexpected(followed.error());
        co_return currentSummary(entry->id);
    }

    if (operation == QStringLiteral("add_connection")) {
        const ExtensionExpected<AgentConnection> read = agentConnection(input, nullptr);
        if (!read)
            co_return std::unexpected(read.error());
        const ExtensionExpected<QString> name = required(QStringLiteral("name"), input);
        if (!name)
            co_return std::unexpected(name.error());
        QString id;
        if (input.value(QStringLiteral("kind")) == QJsonValue(QStringLiteral("mcp"))) {
            const ExtensionExpected<QString> added =
                addMCP(*name, *read->mcp, read->connection, context.officeID, context.agentName);
            if (!added)
                co_return std::unexpected(added.error());
            id = *added;
        } else {
            const ExtensionExpected<ExtensionAddition> added =
                addConnection(*name, read->connection.url, context.officeID, context.agentName);
            if (!added)
                co_return std::unexpected(added.error());
            id = added->id;
            // A connection that already existed keeps its settings, approval and grants: the
            // agent's settings would send it back to the owner and take it from every agent.
            if (!added->reused) {
                if (ExtensionExpected<void> configured = configure(id, std::nullopt, read->connection, context.agentName);
                    !configured)
                    co_return std::unexpected(configured.error());
            }
        }
        if (ExtensionExpected<void> waiting = awaitSetup(id, context, std::nullopt, std::nullopt); !waiting)
            co_return std::unexpected(waiting.error());
        co_return currentSummary(id);
    }

    const ExtensionExpected<QString> id = required(QStringLiteral("id"), input);
    if (!id)
        co_return std::unexpected(id.error());
    const std::optional<ManagedExtension> entry = item(*id);
    if (!entry || entry->officeID != context.officeID)
        co_return std::unexpected(refusal(otherOffice));
    co_return co_await carryOutOnEntry(operation, *id, input, context);
}

QCoro::Task<ExtensionExpected<QJsonObject>> OfficeExtensionCenter::carryOutOnEntry(QString operation, QString id,
                                                                                   QJsonObject input,
                                                                                   ExtensionAgentContext context)
{
    const QPointer<OfficeExtensionCenter> self(this);
    const auto gone = [] { return std::unexpected(ExtensionFailure::unavailable(centreGone)); };
    const QString& actor = context.agentName;
    const ManagedExtension entry = *item(id);

    if (operation == QStringLiteral("configure")) {
        const ExtensionExpected<AgentConnection> read = agentConnection(input, &entry);
        if (!read)
            co_return std::unexpected(read.error());
        if (ExtensionExpected<void> configured = configure(id, read->mcp, read->connection, actor); !configured)
            co_return std::unexpected(configured.error());
        if (ExtensionExpected<void> waiting = awaitSetup(id, context, std::nullopt, std::nullopt); !waiting)
            co_return std::unexpected(waiting.error());
        co_return currentSummary(id);
    }

    if (operation == QStringLiteral("grant") || operation == QStringLiteral("revoke")) {
        const ExtensionExpected<QString> agentID = required(QStringLiteral("agentID"), input);
        if (!agentID)
            co_return std::unexpected(agentID.error());
        const QList<Desk>& agents = context.availableAgents;
        const auto desk = std::find_if(agents.cbegin(), agents.cend(), [&](const Desk& desk) {
            return json::uuidText(desk.id).compare(*agentID, Qt::CaseInsensitive) == 0;
        });
        if (desk == agents.cend())
            co_return std::unexpected(refusal(unknownAgent));
        const bool granting = operation == QStringLiteral("grant");
        // An entry that is not usable yet is granted once the owner has finished its setup.
        const ExtensionExpected<void> done = granting && !entry.isUsable()
            ? awaitSetup(id, context, desk->id, std::nullopt)
            : grant(id, *desk, granting, actor);
        if (!done)
            co_return std::unexpected(done.error());
        co_return currentSummary(id);
    }

    if (operation == QStringLiteral("test")) {
        co_await test(id, context.folder, actor, {});
        if (!self)
            co_return gone();
        co_return currentSummary(id);
    }

    if (operation == QStringLiteral("enable") || operation == QStringLiteral("disable")) {
        if (ExtensionExpected<void> switched =
                setEnabled(id, operation == QStringLiteral("enable"), actor, ExtensionSwitcher::agent);
            !switched)
            co_return std::unexpected(switched.error());
        co_return currentSummary(id);
    }

    if (operation == QStringLiteral("update")) {
        const ExtensionExpected<void> updated = co_await update(id, actor);
        if (!self)
            co_return gone();
        if (!updated)
            co_return std::unexpected(updated.error());
        co_return currentSummary(id);
    }

    if (operation == QStringLiteral("remove")) {
        if (ExtensionExpected<void> removed = remove(id, actor); !removed)
            co_return std::unexpected(removed.error());
        co_return result(QJsonObject{{QStringLiteral("removed"), id}, {QStringLiteral("note"), removedNote}});
    }

    co_return std::unexpected(refusal(unknownOperation));
}

} // namespace lnh
