#include "extensions/ExtensionRecords.h"
#include "support/Printers.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace lnh::extension_records_test {

namespace {

const QUuid officeID = QUuid::fromString(QStringLiteral("6F1D2C3B-4A59-4867-8E9F-0A1B2C3D4E5F"));
const QUuid jobID = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
const QUuid agentID = QUuid::fromString(QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));

// An entry with every optional field present.
ManagedExtension fullEntry()
{
    ManagedExtension entry;
    entry.id = QStringLiteral("3f0c9a52-8d1e-4b6a-9c2f-71e0d5a4b8c3");
    entry.officeID = officeID;
    entry.catalogID = QStringLiteral("mcp:registry/weather");
    entry.kind = ManagedExtensionKind::mcp;
    entry.name = QStringLiteral("Weather");
    entry.summary = QStringLiteral("Forecasts");
    entry.source = QStringLiteral("https://registry.example/weather");
    entry.version = QStringLiteral("1.2.0");
    entry.updateSource = QStringLiteral("https://registry.example/weather/latest");
    entry.directory = QStringLiteral("/data/Extensions/Skills/weather");
    entry.mcp = MCPConfiguration{MCPTransport::stdio,
                                 QStringLiteral("npx"),
                                 {QStringLiteral("-y"), QStringLiteral("weather-mcp")},
                                 {{QStringLiteral("REGION"), QStringLiteral("eu")}},
                                 {QStringLiteral("WEATHER_KEY")},
                                 QString()};
    entry.connection.url = QStringLiteral("https://api.example/v1");
    entry.connection.auth = ExtensionAuth::oauth;
    entry.connection.allowMutations = true;
    entry.connection.oauthScopes = {QStringLiteral("read"), QStringLiteral("write")};
    entry.connection.oauthAuthorizationURL = QStringLiteral("https://auth.example/authorize");
    entry.connection.oauthTokenURL = QStringLiteral("https://auth.example/token");
    entry.connection.oauthClientSecretName = QStringLiteral("client");
    entry.connection.oauthClientAuthentication = QStringLiteral("client_secret_post");
    entry.status = ExtensionStatus::configurationRequired;
    entry.approved = true;
    entry.enabled = true;
    entry.grants = {agentID};
    entry.secretReferences = {{QStringLiteral("oauth"), QStringLiteral("extension:") + entry.id + QStringLiteral(":oauth")}};
    entry.authenticationRequired = false;
    entry.tools = {ExtensionTool{QStringLiteral("forecast"), QStringLiteral("Forecast for a city"),
                                 QStringLiteral("{\"type\":\"object\"}"), true}};
    entry.readOnlyTools = QList<QString>{QStringLiteral("forecast")};
    entry.created = Date{700000000.25};
    entry.testedAt = Date{700000100.5};
    entry.testMessage = QStringLiteral("MCP handshake succeeded; 1 tools discovered. Tool actions were not executed.");
    entry.requestedBy = QStringLiteral("Mira");
    entry.revision = 4;
    entry.waitingJobID = jobID;
    entry.waitingAgentID = agentID;
    entry.requestedGrants = QList<QUuid>{agentID};
    entry.waitingTools = QList<QString>{QStringLiteral("forecast")};
    return entry;
}

ExtensionState fullState()
{
    ExtensionState state;
    state.items = {fullEntry()};
    state.events = {ExtensionEvent{jobID, officeID, fullEntry().id, Date{700000200}, QStringLiteral("You"),
                                   QStringLiteral("Approved"), QStringLiteral("Weather")}};
    ExtensionCandidate candidate;
    candidate.id = QStringLiteral("skill:acme/skills/pdf");
    candidate.kind = ManagedExtensionKind::skill;
    candidate.name = QStringLiteral("PDF");
    candidate.publisher = QStringLiteral("Acme");
    candidate.requiredInputs = {QStringLiteral("token")};
    candidate.repository = QStringLiteral("acme/skills");
    candidate.skillPath = QStringLiteral("pdf");
    candidate.supportsAutomaticSetup = true;
    candidate.mcp = MCPConfiguration{};
    candidate.updateSource = QStringLiteral("acme/skills/pdf");
    state.candidates = {candidate};
    return state;
}

QJsonObject entryObject()
{
    return json::encodeRecord(fullEntry());
}

} // namespace

