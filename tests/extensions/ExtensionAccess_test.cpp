#include "extensions/ExtensionCenterFixture.h"

namespace lnh {

using namespace Qt::StringLiterals;
using test::agent;
using test::ExtensionCenterTest;
using test::readyEntry;

namespace {

ExtensionTool tool(const QString& name, const QString& description = u"Does it"_s)
{
    return ExtensionTool{name, description, u"{\"type\":\"object\"}"_s, false};
}

// Approved and switched on, but not checked yet.
ManagedExtension uncheckedEntry(const QUuid& office, ManagedExtensionKind kind, const QString& name)
{
    ManagedExtension entry = readyEntry(office, kind, name);
    entry.status = ExtensionStatus::installed;
    return entry;
}

} // namespace

class ExtensionAccessTest : public ExtensionCenterTest {
protected:
    void check(const QString& id, const QString& actor = u"You"_s, CancellationToken cancel = {})
    {
        ASSERT_TRUE(test::finish(center->test(id, folder.path(), actor, cancel)).done);
    }
    int readyCalls = 0;
    void countReady() { center->onReady = [this] { ++readyCalls; }; }
};

// ---- The connection check ----------------------------------------------------------------------

struct CheckCase {
    const char* name;
    ManagedExtensionKind kind;
    ExtensionExpected<QList<ExtensionTool>> answer;
    bool cancel;
    ExtensionStatus status;
    QString message;
    std::optional<bool> authenticationRequired;
    QString action;
};

class ConnectionCheckTest : public ExtensionAccessTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ConnectionCheckTest, RecordsTheOutcomeOnTheEntry)
{
    const CheckCase& c = GetParam();
    const ManagedExtension checked = uncheckedEntry(office, c.kind, u"Service"_s);
    ExtensionCenter& centre = openWith({checked});
    countReady();
    runtime->checkAnswer = c.answer;
    CancellationToken cancel;
    if (c.cancel) {
        runtime->holdChecks = true;
        auto checking = test::begin(centre.test(checked.id, folder.path(), u"Morgan"_s, cancel));
        cancel.cancel();
        runtime->releaseOne();
        ASSERT_TRUE(test::waitFor(checking));
    } else {
        check(checked.id, u"Morgan"_s);
    }

    const ManagedExtension after = entry(checked.id);
    EXPECT_EQ(after.status, c.status);
    EXPECT_EQ(after.testMessage, c.message);
    EXPECT_EQ(after.authenticationRequired, c.authenticationRequired);
    EXPECT_TRUE(after.testedAt);
    EXPECT_EQ(actions(), QStringList{c.action});
    EXPECT_EQ(centre.state().events[0].actor, u"Morgan"_s);
    EXPECT_EQ(runtime->folders, QStringList{folder.path()});
    const bool passed = c.status == ExtensionStatus::ready;
    EXPECT_EQ(readyCalls, passed ? 1 : 0);
    EXPECT_EQ(centre.issue(), passed ? std::nullopt : std::optional<QString>(c.message));
    EXPECT_TRUE(centre.busy().isEmpty());
}

