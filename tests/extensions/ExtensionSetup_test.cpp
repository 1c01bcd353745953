#include "extensions/ExtensionCenterFixture.h"
#include "extensions/ExtensionCredential.h"

namespace lnh {

using namespace Qt::StringLiterals;
using test::ExtensionCenterTest;
using test::readyEntry;
using test::serverCandidate;
using test::skillCandidate;

namespace {

QString installed(ExtensionCenter& centre, const ExtensionCandidate& candidate, const QUuid& officeID)
{
    const auto result = test::finish(centre.install(candidate, officeID, u"You"_s));
    if (!result.value || !*result.value)
        return {};
    return **result.value;
}

} // namespace

using ExtensionSetupTest = ExtensionCenterTest;

// ---- Search and inspection ---------------------------------------------------------------------

TEST_F(ExtensionSetupTest, OnlyTheLatestSearchPublishesButEachAnswersItsOwnCaller)
{
    ExtensionCenter& centre = open();
    const QString longQuery = QString(300, u'q');
    auto first = test::begin(centre.search(longQuery, ManagedExtensionKind::skill));
    auto second = test::begin(centre.search(u"weather"_s, std::nullopt));
    EXPECT_TRUE(centre.searching());
    EXPECT_EQ(catalog->queries, (QStringList{QString(200, u'q'), u"weather"_s}));
    EXPECT_EQ(catalog->kinds[0], ManagedExtensionKind::skill);

    ExtensionCandidate late = serverCandidate();
    late.id = u"late"_s;
    catalog->answerSearch(QList<ExtensionCandidate>{late});
    ASSERT_TRUE(test::waitFor(first));
    ASSERT_TRUE(first->value && *first->value);
    EXPECT_EQ(**first->value, QList<ExtensionCandidate>{late}) << "the caller gets its own result";
    EXPECT_TRUE(centre.state().candidates.isEmpty()) << "a superseded search publishes nothing";
    EXPECT_TRUE(centre.searching());

    catalog->answerSearch(std::unexpected(ExtensionFailure::unavailable(u"The registry did not answer."_s)));
    ASSERT_TRUE(test::waitFor(second));
    ASSERT_TRUE(second->value);
    ASSERT_FALSE(*second->value);
    EXPECT_EQ(second->value->error().message(), u"The registry did not answer."_s);
    EXPECT_FALSE(centre.issue()) << "the failure is its caller's to show, not every screen's";
    EXPECT_FALSE(centre.searching());
}

TEST_F(ExtensionSetupTest, ASupersededSearchThatFailsLeavesTheIssueToTheNewerOne)
{
    ExtensionCenter& centre = open();
    auto first = test::begin(centre.search(u"a"_s, std::nullopt));
    auto second = test::begin(centre.search(u"b"_s, std::nullopt));
    catalog->answerSearch(std::unexpected(ExtensionFailure::unavailable(u"Old failure."_s)));
    ASSERT_TRUE(test::waitFor(first));
    EXPECT_FALSE(*first->value) << "its caller still learns that it failed";
    EXPECT_FALSE(centre.issue());

    catalog->answerSearch(QList<ExtensionCandidate>{serverCandidate()});
    ASSERT_TRUE(test::waitFor(second));
    EXPECT_EQ(centre.state().candidates, QList<ExtensionCandidate>{serverCandidate()});
    EXPECT_EQ(stored().candidates, centre.state().candidates);
    EXPECT_FALSE(centre.issue());
}

TEST_F(ExtensionSetupTest, AnInspectedSourceReplacesItsCandidateAndKeepsTheKnownUpdateSource)
{
    ExtensionCenter& centre = open();
    ExtensionCandidate listed = skillCandidate();
    listed.updateSource = u"https://github.com/owner/skills/tree/main/pdf"_s;
    auto search = test::begin(centre.search(QString(), std::nullopt));
    catalog->answerSearch(QList<ExtensionCandidate>{listed, serverCandidate()});
    ASSERT_TRUE(test::waitFor(search));

    const QString pasted = u"https://github.com/owner/skills/blob/main/pdf/SKILL.md"_s;
    ExtensionCandidate fresh = skillCandidate();
    fresh.summary = u"Newer summary"_s;
    catalog->sources.insert(pasted, fresh);
    const auto inspected = test::finish(centre.inspectSource(pasted));
    ASSERT_TRUE(inspected.value && *inspected.value);
    EXPECT_EQ((*inspected.value)->updateSource, listed.updateSource);
    ASSERT_EQ(centre.state().candidates.size(), 2);
    EXPECT_EQ(centre.state().candidates[0].id, serverCandidate().id);
    EXPECT_EQ(centre.state().candidates[1].summary, u"Newer summary"_s);

    // A source nobody listed before is its own update source.
    ExtensionCandidate other = serverCandidate();
    other.id = u"mcp:other"_s;
    catalog->sources.insert(u"https://registry.example.com/other"_s, other);
    const auto second = test::finish(centre.inspectSource(u"https://registry.example.com/other"_s));
    ASSERT_TRUE(second.value && *second.value);
    EXPECT_EQ((*second.value)->updateSource, u"https://registry.example.com/other"_s);
}

// ---- Installation ------------------------------------------------------------------------------

TEST_F(ExtensionSetupTest, ASkillOfACuratedCollectionIsReadyAtOnce)
{
    catalog->curated = true;
    ExtensionCenter& centre = open();
    const QString id = installed(centre, skillCandidate(), office);
    ASSERT_FALSE(id.isEmpty());

    const ManagedExtension skill = entry(id);
    EXPECT_EQ(skill.name, u"PDF (verified)"_s);
    EXPECT_EQ(skill.catalogID, skillCandidate().id);
    EXPECT_EQ(skill.directory, root + u"/Skills/"_s + id);
    EXPECT_TRUE(QFileInfo::exists(*skill.directory + u"/SKILL.md"_s));
    EXPECT_EQ(skill.status, ExtensionStatus::ready);
    EXPECT_TRUE(skill.approved);
    EXPECT_TRUE(skill.enabled);
    EXPECT_EQ(skill.updateSource, skillCandidate().source);
    EXPECT_TRUE(skill.testedAt);
    EXPECT_EQ(skill.testMessage, u"SKILL.md and 0123456789ab source hashes verified. No scripts executed."_s);
    EXPECT_EQ(skill.requestedBy, u"You"_s);
    EXPECT_EQ(skill.revision, 1);
    EXPECT_EQ(actions(), QStringList{u"Prepared"_s});
    EXPECT_EQ(centre.state().events[0].detail, u"PDF (verified)"_s);
    EXPECT_TRUE(centre.busy().isEmpty());
}

TEST_F(ExtensionSetupTest, ASkillFromAnywhereElseWaitsForTheOwner)
{
    catalog->curated = false;
    ExtensionCenter& centre = open();
    const QString id = installed(centre, skillCandidate(), office);
    EXPECT_EQ(entry(id).status, ExtensionStatus::approvalRequired);
    EXPECT_FALSE(entry(id).approved);
}

TEST_F(ExtensionSetupTest, AnEnabledEntryOfTheSameCandidateIsReusedOnlyInItsOffice)
{
    catalog->curated = true;
    ExtensionCenter& centre = open();
    const QString first = installed(centre, skillCandidate(), office);
    EXPECT_EQ(installed(centre, skillCandidate(), office), first);
    EXPECT_EQ(actions().size(), 1) << "reuse records nothing";

    const QString elsewhere = installed(centre, skillCandidate(), otherOffice);
    EXPECT_NE(elsewhere, first);

    ASSERT_TRUE(centre.setEnabled(first, false, u"You"_s));
    const QString afresh = installed(centre, skillCandidate(), office);
    EXPECT_NE(afresh, first);
    EXPECT_EQ(centre.state().items.size(), 3);
}

TEST_F(ExtensionSetupTest, AServerWaitsForApprovalWithItsSetupHint)
{
    ExtensionCenter& centre = open();
    const QString id = installed(centre, serverCandidate(), office);
    const ManagedExtension server = entry(id);
    EXPECT_EQ(server.status, ExtensionStatus::approvalRequired);
    EXPECT_FALSE(server.approved);
    EXPECT_EQ(server.connection.url, u"https://weather.example.com/mcp"_s);
    EXPECT_EQ(server.mcp, serverCandidate().mcp);
    EXPECT_EQ(server.testMessage, u"Configure: API_KEY, REGION"_s);
    EXPECT_FALSE(server.directory);
    EXPECT_FALSE(server.testedAt);

    ExtensionCandidate noted = serverCandidate();
    noted.id = u"mcp:noted"_s;
    noted.setupNote = u"Sign in after approval."_s;
    EXPECT_EQ(entry(installed(centre, noted, office)).testMessage, u"Sign in after approval."_s);

    ExtensionCandidate automatic = serverCandidate();
    automatic.id = u"mcp:automatic"_s;
    automatic.requiredInputs.clear();
    automatic.supportsAutomaticSetup = true;
    automatic.mcp.reset();
    const ManagedExtension plain = entry(installed(centre, automatic, office));
    EXPECT_EQ(plain.testMessage, QString());
    EXPECT_EQ(plain.connection.url, QString());
}

TEST_F(ExtensionSetupTest, TheHostedResearchPresetStartsWithItsOwnConnectionAndIsReused)
{
    ExtensionCenter& centre = open();
    const FirecrawlSetup& preset = catalog->preset;
    const QString oauth = installed(centre, preset.candidate(), office);
    const ManagedExtension signingIn = entry(oauth);
    EXPECT_EQ(signingIn.connection.auth, ExtensionAuth::oauth);
    EXPECT_EQ(signingIn.connection.url, preset.oauthEndpoint());
    EXPECT_EQ(signingIn.status, ExtensionStatus::approvalRequired);

    // Not ready yet: the same endpoint is answered, the other one is a connection of its own.
    EXPECT_EQ(installed(centre, preset.candidate(), office), oauth);
    const QString key = installed(centre, preset.bearerCandidate(), office);
    EXPECT_NE(key, oauth);
    EXPECT_EQ(entry(key).connection.auth, ExtensionAuth::bearer);
    EXPECT_EQ(entry(key).connection.secretName, u"firecrawl-api-key"_s);
    EXPECT_EQ(entry(key).testMessage, u"Configure: firecrawl-api-key"_s);

    // Once one of them is ready, it answers for the other endpoint too (the sign-in one is off
    // here, so it does not answer for itself first).
    ASSERT_TRUE(centre.approve(key, true));
    runtime->checkAnswer = QList<ExtensionTool>{};
    ASSERT_TRUE(test::finish(centre.test(key, folder.path(), u"You"_s)).done);
    ASSERT_TRUE(entry(key).isUsable());
    ASSERT_TRUE(centre.setEnabled(oauth, false, u"You"_s));
    EXPECT_EQ(installed(centre, preset.candidate(), office), key);
    EXPECT_EQ(centre.state().items.size(), 2);
    // Another office has none of them.
    EXPECT_NE(installed(centre, preset.candidate(), otherOffice), key);
}

TEST_F(ExtensionSetupTest, RefusesACandidateWithoutANameOrOneBeingInstalled)
{
    ExtensionCenter& centre = open();
    ExtensionCandidate nameless = serverCandidate();
    nameless.name.clear();
    const auto refused = test::finish(centre.install(nameless, office, u"You"_s));
    ASSERT_TRUE(refused.value);
    ASSERT_FALSE(*refused.value);
    EXPECT_EQ(refused.value->error().message(), u"This installation is already in progress."_s);
    EXPECT_TRUE(centre.state().items.isEmpty());
}

TEST_F(ExtensionSetupTest, AFailedOrCancelledInstallationLeavesNoEntryAndNoFolder)
{
    ExtensionCenter& centre = open();
    catalog->installFailure = ExtensionFailure::invalid(u"A file does not match its hash."_s);
    const auto failed = test::finish(centre.install(skillCandidate(), office, u"You"_s));
    ASSERT_TRUE(failed.value);
    ASSERT_FALSE(*failed.value);
    EXPECT_EQ(failed.value->error().message(), u"A file does not match its hash."_s);
    EXPECT_TRUE(centre.busy().isEmpty());

    catalog->installFailure.reset();
    CancellationToken cancel;
    cancel.cancel();
    const auto cancelled = test::finish(centre.install(skillCandidate(), office, u"You"_s, cancel));
    EXPECT_TRUE(cancelled.thrown<Cancelled>());
    ASSERT_EQ(catalog->installs.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(catalog->installs[1])) << "the verified folder goes with the cancelled install";
    EXPECT_TRUE(centre.state().items.isEmpty());
    EXPECT_TRUE(centre.state().events.isEmpty());
    EXPECT_TRUE(centre.busy().isEmpty());
}

TEST_F(ExtensionSetupTest, AnInstallationCancelledWhileDownloadingFreesItsCandidate)
{
    ExtensionCenter& centre = open();
    catalog->installGate = Completion<>();
    CancellationToken cancel;
    auto installing = test::begin(centre.install(skillCandidate(), office, u"You"_s, cancel));
    ASSERT_TRUE(centre.busy().contains(skillCandidate().id));
    cancel.cancel();
    catalog->installGate->complete();
    ASSERT_TRUE(test::waitFor(installing));
    EXPECT_TRUE(installing->thrown<Cancelled>());
    EXPECT_TRUE(centre.busy().isEmpty());
    EXPECT_TRUE(centre.state().items.isEmpty());
}

TEST_F(ExtensionSetupTest, ASkillWhoseEntryCannotBeSavedLosesItsFolder)
{
    ExtensionCenter& centre = open();
    // Written once, so the folder exists; then the database file's place is taken by a folder.
    ASSERT_TRUE(centre.addConnection(u"Weather"_s, u"https://api.example.com/"_s, office, u"You"_s));
    ASSERT_TRUE(QFile::remove(databasePath()));
    ASSERT_TRUE(QDir().mkpath(databasePath()));

    const auto failed = test::finish(centre.install(skillCandidate(), office, u"You"_s));
    ASSERT_TRUE(failed.value);
    EXPECT_FALSE(*failed.value);
    ASSERT_EQ(catalog->installs.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(catalog->installs[0]));
    EXPECT_EQ(centre.state().items.size(), 1);
}

TEST_F(ExtensionSetupTest, TheSameCandidateIsNotInstalledTwiceAtOnce)
{
    ExtensionCenter& centre = open();
    catalog->installGate = Completion<>();
    auto first = test::begin(centre.install(skillCandidate(), office, u"You"_s));
    EXPECT_TRUE(centre.busy().contains(skillCandidate().id));
    const auto second = test::begin(centre.install(skillCandidate(), office, u"Mira"_s));
    ASSERT_TRUE(second->done);
    ASSERT_FALSE(*second->value);
    EXPECT_EQ(second->value->error().message(), u"This installation is already in progress."_s);
    catalog->installGate->complete();
    ASSERT_TRUE(test::waitFor(first));
    EXPECT_TRUE(*first->value);
    EXPECT_TRUE(centre.busy().isEmpty());
}

// ---- Connections added by hand ------------------------------------------------------------------

TEST_F(ExtensionSetupTest, AddConnectionKeepsTheNameAsGivenAndReusesTheSameAddress)
{
    ExtensionCenter& centre = open();
    const auto added = centre.addConnection(u" Weather "_s, u"https://api.example.com/v1"_s, office, u"Mira"_s);
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->reused);
    const ManagedExtension connection = entry(added->id);
    EXPECT_EQ(connection.name, u" Weather "_s);
    EXPECT_EQ(connection.kind, ManagedExtensionKind::rest);
    EXPECT_EQ(connection.summary, u"API connection"_s);
    EXPECT_EQ(connection.source, u"https://api.example.com/v1"_s);
    EXPECT_EQ(connection.connection.url, u"https://api.example.com/v1"_s);
    EXPECT_EQ(connection.status, ExtensionStatus::approvalRequired);
    EXPECT_TRUE(connection.enabled);
    EXPECT_FALSE(connection.catalogID);
    EXPECT_EQ(centre.state().events[0].action, u"Connection prepared"_s);
    EXPECT_EQ(centre.state().events[0].actor, u"Mira"_s);
    EXPECT_EQ(centre.state().events[0].detail, u" Weather "_s);

