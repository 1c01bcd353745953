// The ACP engine against a scripted agent built on the protocol's own SDK
// (tests/fixtures/acp/sdk-agent.mjs), which checks every request it receives against the
// protocol's schema: what the engine sends must pass it, and the engine must read what such an
// agent answers. The agent is started the way the engine starts every tool, with the family's
// arguments and the account's environment; it reads its scenario from the environment.

#include "engines-acp-api/ACPConnection.h"
#include "engines-acp-api/ACPProvider.h"

#include "model/RunFailure.h"
#include "platform/BootTimer.h"
#include "support/Fixtures.h"
#include "support/LoopbackServer.h"
#include "support/Peers.h"
#include "support/Printers.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

class ACPSDKAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString modules = test::installedPeer(u"acp-sdk/node_modules"_s);
        if (!QFileInfo::exists(modules + u"/@agentclientprotocol/sdk/package.json"_s))
            GTEST_SKIP() << "the ACP SDK is not installed under " << modules.toStdString();
        if (QStandardPaths::findExecutable(u"node"_s).isEmpty())
            GTEST_SKIP() << "node is not on PATH";
        ASSERT_TRUE(folder.isValid());
        environment.emplace_back(std::make_unique<test::ScopedEnvironment>("LNH_ACP_SDK", modules.toUtf8()));
        environment.emplace_back(std::make_unique<test::ScopedEnvironment>("LNH_ACP_SCENARIO", scenarioPath().toUtf8()));
        environment.emplace_back(std::make_unique<test::ScopedEnvironment>("LNH_ACP_LOG", logPath().toUtf8()));
    }

    void TearDown() override
    {
        if (connection)
            connection->close();
    }

    QString home() const { return folder.filePath(u"home"_s); }
    QString scenarioPath() const { return folder.filePath(u"scenario.json"_s); }
    QString logPath() const { return folder.filePath(u"agent.log"_s); }
    static QString agent() { return test::fixturePath(u"acp/sdk-agent.mjs"_s); }

    ACPProvider provider(const QString& family, const QString& id = {}) const
    {
        return ACPProvider{family, AccountProfile{.id = id.isEmpty() ? family + u"-1"_s : id, .provider = family,
                                                  .name = u"Work"_s, .home = home()}};
    }

    // Writes the scenario and starts the next part of the test with an empty log.
    void play(const QJsonObject& scenario)
    {
        ASSERT_TRUE(test::writeJsonFile(scenarioPath(), scenario));
        QFile::remove(logPath());
    }

    void storeGeminiSignIn()
    {
        ASSERT_TRUE(QDir().mkpath(home() + u"/.gemini"_s));
        QFile creds(home() + u"/.gemini/oauth_creds.json"_s);
        ASSERT_TRUE(creds.open(QIODevice::WriteOnly));
    }

    QList<QJsonObject> logged() const { return test::readJsonLines(logPath()); }

    // The methods the agent received, in order.
    QStringList methods() const
    {
        QStringList found;
        for (const QJsonObject& line : logged()) {
            if (line.contains(u"method"_s))
                found << line.value(u"method"_s).toString();
        }
        return found;
    }

    // The parameters of each `method` the agent received, in order.
    QList<QJsonObject> received(const QString& method) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& line : logged()) {
            if (line.value(u"method"_s).toString() == method)
                found << line.value(u"params"_s).toObject();
        }
        return found;
    }

    // What the SDK did not take as the engine sent it: a refusal ("refused initialize: ..."), or
    // the path of a member that its schema read otherwise (a malformed optional member becomes its
    // default there, silently).
    QStringList schemaProblems() const
    {
        QStringList problems;
        QMap<QString, QList<QJsonValue>> sent;
        QMap<QString, qsizetype> read;
        for (const QJsonObject& line : logged()) {
            if (line.contains(u"method"_s)) {
                sent[line.value(u"method"_s).toString()].append(line.value(u"params"_s));
            } else if (line.contains(u"refused"_s)) {
                problems << u"refused %1: %2"_s.arg(line.value(u"refused"_s).toString(),
                                                    line.value(u"error"_s).toObject().value(u"message"_s).toString());
            } else if (line.contains(u"parsed"_s)) {
                const QString method = line.value(u"parsed"_s).toString();
                const qsizetype index = read[method]++;
                if (index < sent[method].size())
                    compare(sent[method][index], line.value(u"params"_s), method, problems);
            }
        }
        return problems;
    }

    static void compare(const QJsonValue& sent, const QJsonValue& read, const QString& path, QStringList& problems)
    {
        if (sent.isObject() && read.isObject()) {
            const QJsonObject object = sent.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                compare(it.value(), read.toObject().value(it.key()), path + u'.' + it.key(), problems);
        } else if (sent.isArray() && read.isArray() && sent.toArray().size() == read.toArray().size()) {
            for (qsizetype i = 0; i < sent.toArray().size(); ++i)
                compare(sent.toArray().at(i), read.toArray().at(i), path + u'[' + QString::number(i) + u']', problems);
        } else if (sent != read) {
            problems << path;
        }
    }

    // Whether the agent process of this scenario has ended (and been reaped).
    bool agentEnded() const
    {
        const QList<QJsonObject> lines = logged();
        if (lines.isEmpty() || !lines.first().contains(u"started"_s))
            return false;
        const auto pid = static_cast<pid_t>(lines.first().value(u"started"_s).toInteger());
        return ::kill(pid, 0) == -1 && errno == ESRCH;
    }

    static QString blocked(const std::exception_ptr& error)
    {
        const std::optional<RunFailure> failure = test::thrown<RunFailure>(error);
        return failure && failure->isBlocked() ? failure->message() : QString();
    }

    ManualBootTimers timers; // no time limit runs out on its own
    QTemporaryDir folder;
    std::vector<std::unique_ptr<test::ScopedEnvironment>> environment;
    std::shared_ptr<ACPConnection> connection;
};

