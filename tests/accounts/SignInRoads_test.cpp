#include "accounts/SignInRoads.h"

#include "engines-acp-api/ACPProvider.h"
#include "engines-acp-api/ACPStandIn.h"
#include "engines/ClaudeTestSupport.h"
#include "engines/CodexTestSupport.h"
#include "engines/FakeEngine.h"
#include "engines/FakeToolHome.h"
#include "platform/BootTimer.h"
#include "platform/LinkOpener.h"
#include "support/EventLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <QFile>
#include <QJsonArray>

namespace lnh::test {
namespace {

using namespace Qt::StringLiterals;
using Phase = AccountLoginFlow::Phase;

const QString failedLine = u"Sign-in did not complete. Check your browser and try again."_s;
const QString connected = u"Account connected. You can now assign its available models to agents."_s;
const QString codexLink = u"https://auth.openai.com/oauth/authorize?client_id=app&state=s"_s;
const QString claudeLink = u"https://claude.ai/oauth/authorize?code=true&state=s"_s;

// What one sign-in showed and how it ended.
struct Watched {
    QList<Phase> phases;
    QStringList messages;
    int completions = 0;
    std::optional<AccountIdentity> identity;
};

class SignInRoads : public ::testing::Test {
protected:
    SignInRoads()
    {
        platform::setLinkOpener([this](const QUrl& url) { opened.append(url); });
    }
    ~SignInRoads() override { platform::setLinkOpener({}); }

    // Begins the flow's sign-in and records every phase and message it shows.
    std::shared_ptr<Watched> begin(AccountLoginFlow& flow, std::shared_ptr<const AgentEngine> engine,
                                   const QString& executable)
    {
        auto watched = std::make_shared<Watched>();
        watched->messages.append(flow.message());
        QObject::connect(&flow, &AccountLoginFlow::changed, &flow, [&flow, watched] {
            if (watched->phases.value(watched->phases.size() - 1, Phase::starting) != flow.phase())
                watched->phases.append(flow.phase());
            if (watched->messages.value(watched->messages.size() - 1) != flow.message())
                watched->messages.append(flow.message());
        });
        flow.begin(std::move(engine), executable, [watched](std::optional<AccountIdentity> identity) {
            ++watched->completions;
            watched->identity = std::move(identity);
        });
        return watched;
    }

    static void ended(const std::shared_ptr<Watched>& watched)
    {
        ASSERT_TRUE(waitUntil([&] { return watched->completions > 0; }, kGenerousWaitMs));
        spin(20); // a second completion would come now
        EXPECT_EQ(watched->completions, 1);
    }

    QList<QUrl> opened;
};

// ---- Codex ----------------------------------------------------------------------------------

QJsonArray codexUntilLink(const QString& link)
{
    return {expect(u"initialize"_s), sendJson(R"({"id": 1, "result": {}})"), expect(u"initialized"_s),
            QJsonObject{{u"expect"_s, u"account/login/start"_s}, {u"params"_s, QJsonObject{{u"type"_s, u"chatgpt"_s}}},
                        {u"id"_s, 2}},
            send(QJsonObject{{u"id"_s, 2}, {u"result"_s, QJsonObject{{u"type"_s, u"chatgpt"_s}, {u"loginId"_s, u"l-1"_s},
                                                                      {u"authUrl"_s, link}}}})};
}

// The Codex sign-in to its end: the link, the tool's word that it is done and the account read.
QJsonArray codexSignedIn()
{
    return test::concat(
        {codexUntilLink(codexLink),
         QJsonArray{sendJson(R"({"method": "account/login/completed", "params": {"success": true}})"),
                    QJsonObject{{u"expect"_s, u"account/read"_s}, {u"id"_s, 3}},
                    sendJson(R"({"id": 3, "result": {"account": {"type": "chatgpt", "email": "o@x.y"}}})")}});
}

TEST_F(SignInRoads, CodexOpensTheLinkOnceAndReadsTheAccountWhenTheToolSaysDone)
{
    const FakeCodex codex;
    codex.script(codexSignedIn());
    AccountLoginFlow flow;
    const auto watched = begin(flow, std::make_shared<const CodexEngine>(codex.profile()), FakeCodex::executable());
    ended(watched);
    EXPECT_EQ(watched->phases, (QList<Phase>{Phase::waiting, Phase::succeeded}));
    EXPECT_EQ(watched->messages, (QStringList{u"Preparing sign-in …"_s,
                                              u"Sign in using your browser. The app will connect automatically."_s, connected}));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(codexLink)});
    EXPECT_EQ(flow.url(), QUrl(codexLink));
    ASSERT_TRUE(watched->identity);
    EXPECT_EQ(watched->identity->email, u"o@x.y"_s);
    EXPECT_FALSE(flow.process);
    // After the engine's own start arguments.
    const QVariantList args = codex.invocation().value(u"args"_s).toArray().toVariantList();
    EXPECT_EQ(args.mid(args.size() - 3), (QVariantList{u"app-server"_s, u"--listen"_s, u"stdio://"_s}));
}

