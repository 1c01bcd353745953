#include "extensions/ExtensionCenterFixture.h"

#include "model/JsonStream.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace lnh::extension_manage_test {

using namespace Qt::StringLiterals;
using test::agent;
using test::ExtensionCenterTest;
using test::readyEntry;
using test::serverCandidate;
using test::skillCandidate;

namespace {

const QString directorOnly = u"Only the Managing Director may manage capabilities or connections."_s;
const QString otherOffice = u"This extension does not belong to your office."_s;
const QString notVisible = u"This extension is not available in your office or is not assigned to you."_s;
const QString unknownAgent =
    u"Choose an existing agent ID from this office; use hire.capabilities when hiring a new agent."_s;
const QString noCredentials = u"Enter credentials through the app’s secure connection fields, never a tool call."_s;
const QString credentialEnvironment =
    u"Use secretEnvironment names and the app’s system keyring entry form for credentials."_s;
const QString writeAccess = u"Write access must be enabled by the user in the connection details."_s;
const QString approvalStep =
    u"User: review and approve this setup in Capabilities or Integrations. Then enter requested credentials or sign in "
    "and run Check connection. The requesting director continues automatically after successful setup."_s;

// What a tool call answered: the error text, or the payload of a successful result.
struct Answer {
    bool isError = true;
    QString text;
    QJsonObject payload;
};

Answer answerOf(const QJsonObject& result)
{
    Answer answer;
    answer.isError = result.value(u"isError"_s).toBool(true);
    answer.text = result.value(u"content"_s).toArray().at(0).toObject().value(u"text"_s).toString();
    if (!answer.isError)
        answer.payload = QJsonDocument::fromJson(answer.text.toUtf8()).object();
    return answer;
}

ManagedExtension withID(ManagedExtension entry, const QString& id)
{
    entry.id = id;
    return entry;
}

QJsonArray names(const QJsonArray& objects, const QString& key = u"name"_s)
{
    QJsonArray list;
    for (const QJsonValue& object : objects)
        list.append(object.toObject().value(key));
    return list;
}

} // namespace

class ExtensionManageTest : public ExtensionCenterTest {
protected:
    ExtensionAgentContext as(const Desk& desk, bool director) const
    {
        ExtensionAgentContext context;
        context.officeID = office;
        context.agentID = desk.id;
        context.agentName = desk.name;
        context.isDirector = director;
        context.canWrite = true;
        context.folder = folder.path();
        context.jobID = job;
        context.availableAgents = {director_, worker};
        return context;
    }
    ExtensionAgentContext director() const { return as(director_, true); }
    ExtensionAgentContext member() const { return as(worker, false); }

    Answer call(const QString& operation, const QJsonObject& input, const ExtensionAgentContext& context)
    {
        const auto finished = test::finish(center->manage(operation, input, context));
        EXPECT_TRUE(finished.value);
        return finished.value ? answerOf(*finished.value) : Answer{};
    }

    const Desk director_ = agent(office, u"Morgan"_s);
    const Desk worker = agent(office, u"Riley"_s);
    const QUuid job = newID();
};

// ---- Refusals ------------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    bool director;
    QString operation;
    QJsonObject input;
    QString message;
};

class ManageRefusalTest : public ExtensionManageTest, public ::testing::WithParamInterface<RefusalCase> {};