TEST_F(ACPSDKAgentTest, EachFamilysHandshakePassesTheProtocolSchema)
{
    const QJsonObject offered = json(R"({"protocolVersion": 1, "agentInfo": {"name": "agent", "version": "1.5.3"},
        "authMethods": [{"id": "oauth-personal", "name": "Google"}, {"id": "cached_token", "name": "Token"}]})");
    const struct {
        const char* name;
        QString family;
        QStringList arguments;      // how the family's arguments begin
        QJsonObject authenticate;   // none: no authenticate is sent
    } cases[] = {
        {"gemini with a stored sign-in", u"gemini"_s, {u"--acp"_s, u"--approval-mode"_s, u"default"_s},
         json(R"({"methodId": "oauth-personal"})")},
        {"grok with its cached token", u"grok"_s, {u"--no-auto-update"_s, u"agent"_s, u"stdio"_s},
         json(R"({"methodId": "cached_token", "_meta": {"headless": true}})")},
        {"antigravity without a browser", u"antigravity"_s, {u"acp"_s, u"--disable-telemetry"_s, u"--gemini-dir"_s}, {}},
    };
    storeGeminiSignIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        play(QJsonObject{{u"answers"_s, QJsonObject{{u"initialize"_s, QJsonObject{{u"result"_s, offered}}}}}});
        const ACPProvider engine = provider(c.family);
        connection = engine.connection(agent(), std::nullopt, false);
        const auto result = test::finish(engine.prepare(connection, false));
        ASSERT_TRUE(result.done);
        ASSERT_TRUE(result.value);
        EXPECT_EQ(*result.value, offered);
        EXPECT_EQ(schemaProblems(), QStringList());

        const QList<QJsonObject> lines = logged();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first().value(u"arguments"_s).toVariant().toStringList().mid(0, c.arguments.size()), c.arguments);
        if (c.authenticate.isEmpty()) {
            EXPECT_EQ(methods(), QStringList{u"initialize"_s});
        } else {
            EXPECT_EQ(methods(), (QStringList{u"initialize"_s, u"authenticate"_s}));
            EXPECT_EQ(received(u"authenticate"_s), QList<QJsonObject>{c.authenticate});
        }
        connection->close();
        connection.reset();
    }
}

TEST_F(ACPSDKAgentTest, SigningOutNeedsTheAgentsCapability)
{
    const struct {
        const char* name;
        const char* initialize;
        QString refusal;
    } cases[] = {
        {"offered", R"({"result": {"protocolVersion": 1, "agentInfo": {"name": "agy", "version": "1.5.3"},
             "agentCapabilities": {"auth": {"logout": {}}}}})", {}},
        {"not offered", R"({"result": {"protocolVersion": 1, "agentInfo": {"name": "agy", "version": "1.5.3"},
             "agentCapabilities": {"auth": {}}}})",
         u"This Antigravity version cannot sign out through the app. Update its CLI first."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        play(QJsonObject{{u"answers"_s, QJsonObject{{u"initialize"_s, json(c.initialize)}}}});
        const auto result = test::finish(provider(u"antigravity"_s).signOut(agent()));
        ASSERT_TRUE(result.done);
        EXPECT_EQ(blocked(result.error), c.refusal);
        EXPECT_EQ(methods().contains(u"logout"_s), c.refusal.isEmpty());
        EXPECT_EQ(schemaProblems(), QStringList());
        EXPECT_TRUE(test::waitUntil([&] { return agentEnded(); }, test::kGenerousWaitMs)) << "the agent is stopped";
    }
}