QCoro::Task<platform::LinkOpening> notOpened(QUrl address)
{
    co_return platform::LinkOpening{platform::LinkRoad::notOpened, std::move(address)};
}

// No browser could be given the page: the flow says so, and the sign-in goes on, since the owner
// may still finish it through the page's address, which the flow keeps.
TEST_F(SignInRoads, APageNoBrowserTookIsSaidSoOnTheFlowWhileTheSignInGoesOn)
{
    const QUrl address(u"http://127.0.0.1:4711/one-time"_s);
    platform::setReportingLinkOpener([&](QUrl url) {
        opened.append(url);
        return notOpened(address);
    });
    const FakeCodex codex;
    codex.script(codexSignedIn());
    AccountLoginFlow flow;
    const auto watched = begin(flow, std::make_shared<const CodexEngine>(codex.profile()), FakeCodex::executable());
    ended(watched);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(codexLink)});
    EXPECT_TRUE(flow.pageRefused());
    EXPECT_EQ(flow.url(), QUrl(codexLink));
    EXPECT_EQ(watched->phases, (QList<Phase>{Phase::waiting, Phase::succeeded}));
}

TEST_F(SignInRoads, CodexSignInsThatFail)
{
    const struct {
        const char* name;
        QJsonArray steps;
        bool linkShown;
    } cases[] = {
        {"the tool reports the sign-in failed",
         test::concat({codexUntilLink(codexLink),
                       QJsonArray{sendJson(R"({"method": "account/login/completed", "params": {"success": false}})")}}),
         true},
        {"a link that is not https", codexUntilLink(u"http://auth.openai.com/oauth/authorize"_s), false},
        {"a link elsewhere", codexUntilLink(u"https://auth.openai.com.example.test/oauth"_s), false},
        {"an error answer to the start",
         QJsonArray{expect(u"initialize"_s), sendJson(R"({"id": 1, "result": {}})"), expect(u"initialized"_s),
                    expect(u"account/login/start"_s), sendJson(R"({"id": 2, "error": {"code": -1, "message": "no"}})")},
         false},
        {"the tool ends before the sign-in completes", test::concat({codexUntilLink(codexLink), QJsonArray{exitWith(0)}}),
         true},
        {"the account read is no subscription",
         test::concat({codexUntilLink(codexLink),
                       QJsonArray{sendJson(R"({"method": "account/login/completed", "params": {"success": true}})"),
                                  expect(u"account/read"_s),
                                  sendJson(R"({"id": 3, "result": {"account": {"type": "apiKey"}}})")}}),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        const FakeCodex codex;
        codex.script(c.steps);
        AccountLoginFlow flow;
        const auto watched = begin(flow, std::make_shared<const CodexEngine>(codex.profile()), FakeCodex::executable());
        ended(watched);
        EXPECT_EQ(flow.phase(), Phase::failed);
        EXPECT_EQ(flow.message(), failedLine);
        EXPECT_FALSE(watched->identity);
        EXPECT_EQ(flow.url().has_value(), c.linkShown);
        EXPECT_EQ(opened.size(), c.linkShown ? 1 : 0);
    }
}

TEST_F(SignInRoads, CancellingStopsTheCodexToolInEitherPhase)
{
    for (const bool afterLink : {false, true}) {
        SCOPED_TRACE(afterLink ? "waiting for the browser" : "before the link");
        const FakeCodex codex;
        codex.script(test::concat({(afterLink ? codexUntilLink(codexLink) : QJsonArray{expect(u"initialize"_s)}),
                                   QJsonArray{QJsonObject{{u"hang"_s, true}}}}));
        AccountLoginFlow flow;
        const auto watched = begin(flow, std::make_shared<const CodexEngine>(codex.profile()), FakeCodex::executable());
        ASSERT_TRUE(waitUntil([&] { return codex.hanging() && (!afterLink || flow.url()); }, kGenerousWaitMs));
        flow.cancel();
        ended(watched); // the session ends only once the stopped tool's output has ended
        EXPECT_EQ(watched->phases, afterLink ? (QList<Phase>{Phase::waiting, Phase::cancelled}) : QList<Phase>{Phase::cancelled});
        EXPECT_EQ(flow.message(), u"Sign-in cancelled."_s);
        EXPECT_FALSE(watched->identity);
    }
}

TEST_F(SignInRoads, ACodexSignInEndsAfterFiveMinutes)
{
    ManualBootTimers timers;
    const FakeCodex codex;
    codex.script(test::concat({codexUntilLink(codexLink), QJsonArray{QJsonObject{{u"hang"_s, true}}}}));
    AccountLoginFlow flow;
    const auto watched = begin(flow, std::make_shared<const CodexEngine>(codex.profile()), FakeCodex::executable());
    ASSERT_TRUE(waitUntil([&] { return codex.hanging() && flow.url(); }, kGenerousWaitMs));
    EXPECT_EQ(timers.fire(std::chrono::seconds(300)), 1);
    ASSERT_TRUE(waitUntil([&] { return watched->completions > 0 || !timers.armed().isEmpty(); }, kGenerousWaitMs));
    timers.fire(); // the forced kill, should the tool outlast its termination request
    ended(watched);
    EXPECT_EQ(flow.phase(), Phase::failed);
    EXPECT_EQ(flow.message(), failedLine);
}

// ---- Claude ---------------------------------------------------------------------------------

class ClaudeLogin : public FakeClaude {
public:
    // The steps of `auth login`, and `auth status` before and after a step "signIn".
    void script(const QJsonArray& login, const QJsonObject& before, const QJsonObject& after) const
    {
        writeScenario(QJsonObject{{u"login"_s, login}, {u"auth"_s, before}, {u"authAfterLogin"_s, after}});
    }
};

QJsonObject status(const char* json)
{
    return {{u"stdout"_s, QString::fromUtf8(json)}};
}
const QJsonObject signedOutStatus = status(R"({"loggedIn": false})");
const QJsonObject signedInStatus = status(R"({"loggedIn": true, "authMethod": "claude.ai", "email": "o@x.y"})");
const QJsonObject signInStep{{u"signIn"_s, true}};

TEST_F(SignInRoads, ClaudeTakesThePastedCodeAndConfirmsByItsStatus)
{
    const ClaudeLogin claude;
    claude.script({line(u"Opening browser to sign in…"_s), line(u"If the browser didn't open, visit:"_s),
                   stderrLine(u"https://evil.example.test/oauth"_s), line(claudeLink), line(u"Paste code here if prompted > "_s),
                   QJsonObject{{u"expect"_s, u"code"_s}, {u"code"_s, u"abc#def"_s}}, signInStep, exitWith(0)},
                  signedOutStatus, signedInStatus);
    AccountLoginFlow flow;
    const auto watched = begin(flow, std::make_shared<const ClaudeEngine>(claude.profile()), FakeClaude::executable());
    EXPECT_EQ(flow.phase(), Phase::waiting);
    EXPECT_EQ(flow.message(), u"Sign in to Claude in your browser. If a code appears, paste it below."_s);
    ASSERT_TRUE(waitUntil([&] { return flow.url().has_value(); }, kGenerousWaitMs));
    EXPECT_EQ(flow.url(), QUrl(claudeLink));
    flow.submitCode(u" abc#def\n"_s);
    ended(watched);
    EXPECT_EQ(flow.phase(), Phase::succeeded);
    ASSERT_TRUE(watched->identity);
    EXPECT_EQ(watched->identity->email, u"o@x.y"_s);
    EXPECT_TRUE(opened.isEmpty()); // a printed link is only offered
    // The login tool, then the status read that confirmed it.
    QList<QJsonArray> starts;
    for (const QJsonObject& start : claude.invocations())
        starts.append(start.value(u"args"_s).toArray());
    EXPECT_EQ(starts, (QList<QJsonArray>{{u"auth"_s, u"login"_s, u"--claudeai"_s}, {u"auth"_s, u"status"_s}}));
}

TEST_F(SignInRoads, ThePageClaudeOpensReachesTheOfficesOpenerInsteadOfTheDesktopsBrowser)
{
    // The owner's desktop: a browser named by BROWSER and an xdg-open first on PATH, both the
    // recording one, which a command line would hand the link with the sign-in's state.
    QTemporaryDir desktop;
    const QString openedByTool = desktop.filePath(u"opened-by-tool"_s);
    const ScopedEnvironment path("PATH", QFile::encodeName(fixturePath(u"browser"_s) + u':' + qEnvironmentVariable("PATH")));
    const ScopedEnvironment browser("BROWSER", QFile::encodeName(fixturePath(u"browser/xdg-open"_s)));
    const ScopedEnvironment links("LNH_OPENED_LINKS", QFile::encodeName(openedByTool));
    const QString opening = u"https://claude.ai/oauth/authorize?code=true&state=opened"_s;
    const ClaudeLogin claude;
    // The tool opens its page and prints its fallback link, then waits for the test.
    claude.script({line(u"Opening browser to sign in…"_s), QJsonObject{{u"open"_s, u"https://claude.ai.example.test/oauth"_s}},
                   QJsonObject{{u"open"_s, opening}}, line(u"If the browser didn't open, visit:"_s), line(claudeLink),
                   QJsonObject{{u"awaitFile"_s, u"go"_s}}, signInStep, exitWith(0)},
                  signedOutStatus, signedInStatus);
    AccountLoginFlow flow;
    const auto watched = begin(flow, std::make_shared<const ClaudeEngine>(claude.profile()), FakeClaude::executable());
    EXPECT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, kGenerousWaitMs))
        << "the page the tool opened did not reach the office";
    QFile go(claude.home() + u"/go"_s);
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ended(watched);
    EXPECT_EQ(flow.phase(), Phase::succeeded);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(opening)}) << "the look-alike is not opened";
    EXPECT_FALSE(QFile::exists(openedByTool)) << "the desktop's browser was started with the link";
}