    const auto again = centre.addConnection(u"Other name"_s, u"https://api.example.com/v1"_s, office, u"You"_s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, added->id);
    EXPECT_TRUE(again->reused);
    EXPECT_EQ(centre.state().items.size(), 1);
    EXPECT_EQ(centre.state().events.size(), 1);
}

struct ConnectionRefusal {
    const char* name;
    QString connectionName;
    QString url;
    QString message;
};

class AddConnectionRefusalTest : public ExtensionCenterTest, public ::testing::WithParamInterface<ConnectionRefusal> {};

TEST_P(AddConnectionRefusalTest, ChecksTheAddressFirstAndThenTheName)
{
    ExtensionCenter& centre = open();
    const auto added = centre.addConnection(GetParam().connectionName, GetParam().url, office, u"You"_s);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message(), GetParam().message);
    EXPECT_FALSE(QFileInfo::exists(databasePath()));
}

const QString nameMessage = u"Enter a connection name of 1–100 characters."_s;

INSTANTIATE_TEST_SUITE_P(
    Inputs, AddConnectionRefusalTest,
    ::testing::Values(
        ConnectionRefusal{"BlankName", u"  "_s, u"https://api.example.com/"_s, nameMessage},
        ConnectionRefusal{"LongName", QString(101, u'n'), u"https://api.example.com/"_s, nameMessage},
        ConnectionRefusal{"Query", u"Weather"_s, u"https://api.example.com/?key=1"_s,
                          u"Enter a gateway URL without a token, username or URL parameters."_s},
        ConnectionRefusal{"User", u"Weather"_s, u"https://me@api.example.com/"_s,
                          u"Enter a gateway URL without a token, username or URL parameters."_s},
        ConnectionRefusal{"RemotePlain", u""_s, u"http://api.example.com/"_s,
                          u"For remote gateways, use HTTPS or an SSH tunnel to localhost."_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionSetupTest, AddMCPTakesTheConnectionsAddressAndIsNeverReused)
{
    ExtensionCenter& centre = open();
    MCPConfiguration configuration;
    configuration.url = u"https://ignored.example.com/"_s;
    ExtensionConnection connection;
    connection.url = u"https://mcp.example.com/mcp"_s;
    const auto first = centre.addMCP(u"Search"_s, configuration, connection, office, u"You"_s);
    ASSERT_TRUE(first);
    const ManagedExtension server = entry(*first);
    EXPECT_EQ(server.mcp->url, u"https://mcp.example.com/mcp"_s);
    EXPECT_EQ(server.summary, u"Custom MCP connection"_s);
    EXPECT_EQ(server.source, u"Custom configuration"_s);
    EXPECT_EQ(server.status, ExtensionStatus::approvalRequired);
    EXPECT_EQ(actions(), QStringList{u"MCP setup prepared"_s});

    const auto second = centre.addMCP(u"Search"_s, configuration, connection, office, u"You"_s);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);

    const auto unnamed = centre.addMCP(QString(), configuration, connection, office, u"You"_s);
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().message(), nameMessage);

    connection.url = u"http://mcp.example.com/"_s;
    const auto plain = centre.addMCP(u"Search"_s, configuration, connection, office, u"You"_s);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message(), u"For remote gateways, use HTTPS or an SSH tunnel to localhost."_s);
}