TEST(ExtensionRecords, TheWholeDatabaseSurvivesAWriteAndARead)
{
    const ExtensionState state = fullState();
    const QByteArray written = encodeDocument(state);
    const auto read = decodeDocument<ExtensionState>(written);
    ASSERT_TRUE(read) << read.error().text().toStdString();
    EXPECT_EQ(*read, state);
    EXPECT_EQ(encodeDocument(*read), written);

    const QJsonObject object = json::parseObject(written);
    EXPECT_EQ(object.value(QStringLiteral("version")).toInteger(), 1);
    const QJsonObject entry = object.value(QStringLiteral("items")).toArray().first().toObject();
    // Identifiers are written in upper case, except the entry's own id, which is kept as it came.
    EXPECT_EQ(entry.value(QStringLiteral("officeID")).toString(), QStringLiteral("6F1D2C3B-4A59-4867-8E9F-0A1B2C3D4E5F"));
    EXPECT_EQ(entry.value(QStringLiteral("grants")).toArray().first().toString(),
              QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    EXPECT_EQ(entry.value(QStringLiteral("id")).toString(), QStringLiteral("3f0c9a52-8d1e-4b6a-9c2f-71e0d5a4b8c3"));
    EXPECT_EQ(entry.value(QStringLiteral("created")).toDouble(), 700000000.25);
    EXPECT_EQ(entry.keys().size(), 29);
}

TEST(ExtensionRecords, AbsentOptionalFieldsAreLeftOutAndReadAsAbsent)
{
    ManagedExtension entry = fullEntry();
    entry.mcp.reset();
    entry.authenticationRequired.reset();
    entry.readOnlyTools.reset();
    entry.waitingJobID.reset();
    entry.waitingAgentID.reset();
    entry.requestedGrants.reset();
    entry.waitingTools.reset();
    const QJsonObject object = json::encodeRecord(entry);
    for (const char* key : {"mcp", "authenticationRequired", "readOnlyTools", "waitingJobID", "waitingAgentID",
                            "requestedGrants", "waitingTools"})
        EXPECT_FALSE(object.contains(QLatin1StringView(key))) << key;
    EXPECT_EQ(json::decodeRecord<ManagedExtension>(object), entry);

    // null reads as absent, and identifiers are read in either case.
    QJsonObject nulls = entryObject();
    nulls.insert(QStringLiteral("requestedBy"), QJsonValue::Null);
    nulls.insert(QStringLiteral("waitingJobID"), jobID.toString(QUuid::WithoutBraces).toLower());
    const auto read = json::decodeRecord<ManagedExtension>(nulls);
    EXPECT_FALSE(read.requestedBy);
    EXPECT_EQ(read.waitingJobID, jobID);
}

TEST(ExtensionRecords, MissingRequiredKeysAndUnknownCasesFailTheDocument)
{
    struct Case {
        const char* key;
        const char* nested; // a key of the entry's connection instead
        QJsonValue value;   // undefined removes the key
    };
    const Case cases[] = {
        {"revision", nullptr, QJsonValue::Undefined},
        {"tools", nullptr, QJsonValue::Undefined},
        {"grants", nullptr, QJsonValue::Undefined},
        {"secretReferences", nullptr, QJsonValue::Undefined},
        {"connection", nullptr, QJsonValue::Undefined},
        {"revision", nullptr, QStringLiteral("4")},
        {"status", nullptr, QStringLiteral("paused")},
        {"kind", nullptr, QStringLiteral("plugin")},
        {"officeID", nullptr, QStringLiteral("not-a-uuid")},
        {"oauthClientID", "connection", QJsonValue::Undefined},
        {"oauthScopes", "connection", QJsonValue::Undefined},
        {"auth", "connection", QStringLiteral("basic")},
    };
    for (const Case& c : cases) {
        QJsonObject entry = entryObject();
        QJsonObject* target = &entry;
        QJsonObject nested;
        if (c.nested) {
            nested = entry.value(QLatin1StringView(c.nested)).toObject();
            target = &nested;
        }
        if (c.value.isUndefined())
            target->remove(QLatin1StringView(c.key));
        else
            target->insert(QLatin1StringView(c.key), c.value);
        if (c.nested)
            entry.insert(QLatin1StringView(c.nested), nested);
        const QJsonObject document{{QStringLiteral("version"), 1},
                                   {QStringLiteral("items"), QJsonArray{entry}},
                                   {QStringLiteral("events"), QJsonArray{}},
                                   {QStringLiteral("candidates"), QJsonArray{}}};
        EXPECT_FALSE(decodeDocument<ExtensionState>(json::serialize(document))) << c.key;
    }

    // Unknown keys are ignored.
    QJsonObject extra = entryObject();
    extra.insert(QStringLiteral("futureField"), true);
    EXPECT_EQ(json::decodeRecord<ManagedExtension>(extra), fullEntry());
}

TEST(ExtensionRecords, ANewEntryStartsWithALowerCaseIdentifierAndTheDefaultConnection)
{
    const ManagedExtension entry;
    static const QRegularExpression lowerUuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    EXPECT_TRUE(lowerUuid.match(entry.id).hasMatch()) << entry.id.toStdString();
    EXPECT_EQ(entry.revision, 1);
    EXPECT_EQ(json::encodeRecord(entry.connection),
              (QJsonObject{{QStringLiteral("url"), QString()},
                           {QStringLiteral("auth"), QStringLiteral("none")},
                           {QStringLiteral("headerName"), QStringLiteral("Authorization")},
                           {QStringLiteral("secretName"), QStringLiteral("credential")},
                           {QStringLiteral("testPath"), QStringLiteral("/")},
                           {QStringLiteral("allowMutations"), false},
                           {QStringLiteral("oauthClientID"), QString()},
                           {QStringLiteral("oauthScopes"), QJsonArray{}}}));
    EXPECT_EQ(MCPConfiguration{}.transport, MCPTransport::http);
}

TEST(ExtensionRecords, SignInStateFollowsTheStoredLoginAndTheEntrysState)
{
    using S = ExtensionSignInState;
    struct Case {
        const char* name;
        void (*change)(ManagedExtension&) = nullptr;
        std::optional<S> expected;
    };
    const Case cases[] = {
        {"usable with its own login", [](ManagedExtension&) {}, S::connected},
        {"bearer with an oauth reference", [](ManagedExtension& e) { e.connection.auth = ExtensionAuth::bearer; },
         std::nullopt},
        {"no login stored", [](ManagedExtension& e) { e.secretReferences.clear(); }, S::notSignedIn},
        {"login of another entry",
         [](ManagedExtension& e) { e.secretReferences[QStringLiteral("oauth")] = QStringLiteral("extension:other:oauth"); },
         S::notSignedIn},
        {"login of an entry whose id extends this one",
         [](ManagedExtension& e) {
             e.secretReferences[QStringLiteral("oauth")] = QStringLiteral("extension:") + e.id + QStringLiteral("x:oauth");
         },
         S::notSignedIn},
        {"service asks again", [](ManagedExtension& e) { e.authenticationRequired = true; }, S::signInRequired},
        {"configuration required", [](ManagedExtension& e) { e.status = ExtensionStatus::configurationRequired; },
         S::signInRequired},
        {"disabled", [](ManagedExtension& e) { e.enabled = false; e.status = ExtensionStatus::disabled; }, S::signedIn},
        {"not yet checked", [](ManagedExtension& e) { e.status = ExtensionStatus::installed; }, S::signedIn},
        {"not approved", [](ManagedExtension& e) { e.approved = false; }, S::signedIn},
    };
    for (const Case& c : cases) {
        ManagedExtension entry = fullEntry();
        entry.status = ExtensionStatus::ready;
        entry.authenticationRequired = false;
        c.change(entry);
        EXPECT_EQ(entry.signInState(), c.expected) << c.name;
    }
}

TEST(ExtensionRecords, CommandDescriptionAndUsability)
{
    struct Case {
        const char* name;
        void (*change)(ManagedExtension&) = nullptr;
        const char* expected;
    };
    const Case cases[] = {
        {"stdio server", [](ManagedExtension&) {}, "npx -y weather-mcp"},
        {"stdio server without arguments", [](ManagedExtension& e) { e.mcp->arguments.clear(); }, "npx"},
        {"http server with a connection URL", [](ManagedExtension& e) { e.mcp->transport = MCPTransport::http; },
         "https://api.example/v1"},
        {"http server without a connection URL",
         [](ManagedExtension& e) {
             e.mcp->transport = MCPTransport::http;
             e.mcp->url = QStringLiteral("https://mcp.example/mcp");
             e.connection.url.clear();
         },
         "https://mcp.example/mcp"},
        {"REST without a URL",
         [](ManagedExtension& e) {
             e.mcp.reset();
             e.connection.url.clear();
         },
         "https://registry.example/weather"},
    };
    for (const Case& c : cases) {
        ManagedExtension entry = fullEntry();
        c.change(entry);
        EXPECT_EQ(entry.commandDescription(), QString::fromUtf8(c.expected)) << c.name;
    }

    ManagedExtension entry = fullEntry();
    entry.status = ExtensionStatus::ready;
    EXPECT_TRUE(entry.isUsable());
    for (auto change : {+[](ManagedExtension& e) { e.enabled = false; }, +[](ManagedExtension& e) { e.approved = false; },
                        +[](ManagedExtension& e) { e.status = ExtensionStatus::installed; }}) {
        ManagedExtension changed = entry;
        change(changed);
        EXPECT_FALSE(changed.isUsable());
    }
}

TEST(ExtensionRecords, AToolOffersItsSchemaOnlyWhenItIsAnObject)
{
    const QJsonObject fallback{{QStringLiteral("type"), QStringLiteral("object")}};
    const QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")},
                             {QStringLiteral("required"), QJsonArray{QStringLiteral("city")}}};
    const std::pair<QString, QJsonObject> cases[] = {
        {QString::fromUtf8(json::serialize(schema)), schema},
        {QStringLiteral("[]"), fallback},
        {QStringLiteral("not json"), fallback},
        {QStringLiteral("42"), fallback},
        {QString(), fallback},
        {QStringLiteral("{\"type\":\"object\"} trailing"), fallback},
    };
    for (const auto& [text, expected] : cases) {
        const ExtensionTool tool{QStringLiteral("forecast"), QStringLiteral("Forecast"), text, false};
        EXPECT_EQ(tool.json(), (QJsonObject{{QStringLiteral("name"), QStringLiteral("forecast")},
                                            {QStringLiteral("description"), QStringLiteral("Forecast")},
                                            {QStringLiteral("inputSchema"), expected}}))
            << text.toStdString();
    }
}

} // namespace lnh::extension_records_test