// The link Claude prints for a browser elsewhere stays on the card once printed, also when the
// page the tool opens, which returns to an address on this computer, comes after it.
TEST_F(SignInRoads, TheLinkClaudePrintsStaysShownBesideThePageItOpens)
{
    const QString opening = u"https://claude.ai/oauth/authorize?state=opened&redirect_uri=http%3A%2F%2Flocalhost%3A4100"_s;
    const ClaudeLogin claude;
    claude.script({line(u"If the browser didn't open, visit:"_s), line(claudeLink), QJsonObject{{u"awaitFile"_s, u"printed"_s}},
                   QJsonObject{{u"open"_s, opening}}, QJsonObject{{u"awaitFile"_s, u"go"_s}}, signInStep, exitWith(0)},
                  signedOutStatus, signedInStatus);
    AccountLoginFlow flow;
    const auto watched = begin(flow, std::make_shared<const ClaudeEngine>(claude.profile()), FakeClaude::executable());
    ASSERT_TRUE(waitUntil([&] { return flow.url() == QUrl(claudeLink); }, kGenerousWaitMs));
    const auto touch = [&](const QString& name) {
        QFile file(claude.home() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    touch(u"printed"_s);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, kGenerousWaitMs));
    spin(20);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(opening)});
    EXPECT_EQ(flow.url(), QUrl(claudeLink)) << "the printed link gave way to the page on this computer";
    touch(u"go"_s);
    ended(watched);
    EXPECT_EQ(flow.phase(), Phase::succeeded);
}