// ---- Approval ----------------------------------------------------------------------------------

TEST_F(ExtensionSetupTest, ApprovalSwitchesOnAndDeclineDropsTheGrants)
{
    ManagedExtension skill = readyEntry(office, ManagedExtensionKind::skill, u"Notes"_s);
    skill.approved = false;
    skill.status = ExtensionStatus::approvalRequired;
    ManagedExtension connection = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    connection.approved = false;
    connection.enabled = false;
    connection.status = ExtensionStatus::disabled;
    ManagedExtension granted = readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    granted.grants = {QUuid::createUuid()};
    ExtensionCenter& centre = openWith({skill, connection, granted});

    ASSERT_TRUE(centre.approve(skill.id, true));
    EXPECT_EQ(entry(skill.id).status, ExtensionStatus::ready);
    ASSERT_TRUE(centre.approve(connection.id, true));
    EXPECT_EQ(entry(connection.id).status, ExtensionStatus::installed);
    EXPECT_TRUE(entry(connection.id).enabled);
    ASSERT_TRUE(centre.approve(granted.id, false));
    EXPECT_EQ(entry(granted.id).status, ExtensionStatus::disabled);
    EXPECT_FALSE(entry(granted.id).approved);
    EXPECT_FALSE(entry(granted.id).enabled);
    EXPECT_TRUE(entry(granted.id).grants.isEmpty());
    EXPECT_EQ(actions(), (QStringList{u"Approved"_s, u"Approved"_s, u"Declined"_s}));
    for (const ExtensionEvent& event : centre.state().events)
        EXPECT_EQ(event.actor, u"You"_s);
    EXPECT_EQ(runtime->stopped, (QStringList{skill.id, connection.id, granted.id}));
}

