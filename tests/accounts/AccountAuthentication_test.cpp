#include "accounts/AccountAuthentication.h"

#include "engines-acp-api/ACPConnection.h"
#include "engines-acp-api/ACPProvider.h"
#include "engines-acp-api/ACPStandIn.h"
#include "engines/ClaudeEngine.h"
#include "engines/CodexTestSupport.h"
#include "model/RunFailure.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace lnh::test {
namespace {

using namespace Qt::StringLiterals;


// initialize and its answer, then initialized and the account read.
QJsonArray accountRead(const char* account)
{
    return {expect(u"initialize"_s), sendJson(R"({"id": 1, "result": {}})"), expect(u"initialized"_s),
            expect(u"account/read"_s),
            QJsonObject{{u"send"_s, QJsonObject{{u"id"_s, 2}, {u"result"_s, QJsonDocument::fromJson(account).object()}}}}};
}

struct Reading {
    std::optional<AccountIdentity> identity;
    QString failure;
    int usageCalls = 0;
    std::optional<AccountUsage> usage;
};

Reading readAccount(const FakeCodex& codex, bool withUsage,
                    std::chrono::milliseconds limit = AccountAuthentication::codexReadLimit)
{
    const auto engine = std::make_shared<const CodexEngine>(codex.profile());
    auto reading = std::make_shared<Reading>();
    AccountAuthentication::UsageCallback usage;
    if (withUsage) {
        usage = [reading](const std::optional<AccountUsage>& value) {
            ++reading->usageCalls;
            reading->usage = value;
        };
    }
    const auto result = finish(AccountAuthentication::codex(engine, FakeCodex::executable(), usage, {}, limit), 20000);
    reading->identity = result.value;
    if (result.error) {
        try {
            std::rethrow_exception(result.error);
        } catch (const RunFailure& failure) {
            reading->failure = failure.message();
        } catch (...) {
            reading->failure = u"other"_s;
        }
    }
    return *reading;
}

TEST(CodexAccountSession, ReadsTheAccountAndItsUsage)
{
    const char* chatgpt = R"({"account": {"type": "chatgpt", "email": "o@x.y", "planType": "pro"}})";
    const QJsonObject limitsRead = expect(u"account/rateLimits/read"_s);
    struct Case {
        const char* name;
        QJsonArray steps;
        bool withUsage;
        bool signedIn;
        int usageCalls;
        bool usagePresent;
        QString failure;
    };
    const QList<Case> cases{
        {"no callback: the account read ends it",
         test::concat({accountRead(chatgpt), QJsonArray{expect(u"eof"_s)}}), false, true, 0, false, {}},
        {"an API-key sign-in is no subscription and reads no usage",
         test::concat({accountRead(R"({"account": {"type": "apiKey"}})"), QJsonArray{expect(u"eof"_s)}}), true, false,
         0, false, {}},
        {"usage read",
         test::concat({accountRead(chatgpt),
                       QJsonArray{limitsRead,
                                  sendJson(R"({"id": 4, "result": {"rateLimits": {"primary": {"usedPercent": 30}}}})")}}),
         true, true, 1, true, {}},
        {"a failed usage read still gives the account",
         test::concat({accountRead(chatgpt),
                       QJsonArray{limitsRead, sendJson(R"({"id": 4, "error": {"code": 1, "message": "no"}})")}}),
         true, true, 1, false, {}},
        {"the tool ending after the account read",
         test::concat({accountRead(chatgpt), QJsonArray{limitsRead, QJsonObject{{u"exit"_s, 0}}}}), true, true, 1,
         false, {}},
        {"requests of the tool are refused and a stray usage answer ignored",
         QJsonArray{expect(u"initialize"_s), sendJson(R"({"id": 4, "result": {}})"),
                    sendJson(R"({"id": "x", "method": "item/tool/call", "params": {}})"),
                    QJsonObject{{u"expect"_s, u"error"_s}, {u"id"_s, u"x"_s}, {u"code"_s, -32601}},
                    sendJson(R"({"id": 1, "result": {}})"), expect(u"initialized"_s), expect(u"account/read"_s),
                    sendJson(R"({"id": 2, "result": {"account": {"type": "chatgpt"}}})")},
         false, true, 0, false, {}},
        {"an error answer", QJsonArray{expect(u"initialize"_s), sendJson(R"({"id": 1, "error": {"message": "bad"}})")}, false,
         false, 0, false, u"Codex could not complete sign-in."_s},
        {"the tool ends before the account", QJsonArray{expect(u"initialize"_s), QJsonObject{{u"exit"_s, 3}}}, true, false, 0,
         false, u"Sign-in ended or timed out."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeCodex codex;
        codex.script(c.steps);
        const Reading reading = readAccount(codex, c.withUsage);
        EXPECT_EQ(reading.failure, c.failure);
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(reading.identity);
            EXPECT_EQ(reading.identity->signedIn, c.signedIn);
        }
        EXPECT_EQ(reading.usageCalls, c.usageCalls);
        EXPECT_EQ(reading.usage.has_value(), c.usagePresent);
    }
}

TEST(CodexAccountSession, WritesTheHandshakeAndTheAccountRead)
{
    const FakeCodex codex;
    codex.script(test::concat({accountRead(R"({"account": {"type": "chatgpt"}})"), QJsonArray{expect(u"eof"_s)}}));
    ASSERT_TRUE(readAccount(codex, false).identity);
    const QList<QJsonObject> received = codex.received();
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[0], QJsonDocument::fromJson(R"({"id": 1, "method": "initialize", "params": {"clientInfo":
                  {"name": "quillon_accounts", "title": "Lanternhall", "version": "0.8.0"}}})")
                               .object());
    EXPECT_EQ(received[2], QJsonDocument::fromJson(R"({"id": 2, "method": "account/read", "params": {"refreshToken": false}})")
                               .object());
}