TEST_F(SignInRoads, ClaudeEndsByItsExitAndItsStatus)
{
    const struct {
        const char* name;
        QJsonArray login;
        QJsonObject after;
        Phase phase;
    } cases[] = {
        {"no link at all, and the status says signed in", {signInStep, exitWith(0)}, signedInStatus, Phase::succeeded},
        {"signed in with a key, which is no subscription", {signInStep, exitWith(0)},
         status(R"({"loggedIn": true, "authMethod": "api_key"})"), Phase::failed},
        {"a non-zero exit", {line(claudeLink), signInStep, exitWith(1)}, signedInStatus, Phase::failed},
        {"ended by a signal", {line(claudeLink), QJsonObject{{u"signal"_s, 15}}}, signedInStatus, Phase::failed},
        {"exit 0, but the status still reads signed out", {exitWith(0)}, signedInStatus, Phase::failed},
        {"a status that is no JSON", {signInStep, exitWith(0)}, status("Logged in as o@x.y"), Phase::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClaudeLogin claude;
        claude.script(c.login, signedOutStatus, c.after);
        AccountLoginFlow flow;
        const auto watched = begin(flow, std::make_shared<const ClaudeEngine>(claude.profile()), FakeClaude::executable());
        ended(watched);
        EXPECT_EQ(flow.phase(), c.phase);
        EXPECT_EQ(flow.message(), c.phase == Phase::failed ? failedLine : connected);
        EXPECT_EQ(watched->identity.has_value(), c.phase == Phase::succeeded);
    }
}

TEST_F(SignInRoads, ClaudeIsStoppedByCancelAndByItsTimeLimit)
{
    for (const bool byLimit : {false, true}) {
        SCOPED_TRACE(byLimit ? "five minutes without the owner" : "cancelled");
        std::optional<ManualBootTimers> timers;
        if (byLimit)
            timers.emplace();
        const ClaudeLogin claude;
        claude.script({line(claudeLink), QJsonObject{{u"hang"_s, true}}}, signedOutStatus, signedInStatus);
        AccountLoginFlow flow;
        const auto watched = begin(flow, std::make_shared<const ClaudeEngine>(claude.profile()), FakeClaude::executable());
        ASSERT_TRUE(waitUntil([&] { return claude.hanging() && flow.url(); }, kGenerousWaitMs));
        if (byLimit) {
            EXPECT_EQ(timers->armed(), QList<std::chrono::milliseconds>{signin::toolLimit});
            EXPECT_EQ(timers->fire(signin::toolLimit), 1);
            ASSERT_TRUE(waitUntil([&] { return watched->completions > 0 || !timers->armed().isEmpty(); }, kGenerousWaitMs));
            timers->fire();
        } else {
            flow.cancel();
        }
        ended(watched);
        EXPECT_EQ(flow.phase(), byLimit ? Phase::failed : Phase::cancelled);
        EXPECT_EQ(flow.message(), byLimit ? failedLine : u"Sign-in cancelled."_s);
        EXPECT_FALSE(watched->identity);
    }
}

// ---- Grok -----------------------------------------------------------------------------------

// The Grok tool's account: its stand-in runs in the home, and the account reads signed in once
// the tool's script said so.
class GrokEngine : public FakeEngine {
public:
    explicit GrokEngine(const QString& home) : home_(home)
    {
        descriptor.id = u"grok-1"_s;
        descriptor.providerID = u"grok"_s;
        overrides.insert(u"LNH_FAKE_GROK_HOME"_s, home);
    }
    QCoro::Task<bool> checkLogin(QString) const override { co_return QFile::exists(home_ + u"/signed-in"_s); }

private:
    QString home_;
};

class FakeGrok : public FakeToolHome {
public:
    static QString executable() { return fixturePath(u"grok/grok"_s); }
    void script(const QJsonArray& login) const { writeScenario(QJsonObject{{u"login"_s, login}}); }
};

TEST_F(SignInRoads, GrokOpensEachNewLinkOnceAndShowsTheDeviceCode)
{
    const QString first = u"https://accounts.x.ai/device?user_code=ABCD-1234"_s;
    const QString second = u"https://auth.x.ai/device"_s;
    const FakeGrok grok;
    grok.script({line(u"Open "_s + first), line(u"\x1b[2m"_s + first + u"\x1b[0m"_s),
                 line(u"Enter the code: ABCD-1234"_s), line(u"Or go to "_s + second), signInStep, exitWith(0)});
    AccountLoginFlow flow;
    const auto watched = begin(flow, std::make_shared<const GrokEngine>(grok.home()), FakeGrok::executable());
    ended(watched);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(first), QUrl(second)})) << QUrl::toStringList(opened).join(u' ').toStdString();
    EXPECT_EQ(flow.url(), QUrl(second));
    EXPECT_EQ(watched->messages,
              (QStringList{u"Preparing sign-in …"_s, u"Preparing Grok browser sign-in …"_s,
                           u"Open Grok sign-in in your browser and enter code ABCD-1234. This profile connects automatically when you finish."_s,
                           connected}));
    EXPECT_EQ(flow.phase(), Phase::succeeded);
    EXPECT_EQ(grok.invocation().value(u"args"_s).toArray(),
              (QJsonArray{u"--no-auto-update"_s, u"login"_s, u"--device-auth"_s}));
}