TEST_F(ExtensionSetupTest, ApprovalChecksTheSettingsAndAMissingEntry)
{
    ManagedExtension plain = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    plain.approved = false;
    plain.connection.url = u"http://api.example.com/"_s;
    ExtensionCenter& centre = openWith({plain});

    const auto refused = centre.approve(plain.id, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), u"For remote gateways, use HTTPS or an SSH tunnel to localhost."_s);
    EXPECT_TRUE(centre.approve(plain.id, false)) << "declining needs no valid settings";

    const auto missing = centre.approve(u"missing"_s, true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), u"Wait for the current extension operation to finish."_s);
}

// ---- Configuration -----------------------------------------------------------------------------

class ConfigureTest : public ExtensionCenterTest {
protected:
    // A checked, granted OAuth connection with a stored login and marks.
    ManagedExtension configured()
    {
        ManagedExtension connection = readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
        connection.connection.auth = ExtensionAuth::oauth;
        connection.connection.oauthScopes = {u"read"_s};
        connection.grants = {QUuid::createUuid()};
        connection.tools = {ExtensionTool{u"find"_s, u"Finds"_s, u"{}"_s, true}};
        connection.readOnlyTools = QList<QString>{u"find"_s};
        connection.secretReferences = {{u"oauth"_s, u"extension:"_s + connection.id + u":oauth"_s}};
        connection.authenticationRequired = false;
        connection.revision = 3;
        connection.testedAt = Date::now();
        return connection;
    }
};