// The whole catalogue read of Gemini and Grok: one session in the account home, its models as
// announced, and no option ever changed.
TEST_F(ACPSDKAgentTest, TheCatalogueIsTheModelsOfOneSession)
{
    const QString reported = u"Reported by the connected CLI account."_s;
    const struct {
        const char* name;
        QString family;
        QJsonObject session; // the session/new result
        QList<AvailableModel> expected;
    } cases[] = {
        {"a model option: auto, one id twice and current, groups", u"gemini"_s,
         json(R"({"sessionId": "s", "configOptions": [
             {"id": "mode", "name": "Mode", "type": "select", "currentValue": "pro", "options": [{"value": "pro"}]},
             {"id": "model", "name": "Model", "type": "select", "currentValue": "pro", "options": [
                 {"value": "auto", "name": "Auto"},
                 {"value": "pro", "name": "Pro", "description": "The strong one"},
                 {"value": "pro", "name": "Pro again"},
                 {"group": "fast", "name": "Fast", "options": [{"value": "flash", "name": "Flash"}, {"value": "lite"}]}]}],
             "models": {"currentModelId": "flash", "availableModels": [{"modelId": "listed"}]}})"),
         {{.id = u"pro"_s, .name = u"Pro"_s, .description = u"The strong one"_s, .isDefault = true},
          {.id = u"flash"_s, .name = u"Flash"_s, .description = reported},
          {.id = u"lite"_s, .name = u"lite"_s, .description = reported}}},
        {"the model list, orchestrators and automatic choices left out", u"grok"_s,
         json(R"({"sessionId": "s", "models": {"currentModelId": "grok-code", "availableModels": [
             {"modelId": "AUTO"}, {"modelId": "Team-Orchestrator", "name": "Team"},
             {"modelId": "grok-code", "name": "Grok Code"}, {"modelId": "grok-4", "name": "Grok 4", "description": "Big"}]}})"),
         {{.id = u"grok-code"_s, .name = u"Grok Code"_s, .description = reported, .isDefault = true},
          {.id = u"grok-4"_s, .name = u"Grok 4"_s, .description = u"Big"_s}}},
        {"no model list", u"grok"_s, json(R"({"sessionId": "s"})"), {}},
    };
    storeGeminiSignIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        play(QJsonObject{{u"answers"_s, QJsonObject{{u"initialize"_s, json(R"({"result": {"protocolVersion": 1,
                              "authMethods": [{"id": "oauth-personal", "name": "Google"}, {"id": "cached_token", "name": "Token"}]}})")},
                                                    {u"session/new"_s, QJsonObject{{u"result"_s, c.session}}}}}});
        const auto result = test::finish(provider(c.family).availableModels(agent()));
        ASSERT_TRUE(result.done);
        ASSERT_TRUE(result.value) << "the read failed";
        EXPECT_EQ(*result.value, c.expected);
        EXPECT_EQ(methods().mid(1), (QStringList{u"authenticate"_s, u"session/new"_s})) << "no model is probed";
        EXPECT_EQ(schemaProblems(), QStringList());
        EXPECT_EQ(received(u"session/new"_s),
                  (QList<QJsonObject>{QJsonObject{{u"cwd"_s, home()}, {u"mcpServers"_s, QJsonArray()}}}));
        EXPECT_TRUE(test::waitUntil([&] { return agentEnded(); }, test::kGenerousWaitMs)) << "the agent is stopped";
    }
}

const char* const antigravityReady =
    R"({"result": {"protocolVersion": 1, "agentInfo": {"name": "agy", "version": "1.5.3"},
        "authMethods": [{"id": "oauth-personal", "name": "Google"}]}})";

// Antigravity's session: the automatic choice, then "pro" (current), "flash" and "lite".
const char* const antigravitySession =
    R"({"result": {"sessionId": "agy-1", "configOptions": [{"id": "model", "category": "model", "name": "Model",
        "type": "select", "currentValue": "pro", "options": [
            {"value": "auto-route", "name": "Auto"}, {"value": "pro", "name": "Pro"}, {"value": "flash", "name": "Flash"},
            {"value": "lite"}]}]}})";