TEST_F(SignInRoads, GrokLinesWithoutACodeChangeNothingAndOnlyAZeroExitSignsIn)
{
    const struct {
        const char* name;
        QJsonArray login;
        bool codeShown;
        QString lastMessage;
    } cases[] = {
        {"a code in lower case", {line(u"Your code: abcd-1234"_s), exitWith(1)}, false, failedLine},
        {"a code without the word", {line(u"Enter ABCD-1234 now"_s), exitWith(1)}, false, failedLine},
        {"a zero exit without a sign-in", {line(u"Device code WXYZ-9876"_s), exitWith(0)}, true, failedLine},
        {"signed in", {signInStep, exitWith(0)}, false, connected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeGrok grok;
        grok.script(c.login);
        AccountLoginFlow flow;
        const auto watched = begin(flow, std::make_shared<const GrokEngine>(grok.home()), FakeGrok::executable());
        ended(watched);
        EXPECT_EQ(watched->messages.last(), c.lastMessage);
        const bool codeShown = std::ranges::any_of(watched->messages, [](const QString& m) { return m.contains(u"enter code"); });
        EXPECT_EQ(codeShown, c.codeShown);
    }
}

TEST_F(SignInRoads, ALinkOnStandardErrorCountsLikeOneOnStandardOutput)
{
    {
        SCOPED_TRACE("claude");
        const ClaudeLogin claude;
        claude.script({stderrLine(claudeLink), signInStep, exitWith(0)}, signedOutStatus, signedInStatus);
        AccountLoginFlow flow;
        ended(begin(flow, std::make_shared<const ClaudeEngine>(claude.profile()), FakeClaude::executable()));
        EXPECT_EQ(flow.url(), QUrl(claudeLink));
    }
    {
        SCOPED_TRACE("grok");
        const QString link = u"https://accounts.x.ai/device"_s;
        const FakeGrok grok;
        grok.script({stderrLine(link), signInStep, exitWith(0)});
        AccountLoginFlow flow;
        ended(begin(flow, std::make_shared<const GrokEngine>(grok.home()), FakeGrok::executable()));
        EXPECT_EQ(flow.url(), QUrl(link));
        EXPECT_EQ(opened, QList<QUrl>{QUrl(link)});
    }
}

TEST_F(SignInRoads, AToolThatCannotStartFailsTheSignIn)
{
    const FakeGrok grok;
    AccountLoginFlow flow;
    const auto watched = begin(flow, std::make_shared<const GrokEngine>(grok.home()), grok.home() + u"/missing"_s);
    ended(watched);
    EXPECT_EQ(watched->phases, QList<Phase>{Phase::failed});
    EXPECT_EQ(flow.message(), failedLine);
}

// ---- Google (Gemini and Antigravity) -----------------------------------------------------------

const QString googleWaiting =
    u"Sign in with Google in your browser. Your account and eligible plan will be connected automatically."_s;
const QString googleFailed = u"The Google connection could not be verified. Check your browser and connection, then use "
                             "Check status to retry. Existing sign-in data is kept."_s;
const QString googleLink = u"https://accounts.google.com/o/oauth2/v2/auth?client_id=c&state=s"_s;
const QString googleReady =
    uR"("result":{"protocolVersion":1,"authMethods":[{"id":"oauth-personal"}],"agentInfo":{"version":"1.5.3"}})"_s;

class GoogleSignIn : public SignInRoads {
protected:
    // A desktop, as the owner's session has one; tests that take it away say so.
    const test::ScopedEnvironment display{"DISPLAY", QByteArray(":99")};

    std::shared_ptr<const ACPProvider> provider(const QString& family, const QString& id = {}) const
    {
        const QString account = id.isEmpty() ? family + u"-1"_s : id;
        return std::make_shared<const ACPProvider>(
            family, AccountProfile{.id = account, .provider = family, .name = u"Work"_s, .home = home.filePath(account)});
    }
    QTemporaryDir home;
};

TEST_F(GoogleSignIn, TheToolSignsInWhileItsLinkIsOfferedButNotOpened)
{
    // The tool prints its link on standard error while it waits for the owner; a look-alike is passed over.
    const ACPStandIn agent({ACPStandIn::readStep(), ACPStandIn::answerStep(1, googleReady), ACPStandIn::readStep(),
                            QJsonObject{{u"stderr"_s, u"Go to https://accounts.google.com.example.test/auth"_s}},
                            QJsonObject{{u"stderr"_s, QString(u"Otherwise navigate to: \x1b[1m"_s + googleLink + u"\x1b[0m"_s)}},
                            ACPStandIn::answerStep(2, u"\"result\":{}"_s), QJsonObject{{u"hang"_s, true}}});
    AccountLoginFlow flow;
    const auto watched = begin(flow, provider(u"gemini"_s), agent.executable());
    EXPECT_EQ(flow.phase(), Phase::waiting);
    EXPECT_EQ(flow.message(), googleWaiting);
    ended(watched);
    EXPECT_EQ(watched->phases, (QList<Phase>{Phase::waiting, Phase::succeeded}));
    EXPECT_EQ(watched->messages, (QStringList{u"Preparing sign-in …"_s, googleWaiting, connected}));
    EXPECT_EQ(flow.url(), QUrl(googleLink));
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(watched->identity);
    EXPECT_TRUE(watched->identity->signedIn);
    // In the account home, and free to use the browser.
    EXPECT_EQ(agent.started(), (std::pair{home.filePath(u"gemini-1"_s), QString()}));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(u"/proc/%1/exe"_s.arg(agent.processID())); }, kGenerousWaitMs))
        << "the connection was not closed";
}