TEST_F(ConfigureTest, IdenticalSettingsWriteNothing)
{
    const ManagedExtension connection = configured();
    ExtensionCenter& centre = openWith({connection});
    const QByteArray before = fileBytes();
    ASSERT_TRUE(centre.configure(connection.id, connection.mcp, connection.connection, u"You"_s));
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(runtime->stopped.isEmpty());
}

TEST_F(ConfigureTest, AnUnsetClientAuthenticationIsHTTPBasic)
{
    const ManagedExtension connection = configured();
    ExtensionCenter& centre = openWith({connection});
    const QByteArray before = fileBytes();
    ExtensionConnection same = connection.connection;
    same.oauthClientAuthentication = u"client_secret_basic"_s;
    ASSERT_TRUE(centre.configure(connection.id, connection.mcp, same, u"You"_s));
    EXPECT_EQ(fileBytes(), before) << "naming the default is no change";

    // Beside a real change, naming the default does not cost the stored login.
    same.testPath = u"/health"_s;
    ASSERT_TRUE(centre.configure(connection.id, connection.mcp, same, u"You"_s));
    EXPECT_EQ(entry(connection.id).secretReferences, connection.secretReferences);

    same.oauthClientAuthentication = u"client_secret_post"_s;
    ASSERT_TRUE(centre.configure(connection.id, connection.mcp, same, u"You"_s));
    EXPECT_TRUE(entry(connection.id).secretReferences.isEmpty());
}

