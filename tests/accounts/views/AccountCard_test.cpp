#include "accounts/views/AccountCard.h"
#include "accounts/AccountStatus.h"
#include "model/Job.h"

#include "accounts/AccountChecks.h"
#include "accounts/AccountLoginFlow.h"
#include "accounts/views/ProviderInstallControl.h"
#include "accounts/views/SubscriptionNaming.h"
#include "engines/ClaudeTestSupport.h"
#include "engines/CodexTestSupport.h"
#include "platform/LinkOpener.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/ScriptedBrowser.h"
#include "support/ToolFile.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Badge = AccountStatus::LoginBadge;
using Phase = AccountLoginFlow::Phase;
using Sign = AccountCard::SignButton;

EngineInfo account(const QString& id, const std::optional<QString>& family = std::nullopt)
{
    EngineInfo info;
    info.id = id;
    info.label = u"Account "_s + id;
    info.symbol = u"sparkle"_s;
    info.executable = u"lnh-absent-"_s + id;
    info.providerID = family;
    return info;
}

AccountIdentity identityWith(std::optional<QString> email, std::optional<QString> plan = std::nullopt)
{
    AccountIdentity identity;
    identity.signedIn = true;
    identity.email = std::move(email);
    identity.plan = std::move(plan);
    return identity;
}

// A store whose accounts are engines of the test's own; none finds a tool unless the test gives
// it one.
class AccountCardTest : public test::StoreTest {
protected:
    AccountCardTest()
    {
        tool = test::writeToolFile(dir.path() + u"/tool"_s);
    }
    ~AccountCardTest() override
    {
        // Flows the test made itself go before the store.
        for (AccountLoginFlow* flow : std::as_const(flows))
            delete flow;
    }

    EngineInfo add(const QString& id, const std::optional<QString>& family = std::nullopt, bool hasTool = true)
    {
        const EngineInfo info = account(id, family);
        store->registry.engines.append(std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>()));
        if (hasTool)
            store->editState([&](OfficeState& state) { state.executableOverrides.insert(id, tool); });
        return info;
    }
    void setBadge(const QString& id, std::optional<Badge> badge)
    {
        accounts::status(*store).login.edit([&](auto& login) {
            if (badge)
                login.insert(id, *badge);
            else
                login.remove(id);
        });
    }
    AccountLoginFlow* startFlow(const QString& id, Phase phase = Phase::waiting)
    {
        auto* flow = new AccountLoginFlow;
        flows.append(flow);
        flow->setPhase(phase);
        flow->setMessage(u"Sign in to the provider in your browser."_s);
        accounts::status(*store).loginFlows.edit([&](auto& all) { all.insert(id, flow); });
        return flow;
    }
    QUuid addAgentOn(const QString& id, bool archived = false)
    {
        Desk desk;
        desk.officeID = office;
        desk.name = u"Agent"_s;
        desk.provider = id;
        if (archived)
            desk.archived = true;
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }
    void removeFixtureAgents()
    {
        store->editState([&](OfficeState& state) { state.desks.removeIf([](const Desk& d) { return d.provider == u"claude"; }); });
    }

    QString tool;
    QList<AccountLoginFlow*> flows;
};

