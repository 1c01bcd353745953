#include "engines-acp-api/ACPConnection.h"
#include "engines-acp-api/ACPProvider.h"

#include "engines/ProcessTransport.h"
#include "model/RunFailure.h"
#include "platform/BootTimer.h"
#include "support/Fixtures.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The handshake against the stand-in agent (tests/fixtures/acp/agent), which answers `initialize`
// with `answer`, then each further request with an empty result; it echoes what it reads to its
// standard error, so `sent` lists the methods and parameters the handshake wrote.
class ACPHandshakeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (connection)
            connection->close();
    }

    test::TaskResult<QJsonObject> handshake(const QString& family, const QString& answer, bool allowBrowser)
    {
        return test::finish(provider(family).prepare(start({u"\"result\":"_s + answer, u"\"result\":{}"_s}), allowBrowser));
    }

    ACPProvider provider(const QString& family) const
    {
        return ACPProvider{family, AccountProfile{.id = family + u"-1"_s, .provider = family, .name = u"Work"_s,
                                                  .home = home.path()}};
    }

    // Starts the stand-in; it answers the requests it reads in order with `answers` (the members
    // of each response after its id), then waits.
    std::shared_ptr<ACPConnection> start(const QStringList& answers)
    {
        QJsonArray steps;
        for (qsizetype i = 0; i < answers.size(); ++i) {
            steps.append(QJsonObject{{u"read"_s, true}});
            const QString line = u"{\"jsonrpc\":\"2.0\",\"id\":$%1,"_s.arg(i + 1) + answers[i] + u"}"_s;
            steps.append(QJsonObject{{u"line"_s, line}});
        }
        steps.append(QJsonObject{{u"hang"_s, true}});
        const auto process =
            ProcessTransport::start(test::fixturePath(u"acp/agent"_s),
                                    {QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))},
                                    QDir::rootPath(), {{u"PATH"_s, u"/usr/bin:/bin"_s}});
        connection = ACPConnection::create(process);
        connection->onDiagnostic = [this](const QString& line) {
            sent.append(QJsonDocument::fromJson(line.toUtf8()).object());
        };
        return connection;
    }

    // The methods the agent received, in order.
    QStringList methods() const
    {
        QStringList found;
        for (const QJsonObject& message : sent)
            found << message.value(u"method"_s).toString();
        return found;
    }

    static QString blocked(const test::TaskResult<QJsonObject>& result)
    {
        const std::optional<RunFailure> failure = result.thrown<RunFailure>();
        return failure && failure->isBlocked() ? failure->message() : QString();
    }

    ManualBootTimers timers;
    QTemporaryDir home;
    std::shared_ptr<ACPConnection> connection;
    QList<QJsonObject> sent;
};

// One line: the agent writes each answer as one line.
const QString withMethods =
    uR"({"protocolVersion":1,"authMethods":[{"id":"oauth-personal"},{"id":"cached_token"}],"agentInfo":{"version":"1.5.3"}})"_s;

TEST_F(ACPHandshakeTest, InitializesAndChecksTheProtocol)
{
    const auto result = handshake(u"gemini"_s, uR"({"protocolVersion":2,"authMethods":[{"id":"oauth-personal"}]})"_s, true);
    EXPECT_EQ(blocked(result), u"This CLI needs an ACP version supported by Lanternhall. Update it in Settings."_s);
    EXPECT_EQ(methods(), QStringList{u"initialize"_s}) << "refused before any authentication";
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first().value(u"params"_s).toObject(),
              QJsonDocument::fromJson(R"({"protocolVersion":1,"clientInfo":{"name":"lanternhall","version":"0.31.0"},
                  "clientCapabilities":{"fs":{"readTextFile":true,"writeTextFile":true},"terminal":false,
                  "elicitation":{"form":{}}}})")
                  .object());
}