// Entries the cases name: "mine" of the caller's office (ready, granted to nobody), "theirs" of
// another office.
TEST_P(ManageRefusalTest, RefusesWithItsSentenceAndChangesNothing)
{
    const RefusalCase& c = GetParam();
    ManagedExtension mcp = withID(readyEntry(office, ManagedExtensionKind::mcp, u"Mine"_s), u"mine"_s);
    openWith({mcp, withID(readyEntry(otherOffice, ManagedExtensionKind::rest, u"Theirs"_s), u"theirs"_s)});
    const ExtensionState before = center->state();

    const Answer answer = call(c.operation, c.input, c.director ? director() : member());

    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(answer.text, c.message);
    EXPECT_EQ(center->state(), before);
    EXPECT_TRUE(catalog->queries.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ManageRefusalTest,
    ::testing::Values(
        RefusalCase{"MemberPrepares", false, u"prepare"_s, {{u"candidateID"_s, u"mcp:registry/weather"_s}}, directorOnly},
        RefusalCase{"MemberGrants", false, u"grant"_s, {{u"id"_s, u"mine"_s}}, directorOnly},
        RefusalCase{"MemberUnknownOperation", false, u"frobnicate"_s, {{u"id"_s, u"mine"_s}}, directorOnly},
        RefusalCase{"MemberListsUngrantedEntry", false, u"list"_s, {{u"id"_s, u"mine"_s}}, notVisible},
        RefusalCase{"DirectorListsOtherOffice", true, u"list"_s, {{u"id"_s, u"theirs"_s}}, notVisible},
        RefusalCase{"UnknownOperationWithoutID", true, u"frobnicate"_s, {}, u"A valid id is required."_s},
        RefusalCase{"UnknownOperationOtherOffice", true, u"frobnicate"_s, {{u"id"_s, u"theirs"_s}}, otherOffice},
        RefusalCase{"UnknownOperation", true, u"frobnicate"_s, {{u"id"_s, u"mine"_s}}, u"Unknown capability operation."_s},
        RefusalCase{"CaseDiffersFromOperation", true, u"Remove"_s, {{u"id"_s, u"mine"_s}}, u"Unknown capability operation."_s},
        RefusalCase{"RemoveOtherOffice", true, u"remove"_s, {{u"id"_s, u"theirs"_s}}, otherOffice},
        RefusalCase{"TestMissingEntry", true, u"test"_s, {{u"id"_s, u"gone"_s}}, otherOffice},
        RefusalCase{"IDNotText", true, u"disable"_s, {{u"id"_s, 7}}, u"A valid id is required."_s},
        RefusalCase{"PrepareWithoutCandidate", true, u"prepare"_s, {}, u"A valid candidateID is required."_s},
        RefusalCase{"PrepareUnknownCandidate", true, u"prepare"_s, {{u"candidateID"_s, u"mcp:elsewhere"_s}},
                    u"Search or inspect this source first, then use its exact candidate ID."_s},
        RefusalCase{"InspectWithoutSource", false, u"inspect"_s, {}, u"A valid source is required."_s},
        RefusalCase{"GrantWithoutAgent", true, u"grant"_s, {{u"id"_s, u"mine"_s}}, u"A valid agentID is required."_s},
        RefusalCase{"GrantToAgentOfAnotherOffice", true, u"grant"_s,
                    {{u"id"_s, u"mine"_s}, {u"agentID"_s, u"0D6C5B4A-3928-4716-85F4-E3D2C1B0A9F8"_s}}, unknownAgent},
        RefusalCase{"RevokeFromUnknownAgent", true, u"revoke"_s, {{u"id"_s, u"mine"_s}, {u"agentID"_s, u"Riley"_s}},
                    unknownAgent},
        RefusalCase{"TemplatesWithoutLookup", false, u"templates"_s, {}, u"Agent templates are not available."_s},
        RefusalCase{"ConnectionWithToken", true, u"add_connection"_s,
                    {{u"name"_s, u"API"_s}, {u"url"_s, u"https://api.example.com"_s}, {u"token"_s, u"abc"_s}}, noCredentials},
        RefusalCase{"ConfigureWithHeaders", true, u"configure"_s, {{u"id"_s, u"mine"_s}, {u"headers"_s, QJsonObject{}}},
                    noCredentials},
        RefusalCase{"ConfigureWithApiKey", true, u"configure"_s, {{u"id"_s, u"mine"_s}, {u"apiKey"_s, u"k"_s}}, noCredentials},
        RefusalCase{"UnknownAuthentication", true, u"add_connection"_s,
                    {{u"name"_s, u"API"_s}, {u"url"_s, u"https://api.example.com"_s}, {u"auth"_s, u"basic"_s}},
                    u"Unsupported authentication type."_s},
        RefusalCase{"AuthenticationNotText", true, u"configure"_s, {{u"id"_s, u"mine"_s}, {u"auth"_s, 1}},
                    u"Unsupported authentication type."_s},
        RefusalCase{"WriteAccessByAgent", true, u"configure"_s, {{u"id"_s, u"mine"_s}, {u"allowMutations"_s, true}},
                    writeAccess},
        RefusalCase{"UnknownTransport", true, u"add_connection"_s,
                    {{u"name"_s, u"Server"_s}, {u"kind"_s, u"mcp"_s}, {u"transport"_s, u"websocket"_s}},
                    u"Use http or stdio transport."_s},
        RefusalCase{"CredentialInEnvironmentAnyCase", true, u"configure"_s,
                    {{u"id"_s, u"mine"_s}, {u"environment"_s, QJsonObject{{u"github_token"_s, u"x"_s}}}},
                    credentialEnvironment},
        RefusalCase{"AuthWordInEnvironment", true, u"add_connection"_s,
                    {{u"name"_s, u"Server"_s}, {u"kind"_s, u"mcp"_s}, {u"environment"_s, QJsonObject{{u"OAuthState"_s, u"x"_s}}}},
                    credentialEnvironment},
        RefusalCase{"SettingsCheckedBeforeName", true, u"add_connection"_s, {{u"password"_s, u"p"_s}}, noCredentials},
        RefusalCase{"ConnectionWithoutName", true, u"add_connection"_s, {{u"url"_s, u"https://api.example.com"_s}},
                    u"A valid name is required."_s}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---- What any agent may call ---------------------------------------------------------------------

TEST_F(ExtensionManageTest, TemplatesPassTheWholeInputToTheLookupAndItsRefusalBack)
{
    open();
    QJsonObject asked;
    center->templates = [&](const QJsonObject& input) -> std::expected<QJsonObject, QString> {
        asked = input;
        if (input.contains(u"id"_s))
            return std::unexpected(u"Unknown agent template ID."_s);
        return QJsonObject{{u"templates"_s, QJsonArray{u"Writer"_s}}};
    };
    const QJsonObject input{{u"query"_s, u"write"_s}, {u"department"_s, u"Marketing"_s}};

    const Answer found = call(u"templates"_s, input, member());
    EXPECT_FALSE(found.isError);
    EXPECT_EQ(found.payload, (QJsonObject{{u"templates"_s, QJsonArray{u"Writer"_s}}}));
    EXPECT_EQ(asked, input);

    const Answer unknown = call(u"templates"_s, {{u"id"_s, u"nobody"_s}}, member());
    EXPECT_TRUE(unknown.isError);
    EXPECT_EQ(unknown.text, u"Unknown agent template ID."_s);
}

TEST_F(ExtensionManageTest, ListShowsAMemberItsGrantsAndTheDirectorTheWholeOfficeAndItsAgents)
{
    ManagedExtension granted = readyEntry(office, ManagedExtensionKind::rest, u"Granted"_s);
    granted.grants = {worker.id};
    const ManagedExtension ungranted = readyEntry(office, ManagedExtensionKind::skill, u"Ungranted"_s);
    ManagedExtension elsewhere = readyEntry(otherOffice, ManagedExtensionKind::rest, u"Elsewhere"_s);
    elsewhere.grants = {worker.id};
    openWith({granted, elsewhere, ungranted});

    const Answer byMember = call(u"list"_s, {}, member());
    EXPECT_EQ(names(byMember.payload.value(u"extensions"_s).toArray()), QJsonArray{u"Granted"_s});
    EXPECT_EQ(byMember.payload.value(u"agents"_s).toArray(), QJsonArray{});

    const Answer byDirector = call(u"list"_s, {}, director());
    EXPECT_EQ(names(byDirector.payload.value(u"extensions"_s).toArray()), (QJsonArray{u"Granted"_s, u"Ungranted"_s}));
    const QJsonArray agents = byDirector.payload.value(u"agents"_s).toArray();
    EXPECT_EQ(names(agents), (QJsonArray{u"Morgan"_s, u"Riley"_s}));
    EXPECT_EQ(agents.at(1).toObject().value(u"id"_s).toString(), json::uuidText(worker.id));

    // An empty id restricts nothing; a given one keeps just that entry.
    EXPECT_EQ(names(call(u"list"_s, {{u"id"_s, u""_s}}, member()).payload.value(u"extensions"_s).toArray()),
              QJsonArray{u"Granted"_s});
    EXPECT_EQ(names(call(u"list"_s, {{u"id"_s, ungranted.id}}, director()).payload.value(u"extensions"_s).toArray()),
              QJsonArray{u"Ungranted"_s});
}

TEST_F(ExtensionManageTest, SearchReadsTheKindAndAnswersItsOwnResultWhateverALaterSearchDid)
{
    open();
    struct KindCase {
        QJsonValue kind;
        std::optional<ManagedExtensionKind> searched;
    };
    const QList<KindCase> kinds{{u"all"_s, std::nullopt},
                                {u"skill"_s, ManagedExtensionKind::skill},
                                {u"rest"_s, ManagedExtensionKind::rest},
                                {u"Skill"_s, std::nullopt},
                                {QJsonValue(), std::nullopt}};
    for (const KindCase& c : kinds) {
        QJsonObject input{{u"query"_s, u"pdf"_s}};
        if (!c.kind.isNull())
            input.insert(u"kind"_s, c.kind);
        auto searching = test::begin(center->manage(u"search"_s, input, member()));
        catalog->answerSearch(QList<ExtensionCandidate>{});
        ASSERT_TRUE(test::waitFor(searching));
        EXPECT_EQ(catalog->kinds.last(), c.searched) << c.kind.toString().toStdString();
    }

    // Two searches at once: the first answers its candidates although the later one failed; the
    // later one answers its failure.
    auto first = test::begin(center->manage(u"search"_s, {{u"query"_s, u"weather"_s}}, member()));
    auto second = test::begin(center->manage(u"search"_s, {}, director()));
    catalog->answerSearch(QList<ExtensionCandidate>{serverCandidate()});
    catalog->answerSearch(std::unexpected(ExtensionFailure::unavailable(u"The registry is unreachable."_s)));
    ASSERT_TRUE(test::waitFor(first));
    ASSERT_TRUE(test::waitFor(second));
    EXPECT_EQ(catalog->queries.last(), u""_s);

    const Answer found = answerOf(*first->value);
    ASSERT_FALSE(found.isError) << found.text.toStdString();
    EXPECT_EQ(found.payload.value(u"candidates"_s).toArray(),
              (QJsonArray{QJsonObject{{u"id"_s, u"mcp:registry/weather"_s},
                                      {u"kind"_s, u"mcp"_s},
                                      {u"name"_s, u"Weather"_s},
                                      {u"summary"_s, u"Forecasts"_s},
                                      {u"source"_s, u"https://registry.example.com/servers/weather"_s},
                                      {u"version"_s, u"1.2.0"_s},
                                      {u"publisher"_s, u""_s},
                                      {u"setupNote"_s, u""_s}}}));
    EXPECT_TRUE(found.payload.value(u"note"_s).toString().startsWith(u"Public source metadata"_s));
    const Answer failed = answerOf(*second->value);
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(failed.text, u"The registry is unreachable."_s);
}

TEST_F(ExtensionManageTest, InspectAnswersTheCandidateInItsStoredForm)
{
    open();
    catalog->sources.insert(skillCandidate().source, skillCandidate());
    const Answer inspected = call(u"inspect"_s, {{u"source"_s, skillCandidate().source}}, member());
    ASSERT_FALSE(inspected.isError) << inspected.text.toStdString();
    EXPECT_EQ(decodeJson<ExtensionCandidate>(QJsonDocument(inspected.payload).toJson())->id, skillCandidate().id);
    EXPECT_EQ(inspected.payload.value(u"kind"_s).toString(), u"skill"_s);

    const Answer unknown = call(u"inspect"_s, {{u"source"_s, u"https://example.com/nothing"_s}}, member());
    EXPECT_EQ(unknown.text, u"Unknown source."_s);
}

// ---- The director's operations -------------------------------------------------------------------

TEST_F(ExtensionManageTest, PreparingACuratedSkillGrantsItToTheDirectorWithoutWaiting)
{
    open();
    catalog->curated = true;
    catalog->sources.insert(skillCandidate().source, skillCandidate());
    ASSERT_FALSE(call(u"inspect"_s, {{u"source"_s, skillCandidate().source}}, director()).isError);

    const Answer prepared = call(u"prepare"_s, {{u"candidateID"_s, skillCandidate().id}}, director());
    ASSERT_FALSE(prepared.isError) << prepared.text.toStdString();
    EXPECT_EQ(prepared.payload.value(u"status"_s).toString(), u"Ready"_s);
    EXPECT_EQ(prepared.payload.value(u"grantedAgents"_s).toArray(), QJsonArray{json::uuidText(director_.id)});
    EXPECT_FALSE(prepared.payload.contains(u"nextStep"_s));
    const ManagedExtension stored = entry(prepared.payload.value(u"id"_s).toString());
    EXPECT_EQ(stored.requestedBy, u"Morgan"_s);
    EXPECT_FALSE(stored.waitingJobID);
    EXPECT_FALSE(stored.requestedGrants);
}

TEST_F(ExtensionManageTest, PreparingADirectorMissingFromTheAgentsGrantsNothing)
{
    open();
    catalog->curated = true;
    catalog->sources.insert(skillCandidate().source, skillCandidate());
    ExtensionAgentContext context = director();
    context.availableAgents = {worker};
    ASSERT_FALSE(call(u"inspect"_s, {{u"source"_s, skillCandidate().source}}, context).isError);

    const Answer prepared = call(u"prepare"_s, {{u"candidateID"_s, skillCandidate().id}}, context);
    ASSERT_FALSE(prepared.isError) << prepared.text.toStdString();
    EXPECT_EQ(prepared.payload.value(u"grantedAgents"_s).toArray(), QJsonArray{});
}

TEST_F(ExtensionManageTest, PreparingAServerLeavesItForApprovalAndRecordsTheWaitingTask)
{
    open();
    auto searching = test::begin(center->manage(u"search"_s, {{u"kind"_s, u"mcp"_s}}, director()));
    catalog->answerSearch(QList<ExtensionCandidate>{serverCandidate()});
    ASSERT_TRUE(test::waitFor(searching));

    const Answer prepared = call(u"prepare"_s, {{u"candidateID"_s, serverCandidate().id}}, director());
    ASSERT_FALSE(prepared.isError) << prepared.text.toStdString();
    EXPECT_EQ(prepared.payload.value(u"status"_s).toString(), u"Approval needed"_s);
    EXPECT_EQ(prepared.payload.value(u"nextStep"_s).toString(), approvalStep);
    const ManagedExtension stored = entry(prepared.payload.value(u"id"_s).toString());
    EXPECT_EQ(stored.waitingJobID, job);
    EXPECT_EQ(stored.waitingAgentID, director_.id);
    EXPECT_EQ(stored.requestedGrants, QList<QUuid>{director_.id});
    EXPECT_EQ(actions(), (QStringList{u"Prepared"_s, u"Setup requested"_s}));
    EXPECT_EQ(center->state().events.last().actor, u"Morgan"_s);
}

TEST_F(ExtensionManageTest, AddingAServerWithoutTransportReachesItsURLOverHTTP)
{
    open();
    const Answer added = call(u"add_connection"_s,
                              {{u"name"_s, u"Tracker"_s},
                               {u"kind"_s, u"mcp"_s},
                               {u"url"_s, u"https://tracker.example.com/mcp"_s},
                               {u"secretEnvironment"_s, QJsonArray{u"TRACKER_KEY"_s}}},
                              director());
    ASSERT_FALSE(added.isError) << added.text.toStdString();
    const ManagedExtension stored = entry(added.payload.value(u"id"_s).toString());
    ASSERT_TRUE(stored.mcp);
    EXPECT_EQ(stored.mcp->transport, MCPTransport::http);
    EXPECT_EQ(stored.mcp->url, u"https://tracker.example.com/mcp"_s);
    EXPECT_EQ(stored.status, ExtensionStatus::approvalRequired);
    EXPECT_EQ(stored.waitingJobID, job);
    const QJsonObject connection = added.payload.value(u"connection"_s).toObject();
    EXPECT_EQ(connection.value(u"requiredSecretNames"_s).toArray(), QJsonArray{u"TRACKER_KEY"_s});
    EXPECT_EQ(connection.value(u"endpoint"_s).toString(), u"https://tracker.example.com/mcp"_s);
}

TEST_F(ExtensionManageTest, AddingARestConnectionDropsServerSettingsAndKeepsTheAgentsOwn)
{
    open();
    const Answer added = call(u"add_connection"_s,
                              {{u"name"_s, u"Billing"_s},
                               {u"kind"_s, u"rest"_s},
                               {u"url"_s, u"https://billing.example.com/v2"_s},
                               {u"transport"_s, u"stdio"_s},
                               {u"auth"_s, u"header"_s},
                               {u"headerName"_s, u"X-Billing"_s},
                               {u"testPath"_s, u"/status"_s}},
                              director());
    ASSERT_FALSE(added.isError) << added.text.toStdString();
    const ManagedExtension stored = entry(added.payload.value(u"id"_s).toString());
    EXPECT_EQ(stored.kind, ManagedExtensionKind::rest);
    EXPECT_FALSE(stored.mcp);
    EXPECT_EQ(stored.connection.auth, ExtensionAuth::header);
    EXPECT_EQ(stored.connection.headerName, u"X-Billing"_s);
    EXPECT_EQ(stored.connection.testPath, u"/status"_s);
    EXPECT_EQ(stored.connection.secretName, u"credential"_s);
    EXPECT_EQ(stored.requestedBy, u"Morgan"_s);
    EXPECT_EQ(stored.requestedGrants, QList<QUuid>{director_.id});
}

// Asking again for a connection the office has keeps the owner's approval and every grant: the
// agent's settings are not applied to it.
TEST_F(ExtensionManageTest, AddingAnExistingConnectionKeepsItsApprovalAndGrants)
{
    ManagedExtension existing = readyEntry(office, ManagedExtensionKind::rest, u"Billing"_s);
    existing.grants = {worker.id};
    openWith({existing});

    const Answer added = call(u"add_connection"_s,
                              {{u"name"_s, u"Billing again"_s}, {u"url"_s, existing.connection.url}, {u"auth"_s, u"bearer"_s}},
                              director());
    ASSERT_FALSE(added.isError) << added.text.toStdString();
    EXPECT_EQ(added.payload.value(u"id"_s).toString(), existing.id);
    const ManagedExtension after = entry(existing.id);
    EXPECT_TRUE(after.approved);
    EXPECT_EQ(after.status, ExtensionStatus::ready);
    EXPECT_EQ(after.grants, QList<QUuid>{worker.id});
    EXPECT_EQ(after.connection, existing.connection);
    EXPECT_EQ(center->state().items.size(), 1);
}

struct SettingsCase {
    const char* name;
    QJsonObject input;
    void (*expect)(const ManagedExtension&) = nullptr;
};

class AgentSettingsTest : public ExtensionManageTest, public ::testing::WithParamInterface<SettingsCase> {};

// A stdio server that allows writes and signs in with manual OAuth endpoints, configured by the
// director with one input.
TEST_P(AgentSettingsTest, ConfigureReadsTheInputOverTheEntrysSettings)
{
    ManagedExtension server = readyEntry(office, ManagedExtensionKind::mcp, u"Server"_s);
    server.mcp->transport = MCPTransport::stdio;
    server.mcp->command = u"node"_s;
    server.mcp->arguments = {u"server.js"_s};
    server.mcp->environment = {{u"REGION"_s, u"eu"_s}};
    server.connection.allowMutations = true;
    server.connection.oauthAuthorizationURL = u"https://login.example.com/authorize"_s;
    server.grants = {worker.id};
    openWith({server});

    const Answer configured = call(u"configure"_s, [&] {
        QJsonObject input = GetParam().input;
        input.insert(u"id"_s, server.id);
        return input;
    }(), director());
    ASSERT_FALSE(configured.isError) << configured.text.toStdString();
    GetParam().expect(entry(server.id));
    EXPECT_EQ(entry(server.id).waitingJobID, job);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AgentSettingsTest,
    ::testing::Values(
        SettingsCase{"PlainEnvironmentNameReplacesTheEnvironment",
                     {{u"environment"_s, QJsonObject{{u"PATH"_s, u"/usr/bin"_s}}}},
                     [](const ManagedExtension& e) {
                         EXPECT_EQ(e.mcp->environment, (QMap<QString, QString>{{u"PATH"_s, u"/usr/bin"_s}}));
                         EXPECT_EQ(e.status, ExtensionStatus::approvalRequired);
                         EXPECT_TRUE(e.grants.isEmpty());
                     }},
        SettingsCase{"CapitalisedTokenKeyIsIgnored",
                     {{u"Token"_s, u"x"_s}, {u"command"_s, u"npx"_s}},
                     [](const ManagedExtension& e) { EXPECT_EQ(e.mcp->command, u"npx"_s); }},
        SettingsCase{"WriteAccessFalseLeavesItOn",
                     {{u"allowMutations"_s, false}},
                     [](const ManagedExtension& e) {
                         EXPECT_TRUE(e.connection.allowMutations);
                         EXPECT_EQ(e.status, ExtensionStatus::ready);
                     }},
        SettingsCase{"RepeatedWriteAccessIsIgnored",
                     {{u"allowMutations"_s, true}},
                     [](const ManagedExtension& e) { EXPECT_TRUE(e.connection.allowMutations); }},
        SettingsCase{"EmptyOAuthAddressClearsIt",
                     {{u"oauthAuthorizationURL"_s, u""_s}},
                     [](const ManagedExtension& e) { EXPECT_FALSE(e.connection.oauthAuthorizationURL); }},
        SettingsCase{"ValuesOfOtherTypesAreIgnored",
                     {{u"transport"_s, 5}, {u"arguments"_s, QJsonArray{u"a"_s, 1}}, {u"oauthScopes"_s, u"read"_s},
                      {u"environment"_s, QJsonObject{{u"REGION"_s, 1}}}, {u"command"_s, QJsonArray{}}},
                     [](const ManagedExtension& e) {
                         EXPECT_EQ(e.mcp->transport, MCPTransport::stdio);
                         EXPECT_EQ(e.mcp->arguments, QList<QString>{u"server.js"_s});
                         EXPECT_EQ(e.mcp->environment, (QMap<QString, QString>{{u"REGION"_s, u"eu"_s}}));
                         EXPECT_EQ(e.mcp->command, u"node"_s);
                         EXPECT_TRUE(e.connection.oauthScopes.isEmpty());
                     }},
        SettingsCase{"SwitchToHTTPTakesTheConnectionURL",
                     {{u"transport"_s, u"http"_s}, {u"url"_s, u"https://new.example.com/mcp"_s}, {u"secretName"_s, u"other"_s}},
                     [](const ManagedExtension& e) {
                         EXPECT_EQ(e.mcp->transport, MCPTransport::http);
                         EXPECT_EQ(e.mcp->url, u"https://new.example.com/mcp"_s);
                         EXPECT_EQ(e.connection.secretName, u"credential"_s);
                     }}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST_F(ExtensionManageTest, GrantFindsTheAgentIgnoringCaseAndWaitsWhenTheEntryIsNotReady)
{
    const ManagedExtension ready = readyEntry(office, ManagedExtensionKind::rest, u"Ready"_s);
    ManagedExtension unready = readyEntry(office, ManagedExtensionKind::mcp, u"Unready"_s);
    unready.status = ExtensionStatus::installed;
    unready.grants = {director_.id};
    openWith({ready, unready});
    const QString lowerWorker = json::uuidText(worker.id).toLower();

    const Answer granted = call(u"grant"_s, {{u"id"_s, ready.id}, {u"agentID"_s, lowerWorker}}, director());
    ASSERT_FALSE(granted.isError) << granted.text.toStdString();
    EXPECT_EQ(granted.payload.value(u"grantedAgents"_s).toArray(), QJsonArray{json::uuidText(worker.id)});

    const Answer waiting = call(u"grant"_s, {{u"id"_s, unready.id}, {u"agentID"_s, lowerWorker}}, director());
    ASSERT_FALSE(waiting.isError) << waiting.text.toStdString();
    EXPECT_EQ(entry(unready.id).grants, QList<QUuid>{director_.id});
    EXPECT_EQ(entry(unready.id).requestedGrants, QList<QUuid>{worker.id});
    EXPECT_EQ(entry(unready.id).waitingAgentID, director_.id);

    const Answer revoked =
        call(u"revoke"_s, {{u"id"_s, unready.id}, {u"agentID"_s, json::uuidText(director_.id)}}, director());
    ASSERT_FALSE(revoked.isError) << revoked.text.toStdString();
    EXPECT_TRUE(entry(unready.id).grants.isEmpty());
    EXPECT_EQ(center->state().events.last().action, u"Revoked from Morgan"_s);
}

TEST_F(ExtensionManageTest, TestChecksInTheRunsFolderAndAnswersTheOutcome)
{
    ManagedExtension unchecked = readyEntry(office, ManagedExtensionKind::mcp, u"Server"_s);
    unchecked.status = ExtensionStatus::installed;
    openWith({unchecked});
    runtime->checkAnswer = QList<ExtensionTool>{ExtensionTool{u"lookup"_s, u"Looks up"_s, u"{\"type\":\"object\"}"_s, true}};

    const Answer checked = call(u"test"_s, {{u"id"_s, unchecked.id}}, director());
    ASSERT_FALSE(checked.isError) << checked.text.toStdString();
    EXPECT_EQ(runtime->folders, QStringList{folder.path()});
    EXPECT_EQ(checked.payload.value(u"status"_s).toString(), u"Ready"_s);
    EXPECT_EQ(names(checked.payload.value(u"tools"_s).toArray()), QJsonArray{u"lookup"_s});
    EXPECT_EQ(center->state().events.last().actor, u"Morgan"_s);

    runtime->checkAnswer = std::unexpected(ExtensionFailure::unavailable(u"The server did not answer."_s));
    const Answer failed = call(u"test"_s, {{u"id"_s, unchecked.id}}, director());
    ASSERT_FALSE(failed.isError);
    EXPECT_EQ(failed.payload.value(u"status"_s).toString(), u"Check failed"_s);
    EXPECT_EQ(failed.payload.value(u"testResult"_s).toString(), u"The server did not answer."_s);
}

// The director cannot undo the owner's switch: switching a disabled entry back on sends it to the
// owner's approval.
TEST_F(ExtensionManageTest, SwitchingOffAndBackOnNeedsTheOwnersApprovalAgain)
{
    const ManagedExtension skill = readyEntry(office, ManagedExtensionKind::skill, u"Skill"_s);
    openWith({skill});

    const Answer off = call(u"disable"_s, {{u"id"_s, skill.id}}, director());
    EXPECT_EQ(off.payload.value(u"status"_s).toString(), u"Disabled"_s);
    EXPECT_FALSE(off.payload.value(u"enabled"_s).toBool());

    const Answer on = call(u"enable"_s, {{u"id"_s, skill.id}}, director());
    EXPECT_EQ(on.payload.value(u"status"_s).toString(), u"Approval needed"_s);
    EXPECT_FALSE(entry(skill.id).approved);
    EXPECT_EQ(on.payload.value(u"nextStep"_s).toString(), approvalStep);
}

TEST_F(ExtensionManageTest, UpdateAnswersTheNewVersion)
{
    ManagedExtension skill = readyEntry(office, ManagedExtensionKind::skill, u"PDF"_s);
    skill.updateSource = skillCandidate().source;
    skill.version = u"old"_s;
    openWith({skill});
    catalog->curated = true;
    catalog->sources.insert(skillCandidate().source, skillCandidate());

    const Answer updated = call(u"update"_s, {{u"id"_s, skill.id}}, director());
    ASSERT_FALSE(updated.isError) << updated.text.toStdString();
    EXPECT_EQ(updated.payload.value(u"version"_s).toString(), skillCandidate().version);
    EXPECT_EQ(updated.payload.value(u"status"_s).toString(), u"Ready"_s);
}

TEST_F(ExtensionManageTest, RemoveAnswersOnlyTheIDAndTheNote)
{
    const ManagedExtension skill = readyEntry(office, ManagedExtensionKind::skill, u"Skill"_s);
    openWith({skill});

    const Answer removed = call(u"remove"_s, {{u"id"_s, skill.id}}, director());
    EXPECT_EQ(removed.payload,
              (QJsonObject{{u"removed"_s, skill.id},
                           {u"note"_s, u"Removed from this office; credentials and downloaded files retained for recovery."_s}}));
    EXPECT_FALSE(center->item(skill.id));
    EXPECT_EQ(center->state().events.last().actor, u"Morgan"_s);
}

// ---- The entry as agents see it ------------------------------------------------------------------

TEST_F(ExtensionManageTest, SummaryShowsSettingsButNoSecretAndSaysWhatIsLeftToDo)
{
    ManagedExtension connection = readyEntry(office, ManagedExtensionKind::rest, u"Billing"_s);
    connection.status = ExtensionStatus::failed;
    connection.grants = {worker.id};
    connection.connection.auth = ExtensionAuth::oauth;
    connection.connection.oauthClientID = u"client"_s;
    connection.connection.oauthScopes = {u"read"_s};
    connection.connection.oauthTokenURL = u"https://login.example.com/token"_s;
    connection.secretReferences = {{u"oauth"_s, u"extension:" + connection.id + u":oauth"_s}};
    connection.tools = {ExtensionTool{u"read"_s, u"Reads"_s, u"not json"_s, true},
                        ExtensionTool{u"write"_s, u"Writes"_s, u"{\"type\":\"object\",\"required\":[\"a\"]}"_s, false}};
    connection.readOnlyTools = QList<QString>{u"read"_s};
    openWith({connection});

    const QJsonObject shown = center->summary(connection, true);
    EXPECT_EQ(shown.value(u"grantedAgents"_s).toArray(), QJsonArray{json::uuidText(worker.id)});
    EXPECT_EQ(shown.value(u"status"_s).toString(), u"Check failed"_s);
    EXPECT_EQ(shown.value(u"nextStep"_s).toString(),
              u"Complete setup or run a connection check in Integrations. Do not send secrets in chat."_s);
    const QJsonArray tools = shown.value(u"tools"_s).toArray();
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools.at(0).toObject().value(u"inputSchema"_s).toObject(), (QJsonObject{{u"type"_s, u"object"_s}}));
    EXPECT_TRUE(tools.at(0).toObject().value(u"approvedReadOnly"_s).toBool());
    EXPECT_TRUE(tools.at(0).toObject().value(u"readOnlyHint"_s).toBool());
    EXPECT_FALSE(tools.at(1).toObject().value(u"approvedReadOnly"_s).toBool());
    EXPECT_EQ(shown.value(u"connection"_s).toObject(),
              (QJsonObject{{u"endpoint"_s, u"https://api.example.com/v1"_s},
                           {u"auth"_s, u"oauth"_s},
                           {u"command"_s, u"https://api.example.com/v1"_s},
                           {u"requiredSecretNames"_s, QJsonArray{}},
                           {u"configuredSecretNames"_s, QJsonArray{u"oauth"_s}},
                           {u"oauthClientID"_s, u"client"_s},
                           {u"oauthScopes"_s, QJsonArray{u"read"_s}},
                           {u"oauthAuthorizationURL"_s, u""_s},
                           {u"oauthTokenURL"_s, u"https://login.example.com/token"_s},
                           {u"registeredCallback"_s, u"http://127.0.0.1:43819/oauth/callback"_s}}));
    EXPECT_FALSE(ExtensionCenter::jsonText(shown).contains(u"extension:"_s));

    const QJsonObject brief = center->summary(readyEntry(office, ManagedExtensionKind::skill, u"Skill"_s), false);
    EXPECT_EQ(QStringList(brief.keys()),
              (QStringList{u"approved"_s, u"enabled"_s, u"grantedAgents"_s, u"id"_s, u"kind"_s, u"name"_s, u"source"_s,
                           u"status"_s, u"summary"_s, u"testResult"_s, u"version"_s, u"writeActionsEnabled"_s}));
}

TEST_F(ExtensionManageTest, SummaryOfTheHostedResearchPresetCarriesItsLimits)
{
    open();
    ManagedExtension preset = readyEntry(office, ManagedExtensionKind::mcp, u"Firecrawl"_s);
    preset.mcp->url = catalog->preset.oauthEndpoint();
    preset.connection.url = preset.mcp->url;
    const QJsonObject shown = center->summary(preset, false);
    EXPECT_TRUE(shown.value(u"researchLimits"_s).toString().startsWith(u"Research calls are limited to 10 search results"_s));
    EXPECT_TRUE(shown.value(u"researchGuidance"_s).toString().startsWith(u"Start with search"_s));
    const QJsonArray suggested = shown.value(u"suggestedResearchTools"_s).toArray();
    EXPECT_EQ(suggested.size(), 11);
    EXPECT_EQ(suggested.first().toString(), u"firecrawl_search"_s);
    EXPECT_EQ(suggested.last().toString(), u"firecrawl_credit_usage"_s);
    EXPECT_FALSE(center->summary(readyEntry(office, ManagedExtensionKind::mcp, u"Other"_s), false).contains(u"researchLimits"_s));
}

} // namespace lnh::extension_manage_test
