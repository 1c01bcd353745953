#include "accounts/AccountLoginFlow.h"

#include "engines/Await.h"
#include "engines/FakeEngine.h"
#include "engines/ProcessTransport.h"
#include "support/Tasks.h"

#include <QCoro/QCoroSignal>
#include <QDir>

#include <stdexcept>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using Phase = AccountLoginFlow::Phase;

TEST(AccountLoginFlowLinks, OnlyExactSignInHostsOverHTTPSAreTrusted)
{
    const struct {
        const char* url;
        QString family;
        bool trusted;
    } cases[] = {
        {"https://auth.openai.com/oauth/authorize?client_id=x", u"codex"_s, true},
        {"https://AUTH.OpenAI.com/oauth/authorize", u"codex"_s, true},
        {"http://auth.openai.com/oauth/authorize", u"codex"_s, false},
        {"ftp://auth.openai.com/", u"codex"_s, false},
        {"https://user@auth.openai.com/oauth", u"codex"_s, false},
        {"https://user:secret@auth.openai.com/oauth", u"codex"_s, false},
        {"https://:secret@auth.openai.com/oauth", u"codex"_s, false},
        {"https://evil.auth.openai.com/oauth", u"codex"_s, false},
        {"https://notauth.openai.com/oauth", u"codex"_s, false},
        {"https://auth.openai.com.example.com/oauth", u"codex"_s, false},
        {"https://auth.openai.com/", u"claude"_s, false},
        {"https://accounts.google.com/o/oauth2/auth", u"gemini"_s, true},
        {"https://accounts.google.com/o/oauth2/auth", u"antigravity"_s, true},
        {"https://accounts.google.com.evil.test/", u"gemini"_s, false},
        {"https://accounts.x.ai/sign-in", u"grok"_s, true},
        {"https://auth.grok.com/device", u"grok"_s, true},
        {"https://x.ai/device", u"grok"_s, false},
        {"https://claude.ai/oauth/authorize", u"claude"_s, true},
        {"https://claude.com/cai/oauth/authorize", u"claude"_s, false},
        {"https://platform.claude.com/oauth/authorize", u"claude"_s, true},
        {"https://console.anthropic.com/oauth/authorize", u"claude"_s, true},
        {"https://platform.claude.com/oauth/authorize", u"some-other"_s, true},
        {"https://api.anthropic.com/", u"claude"_s, false},
        {"https://claude.com/", u"codex"_s, false},
        {"file:///etc/passwd", u"claude"_s, false},
        {"https:///no-host", u"claude"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.family.toStdString());
        EXPECT_EQ(AccountLoginFlow::validAuthenticationURL(QUrl(QString::fromUtf8(c.url)), c.family), c.trusted);
    }
}