TEST_F(ACPHandshakeTest, EachFamilyAuthenticatesItsOwnWay)
{
    const struct {
        const char* name;
        QString family;
        QString answer;
        bool allowBrowser;
        bool storedCredentials;
        QString refusal;                 // a blocked failure's text
        QJsonObject authenticate;        // the authenticate parameters, when one is sent
    } cases[] = {
        {"grok reuses its token headless", u"grok"_s, withMethods, true, false, {},
         QJsonObject{{u"methodId"_s, u"cached_token"_s}, {u"_meta"_s, QJsonObject{{u"headless"_s, true}}}}},
        {"grok without a token", u"grok"_s, uR"({"protocolVersion":1,"authMethods":[]})"_s, false, false,
         u"Sign in to Grok Build in Accounts & subscriptions first."_s, {}},
        {"antigravity in the background", u"antigravity"_s, withMethods, false, false, {}, {}},
        {"antigravity through the browser", u"antigravity"_s, withMethods, true, false, {},
         QJsonObject{{u"methodId"_s, u"oauth-personal"_s}}},
        {"antigravity too old", u"antigravity"_s,
         uR"({"protocolVersion":1,"authMethods":[{"id":"oauth-personal"}],"agentInfo":{"version":"1.5.2"}})"_s, true,
         false, u"Antigravity 1.5.3 or newer is required for separate app data. Use Update Antigravity in Accounts & subscriptions."_s,
         {}},
        {"antigravity without sign-in method", u"antigravity"_s,
         uR"({"protocolVersion":1,"agentInfo":{"version":"1.10.0"}})"_s, true, false,
         u"Update Antigravity to sign in with Google."_s, {}},
        {"gemini with stored credentials", u"gemini"_s, withMethods, false, true, {},
         QJsonObject{{u"methodId"_s, u"oauth-personal"_s}}},
        {"gemini through the browser", u"gemini"_s, withMethods, true, false, {},
         QJsonObject{{u"methodId"_s, u"oauth-personal"_s}}},
        {"gemini without google sign-in", u"gemini"_s, uR"({"protocolVersion":1})"_s, true, false,
         u"This Gemini CLI does not offer Google-account sign-in. Update it and try again."_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        QFile::remove(home.filePath(u".gemini/oauth_creds.json"_s));
        if (c.storedCredentials) {
            QDir(home.path()).mkpath(u".gemini"_s);
            QFile creds(home.filePath(u".gemini/oauth_creds.json"_s));
            ASSERT_TRUE(creds.open(QIODevice::WriteOnly));
        }
        const auto result = handshake(c.family, c.answer, c.allowBrowser);
        ASSERT_TRUE(result.done);
        EXPECT_EQ(blocked(result), c.refusal);
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(result.value);
            EXPECT_EQ(result.value->value(u"protocolVersion"_s).toInt(), 1);
        }
        if (c.authenticate.isEmpty()) {
            EXPECT_EQ(methods(), QStringList{u"initialize"_s});
        } else {
            ASSERT_EQ(methods(), (QStringList{u"initialize"_s, u"authenticate"_s}));
            EXPECT_EQ(sent.last().value(u"params"_s).toObject(), c.authenticate);
        }
        connection->close();
    }
}

TEST_F(ACPHandshakeTest, GeminiWithoutStoredSignInReadsAsSignedOut)
{
    const auto result = handshake(u"gemini"_s, withMethods, false);
    const std::optional<ACPFailure> failure = result.thrown<ACPFailure>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), -32000);
    EXPECT_EQ(failure->message(), u"Sign in to Gemini in Accounts & subscriptions first."_s);
    EXPECT_EQ(methods(), QStringList{u"initialize"_s});
}