TEST_F(GoogleSignIn, TheLinkGeminiOpensTheBrowserWithIsShownAndOpenedOnce)
{
    // The tool opens its page with the first xdg-open on its PATH and prints the link nowhere.
    const QString lookAlike = u"https://accounts.google.com.example.test/auth"_s;
    const ACPStandIn agent({ACPStandIn::readStep(), ACPStandIn::answerStep(1, googleReady), ACPStandIn::readStep(),
                            QJsonObject{{u"open"_s, lookAlike}}, QJsonObject{{u"open"_s, googleLink}},
                            QJsonObject{{u"open"_s, googleLink}}, QJsonObject{{u"hang"_s, true}}});
    AccountLoginFlow flow;
    const auto watched = begin(flow, provider(u"gemini"_s), agent.executable());
    ASSERT_TRUE(waitUntil([&] { return opened.size() >= 1; }, kGenerousWaitMs)) << "no link reached the office";
    spin(50); // a second opening would come now
    EXPECT_EQ(flow.url(), QUrl(googleLink));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(googleLink)});
    EXPECT_EQ(flow.phase(), Phase::waiting);
    EXPECT_EQ(flow.message(), googleWaiting);
    flow.cancel();
    ended(watched);
    EXPECT_FALSE(watched->identity);
}