TEST(AccountLoginFlowLinks, TheFirstTrustedLinkOfALineIsFoundWhereItEnds)
{
    const QString esc = QChar(0x1B);
    const struct {
        QString text;
        QString family;
        std::optional<QString> link;
    } cases[] = {
        {u"Open https://claude.ai/oauth/authorize?a=1 to sign in"_s, u"claude"_s,
         u"https://claude.ai/oauth/authorize?a=1"_s},
        {esc + u"[4mhttps://auth.openai.com/oauth?x=1"_s + esc + u"[0m"_s, u"codex"_s, u"https://auth.openai.com/oauth?x=1"_s},
        {u"<https://auth.openai.com/a>"_s, u"codex"_s, u"https://auth.openai.com/a"_s},
        {u"href=\"https://auth.openai.com/a\" rel"_s, u"codex"_s, u"https://auth.openai.com/a"_s},
        {u"go to https://auth.openai.com/a\u2003now"_s, u"codex"_s, u"https://auth.openai.com/a"_s},
        // A full stop or closing parenthesis after a link is taken as part of it.
        {u"(see https://auth.openai.com/a)."_s, u"codex"_s, u"https://auth.openai.com/a)."_s},
        // An untrusted link earlier in the line is passed over.
        {u"https://evil.test/x then https://accounts.x.ai/device"_s, u"grok"_s, u"https://accounts.x.ai/device"_s},
        {u"https://user@accounts.x.ai/a https://auth.x.ai/b"_s, u"grok"_s, u"https://auth.x.ai/b"_s},
        {u"https://accounts.x.ai.evil.test/device"_s, u"grok"_s, std::nullopt},
        {u"http://auth.openai.com/a"_s, u"codex"_s, std::nullopt},
        {u"HTTPS://auth.openai.com/a"_s, u"codex"_s, std::nullopt},
        {u"https://"_s, u"codex"_s, std::nullopt},
        {u"https://auth.openai.com/a b{c"_s, u"codex"_s, u"https://auth.openai.com/a"_s},
        {u"https://auth.openai.com/{bad}"_s, u"codex"_s, std::nullopt},
        {u"no link at all"_s, u"claude"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto found = AccountLoginFlow::authenticationURL(c.text, c.family);
        EXPECT_EQ(found ? std::optional(found->toString(QUrl::FullyEncoded)) : std::nullopt, c.link);
    }
}

TEST(AccountLoginFlowState, StoringTheSameLinkTellsNoOne)
{
    AccountLoginFlow flow;
    int changes = 0;
    QObject::connect(&flow, &AccountLoginFlow::changed, [&] { ++changes; });
    const QUrl link(u"https://auth.openai.com/a"_s);
    flow.setURL(link);
    flow.setURL(link);
    flow.setURL(std::nullopt);
    flow.setURL(std::nullopt);
    EXPECT_EQ(changes, 2);
}

// A child that copies what it reads, so the test sees exactly what a code wrote.
std::shared_ptr<ProcessTransport> echoingChild()
{
    return ProcessTransport::start(u"/bin/cat"_s, {}, QDir::rootPath(), {{u"PATH"_s, u"/usr/bin:/bin"_s}});
}

QStringList linesWritten(const std::shared_ptr<ProcessTransport>& child)
{
    child->closeInput();
    const auto drained = test::finish(test::drain(child));
    QStringList lines;
    for (const auto& event : drained.value->events)
        if (event.kind == ProcessTransport::Event::Kind::line)
            lines.append(event.text);
    return lines;
}

TEST(AccountLoginFlowCode, OnlyAUsableCodeReachesTheRunningTool)
{
    const QString longest(4095, u'a');
    const struct {
        const char* name;
        QString text;
        Phase phase;
        QStringList written;
    } cases[] = {
        {"trimmed", u"  abc#123 \n"_s, Phase::waiting, {u"abc#123"_s}},
        {"while starting", u"abc"_s, Phase::starting, {u"abc"_s}},
        {"longest", longest, Phase::waiting, {longest}},
        {"too long", longest + u'a', Phase::waiting, {}},
        {"too long before trimming only", u"  "_s + longest + u"  "_s, Phase::waiting, {longest}},
        {"two lines", u"abc\ndef"_s, Phase::waiting, {}},
        {"two lines by a carriage return", u"abc\rdef"_s, Phase::waiting, {}},
        {"two lines by a line separator", u"abc\u2028def"_s, Phase::waiting, {}},
        {"empty", u" \n\t "_s, Phase::waiting, {}},
        {"finished", u"abc"_s, Phase::succeeded, {}},
        {"failed", u"abc"_s, Phase::failed, {}},
        {"cancelled", u"abc"_s, Phase::cancelled, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountLoginFlow flow;
        flow.setPhase(c.phase);
        const QString before = flow.message();
        flow.process = echoingChild();
        flow.submitCode(c.text);
        EXPECT_EQ(linesWritten(flow.process), c.written);
        EXPECT_EQ(flow.message(), before);
        EXPECT_EQ(flow.phase(), c.phase);
    }
}

TEST(AccountLoginFlowCode, NoChildTakesNoCodeAndAFailedWriteSaysSo)
{
    AccountLoginFlow flow;
    flow.setPhase(Phase::waiting);
    flow.submitCode(u"abc"_s); // no tool running: nothing to write to, nothing shown
    EXPECT_EQ(flow.message(), u"Preparing sign-in …"_s);

    flow.process = echoingChild();
    flow.process->closeInput();
    flow.submitCode(u"abc"_s);
    EXPECT_EQ(flow.message(), u"Could not submit the code. Please sign in again."_s);
    EXPECT_EQ(flow.phase(), Phase::waiting);
    flow.process->stop();
    test::finish(test::drain(flow.process));
}

// A road held until the test lets it end with an identity, nothing, or an error.
struct ScriptedRoad {
    QObject gate;
    std::optional<AccountIdentity> identity;
    bool fails = false;
    bool ran = false;

    void install(const QString& family)
    {
        AccountLoginFlow::setRoad(family, [this](QPointer<AccountLoginFlow> flow, std::shared_ptr<const AgentEngine>,
                                                 QString) -> QCoro::Task<std::optional<AccountIdentity>> {
            ran = true;
            flow->setPhase(Phase::waiting);
            flow->setMessage(u"Sign in in your browser."_s);
            co_await qCoro(&gate, &QObject::objectNameChanged);
            if (fails)
                throw std::runtime_error("the tool exited with status 1");
            co_return identity;
        });
    }
    void end() { gate.setObjectName(u"ended"_s); }
};

struct SignInCompletion {
    int calls = 0;
    std::optional<AccountIdentity> identity;
};

std::shared_ptr<const AgentEngine> engineOf(const QString& family)
{
    auto engine = std::make_shared<test::FakeEngine>();
    engine->descriptor.id = family;
    return engine;
}

class AccountLoginFlowFinish : public ::testing::Test {
protected:
    ~AccountLoginFlowFinish() override
    {
        for (const QString& family : {u"codex"_s, u"claude"_s, u"gemini"_s, u"grok"_s})
            AccountLoginFlow::setRoad(family, {});
    }
};

TEST_F(AccountLoginFlowFinish, TheEndOfARoadSetsPhaseMessageAndCompletesOnce)
{
    AccountIdentity signedIn;
    signedIn.signedIn = true;
    signedIn.email = u"owner@example.com"_s;
    AccountIdentity unusable = signedIn;
    unusable.accessIssue = u"This plan cannot use the tool."_s;
    const AccountIdentity signedOut;
    const QString connected = u"Account connected. You can now assign its available models to agents."_s;
    const QString failedLine = u"Sign-in did not complete. Check your browser and try again."_s;
    const QString googleLine = u"The Google connection could not be verified. Check your browser and connection, then use "
                               u"Check status to retry. Existing sign-in data is kept."_s;
    const struct {
        const char* name;
        QString family;
        std::optional<AccountIdentity> identity;
        bool fails;
        bool cancelFirst;
        Phase phase;
        QString message;
        bool completesWithIdentity;
    } cases[] = {
        {"signed in", u"claude"_s, signedIn, false, false, Phase::succeeded, connected, true},
        {"access issue", u"codex"_s, unusable, false, false, Phase::unavailable, u"This plan cannot use the tool."_s, true},
        {"not signed in", u"grok"_s, signedOut, false, false, Phase::failed, failedLine, false},
        {"nothing confirmed", u"claude"_s, std::nullopt, false, false, Phase::failed, failedLine, false},
        {"road error", u"codex"_s, std::nullopt, true, false, Phase::failed, failedLine, false},
        {"google failure", u"gemini"_s, std::nullopt, true, false, Phase::failed, googleLine, false},
        {"cancelled, then confirmed", u"claude"_s, signedIn, false, true, Phase::cancelled, u"Sign-in cancelled."_s, false},
        {"cancelled, then failed", u"gemini"_s, std::nullopt, true, true, Phase::cancelled, u"Sign-in cancelled."_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRoad road;
        road.identity = c.identity;
        road.fails = c.fails;
        road.install(c.family);
        AccountLoginFlow flow;
        bool stopped = false;
        flow.stopWork = [&] { stopped = true; };
        SignInCompletion completion;
        flow.begin(engineOf(c.family), u"/usr/bin/tool"_s, [&](std::optional<AccountIdentity> identity) {
            ++completion.calls;
            completion.identity = std::move(identity);
        });
        ASSERT_TRUE(road.ran);
        EXPECT_EQ(flow.phase(), Phase::waiting);
        if (c.cancelFirst) {
            flow.cancel();
            EXPECT_TRUE(stopped);
            EXPECT_EQ(completion.calls, 0); // the road notices the cancellation itself
        }
        road.end();
        ASSERT_TRUE(test::waitUntil([&] { return completion.calls > 0; }));
        EXPECT_EQ(flow.phase(), c.phase);
        EXPECT_EQ(flow.message(), c.message);
        EXPECT_EQ(completion.calls, 1);
        EXPECT_EQ(completion.identity.has_value(), c.completesWithIdentity);
        if (c.completesWithIdentity) {
            EXPECT_EQ(completion.identity, c.identity);
        }
    }
}

TEST_F(AccountLoginFlowFinish, CancelStopsTheChildAndHoldsEvenAfterTheEnd)
{
    ScriptedRoad road;
    road.install(u"claude"_s);
    AccountLoginFlow flow;
    std::optional<int> completions;
    flow.begin(engineOf(u"claude"_s), u"/usr/bin/tool"_s, [&](std::optional<AccountIdentity>) {
        completions = completions.value_or(0) + 1;
    });
    flow.process = ProcessTransport::start(u"/bin/sleep"_s, {u"600"_s}, QDir::rootPath(), {});
    const auto child = flow.process;

    flow.cancel();
    EXPECT_EQ(flow.phase(), Phase::cancelled);
    EXPECT_EQ(flow.message(), u"Sign-in cancelled."_s);
    const auto drained = test::finish(test::drain(child));
    ASSERT_TRUE(drained.value);
    ASSERT_FALSE(drained.value->events.isEmpty());
    EXPECT_NE(drained.value->events.last().status, 0); // ended by the stop, not by itself

    road.end();
    ASSERT_TRUE(test::waitUntil([&] { return completions.has_value(); }));
    EXPECT_EQ(*completions, 1);
    EXPECT_FALSE(flow.process); // released once the sign-in has ended

    // A finished sign-in still shows as cancelled when cancelled again.
    flow.setPhase(Phase::succeeded);
    flow.cancel();
    EXPECT_EQ(flow.phase(), Phase::cancelled);
    EXPECT_EQ(flow.message(), u"Sign-in cancelled."_s);
}

} // namespace
} // namespace lnh