TEST(ACPSignIn, FailuresThatMeanSignedOutOrAnAccessIssue)
{
    const struct {
        qint64 code;
        QString message;
        bool signedOut;
        std::optional<QString> issue;
    } cases[] = {
        {-32000, u"Authentication required"_s, true, std::nullopt},
        {-32000, u"AUTH REQUIRED"_s, true, std::nullopt},
        {-32603, u"authentication required"_s, false, std::nullopt},
        {-32000, u"authentication required now"_s, false, std::nullopt},
        {-32000, u"x: Manual authorization is required but the current session is non-interactive."_s, true, std::nullopt},
        {-32000, u"Sign in to Gemini in Accounts & subscriptions first."_s, true, std::nullopt},
        {-32000, u"This client is no longer supported for Gemini Code Assist for individuals."_s, false,
         u"Google sign-in succeeded, but Google no longer supports consumer subscriptions in Gemini CLI. Repeating "
         "sign-in will not fix this. Connect your Google plan with Antigravity in these settings, or use an API account "
         "with separate billing."_s},
        {-32000, u"This account requires setting the GOOGLE_CLOUD_PROJECT env var."_s, false,
         u"Google sign-in succeeded. This organization account also requires a Google Cloud project and Code Assist "
         "access before Gemini CLI can run tasks."_s},
        {-32001, u"This account requires setting the GOOGLE_CLOUD_PROJECT env var."_s, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const ACPFailure failure(c.code, c.message);
        EXPECT_EQ(ACPProvider::requiresAuthentication(failure), c.signedOut) << c.message.toStdString();
        const std::optional<AccountIdentity> issue = ACPProvider::geminiAccessIssue(failure);
        EXPECT_EQ(issue ? issue->accessIssue : std::nullopt, c.issue) << c.message.toStdString();
        if (issue) {
            EXPECT_TRUE(issue->signedIn);
            EXPECT_TRUE(issue->accessHelpURL);
        }
    }
}

TEST_F(ACPHandshakeTest, TheIdentityComesFromTheHandshakeAndASession)
{
    const QString grokReady = uR"("result":{"protocolVersion":1,"authMethods":[{"id":"cached_token"}]})"_s;
    const QString authRequired = uR"("error":{"code":-32000,"message":"auth required"})"_s;
    const QString otherError = uR"("error":{"code":-32000,"message":"Quota exceeded"})"_s;
    const struct {
        const char* name;
        QString family;
        QStringList answers;
        bool credentials;
        std::optional<bool> signedIn; // none: the failure is thrown
        bool issue = false;
    } cases[] = {
        {"antigravity signed in", u"antigravity"_s, {u"\"result\":"_s + withMethods, u"\"result\":{\"sessionId\":\"s\"}"_s}, false, true},
        {"antigravity signed out", u"antigravity"_s, {u"\"result\":"_s + withMethods, authRequired}, false, false},
        {"grok's other failure", u"grok"_s, {grokReady, u"\"result\":{}"_s, otherError}, false, std::nullopt},
        {"gemini without credentials", u"gemini"_s, {u"\"result\":"_s + withMethods}, false, false},
        {"gemini signed in", u"gemini"_s, {u"\"result\":"_s + withMethods, u"\"result\":{}"_s}, true, true},
        {"gemini needs a project", u"gemini"_s,
         {u"\"result\":"_s + withMethods,
          uR"("error":{"code":-32000,"message":"This account requires setting the GOOGLE_CLOUD_PROJECT env var"})"_s},
         true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(home.filePath(u".gemini/oauth_creds.json"_s));
        if (c.credentials) {
            QDir(home.path()).mkpath(u".gemini"_s);
            QFile creds(home.filePath(u".gemini/oauth_creds.json"_s));
            ASSERT_TRUE(creds.open(QIODevice::WriteOnly));
        }
        sent.clear();
        const auto result = test::finish(provider(c.family).authenticationIdentity(start(c.answers), false));
        ASSERT_TRUE(result.done);
        if (!c.signedIn) {
            EXPECT_TRUE(result.thrown<ACPFailure>());
        } else {
            ASSERT_TRUE(result.value);
            EXPECT_EQ(result.value->signedIn, *c.signedIn);
            EXPECT_EQ(result.value->accessIssue.has_value(), c.issue);
        }
        connection->close();
    }
}

TEST_F(ACPHandshakeTest, ARestoredAntigravityAccountReadsAsDisconnected)
{
    const QString restoredHome = home.filePath(u"restored"_s);
    const ACPProvider restored{u"antigravity"_s, AccountProfile{.id = u"antigravity-restored-1"_s,
                                                                .provider = u"antigravity"_s, .name = u"Old"_s,
                                                                .home = restoredHome}};
    const auto identity = test::finish(restored.inspectAuthentication(u"/bin/true"_s));
    ASSERT_TRUE(identity.value);
    EXPECT_FALSE(identity.value->signedIn);
    EXPECT_TRUE(identity.value->accessIssue.value_or(QString()).startsWith(u"This restored account is disconnected."_s));
    EXPECT_FALSE(QFileInfo::exists(restoredHome));
}

TEST(ACPSignIn, ClearingGeminiKeepsEveryOtherSetting)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(u".gemini"_s);
    for (const QString& name : {u"oauth_creds.json"_s, u"google_accounts.json"_s}) {
        QFile file(home.filePath(u".gemini/"_s + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFile settings(home.filePath(u".gemini/settings.json"_s));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"theme":"dark","security":{"auth":{"selectedType":"oauth-personal","useExternal":true},"folderTrust":{"enabled":true}}})");
    settings.close();

    const auto provider = [&](const QString& family) {
        return ACPProvider{family, AccountProfile{.id = family + u"-1"_s, .provider = family, .name = u"W"_s,
                                                  .home = home.path()}};
    };
    provider(u"grok"_s).clearAuthentication();
    EXPECT_TRUE(QFile::exists(home.filePath(u".gemini/oauth_creds.json"_s))) << "other families change nothing";

    provider(u"gemini"_s).clearAuthentication();
    EXPECT_FALSE(QFile::exists(home.filePath(u".gemini/oauth_creds.json"_s)));
    EXPECT_FALSE(QFile::exists(home.filePath(u".gemini/google_accounts.json"_s)));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray written = settings.readAll();
    settings.close();
    EXPECT_EQ(QJsonDocument::fromJson(written).object(),
              QJsonDocument::fromJson(R"({"theme":"dark","security":{"auth":{"useExternal":true},"folderTrust":{"enabled":true}}})")
                  .object());
    EXPECT_TRUE(written.contains("\n    \"security\"")) << "written pretty-printed";

    settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
    settings.write("{ not json");
    settings.close();
    EXPECT_ANY_THROW(provider(u"gemini"_s).clearAuthentication());
}

TEST(ACPProviderStart, ARestoredAntigravityAccountStartsNothingAndAHomeIsPrivate)
{
    QTemporaryDir root;
    const QString restoredHome = root.filePath(u"restored"_s);
    const ACPProvider restored{u"antigravity"_s, AccountProfile{.id = u"antigravity-restored-1"_s,
                                                                .provider = u"antigravity"_s, .name = u"Old"_s,
                                                                .home = restoredHome}};
    EXPECT_THROW(restored.connection(u"/bin/true"_s, std::nullopt, false), RunFailure);
    EXPECT_FALSE(QFileInfo::exists(restoredHome)) << "nothing is made for a restored account";

    const QString home = root.filePath(u"grok-1"_s);
    const ACPProvider grok{u"grok"_s, AccountProfile{.id = u"grok-1"_s, .provider = u"grok"_s, .name = u"Work"_s,
                                                     .home = home}};
    const std::shared_ptr<ACPConnection> started = grok.connection(u"/bin/true"_s, std::nullopt, false);
    ASSERT_TRUE(started);
    started->close();
    EXPECT_EQ(QFileInfo(home).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

} // namespace
} // namespace lnh