const QString refused = u"The service refused authentication or permission (HTTP 401). Sign in again or check its scopes."_s;

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ConnectionCheckTest,
    ::testing::Values(
        CheckCase{"RestPasses", ManagedExtensionKind::rest, QList<ExtensionTool>{}, false, ExtensionStatus::ready,
                  u"The configured read-only test endpoint responded successfully."_s, false, u"Connection check passed"_s},
        CheckCase{"ServerWithThreeTools", ManagedExtensionKind::mcp,
                  QList<ExtensionTool>{tool(u"a"_s), tool(u"b"_s), tool(u"c"_s)}, false, ExtensionStatus::ready,
                  u"MCP handshake succeeded; 3 tools discovered. Tool actions were not executed."_s, false,
                  u"Connection check passed"_s},
        CheckCase{"LoginRefused", ManagedExtensionKind::mcp, std::unexpected(ExtensionFailure::authentication(refused)),
                  false, ExtensionStatus::configurationRequired, refused, true, u"Check needs attention"_s},
        CheckCase{"EndpointRefused", ManagedExtensionKind::rest,
                  std::unexpected(ExtensionFailure::invalid(u"The service returned HTTP 500."_s)), false,
                  ExtensionStatus::failed, u"The service returned HTTP 500."_s, std::nullopt, u"Check needs attention"_s},
        CheckCase{"Cancelled", ManagedExtensionKind::mcp, QList<ExtensionTool>{}, true, ExtensionStatus::installed,
                  u"The work was cancelled."_s, std::nullopt, u"Check needs attention"_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionAccessTest, ACheckedServerKeepsOnlyTheMarksOfToolsThatStayedTheSame)
{
    ManagedExtension server = readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    server.tools = {tool(u"same"_s), tool(u"changed"_s), tool(u"dropped"_s)};
    server.readOnlyTools = QList<QString>{u"same"_s, u"changed"_s, u"dropped"_s, u"neverSeen"_s, u"added"_s};
    ExtensionCenter& centre = openWith({server});
    runtime->checkAnswer = QList<ExtensionTool>{tool(u"same"_s), tool(u"changed"_s, u"Now deletes"_s), tool(u"added"_s)};
    check(server.id);

    const ManagedExtension after = entry(server.id);
    EXPECT_EQ(after.readOnlyTools, (QList<QString>{u"same"_s, u"neverSeen"_s}));
    EXPECT_EQ(after.tools.size(), 3);
    EXPECT_EQ(after.revision, server.revision) << "a check changes no setting";
    EXPECT_EQ(centre.state().events.size(), 1);
}

TEST_F(ExtensionAccessTest, ASkillCheckReadsItsInstructions)
{
    ManagedExtension skill = uncheckedEntry(office, ManagedExtensionKind::skill, u"Notes"_s);
    skill.directory = root + u"/Skills/"_s + skill.id;
    QDir().mkpath(*skill.directory);
    QFile file(*skill.directory + u"/SKILL.md"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("---\nname: Notes\n---\n");
    file.close();
    ManagedExtension lost = uncheckedEntry(office, ManagedExtensionKind::skill, u"Lost"_s);
    lost.directory = root + u"/Skills/gone"_s;
    ExtensionCenter& centre = openWith({skill, lost});

    check(skill.id);
    EXPECT_EQ(entry(skill.id).status, ExtensionStatus::ready);
    EXPECT_EQ(entry(skill.id).testMessage, u"Installed skill instructions are readable. No scripts executed."_s);
    check(lost.id);
    EXPECT_EQ(entry(lost.id).status, ExtensionStatus::failed);
    EXPECT_EQ(centre.issue(), u"The skill file cannot be read."_s);
    EXPECT_TRUE(runtime->tested.isEmpty()) << "a skill never reaches the runtime";
}

TEST_F(ExtensionAccessTest, InvalidSettingsFailTheCheckWithoutStartingAnything)
{
    ManagedExtension plain = uncheckedEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    plain.connection.url = u"http://api.example.com/"_s;
    openWith({plain});
    check(plain.id);
    EXPECT_EQ(entry(plain.id).status, ExtensionStatus::failed);
    EXPECT_EQ(entry(plain.id).testMessage, u"For remote gateways, use HTTPS or an SSH tunnel to localhost."_s);
    EXPECT_TRUE(runtime->tested.isEmpty());
}

TEST_F(ExtensionAccessTest, OnlyAnApprovedSwitchedOnEntryIsChecked)
{
    ManagedExtension waiting = uncheckedEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    waiting.approved = false;
    ExtensionCenter& centre = openWith({waiting});
    check(waiting.id);
    check(u"missing"_s);
    EXPECT_EQ(centre.issue(), u"Approve this extension before running its connection check."_s);
    EXPECT_TRUE(centre.state().events.isEmpty());
    EXPECT_TRUE(runtime->tested.isEmpty());
}

TEST_F(ExtensionAccessTest, WhileACheckRunsTheEntryRefusesOtherWork)
{
    const ManagedExtension server = uncheckedEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    ExtensionCenter& centre = openWith({server});
    runtime->holdChecks = true;
    auto checking = test::begin(centre.test(server.id, folder.path(), u"You"_s));
    ASSERT_TRUE(centre.busy().contains(server.id));

    const QString wait = u"Wait for the current extension operation to finish."_s;
    EXPECT_EQ(centre.approve(server.id, true).error().message(), wait);
    EXPECT_EQ(centre.configure(server.id, std::nullopt, {}, u"You"_s).error().message(), wait);
    EXPECT_EQ(centre.remove(server.id, u"You"_s).error().message(), wait);
    const auto secret = test::finish(centre.saveSecret(server.id, u"credential"_s, u"v"_s));
    EXPECT_EQ(secret.value->error().message(), u"Enter a valid secret name and value."_s);
    // A second check does nothing at all.
    ASSERT_TRUE(test::finish(centre.test(server.id, folder.path(), u"You"_s)).done);
    EXPECT_EQ(runtime->tested.size(), 1);

    runtime->releaseOne();
    ASSERT_TRUE(test::waitFor(checking));
    EXPECT_EQ(entry(server.id).status, ExtensionStatus::ready);
}

TEST_F(ExtensionAccessTest, AnEntrySwitchedOffDuringItsCheckKeepsNoResult)
{
    const ManagedExtension server = uncheckedEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    ExtensionCenter& centre = openWith({server});
    countReady();
    runtime->holdChecks = true;
    runtime->checkAnswer = QList<ExtensionTool>{tool(u"find"_s)};
    auto checking = test::begin(centre.test(server.id, folder.path(), u"You"_s));
    ASSERT_TRUE(centre.setEnabled(server.id, false, u"You"_s));
    runtime->stopped.clear();
    runtime->releaseOne();
    ASSERT_TRUE(test::waitFor(checking));

    EXPECT_EQ(entry(server.id).status, ExtensionStatus::disabled);
    EXPECT_TRUE(entry(server.id).tools.isEmpty());
    EXPECT_EQ(actions(), QStringList{u"Disabled"_s});
    EXPECT_EQ(readyCalls, 0);
    EXPECT_EQ(runtime->stopped, QStringList{server.id}) << "the client the check started goes";
    EXPECT_FALSE(centre.issue());
}

TEST_F(ExtensionAccessTest, AFailedCheckOfAnEntrySwitchedOffMeanwhileIsDroppedSilently)
{
    const ManagedExtension server = uncheckedEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    ExtensionCenter& centre = openWith({server});
    runtime->holdChecks = true;
    runtime->checkAnswer = std::unexpected(ExtensionFailure::authentication(refused));
    auto checking = test::begin(centre.test(server.id, folder.path(), u"You"_s));
    ASSERT_TRUE(centre.setEnabled(server.id, false, u"You"_s));
    runtime->releaseOne();
    ASSERT_TRUE(test::waitFor(checking));
    EXPECT_EQ(entry(server.id).status, ExtensionStatus::disabled);
    EXPECT_FALSE(entry(server.id).authenticationRequired);
    EXPECT_EQ(actions(), QStringList{u"Disabled"_s});
    EXPECT_FALSE(centre.issue());
}

// ---- Sign-in -----------------------------------------------------------------------------------

TEST_F(ExtensionAccessTest, ASignInMergesWhatTheRuntimeStored)
{
    ManagedExtension connection = readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    connection.connection.auth = ExtensionAuth::oauth;
    connection.secretReferences = {{u"client"_s, u"extension:"_s + connection.id + u":client"_s},
                                   {u"oauth"_s, u"old"_s}};
    connection.authenticationRequired = true;
    connection.status = ExtensionStatus::configurationRequired;
    ExtensionCenter& centre = openWith({connection});
    const QString login = u"extension:"_s + connection.id + u":oauth"_s;
    runtime->signInAnswer = QMap<QString, QString>{{u"oauth"_s, login}};

    const auto signedIn = test::finish(centre.signIn(connection.id));
    ASSERT_EQ(signedIn.value, true);
    const ManagedExtension after = entry(connection.id);
    EXPECT_EQ(after.secretReferences.value(u"oauth"_s), login);
    EXPECT_EQ(after.secretReferences.value(u"client"_s), connection.secretReferences.value(u"client"_s));
    EXPECT_EQ(after.authenticationRequired, false);
    EXPECT_EQ(after.status, ExtensionStatus::installed);
    EXPECT_EQ(after.testMessage, u"Signed in. Run a connection check to verify the tools."_s);
    EXPECT_EQ(after.revision, connection.revision + 1);
    EXPECT_EQ(after.signInState(), ExtensionSignInState::signedIn);
    EXPECT_EQ(actions(), QStringList{u"Sign-in completed"_s});
    EXPECT_FALSE(centre.issue());
}

TEST_F(ExtensionAccessTest, ASignInForAnEntrySwitchedOffMeanwhileIsNotRecorded)
{
    ManagedExtension connection = readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    connection.connection.auth = ExtensionAuth::oauth;
    ExtensionCenter& centre = openWith({connection});
    runtime->holdChecks = true;
    runtime->signInAnswer = QMap<QString, QString>{{u"oauth"_s, u"extension:"_s + connection.id + u":oauth"_s}};
    auto signingIn = test::begin(centre.signIn(connection.id));

    const auto during = test::finish(centre.signIn(connection.id));
    EXPECT_EQ(during.value, false);
    EXPECT_EQ(centre.issue(), u"Approve and enable the connection before signing in."_s);

    ASSERT_TRUE(centre.setEnabled(connection.id, false, u"You"_s));
    runtime->releaseOne();
    ASSERT_TRUE(test::waitFor(signingIn));
    EXPECT_EQ(signingIn->value, false);
    EXPECT_EQ(centre.issue(), u"The connection changed or was disabled during sign-in. Please retry."_s);
    EXPECT_TRUE(entry(connection.id).secretReferences.isEmpty());
    EXPECT_TRUE(centre.busy().isEmpty());
}

TEST_F(ExtensionAccessTest, AFailedSignInShowsItsReason)
{
    ManagedExtension connection = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    ExtensionCenter& centre = openWith({connection});
    runtime->signInAnswer = std::unexpected(
        ExtensionFailure::invalid(u"Browser sign-in is available for HTTP connections configured for OAuth."_s));
    EXPECT_EQ(test::finish(centre.signIn(connection.id)).value, false);
    EXPECT_EQ(centre.issue(), u"Browser sign-in is available for HTTP connections configured for OAuth."_s);
    EXPECT_TRUE(centre.state().events.isEmpty());
}

// ---- Grants ------------------------------------------------------------------------------------

struct GrantRefusal {
    const char* name;
    void (*edit)(ManagedExtension&, Desk&) = nullptr;
    bool granting;
    QString message;
};

class GrantRefusalTest : public ExtensionAccessTest, public ::testing::WithParamInterface<GrantRefusal> {};

TEST_P(GrantRefusalTest, ChangesNothing)
{
    ManagedExtension weather = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    Desk desk = agent(office, u"Dana"_s);
    GetParam().edit(weather, desk);
    ExtensionCenter& centre = openWith({weather});
    const QByteArray before = fileBytes();
    const auto granted = centre.grant(weather.id, desk, GetParam().granting, u"Morgan"_s);
    ASSERT_FALSE(granted);
    EXPECT_EQ(granted.error().message(), GetParam().message);
    EXPECT_EQ(fileBytes(), before);
}

const QString notLocal =
    u"Choose an active local agent in this office. Office liaisons keep their bounded office-only role."_s;
const QString notUsable = u"Approve, configure and test this extension before granting it."_s;

INSTANTIATE_TEST_SUITE_P(
    Cases, GrantRefusalTest,
    ::testing::Values(
        GrantRefusal{"OtherOffice", [](auto&, Desk& d) { d.officeID = QUuid::createUuid(); }, true, notLocal},
        GrantRefusal{"Archived", [](auto&, Desk& d) { d.archived = true; }, true, notLocal},
        GrantRefusal{"ArchivedRevoke", [](auto&, Desk& d) { d.archived = true; }, false, notLocal},
        GrantRefusal{"Liaison", [](auto&, Desk& d) { d.officeTargets = QList<QUuid>{QUuid::createUuid()}; }, true,
                     notLocal},
        GrantRefusal{"Failed", [](ManagedExtension& e, auto&) { e.status = ExtensionStatus::failed; }, true, notUsable},
        GrantRefusal{"Unapproved", [](ManagedExtension& e, auto&) { e.approved = false; }, true, notUsable},
        GrantRefusal{"SwitchedOff", [](ManagedExtension& e, auto&) { e.enabled = false; }, true, notUsable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionAccessTest, AGrantRepeatedMovesTheAgentToTheEndAndARevokeNeedsNoReadiness)
{
    ManagedExtension weather = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    Desk dana = agent(office, u"Dana"_s);
    dana.paused = true;
    const Desk lee = agent(office, u"Lee"_s);
    ExtensionCenter& centre = openWith({weather});
    ASSERT_TRUE(centre.grant(weather.id, dana, true, u"Morgan"_s)) << "a paused agent may be granted";
    ASSERT_TRUE(centre.grant(weather.id, lee, true, u"Morgan"_s));
    ASSERT_TRUE(centre.grant(weather.id, dana, true, u"Morgan"_s));
    EXPECT_EQ(entry(weather.id).grants, (QList<QUuid>{lee.id, dana.id}));
    EXPECT_EQ(actions(), (QStringList{u"Granted to Dana"_s, u"Granted to Lee"_s, u"Granted to Dana"_s}));
    EXPECT_TRUE(runtime->stopped.isEmpty()) << "a grant leaves the client running";

    ASSERT_TRUE(centre.setEnabled(weather.id, false, u"You"_s));
    runtime->stopped.clear();
    ASSERT_TRUE(centre.grant(weather.id, lee, false, u"Morgan"_s));
    EXPECT_EQ(entry(weather.id).grants, QList<QUuid>{dana.id});
    EXPECT_EQ(actions().last(), u"Revoked from Lee"_s);
    EXPECT_EQ(runtime->stopped, QStringList{weather.id});
}

TEST_F(ExtensionAccessTest, ABatchGrantsEveryPairOrNone)
{
    const ManagedExtension weather = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    ManagedExtension search = readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    search.status = ExtensionStatus::installed;
    const Desk dana = agent(office, u"Dana"_s);
    ExtensionCenter& centre = openWith({weather, search});
    const QByteArray before = fileBytes();

    const auto refusedBatch = centre.grantBatch({{weather.id, dana}, {search.id, dana}}, u"Morgan"_s);
    ASSERT_FALSE(refusedBatch);
    EXPECT_EQ(refusedBatch.error().message(), u"A requested capability is not ready for this agent."_s);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(entry(weather.id).grants.isEmpty());

    Desk lee = agent(office, u"Lee"_s);
    ASSERT_TRUE(centre.grant(weather.id, lee, true, u"You"_s));
    ASSERT_TRUE(centre.grantBatch({{weather.id, dana}, {weather.id, lee}}, u"Morgan"_s));
    EXPECT_EQ(entry(weather.id).grants, (QList<QUuid>{lee.id, dana.id})) << "one already granted keeps its place";
    EXPECT_EQ(actions(), (QStringList{u"Granted to Lee"_s, u"Granted to Dana"_s, u"Granted to Lee"_s}));
    EXPECT_EQ(centre.state().events.last().actor, u"Morgan"_s);
    EXPECT_EQ(centre.state().events.last().detail, u"Weather"_s);
    EXPECT_EQ(centre.state().events.last().officeID, office);
    EXPECT_TRUE(runtime->stopped.isEmpty());
}

struct BatchRefusal {
    const char* name;
    void (*edit)(ManagedExtension&, Desk&) = nullptr;
};

class BatchRefusalTest : public ExtensionAccessTest, public ::testing::WithParamInterface<BatchRefusal> {};

TEST_P(BatchRefusalTest, RefusesTheWholeBatch)
{
    ManagedExtension weather = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    const QString asked = weather.id;
    Desk desk = agent(office, u"Dana"_s);
    GetParam().edit(weather, desk);
    ExtensionCenter& centre = openWith({weather});
    const auto granted = centre.grantBatch({{asked, desk}}, u"Morgan"_s);
    ASSERT_FALSE(granted);
    EXPECT_EQ(granted.error().message(), u"A requested capability is not ready for this agent."_s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRefusalTest,
    ::testing::Values(BatchRefusal{"OtherOffice", [](auto&, Desk& d) { d.officeID = QUuid::createUuid(); }},
                      BatchRefusal{"Archived", [](auto&, Desk& d) { d.archived = true; }},
                      BatchRefusal{"Liaison", [](auto&, Desk& d) { d.officeTargets = QList<QUuid>{QUuid::createUuid()}; }},
                      BatchRefusal{"Missing", [](ManagedExtension& e, auto&) { e.id = u"elsewhere"_s; }},
                      BatchRefusal{"NotChecked", [](ManagedExtension& e, auto&) { e.status = ExtensionStatus::installed; }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Read-only marks ---------------------------------------------------------------------------

TEST_F(ExtensionAccessTest, AReadOnlyMarkRaisesTheRevisionAndWakesWaitingTasks)
{
    ManagedExtension server = readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    server.tools = {tool(u"find"_s), tool(u"delete"_s)};
    ExtensionCenter& centre = openWith({server});
    countReady();
    ASSERT_TRUE(centre.setReadOnlyTool(server.id, u"find"_s, true));
    ASSERT_TRUE(centre.setReadOnlyTool(server.id, u"delete"_s, true));
    ASSERT_TRUE(centre.setReadOnlyTool(server.id, u"find"_s, true));
    EXPECT_EQ(entry(server.id).readOnlyTools, (QList<QString>{u"delete"_s, u"find"_s}));
    ASSERT_TRUE(centre.setReadOnlyTool(server.id, u"delete"_s, false));
    EXPECT_EQ(entry(server.id).readOnlyTools, QList<QString>{u"find"_s});
    EXPECT_EQ(entry(server.id).revision, server.revision + 4);
    EXPECT_EQ(actions().last(), u"Read-only tool approval revoked · delete"_s);
    EXPECT_EQ(actions().first(), u"Tool approved for read-only use · find"_s);
    EXPECT_EQ(readyCalls, 4);
    EXPECT_EQ(runtime->stopped.size(), 4);

    const auto unknown = centre.setReadOnlyTool(server.id, u"other"_s, true);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), u"Check this approved connection before reviewing its tools."_s);
}

// ---- Switching, removal ------------------------------------------------------------------------

struct SwitchCase {
    const char* name;
    ManagedExtensionKind kind;
    bool approved;
    bool enabledBefore;
    bool on;
    ExtensionSwitcher by;
    ExtensionStatus status;
    bool approvedAfter;
};

class SwitchTest : public ExtensionAccessTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTest, SetsTheStatusTheSwitchCallsFor)
{
    const SwitchCase& c = GetParam();
    ManagedExtension extension = readyEntry(office, c.kind, u"Service"_s);
    extension.approved = c.approved;
    extension.enabled = c.enabledBefore;
    extension.status = c.enabledBefore ? ExtensionStatus::ready : ExtensionStatus::disabled;
    extension.grants = {QUuid::createUuid()};
    ExtensionCenter& centre = openWith({extension});
    ASSERT_TRUE(centre.setEnabled(extension.id, c.on, u"Morgan"_s, c.by));

    const ManagedExtension after = entry(extension.id);
    EXPECT_EQ(after.enabled, c.on);
    EXPECT_EQ(after.status, c.status);
    EXPECT_EQ(after.approved, c.approvedAfter);
    EXPECT_EQ(after.grants, extension.grants) << "grants stay";
    EXPECT_EQ(actions(), QStringList{c.on ? u"Enabled"_s : u"Disabled"_s});
    EXPECT_EQ(runtime->stopped, QStringList{extension.id});
}

constexpr ExtensionSwitcher byOwner = ExtensionSwitcher::owner;
constexpr ExtensionSwitcher byAgent = ExtensionSwitcher::agent;

INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchTest,
    ::testing::Values(
        SwitchCase{"ApprovedSkillOn", ManagedExtensionKind::skill, true, false, true, byOwner, ExtensionStatus::ready, true},
        SwitchCase{"ApprovedServerOn", ManagedExtensionKind::mcp, true, false, true, byOwner, ExtensionStatus::installed, true},
        SwitchCase{"ApprovedConnectionOn", ManagedExtensionKind::rest, true, false, true, byOwner,
                   ExtensionStatus::installed, true},
        SwitchCase{"UnapprovedOn", ManagedExtensionKind::mcp, false, false, true, byOwner, ExtensionStatus::approvalRequired,
                   false},
        SwitchCase{"Off", ManagedExtensionKind::mcp, true, true, false, byOwner, ExtensionStatus::disabled, true},
        SwitchCase{"AgentOff", ManagedExtensionKind::mcp, true, true, false, byAgent, ExtensionStatus::disabled, true},
        // An agent cannot undo the owner's switch: the entry goes back to the owner's approval.
        SwitchCase{"AgentOnOfSwitchedOffSkill", ManagedExtensionKind::skill, true, false, true, byAgent,
                   ExtensionStatus::approvalRequired, false},
        SwitchCase{"AgentOnOfSwitchedOffServer", ManagedExtensionKind::mcp, true, false, true, byAgent,
                   ExtensionStatus::approvalRequired, false},
        SwitchCase{"AgentOnOfEnabledServer", ManagedExtensionKind::mcp, true, true, true, byAgent,
                   ExtensionStatus::installed, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionAccessTest, AnAgentsSwitchCannotMakeAnEntryTheOwnerSwitchedOffUsableAgain)
{
    const ManagedExtension server = readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    ExtensionCenter& centre = openWith({server});
    ASSERT_TRUE(centre.setEnabled(server.id, false, u"You"_s));
    ASSERT_TRUE(centre.setEnabled(server.id, true, u"Morgan"_s, ExtensionSwitcher::agent));
    check(server.id, u"Morgan"_s);
    EXPECT_FALSE(entry(server.id).isUsable());
    EXPECT_EQ(centre.issue(), u"Approve this extension before running its connection check."_s);
    EXPECT_TRUE(runtime->tested.isEmpty());

    ASSERT_TRUE(centre.approve(server.id, true));
    check(server.id);
    EXPECT_TRUE(entry(server.id).isUsable());
}

TEST_F(ExtensionAccessTest, RemovalKeepsFilesAndCredentials)
{
    ManagedExtension skill = readyEntry(office, ManagedExtensionKind::skill, u"Notes"_s);
    skill.directory = root + u"/Skills/"_s + skill.id;
    QDir().mkpath(*skill.directory);
    ExtensionCenter& centre = openWith({skill});
    ASSERT_TRUE(centre.remove(skill.id, u"Morgan"_s));
    EXPECT_TRUE(centre.state().items.isEmpty());
    EXPECT_TRUE(QFileInfo(*skill.directory).isDir());
    ASSERT_EQ(centre.state().events.size(), 1);
    const ExtensionEvent& removed = centre.state().events[0];
    EXPECT_EQ(removed.action, u"Removed from office"_s);
    EXPECT_EQ(removed.detail, u"Notes. Installed files and credentials retained for recovery."_s);
    EXPECT_EQ(removed.actor, u"Morgan"_s);
    EXPECT_EQ(removed.extensionID, skill.id);
    EXPECT_EQ(runtime->stopped, QStringList{skill.id});

    const auto again = centre.remove(skill.id, u"Morgan"_s);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), u"Wait for the current extension operation to finish."_s);
}

// A caller may name the entry by the id in the centre's own list, which the write replaces: the
// client of that very entry is still the one stopped.
TEST_F(ExtensionAccessTest, AnIdTakenFromTheCentresOwnListStopsItsClient)
{
    struct Case {
        const char* what;
        ExtensionExpected<void> (*change)(ExtensionCenter&, const QString&) = nullptr;
    };
    const Case cases[] = {
        {"switched off", [](ExtensionCenter& centre, const QString& id) { return centre.setEnabled(id, false, u"You"_s); }},
        {"removed", [](ExtensionCenter& centre, const QString& id) { return centre.remove(id, u"You"_s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ManagedExtension server = readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
        ExtensionCenter& centre = openWith({server});
        runtime->stopped.clear();
        ASSERT_TRUE(c.change(centre, centre.state().items.first().id));
        EXPECT_EQ(runtime->stopped, QStringList{server.id});
    }
}

TEST_F(ExtensionAccessTest, RemovingAServerRemovesItsOwnPackageFolderAndNothingElse)
{
    struct Case {
        const char* what;
        bool link; // the server's place is a link to a folder elsewhere
    };
    for (const Case& c : {Case{"its own folder", false}, Case{"a link named like it", true}}) {
        SCOPED_TRACE(c.what);
        const ManagedExtension server = readyEntry(office, ManagedExtensionKind::mcp, u"Weather"_s);
        const ManagedExtension other = readyEntry(office, ManagedExtensionKind::mcp, u"Maps"_s);
        const QString servers = root + u"/Servers/"_s;
        const QString place = servers + server.id;
        const QString elsewhere = folder.path() + u"/Elsewhere-"_s + server.id;
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        ASSERT_TRUE(QDir().mkpath(servers + other.id));
        QFile(elsewhere + u"/package.json"_s).open(QIODevice::WriteOnly);
        QFile(servers + other.id + u"/installed.json"_s).open(QIODevice::WriteOnly);
        if (c.link) {
            ASSERT_TRUE(QFile::link(elsewhere, place));
        } else {
            ASSERT_TRUE(QDir().mkpath(place + u"/node_modules/.bin"_s));
            QFile(place + u"/installed.json"_s).open(QIODevice::WriteOnly);
            ASSERT_TRUE(QFile::link(elsewhere, place + u"/node_modules/.bin/tool"_s));
        }

        ExtensionCenter& centre = openWith({server, other});
        ASSERT_TRUE(centre.remove(server.id, u"You"_s));
        EXPECT_FALSE(QFileInfo(place).exists() || QFileInfo(place).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(elsewhere + u"/package.json"_s)) << "no link is followed";
        EXPECT_TRUE(QFileInfo::exists(servers + other.id + u"/installed.json"_s));
    }
}

// ---- Skill updates -----------------------------------------------------------------------------

class SkillUpdateTest : public ExtensionAccessTest {
protected:
    ManagedExtension installedSkill()
    {
        ManagedExtension skill = readyEntry(office, ManagedExtensionKind::skill, u"PDF"_s);
        skill.version = u"aaaa"_s;
        skill.updateSource = u"https://github.com/owner/skills/tree/main/pdf"_s;
        skill.directory = root + u"/Skills/"_s + skill.id;
        skill.grants = {QUuid::createUuid()};
        skill.summary = u"Reads PDF files"_s;
        return skill;
    }
    void publish(const QString& version)
    {
        ExtensionCandidate candidate;
        candidate.id = u"skill:owner/skills/pdf"_s;
        candidate.kind = ManagedExtensionKind::skill;
        candidate.name = u"PDF"_s;
        candidate.source = u"https://github.com/owner/skills/tree/bbbb/pdf"_s;
        candidate.version = version;
        catalog->sources.insert(u"https://github.com/owner/skills/tree/main/pdf"_s, candidate);
    }
};

TEST_F(SkillUpdateTest, TheSameVersionChangesNothing)
{
    const ManagedExtension skill = installedSkill();
    ExtensionCenter& centre = openWith({skill});
    publish(u"aaaa"_s);
    const QByteArray before = fileBytes();
    const auto updated = test::finish(centre.update(skill.id, u"You"_s));
    ASSERT_TRUE(updated.value && *updated.value);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(catalog->installs.isEmpty());
    EXPECT_TRUE(centre.busy().isEmpty());
}

TEST_F(SkillUpdateTest, ANewVersionGoesToANewFolderAndKeepsTheOldOne)
{
    const ManagedExtension skill = installedSkill();
    QDir().mkpath(*skill.directory);
    ExtensionCenter& centre = openWith({skill});
    publish(u"bbbb"_s);
    catalog->curated = true;
    const auto updated = test::finish(centre.update(skill.id, u"Morgan"_s));
    ASSERT_TRUE(updated.value && *updated.value);

    const ManagedExtension after = entry(skill.id);
    const QString folderName = QFileInfo(*after.directory).fileName();
    EXPECT_TRUE(folderName.startsWith(skill.id + u'-'));
    const QString suffix = folderName.mid(skill.id.size() + 1);
    EXPECT_EQ(suffix, suffix.toUpper());
    EXPECT_FALSE(QUuid::fromString(suffix).isNull());
    EXPECT_TRUE(QFileInfo(*skill.directory).isDir());
    EXPECT_EQ(after.version, u"bbbb"_s);
    EXPECT_EQ(after.source, u"https://github.com/owner/skills/tree/bbbb/pdf"_s);
    EXPECT_EQ(after.name, u"PDF"_s) << "the name stays";
    EXPECT_EQ(after.summary, u"Reads PDF files"_s);
    EXPECT_EQ(after.grants, skill.grants);
    EXPECT_EQ(after.status, ExtensionStatus::ready);
    EXPECT_EQ(after.revision, skill.revision + 1);
    EXPECT_EQ(after.testMessage, u"Updated source hashes verified. No scripts executed."_s);
    EXPECT_EQ(actions(), QStringList{u"Skill updated"_s});
    EXPECT_TRUE(catalog->queries.isEmpty());
    EXPECT_TRUE(centre.state().candidates.isEmpty()) << "the candidates are not touched";
}

TEST_F(SkillUpdateTest, ACentreGoneDuringTheDownloadLeavesNoNewFolder)
{
    const ManagedExtension skill = installedSkill();
    QDir().mkpath(*skill.directory);
    openWith({skill});
    publish(u"bbbb"_s);
    catalog->installGate = Completion<>();
    const auto updating = test::begin(center->update(skill.id, u"You"_s));
    ASSERT_EQ(catalog->installs.size(), 1);
    center.reset();
    catalog->installGate->complete();
    ASSERT_TRUE(test::waitFor(updating));
    ASSERT_TRUE(updating->value);
    EXPECT_FALSE(*updating->value);
    EXPECT_FALSE(QFileInfo::exists(catalog->installs[0])) << "nothing names the downloaded version";
    EXPECT_TRUE(QFileInfo(*skill.directory).isDir()) << "the installed version stays";
}

TEST_F(SkillUpdateTest, ANewVersionFromAnotherRepositoryWaitsForTheOwner)
{
    const ManagedExtension skill = installedSkill();
    ExtensionCenter& centre = openWith({skill});
    publish(u"cccc"_s);
    catalog->curated = false;
    ASSERT_TRUE(*test::finish(centre.update(skill.id, u"You"_s)).value);
    EXPECT_EQ(entry(skill.id).status, ExtensionStatus::approvalRequired);
    EXPECT_FALSE(entry(skill.id).approved);
}

TEST_F(SkillUpdateTest, RefusesWhatHasNoSkillSource)
{
    ManagedExtension server = readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    server.updateSource = u"https://registry.example.com/search"_s;
    ManagedExtension sourceless = installedSkill();
    sourceless.updateSource.reset();
    ExtensionCenter& centre = openWith({server, sourceless});
    for (const QString& id : {server.id, sourceless.id, u"missing"_s}) {
        const auto updated = test::finish(centre.update(id, u"You"_s));
        ASSERT_FALSE(*updated.value);
        EXPECT_EQ(updated.value->error().message(),
                  u"This extension has no updatable skill source. Discover the desired MCP version and install it "
                  u"alongside the existing version."_s);
    }
}

// ---- Setup requests ----------------------------------------------------------------------------

TEST_F(ExtensionAccessTest, SetupRequestsGatherAgentsAndToolsUntilAcknowledged)
{
    const ManagedExtension server = uncheckedEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    ExtensionCenter& centre = openWith({server});
    ExtensionAgentContext director;
    director.officeID = office;
    director.agentID = QUuid::createUuid();
    director.agentName = u"Morgan"_s;
    director.jobID = QUuid::createUuid();
    const QUuid dana = QUuid::createUuid();

    ASSERT_TRUE(centre.awaitSetup(server.id, director, dana, std::nullopt));
    ExtensionAgentContext later = director;
    later.jobID = QUuid::createUuid();
    ASSERT_TRUE(centre.awaitSetup(server.id, later, std::nullopt, u"find"_s));
    ASSERT_TRUE(centre.awaitSetup(server.id, later, dana, u"find"_s));

    ManagedExtension after = entry(server.id);
    EXPECT_EQ(after.waitingJobID, later.jobID);
    EXPECT_EQ(after.waitingAgentID, director.agentID);
    EXPECT_EQ(after.requestedGrants, (QList<QUuid>{dana, director.agentID}));
    EXPECT_EQ(after.waitingTools, QList<QString>{u"find"_s});
    EXPECT_EQ(after.status, ExtensionStatus::installed);
    EXPECT_EQ(actions(), QStringList(3, u"Setup requested"_s));
    EXPECT_EQ(centre.state().events[0].actor, u"Morgan"_s);

    ASSERT_TRUE(centre.acknowledgeReady(server.id, u"Morgan"_s));
    after = entry(server.id);
    EXPECT_FALSE(after.waitingJobID);
    EXPECT_FALSE(after.waitingAgentID);
    EXPECT_FALSE(after.requestedGrants);
    EXPECT_FALSE(after.waitingTools);
    EXPECT_EQ(actions().last(), u"Continued requesting agent"_s);
}

// A passed check lets the waiting task's handler grant the entry at once.
TEST_F(ExtensionAccessTest, TheReadyHandlerMayGrantFromInsideTheCheck)
{
    const ManagedExtension server = uncheckedEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
    ExtensionCenter& centre = openWith({server});
    const Desk dana = agent(office, u"Dana"_s);
    centre.onReady = [&] {
        ASSERT_TRUE(centre.grant(server.id, dana, true, u"Morgan"_s));
        ASSERT_TRUE(centre.acknowledgeReady(server.id, u"Morgan"_s));
    };
    check(server.id);
    EXPECT_EQ(entry(server.id).grants, QList<QUuid>{dana.id});
    EXPECT_EQ(actions(), (QStringList{u"Connection check passed"_s, u"Granted to Dana"_s, u"Continued requesting agent"_s}));
    EXPECT_TRUE(centre.busy().isEmpty());
}

} // namespace lnh
