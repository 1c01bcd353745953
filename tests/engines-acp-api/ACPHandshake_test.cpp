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
        const QString reply = u"{\"jsonrpc\":\"2.0\",\"id\":$1,\"result\":"_s + answer + u"}"_s;
        const QJsonArray steps{QJsonObject{{u"read"_s, true}}, QJsonObject{{u"line"_s, reply}},
                               QJsonObject{{u"read"_s, true}},
                               QJsonObject{{u"line"_s, u"{\"jsonrpc\":\"2.0\",\"id\":$2,\"result\":{}}"_s}},
                               QJsonObject{{u"hang"_s, true}}};
        const auto process =
            ProcessTransport::start(test::fixturePath(u"acp/agent"_s),
                                    {QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))},
                                    QDir::rootPath(), {{u"PATH"_s, u"/usr/bin:/bin"_s}});
        connection = ACPConnection::create(process);
        connection->onDiagnostic = [this](const QString& line) {
            sent.append(QJsonDocument::fromJson(line.toUtf8()).object());
        };
        const ACPProvider provider{family,
                                   AccountProfile{.id = family + u"-1"_s, .provider = family, .name = u"Work"_s,
                                                  .home = home.path()}};
        return test::finish(provider.prepare(connection, allowBrowser));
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