TEST_F(AccountCardTest, TheProfileLineNamesTheKindOfProfileUntilTheEmailIsKnown)
{
    const struct {
        const char* name;
        QString id;
        std::optional<QString> family;
        std::optional<QString> email;
        QString expected;
    } cases[] = {
        {"the first Claude profile", u"claude"_s, std::nullopt, std::nullopt, u"Default profile on this computer"_s},
        {"a further Claude profile", u"claude-2"_s, u"claude"_s, std::nullopt, u"Separate account profile"_s},
        {"the first Codex profile", u"codex"_s, std::nullopt, std::nullopt, u"Separate Lanternhall profile"_s},
        {"a further Codex profile", u"codex-2"_s, u"codex"_s, std::nullopt, u"Separate Lanternhall profile"_s},
        {"Gemini", u"gemini"_s, std::nullopt, std::nullopt, u"Separate Lanternhall profile"_s},
        {"Grok", u"grok-3"_s, u"grok"_s, std::nullopt, u"Separate Lanternhall profile"_s},
        {"Antigravity", u"antigravity"_s, std::nullopt, std::nullopt,
         u"Google AI subscription \u00B7 one account on this computer"_s},
        {"a family of its own", u"acme-2"_s, u"acme"_s, std::nullopt, u"Separate account profile"_s},
        {"an email replaces it", u"codex-2"_s, u"codex"_s, u"owner@example.com"_s, u"owner@example.com"_s},
        {"an email of the first Claude profile", u"claude"_s, std::nullopt, u"o@x.y"_s, u"o@x.y"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineInfo info = add(c.id, c.family);
        if (c.email)
            accounts::status(*store).identities.edit([&](auto& all) { all.insert(c.id, identityWith(c.email)); });
        const AccountCard card(info, *store, {}, false);
        EXPECT_EQ(card.profileLabel()->text(), c.expected);
    }
}

TEST_F(AccountCardTest, TheStatusFollowsTheBadge)
{
    const EngineInfo info = add(u"claude"_s);
    AccountCard card(info, *store, {}, false);
    const struct {
        std::optional<Badge> badge;
        QString text;
        bool progress;
        bool green;
    } cases[] = {
        {std::nullopt, u"Not checked yet"_s, false, false},
        {Badge::checking, u"Checking sign-in"_s, true, false},
        {Badge::signedIn, u"Subscription connected"_s, false, true},
        {Badge::signedOut, u"Sign-in required"_s, false, false},
        {Badge::accessUnavailable, u"Signed in \u00B7 access unavailable"_s, false, false},
        {Badge::missing, u"CLI missing"_s, false, false},
        {Badge::checkFailed, u"Status unavailable"_s, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        setBadge(info.id, c.badge);
        EXPECT_EQ(card.statusLabel()->text(), c.text);
        EXPECT_EQ(card.statusProgress()->isVisibleTo(&card), c.progress);
        EXPECT_EQ(card.statusLabel()->palette().color(QPalette::WindowText) == OfficeColors::green(), c.green);
    }
}

TEST_F(AccountCardTest, TheSignButtonFollowsTheBadgeTheFlowAndTheForm)
{
    const struct {
        const char* name;
        std::optional<Badge> badge;
        bool setup;
        bool flowActive;
        Sign expected;
    } cases[] = {
        {"not checked", std::nullopt, false, false, Sign::signIn},
        {"signed out", Badge::signedOut, false, false, Sign::signIn},
        {"tool missing", Badge::missing, false, false, Sign::signIn},
        {"status unavailable", Badge::checkFailed, false, false, Sign::signIn},
        {"signed in", Badge::signedIn, false, false, Sign::signOut},
        {"signed in without access", Badge::accessUnavailable, false, false, Sign::signOut},
        {"signed in, setup", Badge::signedIn, true, false, Sign::none},
        {"signed in without access, setup", Badge::accessUnavailable, true, false, Sign::none},
        {"signed out, setup", Badge::signedOut, true, false, Sign::signIn},
        {"signing in", Badge::signedOut, false, true, Sign::none},
        {"signing in while signed in", Badge::signedIn, false, true, Sign::none},
    };
    const EngineInfo info = add(u"claude"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setBadge(info.id, c.badge);
        accounts::status(*store).loginFlows.set({});
        if (c.flowActive)
            startFlow(info.id);
        const AccountCard card(info, *store, {}, c.setup);
        EXPECT_EQ(card.signButton(), c.expected);
        EXPECT_EQ(card.signInButton()->isVisibleTo(&card), c.expected == Sign::signIn);
        EXPECT_EQ(card.signOutButton()->isVisibleTo(&card), c.expected == Sign::signOut);
    }
}

TEST_F(AccountCardTest, SigningInAndOutWaitsForTheToolTheAccountAndOtherSignIns)
{
    const EngineInfo claude = add(u"claude"_s);
    const EngineInfo bare = add(u"codex"_s, std::nullopt, false);
    add(u"grok"_s);
    const struct {
        const char* name;
        EngineInfo info;
        Badge badge;
        std::function<void()> arrange;
        bool enabled;
    } cases[] = {
        {"signed out with a tool", claude, Badge::signedOut, [] {}, true},
        {"while checking", claude, Badge::checking, [] {}, false},
        {"without a tool", bare, Badge::signedOut, [] {}, false},
        {"while another account signs in", claude, Badge::signedOut, [&] { startFlow(u"grok"_s); }, false},
        {"while its agent works", claude, Badge::signedOut, [&] { addJob(JobStatus::running); }, false},
        {"signed in", claude, Badge::signedIn, [] {}, true},
        {"signed in while another account signs in", claude, Badge::signedIn, [&] { startFlow(u"grok"_s); }, false},
        {"signed in while its agent waits for approval", claude, Badge::signedIn, [&] { addJob(JobStatus::approval); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accounts::status(*store).loginFlows.set({});
        store->editState([](OfficeState& state) { state.jobs.clear(); });
        setBadge(c.info.id, c.badge);
        c.arrange();
        const AccountCard card(c.info, *store, {}, false);
        QPushButton* button = c.badge == Badge::signedIn ? static_cast<QPushButton*>(card.signOutButton())
                                                         : static_cast<QPushButton*>(card.signInButton());
        ASSERT_TRUE(button->isVisibleTo(&card));
        EXPECT_EQ(button->isEnabled(), c.enabled);
        // Only the busy account says why.
        EXPECT_EQ(card.busyNote()->isVisibleTo(&card), !store->state().jobs.isEmpty());
    }
}

TEST_F(AccountCardTest, AnotherAccountsSignInHoldsTheButtonsUntilItEnds)
{
    const EngineInfo info = add(u"claude"_s);
    add(u"grok"_s);
    setBadge(info.id, Badge::signedOut);
    const AccountCard card(info, *store, {}, false);
    AccountLoginFlow* other = startFlow(u"grok"_s);
    EXPECT_FALSE(card.signInButton()->isEnabled());
    other->setPhase(Phase::failed); // the store itself tells nothing of it
    EXPECT_TRUE(card.signInButton()->isEnabled());
}

TEST_F(AccountCardTest, SignOutAsksTheCallerAndSignInStartsTheFlow)
{
    const EngineInfo info = add(u"grok"_s);
    int asked = 0;
    setBadge(info.id, Badge::signedIn);
    AccountCard card(info, *store, [&] { ++asked; }, false);
    card.signOutButton()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(accounts::status(*store).login().value(info.id), Badge::signedIn); // the caller confirms first

    AccountLoginFlow::setRoad(u"grok"_s, [](QPointer<AccountLoginFlow>, std::shared_ptr<const AgentEngine>, QString)
                                             -> QCoro::Task<std::optional<AccountIdentity>> { co_return std::nullopt; });
    setBadge(info.id, Badge::signedOut);
    card.signInButton()->click();
    EXPECT_TRUE(accounts::status(*store).loginFlows().contains(info.id));
    AccountLoginFlow::setRoad(u"grok"_s, {});
}

TEST_F(AccountCardTest, TheCodexNoticeStandsOnlyOnTheFirstCodexProfileUntilItIsSignedIn)
{
    const EngineInfo first = add(u"codex"_s);
    const EngineInfo further = add(u"codex-2"_s, u"codex"_s);
    {
        // A fresh install: no agent had a Codex chat to move, so there is nothing to explain.
        const AccountCard fresh(first, *store, {}, true);
        EXPECT_FALSE(fresh.codexNotice()->isVisibleTo(&fresh));
        addAgentOn(first.id);
        const AccountCard unmoved(first, *store, {}, false);
        EXPECT_FALSE(unmoved.codexNotice()->isVisibleTo(&unmoved));
    }
    for (const QString& id : {first.id, further.id}) {
        const QUuid moved = addAgentOn(id);
        store->editState([&](OfficeState& state) {
            for (Desk& desk : state.desks)
                if (desk.id == moved)
                    desk.needsSessionRecap = true;
        });
    }
    AccountCard firstCard(first, *store, {}, false);
    AccountCard furtherCard(further, *store, {}, false);
    for (const std::optional<Badge> badge : {std::optional<Badge>(), std::optional(Badge::signedOut),
                                             std::optional(Badge::checking), std::optional(Badge::signedIn)}) {
        SCOPED_TRACE(badge ? int(*badge) : -1);
        setBadge(first.id, badge);
        setBadge(further.id, badge);
        EXPECT_EQ(firstCard.codexNotice()->isVisibleTo(&firstCard), badge != Badge::signedIn);
        EXPECT_FALSE(furtherCard.codexNotice()->isVisibleTo(&furtherCard));
    }
}

TEST_F(AccountCardTest, OnlyAnUnusedSignedOutFurtherProfileMayBeRemoved)
{
    removeFixtureAgents();
    const EngineInfo further = add(u"claude-2"_s, u"claude"_s);
    const EngineInfo first = add(u"claude"_s);
    setBadge(further.id, Badge::signedOut);
    setBadge(first.id, Badge::signedOut);
    {
        AccountCard card(further, *store, {}, false);
        EXPECT_TRUE(card.removeButton()->isVisibleTo(&card));
        EXPECT_TRUE(card.removeButton()->isEnabled());
        const QString help = card.removeButton()->toolTip();
        // Any sign-in holds the removal back, the profile's own included; the help says why.
        for (const QString& signingIn : {u"claude"_s, further.id}) {
            SCOPED_TRACE(signingIn.toStdString());
            AccountLoginFlow* flow = startFlow(signingIn);
            EXPECT_FALSE(card.removeButton()->isEnabled());
            EXPECT_EQ(card.removeButton()->toolTip(), u"Finish or cancel the sign-in in progress before removing an account."_s);
            flow->cancel();
            EXPECT_TRUE(card.removeButton()->isEnabled());
            EXPECT_EQ(card.removeButton()->toolTip(), help);
            accounts::status(*store).loginFlows.set({});
        }
        addAgentOn(further.id, true); // an archived agent still holds the profile
        EXPECT_TRUE(card.removeButton()->isVisibleTo(&card));
        EXPECT_FALSE(card.removeButton()->isEnabled());
        setBadge(further.id, Badge::signedIn);
        EXPECT_FALSE(card.removeButton()->isVisibleTo(&card));
    }
    const AccountCard firstCard(first, *store, {}, false);
    EXPECT_FALSE(firstCard.removeButton()->isVisibleTo(&firstCard));
}

TEST_F(AccountCardTest, RemovingAProfileTakesItOutOfTheDocument)
{
    const EngineInfo further = add(u"claude-2"_s, u"claude"_s);
    store->editState([&](OfficeState& state) {
        state.accounts = QList<AccountProfile>{{u"claude-2"_s, u"claude"_s, u"Second"_s, dir.path(), std::nullopt}};
    });
    setBadge(further.id, Badge::signedOut);
    AccountCard card(further, *store, {}, false);
    card.removeButton()->click();
    EXPECT_TRUE(store->state().accounts.value_or(QList<AccountProfile>()).isEmpty());
}

TEST_F(AccountCardTest, TheAgentCountSaysAgentOnlyForOneAndAddsAKnownPlan)
{
    removeFixtureAgents();
    const EngineInfo info = add(u"claude"_s);
    AccountCard card(info, *store, {}, false);
    EXPECT_EQ(card.countLabel()->text(), u"0 Agents"_s);
    addAgentOn(info.id);
    addAgentOn(info.id, true); // archived ones are not counted
    addAgentOn(u"codex"_s);
    EXPECT_EQ(card.countLabel()->text(), u"1 Agent"_s);
    accounts::status(*store).identities.edit([&](auto& all) { all.insert(info.id, identityWith(u"o@x.y"_s)); });
    EXPECT_EQ(card.countLabel()->text(), u"1 Agent"_s);
    accounts::status(*store).identities.edit([&](auto& all) { all.insert(info.id, identityWith(u"o@x.y"_s, u"max"_s)); });
    EXPECT_EQ(card.countLabel()->text(), u"1 Agent \u00B7 Max"_s);
    addAgentOn(info.id);
    EXPECT_EQ(card.countLabel()->text(), u"2 Agents \u00B7 Max"_s);
}

TEST_F(AccountCardTest, TheInstallerStandsUnderGeminiGrokAndAntigravityWhereTheToolIsMissing)
{
    const struct {
        const char* name;
        QString id;
        std::optional<QString> family;
        bool hasTool;
        bool installer;
        bool restored;
    } cases[] = {
        {"Gemini without its tool", u"gemini"_s, std::nullopt, false, true, false},
        {"Gemini with its tool", u"gemini"_s, std::nullopt, true, false, false},
        {"a further Grok profile without its tool", u"grok-2"_s, u"grok"_s, false, true, false},
        {"Grok with its tool", u"grok"_s, std::nullopt, true, false, false},
        {"Antigravity with its tool", u"antigravity"_s, std::nullopt, true, true, false},
        {"a restored Antigravity profile", u"antigravity-restored-1"_s, u"antigravity"_s, false, false, true},
        {"Claude without its tool", u"claude"_s, std::nullopt, false, false, false},
        {"Codex without its tool", u"codex"_s, std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->registry.engines.clear();
        store->editState([](OfficeState& state) { state.executableOverrides.clear(); });
        const EngineInfo info = add(c.id, c.family, c.hasTool);
        setBadge(info.id, Badge::signedOut);
        const AccountCard card(info, *store, {}, false);
        EXPECT_EQ(card.installControl() != nullptr, c.installer);
        if (card.installControl()) {
            EXPECT_EQ(card.installControl()->family(), info.family());
        }
        EXPECT_EQ(card.restoredNotice()->isVisibleTo(&card), c.restored);
        if (c.restored) {
            EXPECT_EQ(card.signButton(), Sign::none);
        }
    }
}

TEST_F(AccountCardTest, AFoundToolTakesTheInstallerAway)
{
    const EngineInfo info = add(u"gemini"_s, std::nullopt, false);
    AccountCard card(info, *store, {}, true);
    ASSERT_TRUE(card.installControl());
    store->editState([&](OfficeState& state) { state.executableOverrides.insert(info.id, tool); });
    EXPECT_FALSE(card.installControl());
}

TEST_F(AccountCardTest, TheSignInBoxShowsTheFlowAndTheAccessProblem)
{
    const EngineInfo info = add(u"claude"_s);
    AccountIdentity blocked = identityWith(u"o@x.y"_s);
    blocked.accessIssue = u"This plan cannot use Claude Code."_s;
    blocked.accessHelpURL = QUrl(u"https://support.example.test/plans"_s);
    const struct {
        const char* name;
        std::optional<Phase> phase;
        bool accessIssue;
        bool flowBox;
        bool accessBox;
        QString symbol;
        bool actions;
    } cases[] = {
        {"nothing", std::nullopt, false, false, false, QString(), false},
        {"starting", Phase::starting, false, true, false, QString(), true},
        {"waiting", Phase::waiting, false, true, false, QString(), true},
        {"succeeded", Phase::succeeded, false, true, false, u"checkmark.circle"_s, false},
        {"failed", Phase::failed, false, true, false, u"exclamationmark.circle"_s, false},
        {"unavailable", Phase::unavailable, false, true, false, u"exclamationmark.circle"_s, false},
        {"cancelled", Phase::cancelled, false, false, false, QString(), false},
        {"an access problem", std::nullopt, true, false, true, QString(), false},
        {"an access problem after a finished flow", Phase::unavailable, true, false, true, QString(), false},
        {"an access problem while signing in again", Phase::waiting, true, true, false, QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accounts::status(*store).loginFlows.set({});
        accounts::status(*store).identities.set({});
        if (c.phase)
            startFlow(info.id, *c.phase)->setURL(QUrl(u"https://claude.ai/oauth/authorize?state=s"_s));
        if (c.accessIssue)
            accounts::status(*store).identities.edit([&](auto& all) { all.insert(info.id, blocked); });
        const AccountCard card(info, *store, {}, false);
        EXPECT_EQ(card.flowBox()->isVisibleTo(&card), c.flowBox);
        EXPECT_EQ(card.accessBox()->isVisibleTo(&card), c.accessBox);
        EXPECT_EQ(card.flowSymbol(), c.symbol);
        EXPECT_EQ(card.cancelButton()->isVisibleTo(&card), c.actions);
        EXPECT_EQ(card.codeRow()->isVisibleTo(&card), c.actions);
        EXPECT_EQ(card.flowLink()->isVisibleTo(&card), c.actions);
        if (c.flowBox) {
            EXPECT_EQ(card.flowMessage()->text(), u"Sign in to the provider in your browser."_s);
        }
        if (c.accessBox) {
            EXPECT_EQ(card.accessText()->text(), *blocked.accessIssue);
            EXPECT_TRUE(card.accessLink()->text().contains(u"Provider guidance"_s));
        }
    }
}

TEST_F(AccountCardTest, AFailedSignInIsNotShownOnceTheAccountIsConnected)
{
    const EngineInfo info = add(u"codex"_s);
    const struct {
        const char* name;
        Phase phase;
        std::optional<Badge> badge;
        bool flowBox;
    } cases[] = {
        {"failed, still signed out", Phase::failed, Badge::signedOut, true},
        {"failed, then connected", Phase::failed, Badge::signedIn, false},
        {"unavailable, then connected", Phase::unavailable, Badge::signedIn, false},
        {"succeeded and connected", Phase::succeeded, Badge::signedIn, true},
        {"signing in again while connected", Phase::waiting, Badge::signedIn, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accounts::status(*store).loginFlows.set({});
        startFlow(info.id, c.phase);
        setBadge(info.id, c.badge);
        const AccountCard card(info, *store, {}, false);
        EXPECT_EQ(card.flowBox()->isVisibleTo(&card), c.flowBox);
    }
}

TEST_F(AccountCardTest, OnlyClaudeAsksForACode)
{
    for (const auto& [id, asks] : {std::pair{u"claude-2"_s, true}, std::pair{u"codex"_s, false}, std::pair{u"grok"_s, false}}) {
        SCOPED_TRACE(id.toStdString());
        const EngineInfo info = add(id, id == u"claude-2" ? std::optional(u"claude"_s) : std::nullopt);
        startFlow(id);
        const AccountCard card(info, *store, {}, false);
        EXPECT_EQ(card.codeRow()->isVisibleTo(&card), asks);
    }
}

TEST_F(AccountCardTest, BlanksAreNoCodeAndCancellingEmptiesTheField)
{
    const EngineInfo info = add(u"claude"_s);
    AccountLoginFlow* flow = startFlow(info.id);
    AccountCard card(info, *store, {}, false);
    EXPECT_EQ(card.codeField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(card.codeField()->placeholderText(), u"Sign-in code, if provided"_s);
    EXPECT_EQ(card.codeField()->accessibleName(), u"Claude sign-in code"_s);
    EXPECT_FALSE(card.submitButton()->isEnabled());
    QTest::keyClicks(card.codeField(), u" \t "_s);
    EXPECT_FALSE(card.submitButton()->isEnabled());
    QTest::keyClicks(card.codeField(), u"x"_s);
    EXPECT_TRUE(card.submitButton()->isEnabled());
    card.cancelButton()->click();
    EXPECT_EQ(flow->phase(), Phase::cancelled);
    EXPECT_TRUE(card.code().isEmpty());
    EXPECT_FALSE(card.flowBox()->isVisibleTo(&card));
}

// The Claude tool's sign-in as the stand-in plays it: it prints its link, waits for a pasted code
// and then reports the account signed in.
class WaitingClaude : public test::FakeClaude {
public:
    void script(const QJsonArray& login, const QJsonObject& before, const QJsonObject& after) const
    {
        writeScenario(QJsonObject{{u"login"_s, login}, {u"auth"_s, before}, {u"authAfterLogin"_s, after}});
    }
};

QCoro::Task<platform::LinkOpening> answered(platform::LinkOpening opening)
{
    co_return opening;
}

// The sign-in cards as the tools' own sign-ins drive them, where the desktop takes the page and no
// browser shows it (the portal's chooser without applications, say): from the start each card
// shows the page's address, tells where it can be finished, and copies it, beside what the owner
// does, which stays.
TEST_F(AccountCardTest, EachSignInCardOffersItsPageAddressThoughNoBrowserShowedThePage)
{
    const QString codexPage = u"https://auth.openai.com/oauth/authorize?client_id=app&state=s"_s;
    const QString claudePrinted = u"https://claude.ai/oauth/authorize?code=true&state=printed"_s;
    const QString claudeOpened = u"https://claude.ai/oauth/authorize?state=opened&redirect_uri=http%3A%2F%2Flocalhost%3A4100"_s;
    const test::FakeCodex codex;
    codex.script({test::expect(u"initialize"_s), test::sendJson(R"({"id": 1, "result": {}})"), test::expect(u"initialized"_s),
                  test::expect(u"account/login/start"_s),
                  test::send(QJsonObject{{u"id"_s, 2},
                                         {u"result"_s, QJsonObject{{u"type"_s, u"chatgpt"_s}, {u"loginId"_s, u"l-1"_s},
                                                                   {u"authUrl"_s, codexPage}}}}),
                  test::hang()});
    const WaitingClaude claude;
    // The tool opens its page, then prints the one for a browser elsewhere, and waits for a code.
    claude.script({test::line(u"Opening browser to sign in…"_s), QJsonObject{{u"open"_s, claudeOpened}},
                   test::line(u"If the browser didn't open, visit:"_s), test::line(claudePrinted),
                   test::line(u"Paste code here if prompted > "_s), QJsonObject{{u"expect"_s, u"code"_s}, {u"code"_s, u"never"_s}}},
                  {{u"stdout"_s, uR"({"loggedIn": false})"_s}}, {{u"stdout"_s, uR"({"loggedIn": false})"_s}});
    const struct {
        const char* name;
        std::shared_ptr<const AgentEngine> engine;
        QString executable;
        QString message;
        QString address;
        QList<QUrl> handed; // to the desktop
        QString line;
    } cases[] = {
        {"Codex", std::make_shared<const CodexEngine>(codex.profile()), test::FakeCodex::executable(),
         u"Sign in using your browser. The app will connect automatically."_s, codexPage, {QUrl(codexPage)},
         u"If no browser opened the sign-in page, open this address in a browser on this computer."_s},
        {"Claude", std::make_shared<const ClaudeEngine>(claude.profile()), test::FakeClaude::executable(),
         u"Sign in to Claude in your browser. If a code appears, paste it below."_s, claudePrinted, {QUrl(claudeOpened)},
         u"If no browser opened the sign-in page, open this address in any browser, on this computer or another device."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScriptedBrowser desktop({platform::LinkRoad::portal, QUrl(u"http://127.0.0.1:4711/once"_s)});
        const QString id = c.engine->info().id;
        store->registry.engines.append(c.engine);
        store->editState([&](OfficeState& state) { state.executableOverrides.insert(id, c.executable); });
        setBadge(id, Badge::signedOut);
        AccountCard card(c.engine->info(), *store, {}, false);
        card.signInButton()->click();
        ASSERT_TRUE(test::waitUntil(
            [&] { return card.addressField()->isVisibleTo(&card) && card.addressField()->text() == c.address
                         && desktop.links.size() == c.handed.size(); },
            test::kGenerousWaitMs))
            << card.addressField()->text().toStdString();
        test::spin(20); // a later change of the card would come now
        EXPECT_EQ(desktop.links, c.handed);
        EXPECT_EQ(card.flowMessage()->text(), c.message);
        EXPECT_EQ(card.addressNote()->text(), c.line);
        EXPECT_EQ(card.addressField()->text(), c.address);
        EXPECT_TRUE(card.flowLink()->isVisibleTo(&card));
        EXPECT_FALSE(card.retryButton()->isVisibleTo(&card)) << "nothing failed";
        card.copyAddressButton()->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.address);

        card.cancelButton()->click();
        EXPECT_FALSE(card.addressField()->isVisibleTo(&card));
        ASSERT_TRUE(test::waitUntil([&] { return !accounts::hasLoginInProgress(*store); }, test::kGenerousWaitMs));
        ASSERT_TRUE(test::waitUntil([&] { return accounts::accountChecks(*store).loginChecks.isEmpty(); },
                                    test::kGenerousWaitMs));
    }
}

// No portal and no desktop opener reach a browser: the card says so beside the page's address to
// copy, and tries again at the owner's word, until the page opens.
TEST_F(AccountCardTest, ASignInPageThatCouldNotBeOpenedOffersItsAddressAndTryAgain)
{
    const EngineInfo info = add(u"codex"_s);
    QList<QUrl> pages;
    QList<platform::LinkOpening> answers{
        {platform::LinkRoad::notOpened, QUrl(u"http://127.0.0.1:4711/first"_s)},
        {platform::LinkRoad::notOpened, QUrl()},
        {platform::LinkRoad::portal, QUrl(u"http://127.0.0.1:4713/third"_s)},
    };
    platform::setReportingLinkOpener([&](QUrl url) {
        pages.append(url);
        return answered(answers.takeFirst());
    });
    const struct Uninstall {
        ~Uninstall() { platform::setLinkOpener({}); }
    } uninstall;
    const QUrl page(u"https://auth.openai.com/oauth/authorize?state=secret"_s);
    const QString address = page.toString(QUrl::FullyEncoded);
    const QString refused = u"The sign-in page could not be opened in a browser. To go on, open this address in a "
                            u"browser on this computer, or try again."_s;
    AccountLoginFlow* flow = startFlow(info.id);
    flow->setURL(page);
    AccountCard card(info, *store, {}, false);
    EXPECT_TRUE(card.addressField()->isVisibleTo(&card)) << "the address stands from the start";
    EXPECT_NE(card.addressNote()->text(), refused) << "nothing failed yet";
    EXPECT_FALSE(card.retryButton()->isVisibleTo(&card));

    flow->openPage(page);
    ASSERT_TRUE(test::waitUntil([&] { return card.retryButton()->isVisibleTo(&card); }));
    EXPECT_EQ(card.flowMessage()->text(), u"Sign in to the provider in your browser."_s) << "what the owner does stays";
    EXPECT_EQ(card.addressNote()->text(), refused);
    EXPECT_EQ(card.addressField()->text(), address) << "the page itself, which any browser of the owner's opens";
    EXPECT_FALSE(card.flowLink()->isVisibleTo(&card)) << "the link would only fail again";
    card.copyAddressButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);

    // A try that made no one-time address keeps the page's own.
    card.retryButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return pages.size() == 2; }));
    test::spin(20);
    EXPECT_EQ(card.addressNote()->text(), refused);
    EXPECT_EQ(card.addressField()->text(), address);
    EXPECT_TRUE(card.retryButton()->isVisibleTo(&card));

    card.retryButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !card.retryButton()->isVisibleTo(&card); }));
    EXPECT_NE(card.addressNote()->text(), refused);
    EXPECT_TRUE(card.addressField()->isVisibleTo(&card)) << "a browser may still show nothing";
    EXPECT_TRUE(card.flowLink()->isVisibleTo(&card));
    EXPECT_EQ(pages, QList<QUrl>(3, page));

    // A finished sign-in offers nothing of it.
    answers = {{platform::LinkRoad::notOpened, QUrl(u"http://127.0.0.1:4714/fourth"_s)}};
    flow->openPage(page);
    ASSERT_TRUE(test::waitUntil([&] { return flow->pageRefused(); }));
    flow->setPhase(Phase::failed);
    EXPECT_FALSE(card.addressNote()->isVisibleTo(&card));
    EXPECT_FALSE(card.addressField()->isVisibleTo(&card));
    EXPECT_FALSE(card.retryButton()->isVisibleTo(&card));
}

TEST_F(AccountCardTest, APastedCodeReachesOnlyTheWaitingTool)
{
    const QString code = u"k3y#C0de-xyz"_s;
    const WaitingClaude claude;
    claude.script({test::line(u"Opening browser to sign in…"_s),
                   test::line(u"https://claude.ai/oauth/authorize?code=true&state=s"_s),
                   test::line(u"Paste code here if prompted > "_s), QJsonObject{{u"expect"_s, u"code"_s}, {u"code"_s, code}},
                   QJsonObject{{u"signIn"_s, true}}, test::exitWith(0)},
                  {{u"stdout"_s, uR"({"loggedIn": false})"_s}},
                  {{u"stdout"_s, uR"({"loggedIn": true, "authMethod": "claude.ai", "email": "o@x.y"})"_s}});
    const auto engine = std::make_shared<const ClaudeEngine>(claude.profile());
    const QString id = engine->info().id;
    store->registry.engines.append(engine);
    store->editState([&](OfficeState& state) { state.executableOverrides.insert(id, test::FakeClaude::executable()); });
    setBadge(id, Badge::signedOut);

    const test::LogCapture logs;
    AccountCard card(engine->info(), *store, {}, true);
    card.signInButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return card.flowLink()->isVisibleTo(&card); }, test::kGenerousWaitMs));
    ASSERT_TRUE(card.codeRow()->isVisibleTo(&card));
    QTest::keyClicks(card.codeField(), code);
    card.submitButton()->click();
    EXPECT_TRUE(card.code().isEmpty());

    ASSERT_TRUE(test::waitUntil([&] { return accounts::status(*store).login().value(id) == Badge::signedIn; }, test::kGenerousWaitMs));
    ASSERT_TRUE(test::waitUntil([&] { return accounts::accountChecks(*store).loginChecks.isEmpty(); },
                                test::kGenerousWaitMs));
    EXPECT_EQ(card.statusLabel()->text(), u"Subscription connected"_s);
    EXPECT_EQ(card.profileLabel()->text(), u"o@x.y"_s);
    EXPECT_EQ(card.flowSymbol(), u"checkmark.circle"_s);
    EXPECT_EQ(card.signButton(), Sign::none);

    // The stand-in signs in only after reading exactly that code; nothing of the app holds it.
    QFile read(claude.home() + u"/received.jsonl"_s);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_TRUE(read.readAll().contains(QByteArray(code.toUtf8() + '\n')));
    for (const QLabel* label : card.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(code)) << label->objectName().toStdString();
    for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg})
        for (const QString& message : logs.of(type))
            EXPECT_FALSE(message.contains(code)) << message.toStdString();
    test::awaited(store->saveNow());
    QFile document(store->file());
    ASSERT_TRUE(document.open(QIODevice::ReadOnly));
    EXPECT_FALSE(document.readAll().contains(code.toUtf8()));
}

} // namespace
} // namespace lnh