TEST_F(ACPSDKAgentTest, AntigravityConfirmsEachModelAndTellsItsThinkingLevels)
{
    play(QJsonObject{
        {u"answers"_s,
         QJsonObject{{u"initialize"_s, json(antigravityReady)},
                     {u"session/new"_s, json(antigravitySession)},
                     {u"session/set_config_option"_s, QJsonArray{json(R"({"result": {"configOptions": [
                         {"id": "model", "name": "Model", "type": "select", "currentValue": "pro", "options": []},
                         {"id": "effort", "category": "thought_level", "name": "Thinking", "type": "select",
                          "currentValue": "low", "options": [{"value": "low", "name": "Low"}, {"value": "high"}]}]}})"),
                                                                 // the session's own options, the model chosen
                                                                 json(R"({"echo": true})")}}}}});
    const auto result = test::finish(provider(u"antigravity"_s).availableModels(agent()));
    ASSERT_TRUE(result.done);
    ASSERT_TRUE(result.value) << "the read failed";
    EXPECT_EQ(*result.value,
              (QList<AvailableModel>{{.id = u"pro"_s, .name = u"Pro"_s,
                                      .description = u"Reported by the connected CLI account."_s,
                                      .efforts = {{u"low"_s, u"Low"_s}, {u"high"_s, u"high"_s}},
                                      .defaultEffort = u"low"_s, .isDefault = true},
                                     {.id = u"flash"_s, .name = u"Flash"_s,
                                      .description = u"Reported by the connected CLI account."_s},
                                     {.id = u"lite"_s, .name = u"lite"_s,
                                      .description = u"Reported by the connected CLI account."_s}}));
    EXPECT_EQ(methods(), (QStringList{u"initialize"_s, u"session/new"_s, u"session/set_config_option"_s,
                                      u"session/set_config_option"_s, u"session/set_config_option"_s}))
        << "no sign-in in the background, and the automatic choice is not probed";
    EXPECT_EQ(received(u"session/set_config_option"_s),
              (QList<QJsonObject>{json(R"({"sessionId": "agy-1", "configId": "model", "value": "pro"})"),
                                  json(R"({"sessionId": "agy-1", "configId": "model", "value": "flash"})"),
                                  json(R"({"sessionId": "agy-1", "configId": "model", "value": "lite"})")}));
    EXPECT_EQ(schemaProblems(), QStringList());
    EXPECT_TRUE(test::waitUntil([&] { return agentEnded(); }, test::kGenerousWaitMs)) << "the agent is stopped";
}

TEST_F(ACPSDKAgentTest, AntigravityNotConfirmingAModelFailsTheWholeRead)
{
    const QString unconfirmed = u"The CLI did not confirm the requested model. Update it before using this account."_s;
    const struct {
        const char* name;
        const char* secondAnswer; // to the probe of "flash", after "pro" was confirmed
        QString refusal;          // none: the agent's error passes unchanged
    } cases[] = {
        {"another model", R"({"result": {"configOptions": [{"id": "model", "name": "Model", "type": "select",
             "currentValue": "pro", "options": []}]}})", unconfirmed},
        {"no model option", R"({"result": {"configOptions": []}})", unconfirmed},
        {"no current value", R"({"result": {"configOptions": [{"id": "model", "options": []}]}})", unconfirmed},
        {"an error", R"({"error": {"code": -32602, "message": "Unknown model"}})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        play(QJsonObject{{u"answers"_s, QJsonObject{{u"initialize"_s, json(antigravityReady)},
                                                    {u"session/new"_s, json(antigravitySession)},
                                                    {u"session/set_config_option"_s,
                                                     QJsonArray{json(R"({"echo": true})"), json(c.secondAnswer)}}}}});
        const auto result = test::finish(provider(u"antigravity"_s).availableModels(agent()));
        ASSERT_TRUE(result.done);
        EXPECT_FALSE(result.value);
        if (c.refusal.isEmpty()) {
            const std::optional<ACPFailure> failure = result.thrown<ACPFailure>();
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->code(), -32602);
            EXPECT_EQ(failure->message(), u"Unknown model"_s);
        } else {
            EXPECT_EQ(blocked(result.error), c.refusal);
        }
        EXPECT_EQ(received(u"session/set_config_option"_s).size(), 2) << "nothing probed after the failure";
        EXPECT_TRUE(test::waitUntil([&] { return agentEnded(); }, test::kGenerousWaitMs)) << "the agent is stopped";
    }
}

TEST_F(ACPSDKAgentTest, ARestoredAntigravityAccountHasNoCatalogueAndStartsNothing)
{
    play(QJsonObject{{u"answers"_s, QJsonObject{{u"initialize"_s, json(antigravityReady)},
                                                {u"session/new"_s, json(antigravitySession)}}}});
    const auto result = test::finish(provider(u"antigravity"_s, u"antigravity-restored-1"_s).availableModels(agent()));
    ASSERT_TRUE(result.value);
    EXPECT_TRUE(result.value->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(logPath())) << "no agent was started";
    EXPECT_FALSE(QFileInfo::exists(home()));
}

} // namespace
} // namespace lnh