TEST_F(ConfigureTest, AChangeNeedsANewReviewAndEmptiesGrantsToolsAndMarks)
{
    const ManagedExtension connection = configured();
    ExtensionCenter& centre = openWith({connection});
    ExtensionConnection changed = connection.connection;
    changed.testPath = u"/health"_s;
    ASSERT_TRUE(centre.configure(connection.id, connection.mcp, changed, u"Morgan"_s));

    const ManagedExtension after = entry(connection.id);
    EXPECT_EQ(after.connection.testPath, u"/health"_s);
    EXPECT_FALSE(after.approved);
    EXPECT_TRUE(after.enabled);
    EXPECT_EQ(after.status, ExtensionStatus::approvalRequired);
    EXPECT_TRUE(after.grants.isEmpty());
    EXPECT_TRUE(after.tools.isEmpty());
    EXPECT_EQ(after.readOnlyTools, QList<QString>{}) << "present and empty";
    EXPECT_FALSE(after.testedAt);
    EXPECT_EQ(after.testMessage, u"Review the changed endpoint, command and access before enabling it."_s);
    EXPECT_EQ(after.revision, 4);
    EXPECT_EQ(after.secretReferences, connection.secretReferences) << "a test path alone keeps the login";
    EXPECT_EQ(after.authenticationRequired, false);
    EXPECT_EQ(actions(), QStringList{u"Configuration changed · review required"_s});
    EXPECT_EQ(centre.state().events[0].actor, u"Morgan"_s);
    EXPECT_EQ(runtime->stopped, QStringList{connection.id});
}

struct CredentialCase {
    const char* name;
    void (*edit)(std::optional<MCPConfiguration>&, ExtensionConnection&) = nullptr;
    bool keeps;
};