TEST_F(GoogleSignIn, WithoutADesktopBrowserGeminiFailsAtOnceWithWhatToDo)
{
    const QString unavailable =
        u"Gemini CLI needs a web browser on this computer's desktop to sign in, and none can be opened here. Sign in "
        "from a desktop session on this computer, or connect a Gemini API key under API accounts instead."_s;
    const struct {
        const char* name;
        std::optional<QByteArray> display;
        std::optional<QByteArray> wayland;
        bool opener;
        bool starts;
    } cases[] = {
        {"no desktop at all", std::nullopt, std::nullopt, true, false},
        {"empty desktop variables", QByteArray(), QByteArray(), true, false},
        {"a desktop, but nothing to open a link with", QByteArray(":99"), std::nullopt, false, false},
        {"an X desktop", QByteArray(":99"), std::nullopt, true, true},
        {"a Wayland desktop", std::nullopt, QByteArray("wayland-0"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedEnvironment x("DISPLAY", c.display);
        const test::ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
        if (!c.opener)
            platform::setLinkOpener({});
        const ACPStandIn agent(ACPStandIn::answering({googleReady}));
        AccountLoginFlow flow;
        const auto watched = begin(flow, provider(u"gemini"_s), agent.executable());
        if (c.starts) {
            ASSERT_TRUE(waitUntil([&] { return agent.started().has_value(); }, kGenerousWaitMs));
            EXPECT_EQ(flow.phase(), Phase::waiting);
            flow.cancel();
            ended(watched);
        } else {
            // Nothing to wait for: the sign-in has ended before begin() returned.
            EXPECT_EQ(watched->completions, 1);
            EXPECT_EQ(watched->phases, QList<Phase>{Phase::failed});
            EXPECT_EQ(flow.message(), unavailable);
            EXPECT_FALSE(watched->identity);
            spin(50);
            EXPECT_FALSE(agent.started()) << "the tool was started";
        }
        platform::setLinkOpener([this](const QUrl& url) { opened.append(url); });
    }
}

TEST_F(GoogleSignIn, SignInsThatDoNotConfirmAnAccountFail)
{
    const QString authRequired = uR"("error":{"code":-32000,"message":"Authentication required"})"_s;
    const struct {
        const char* name;
        QString family;
        QString account;
        QStringList answers;
        Phase phase;
    } cases[] = {
        {"antigravity confirmed by a session", u"antigravity"_s, {}, {googleReady, u"\"result\":{}"_s, u"\"result\":{}"_s},
         Phase::succeeded},
        {"antigravity still signed out", u"antigravity"_s, {}, {googleReady, u"\"result\":{}"_s, authRequired}, Phase::failed},
        {"the sign-in refused", u"gemini"_s, {}, {googleReady, uR"("error":{"code":-32000,"message":"Login failed"})"_s},
         Phase::failed},
        {"a tool that does not speak the protocol's version", u"gemini"_s, {},
         {uR"("result":{"protocolVersion":2,"authMethods":[{"id":"oauth-personal"}]})"_s}, Phase::failed},
        {"a restored account, which starts nothing", u"antigravity"_s, u"antigravity-restored-1"_s, {googleReady}, Phase::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ACPStandIn agent(ACPStandIn::answering(c.answers));
        AccountLoginFlow flow;
        const auto watched = begin(flow, provider(c.family, c.account), agent.executable());
        ended(watched);
        EXPECT_EQ(flow.phase(), c.phase);
        EXPECT_EQ(flow.message(), c.phase == Phase::failed ? googleFailed : connected);
        EXPECT_EQ(watched->identity.has_value(), c.phase == Phase::succeeded);
        if (!c.account.isEmpty()) {
            EXPECT_FALSE(agent.started());
        }
    }
}

TEST_F(GoogleSignIn, CancellingClosesTheConnectionWhileTheOwnerIsInTheBrowser)
{
    const ACPStandIn agent({ACPStandIn::readStep(), ACPStandIn::answerStep(1, googleReady), ACPStandIn::readStep(),
                            QJsonObject{{u"stderr"_s, googleLink}}, QJsonObject{{u"hang"_s, true}}});
    AccountLoginFlow flow;
    const auto watched = begin(flow, provider(u"antigravity"_s), agent.executable());
    ASSERT_TRUE(waitUntil([&] { return flow.url().has_value(); }, kGenerousWaitMs));
    const qint64 child = agent.processID();
    ASSERT_NE(child, 0);
    flow.cancel();
    ended(watched);
    EXPECT_EQ(watched->phases, (QList<Phase>{Phase::waiting, Phase::cancelled}));
    EXPECT_EQ(flow.message(), u"Sign-in cancelled."_s);
    EXPECT_FALSE(watched->identity);
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(u"/proc/%1/exe"_s.arg(child)); }, kGenerousWaitMs))
        << "the tool still runs";
}

TEST_F(SignInRoads, AnEngineThatIsNoACPEngineTakesTheClaudeRoadEvenForAGoogleFamily)
{
    const ClaudeLogin claude;
    claude.script({signInStep, exitWith(0)}, signedOutStatus, signedInStatus);
    AccountLoginFlow flow;
    const auto identity =
        finish(signin::google(&flow, std::make_shared<const ClaudeEngine>(claude.profile()), FakeClaude::executable()));
    ASSERT_TRUE(identity.value && *identity.value);
    EXPECT_TRUE((*identity.value)->signedIn);
    EXPECT_EQ(flow.message(), u"Sign in to Claude in your browser. If a code appears, paste it below."_s);
}

} // namespace
} // namespace lnh::test