TEST(CodexAccountSession, ASilentToolTimesOut)
{
    const FakeCodex codex;
    codex.script({QJsonObject{{u"hang"_s, true}}});
    EXPECT_EQ(readAccount(codex, false, std::chrono::milliseconds(200)).failure, u"Sign-in ended or timed out."_s);
}

// A Claude Code stand-in that prints `output` for `auth status`.
class ClaudeStatus {
public:
    explicit ClaudeStatus(const QByteArray& output)
    {
        path_ = dir_.path() + u"/claude"_s;
        QFile file(path_);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ncat <<'EOF'\n" + output + "\nEOF\nexit 1\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString& path() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
};

TEST(AccountAuthentication, ClaudeStatusIsOneObject)
{
    const auto engine = std::make_shared<const ClaudeEngine>();
    const ClaudeStatus pretty("{\n  \"loggedIn\": true,\n  \"authMethod\": \"claude.ai\",\n  \"email\": \"o@x.y\"\n}");
    const auto identity = finish(AccountAuthentication::inspect(engine, pretty.path()));
    ASSERT_TRUE(identity.value) << "an error exit status does not matter";
    EXPECT_TRUE(identity.value->signedIn);
    EXPECT_EQ(identity.value->email, u"o@x.y"_s);

    const ClaudeStatus chatty("Checking…\n{\"loggedIn\": true}");
    const auto failed = finish(AccountAuthentication::inspect(engine, chatty.path()));
    ASSERT_TRUE(failed.error);
    try {
        std::rethrow_exception(failed.error);
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.message(), u"Could not read sign-in status."_s);
    }
}

// The ACP tools are read through the engine's own handshake in the account home, without a
// browser, and whatever that handshake throws reaches the caller unchanged.
TEST(AccountAuthentication, AnACPAccountIsReadThroughItsHandshake)
{
    const QString initialized =
        uR"("result":{"protocolVersion":1,"authMethods":[{"id":"oauth-personal"},{"id":"cached_token"}],"agentInfo":{"version":"1.5.3"}})"_s;
    const struct {
        const char* name;
        QString family;
        QStringList answers;
        QStringList methods;
        std::optional<bool> signedIn; // none: the agent's failure is thrown
        bool accessIssue = false;
    } cases[] = {
        {"gemini with its stored sign-in", u"gemini"_s, {initialized, u"\"result\":{}"_s},
         {u"initialize"_s, u"authenticate"_s}, true},
        {"gemini signed in to an account Google refuses", u"gemini"_s,
         {initialized, uR"("error":{"code":-32000,"message":"This account requires setting the GOOGLE_CLOUD_PROJECT env var"})"_s},
         {u"initialize"_s, u"authenticate"_s}, true, true},
        {"antigravity with a session", u"antigravity"_s, {initialized, u"\"result\":{\"sessionId\":\"s\"}"_s},
         {u"initialize"_s, u"session/new"_s}, true},
        {"antigravity signed out", u"antigravity"_s,
         {initialized, uR"("error":{"code":-32000,"message":"Authentication required"})"_s},
         {u"initialize"_s, u"session/new"_s}, false},
        {"grok's own failure", u"grok"_s,
         {initialized, u"\"result\":{}"_s, uR"("error":{"code":-32000,"message":"Quota exceeded"})"_s},
         {u"initialize"_s, u"authenticate"_s, u"session/new"_s}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        // Gemini's handshake finds its sign-in stored in the account home.
        ASSERT_TRUE(QDir(home.path()).mkpath(u".gemini"_s));
        QFile credentials(home.filePath(u".gemini/oauth_creds.json"_s));
        ASSERT_TRUE(credentials.open(QIODevice::WriteOnly));
        credentials.close();
        const ACPStandIn agent(ACPStandIn::answering(c.answers), true);
        const auto engine = std::make_shared<const ACPProvider>(
            c.family, AccountProfile{.id = c.family + u"-1"_s, .provider = c.family, .name = u"Work"_s, .home = home.path()});

        const auto read = finish(AccountAuthentication::inspect(engine, agent.executable()), kGenerousWaitMs);
        ASSERT_TRUE(read.done);
        if (c.signedIn) {
            ASSERT_TRUE(read.value);
            EXPECT_EQ(read.value->signedIn, *c.signedIn);
            EXPECT_EQ(read.value->accessIssue.has_value(), c.accessIssue);
        } else {
            const std::optional<ACPFailure> failure = read.thrown<ACPFailure>();
            ASSERT_TRUE(failure);
            EXPECT_EQ(*failure, ACPFailure(-32000, u"Quota exceeded"_s));
        }
        EXPECT_EQ(agent.methods(), c.methods);
        const auto started = agent.started();
        ASSERT_TRUE(started);
        EXPECT_EQ(started->first, home.path());
        if (c.family == u"gemini") {
            EXPECT_EQ(started->second, u"true"_s) << "a status read never opens a browser";
        }
    }
}

} // namespace
} // namespace lnh::test