class ConfigureCredentialsTest : public ConfigureTest, public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(ConfigureCredentialsTest, DropsTheStoredCredentialsWhenTheyNoLongerFit)
{
    ManagedExtension connection = configured();
    connection.mcp = MCPConfiguration{MCPTransport::stdio, u"npx"_s, {u"-y"_s, u"search"_s}, {{u"REGION"_s, u"eu"_s}},
                                      {u"SEARCH_KEY"_s}, QString()};
    connection.connection.url.clear();
    connection.connection.auth = ExtensionAuth::header;
    ExtensionCenter& centre = openWith({connection});
    std::optional<MCPConfiguration> mcp = connection.mcp;
    ExtensionConnection settings = connection.connection;
    GetParam().edit(mcp, settings);
    const auto configuredAgain = centre.configure(connection.id, mcp, settings, u"You"_s);
    ASSERT_TRUE(configuredAgain) << configuredAgain.error().message().toStdString();
    EXPECT_EQ(entry(connection.id).secretReferences.isEmpty(), !GetParam().keeps);
    EXPECT_EQ(entry(connection.id).authenticationRequired.has_value(), GetParam().keeps);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ConfigureCredentialsTest,
    ::testing::Values(
        CredentialCase{"HeaderName", [](auto&, ExtensionConnection& c) { c.headerName = u"X-Key"_s; }, true},
        CredentialCase{"SecretName", [](auto&, ExtensionConnection& c) { c.secretName = u"key"_s; }, true},
        CredentialCase{"WriteActions", [](auto&, ExtensionConnection& c) { c.allowMutations = true; }, true},
        CredentialCase{"SecretEnvironment", [](auto& m, auto&) { m->secretEnvironment = {u"OTHER_KEY"_s}; }, true},
        CredentialCase{"Argument", [](auto& m, auto&) { m->arguments.append(u"--fast"_s); }, false},
        CredentialCase{"Command", [](auto& m, auto&) { m->command = u"node"_s; }, false},
        CredentialCase{"Environment", [](auto& m, auto&) { m->environment.insert(u"MODE"_s, u"x"_s); }, false},
        CredentialCase{"Transport", [](auto& m, ExtensionConnection& c) {
                           m->transport = MCPTransport::http;
                           c.url = u"https://mcp.example.com/"_s;
                       },
                       false},
        CredentialCase{"Authentication", [](auto&, ExtensionConnection& c) { c.auth = ExtensionAuth::bearer; }, false},
        CredentialCase{"Scope", [](auto&, ExtensionConnection& c) { c.oauthScopes.append(u"write"_s); }, false},
        CredentialCase{"ClientID", [](auto&, ExtensionConnection& c) { c.oauthClientID = u"app"_s; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigureTest, AnHTTPServerKeepsItsAddressEqualToTheConnections)
{
    const ManagedExtension connection = configured();
    ExtensionCenter& centre = openWith({connection});
    ExtensionConnection moved = connection.connection;
    moved.url = u"https://other.example.com/mcp"_s;
    ASSERT_TRUE(centre.configure(connection.id, connection.mcp, moved, u"You"_s));
    EXPECT_EQ(entry(connection.id).mcp->url, u"https://other.example.com/mcp"_s);
    EXPECT_TRUE(entry(connection.id).secretReferences.isEmpty());
}

TEST_F(ConfigureTest, InvalidSettingsChangeNothing)
{
    const ManagedExtension connection = configured();
    ExtensionCenter& centre = openWith({connection});
    const QByteArray before = fileBytes();
    ExtensionConnection bad = connection.connection;
    bad.headerName = u"X Key"_s;
    const auto refused = centre.configure(connection.id, connection.mcp, bad, u"You"_s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), u"Invalid authentication header or secret name."_s);
    EXPECT_EQ(fileBytes(), before);
}

// ---- Credentials -------------------------------------------------------------------------------

TEST_F(ExtensionSetupTest, ASecretGoesToTheKeychainAndOnlyItsReferenceToTheDatabase)
{
    ManagedExtension connection = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    connection.enabled = false;
    connection.status = ExtensionStatus::disabled;
    ExtensionCenter& centre = openWith({connection});

    const auto saved = test::finish(centre.saveSecret(connection.id, u"credential"_s, u"s3cr3t-value"_s));
    ASSERT_TRUE(saved.value);
    ASSERT_TRUE(*saved.value) << saved.value->error().message().toStdString();

    const QString account = u"extension:"_s + connection.id + u":credential"_s;
    const ManagedExtension after = entry(connection.id);
    EXPECT_EQ(after.secretReferences, (QMap<QString, QString>{{u"credential"_s, account}}));
    EXPECT_EQ(after.status, ExtensionStatus::installed) << "approved, though switched off";
    EXPECT_FALSE(after.enabled);
    EXPECT_EQ(after.revision, 2);
    EXPECT_EQ(keychain->accessOf(ExtensionCredential::service, account), KeychainAccess::afterFirstUnlockThisDeviceOnly);
    const auto value = test::finish(keychain->read(ExtensionCredential::service, account));
    ASSERT_TRUE(value.value && *value.value && **value.value);
    EXPECT_EQ(***value.value, u"s3cr3t-value"_s);
    EXPECT_FALSE(fileBytes().contains("s3cr3t-value"));
    EXPECT_EQ(actions(), QStringList{u"Credential saved in the system keyring"_s});
    EXPECT_EQ(runtime->stopped, QStringList{connection.id});
}

struct SecretRefusal {
    const char* name;
    QString secretName;
    QString value;
    QString message;
};

class SaveSecretRefusalTest : public ExtensionCenterTest, public ::testing::WithParamInterface<SecretRefusal> {};

TEST_P(SaveSecretRefusalTest, KeepsNothing)
{
    ManagedExtension server = readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    server.mcp->secretEnvironment = {u"SEARCH_KEY"_s};
    server.connection.oauthClientSecretName = u"client"_s;
    ExtensionCenter& centre = openWith({server});
    const auto saved = test::finish(centre.saveSecret(server.id, GetParam().secretName, GetParam().value));
    ASSERT_TRUE(saved.value);
    ASSERT_FALSE(*saved.value);
    EXPECT_EQ(saved.value->error().message(), GetParam().message);
    EXPECT_EQ(keychain->size(), 0);
    EXPECT_TRUE(centre.state().events.isEmpty());
}

const QString invalidSecret = u"Enter a valid secret name and value."_s;

INSTANTIATE_TEST_SUITE_P(
    Inputs, SaveSecretRefusalTest,
    ::testing::Values(SecretRefusal{"NotRequested", u"other"_s, u"v"_s,
                                    u"This secret is not requested by the connection configuration."_s},
                      SecretRefusal{"EmptyValue", u"credential"_s, QString(), invalidSecret},
                      SecretRefusal{"ValueOf16385Bytes", u"credential"_s, QString(16385, u'v'), invalidSecret},
                      SecretRefusal{"NameWithColon", u"a:b"_s, u"v"_s, invalidSecret}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionSetupTest, EverySecretTheSettingsNameMayBeSaved)
{
    ManagedExtension server = readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    server.approved = false;
    server.status = ExtensionStatus::approvalRequired;
    server.mcp->secretEnvironment = {u"SEARCH_KEY"_s};
    server.connection.oauthClientSecretName = u"client"_s;
    ExtensionCenter& centre = openWith({server});
    for (const QString& name : {u"SEARCH_KEY"_s, u"credential"_s, u"client"_s}) {
        const auto saved = test::finish(centre.saveSecret(server.id, name, QString(16384, u'v')));
        ASSERT_TRUE(saved.value && *saved.value) << name.toStdString();
    }
    EXPECT_EQ(entry(server.id).secretReferences.size(), 3);
    EXPECT_EQ(entry(server.id).status, ExtensionStatus::approvalRequired);
}

TEST_F(ExtensionSetupTest, ASecretNoLongerAskedForAfterTheKeychainAnsweredIsNotRecorded)
{
    ManagedExtension connection = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    ExtensionCenter& centre = openWith({connection});
    const auto gated = std::make_shared<test::GatedKeychain>();
    Keychain::setShared(gated);
    // While the keychain works, the owner renames the secret.
    auto saving = test::begin(centre.saveSecret(connection.id, u"credential"_s, u"value"_s));
    ExtensionConnection renamed = connection.connection;
    renamed.secretName = u"api-key"_s;
    ASSERT_TRUE(centre.configure(connection.id, std::nullopt, renamed, u"You"_s));
    gated->gate.complete();
    ASSERT_TRUE(test::waitFor(saving));
    ASSERT_FALSE(*saving->value);
    EXPECT_EQ(saving->value->error().message(), u"This secret is not requested by the connection configuration."_s);
    EXPECT_TRUE(entry(connection.id).secretReferences.isEmpty());
    EXPECT_EQ(actions(), QStringList{u"Configuration changed · review required"_s});

    // A removed entry is not brought back by a late save either.
    gated->gate = Completion<>();
    auto late = test::begin(centre.saveSecret(connection.id, u"api-key"_s, u"value"_s));
    ASSERT_TRUE(centre.remove(connection.id, u"You"_s));
    gated->gate.complete();
    ASSERT_TRUE(test::waitFor(late));
    ASSERT_FALSE(*late->value);
    EXPECT_EQ(late->value->error().message(), u"This extension no longer exists."_s);
    EXPECT_TRUE(centre.state().items.isEmpty());
}

TEST_F(ExtensionSetupTest, AKeychainRefusalIsReportedWithItsNumber)
{
    const ManagedExtension connection = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    ExtensionCenter& centre = openWith({connection});
    keychain->setFailure(KeychainError{KeychainError::Kind::denied, u"Locked."_s});
    const auto saved = test::finish(centre.saveSecret(connection.id, u"credential"_s, u"value"_s));
    ASSERT_FALSE(*saved.value);
    EXPECT_EQ(saved.value->error().message(), u"Could not save the credential in the system keyring (3)."_s);
    EXPECT_EQ(saved.value->error().kind(), ExtensionFailure::Kind::authentication);
    EXPECT_TRUE(entry(connection.id).secretReferences.isEmpty());
}

} // namespace lnh
