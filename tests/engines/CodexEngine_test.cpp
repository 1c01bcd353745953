#include "engines/CodexEngine.h"
#include "ClaudeTestSupport.h"
#include "CodexTestSupport.h"
#include "engines/EngineRegistry.h"
#include "platform/BootTimer.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh::codex_engine_test {
namespace {

using namespace Qt::StringLiterals;
using test::concat;
using test::FakeCodex;
using test::finish;
using test::ScopedEnvironment;
using test::send;
using test::sendJson;

const QStringList kCodexExcluded{u"OPENAI_API_KEY"_s, u"CODEX_API_KEY"_s, u"CODEX_HOME"_s, u"CODEX_SQLITE_HOME"_s};

// How a discovery ended: "ok" and the model ids, or as any task of an engine ends.
QString outcome(const test::TaskResult<QList<AvailableModel>>& result)
{
    if (!result.done || result.error)
        return test::outcome(result);
    QStringList ids;
    for (const AvailableModel& model : *result.value)
        ids.append(model.id);
    return u"ok: "_s + ids.join(u',');
}

TEST(CodexEngineTest, TheProfileDecidesTheDescriptorAndTheHome)
{
    const QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().toUtf8());
    const QString primary = data.path() + u"/Tallowmere/accounts/codex-primary"_s;
    ASSERT_EQ(CodexEngine::primaryHome(), primary);

    // The app's own values of every excluded name, none of which may reach the tool.
    std::vector<std::unique_ptr<ScopedEnvironment>> inherited;
    for (const QString& name : kCodexExcluded)
        inherited.push_back(std::make_unique<ScopedEnvironment>(name.toUtf8(), "from-the-app"));
    const ScopedEnvironment kept("LNH_TEST_KEPT", "kept");

    const struct {
        const char* name;
        std::optional<AccountProfile> profile;
        QString id;
        QString label;
        QString home;
    } cases[] = {
        {"the primary engine", std::nullopt, u"codex"_s, u"Codex"_s, primary},
        {"an account with a home folder",
         AccountProfile{.id = u"codex-7"_s, .provider = u"codex"_s, .name = u"Work"_s, .home = u"/x/accounts/codex-7"_s},
         u"codex-7"_s, u"Work"_s, u"/x/accounts/codex-7"_s},
        {"an account without one", AccountProfile{.id = u"codex-8"_s, .provider = u"codex"_s, .name = u"Home"_s},
         u"codex-8"_s, u"Home"_s, primary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CodexEngine engine(c.profile);
        const EngineInfo info = engine.info();
        EXPECT_EQ(info.id, c.id);
        EXPECT_EQ(info.label, c.label);
        EXPECT_EQ(info.symbol, u"chevron.left.forwardslash.chevron.right"_s);
        EXPECT_EQ(info.executable, u"codex"_s);
        EXPECT_EQ(info.login, u"codex login"_s);
        EXPECT_EQ(info.setupURL.scheme(), u"https"_s);
        EXPECT_EQ(info.providerID, u"codex"_s);
        EXPECT_EQ(engine.excludedEnvironment(), kCodexExcluded);
        EXPECT_EQ(engine.startupArguments(), (QStringList{u"-c"_s, u"sqlite_home=\""_s + c.home + u"\""_s}));
        EXPECT_EQ(engine.timeouts(), (CodexStartupTimeouts{std::chrono::seconds(25), std::chrono::seconds(120)}));

        const QMap<QString, QString> environment = engine.processEnvironment(u"/opt/codex/bin/codex"_s);
        EXPECT_FALSE(environment.contains(u"OPENAI_API_KEY"_s));
        EXPECT_FALSE(environment.contains(u"CODEX_API_KEY"_s));
        EXPECT_EQ(environment.value(u"CODEX_HOME"_s), c.home);
        EXPECT_EQ(environment.value(u"CODEX_SQLITE_HOME"_s), c.home);
        EXPECT_EQ(environment.value(u"LNH_TEST_KEPT"_s), u"kept"_s);
    }
}

TEST(CodexEngineTest, TheSQLiteHomeIsOneQuotedArgument)
{
    const struct {
        QString home;
        QString setting;
    } cases[] = {
        {u"/Users/a b/Tallowmere \"x\"/home"_s, u"sqlite_home=\"/Users/a b/Tallowmere \\\"x\\\"/home\""_s},
        {u"/back\\slash"_s, u"sqlite_home=\"/back\\\\slash\""_s},
        {u"/tab\there/new\nline/\x01"_s, u"sqlite_home=\"/tab\\there/new\\nline/\\u0001\""_s},
        {u"/Zürich/数据"_s, u"sqlite_home=\"/Zürich/数据\""_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodexEngine::sqliteHomeSetting(c.home), c.setting) << c.home.toStdString();

    const CodexEngine engine(AccountProfile{.id = u"codex-9"_s, .provider = u"codex"_s, .name = u"Q"_s,
                                            .home = cases[0].home});
    EXPECT_EQ(engine.startupArguments(), (QStringList{u"-c"_s, cases[0].setting}));
}

TEST(CodexEngineTest, RunsSwitchOffTheToolsOwnContext)
{
    EXPECT_EQ(CodexEngine::runtimeContextArguments(),
              (QStringList{u"-c"_s, u"skills.include_instructions=false"_s, u"-c"_s, u"features.apps=false"_s,
                           u"-c"_s, u"features.plugins=false"_s, u"-c"_s, u"features.recommended_plugins=false"_s,
                           u"-c"_s, u"features.tool_suggest=false"_s, u"-c"_s, u"agents.enabled=false"_s, u"-c"_s,
                           u"features.multi_agent=false"_s, u"-c"_s, u"features.multi_agent_v2=false"_s}));
}

TEST(CodexEngineTest, OnlyAChatGPTSignInCounts)
{
    const struct {
        const char* name;
        LoginStatus status;
        bool signedIn;
    } cases[] = {
        {"on standard output", {0, u"Logged in using ChatGPT"_s, {}}, true},
        {"in lower case on standard error", {0, {}, u"logged in using chatgpt"_s}, true},
        {"the same text, but the tool failed", {1, {}, u"logged in using chatgpt"_s}, false},
        {"an API key", {0, u"Logged in using an API key - sk-proj-***"_s, {}}, false},
        {"signed out", {1, {}, u"Not logged in"_s}, false},
        {"nothing", {0, {}, {}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodexEngine::isChatGPTSignIn(c.status), c.signedIn) << c.name;
}

TEST(CodexEngineTest, CheckLoginAsksTheToolInItsHome)
{
    const FakeCodex codex;
    const ScopedEnvironment key("OPENAI_API_KEY", "sk-from-the-app");
    const ScopedEnvironment home("CODEX_HOME", "/somewhere/else");
    codex.script({}, QJsonObject{{u"stderr"_s, u"Logged in using ChatGPT"_s}, {u"exit"_s, 0}});
    const CodexEngine engine(codex.profile());
    const auto answer = finish(engine.checkLogin(FakeCodex::executable()));
    ASSERT_TRUE(answer.value) << "the check failed";
    EXPECT_TRUE(*answer.value);

    const QJsonObject invocation = codex.invocation();
    EXPECT_EQ(invocation.value(u"args"_s).toArray(),
              (QJsonArray{u"-c"_s, QString(u"sqlite_home=\""_s + codex.home() + u"\""_s), u"login"_s, u"status"_s}));
    EXPECT_EQ(invocation.value(u"cwd"_s).toString(), QDir::homePath());
    EXPECT_EQ(invocation.value(u"CODEX_HOME"_s).toString(), codex.home());
    EXPECT_EQ(invocation.value(u"CODEX_SQLITE_HOME"_s).toString(), codex.home());
    EXPECT_FALSE(invocation.value(u"env"_s).toArray().contains(u"OPENAI_API_KEY"_s));

    codex.script({}, QJsonObject{{u"stdout"_s, u"Logged in using ChatGPT"_s}, {u"exit"_s, 1}});
    EXPECT_EQ(finish(engine.checkLogin(FakeCodex::executable())).value, false);

    // A tool that is not there is a failure, not a signed-out answer.
    const auto missing = finish(engine.checkLogin(u"/nonexistent/codex"_s));
    ASSERT_TRUE(missing.error);
    EXPECT_THROW(std::rethrow_exception(missing.error), ProcessStartFailure);
}

// The steps of the stand-in app-server.
QJsonObject expectCall(const QString& method, const QJsonObject& params)
{
    return {{u"expect"_s, method}, {u"params"_s, params}};
}

QJsonArray handshake()
{
    return {expectCall(u"initialize"_s, QJsonObject{{u"clientInfo"_s, QJsonObject{{u"name"_s, u"lnh_models"_s},
                                                                               {u"version"_s, u"1.0"_s}}}}),
            sendJson(R"({"id": 1, "result": {"userAgent": "codex"}})"),
            expectCall(u"initialized"_s, QJsonObject())};
}

QJsonObject expectPage(const std::optional<QString>& cursor = std::nullopt)
{
    QJsonObject params{{u"includeHidden"_s, false}, {u"limit"_s, 100}};
    if (cursor)
        params.insert(u"cursor"_s, *cursor);
    return expectCall(u"model/list"_s, params);
}

QJsonObject model(const QString& id) { return {{u"model"_s, id}, {u"displayName"_s, id.toUpper()}}; }

QJsonObject modelPage(const QJsonArray& models, const QJsonValue& nextCursor = QJsonValue::Null)
{
    return send({{u"id"_s, 2}, {u"result"_s, QJsonObject{{u"data"_s, models}, {u"nextCursor"_s, nextCursor}}}});
}

// `pages` pages of one model each; every page but the last offers the next cursor, and the last
// one offers `lastCursor` too when given.
QJsonArray pagesOf(int pages, const std::optional<QString>& lastCursor = std::nullopt)
{
    QJsonArray steps;
    for (int i = 0; i < pages; ++i) {
        steps.append(expectPage(i == 0 ? std::nullopt : std::optional(u"c%1"_s.arg(i))));
        const bool last = i == pages - 1;
        const QJsonValue next = !last ? QJsonValue(u"c%1"_s.arg(i + 1))
            : lastCursor            ? QJsonValue(*lastCursor)
                                    : QJsonValue(QJsonValue::Null);
        steps.append(modelPage({model(u"m%1"_s.arg(i + 1))}, next));
    }
    return steps;
}

QString modelIDs(int count)
{
    QStringList ids;
    for (int i = 1; i <= count; ++i)
        ids.append(u"m%1"_s.arg(i));
    return ids.join(u',');
}

TEST(CodexEngineTest, ModelDiscoveryPagesThroughTheCatalogue)
{
    const QString invalid = u"execution: Invalid model catalogue pagination."_s;
    const QString ended = u"execution: Model discovery ended or timed out."_s;
    const QString unavailable = u"execution: The subscription’s model catalogue is unavailable."_s;
    const struct {
        const char* name;
        QJsonArray steps;
        QString outcome;
    } cases[] = {
        {"one page without a cursor", concat({handshake(), {expectPage(), modelPage({model(u"a"_s), model(u"b"_s)})}}),
         u"ok: a,b"_s},
        {"an empty cursor ends the listing", concat({handshake(), {expectPage(), modelPage({model(u"a"_s)}, u""_s)}}),
         u"ok: a"_s},
        {"an empty first page", concat({handshake(), {expectPage(), modelPage({})}}), u"ok: "_s},
        {"hidden and unusable entries are left out",
         concat({handshake(),
                 {expectPage(), sendJson(R"({"id": 2, "result": {"data": [
                      {"model": "shown"}, {"model": "secret", "hidden": true}, {"model": ""}, {"displayName": "x"},
                      "not an object", {"model": "last", "hidden": false}]}})")}}),
         u"ok: shown,last"_s},
        {"the same model on two pages is listed once, where it came first",
         concat({handshake(),
                 {expectPage(), modelPage({model(u"a"_s), model(u"b"_s)}, u"next"_s), expectPage(u"next"_s),
                  modelPage({model(u"c"_s), model(u"a"_s)})}}),
         u"ok: a,b,c"_s},
        {"a repeated cursor",
         concat({handshake(),
                 {expectPage(), modelPage({model(u"a"_s)}, u"c1"_s), expectPage(u"c1"_s), modelPage({model(u"b"_s)}, u"c1"_s)}}),
         invalid},
        {"a listing that ends on its twentieth page", concat({handshake(), pagesOf(20)}), u"ok: "_s + modelIDs(20)},
        {"a twentieth page that still offers a cursor", concat({handshake(), pagesOf(20, u"c20"_s)}), invalid},
        {"an error reply to the page request",
         concat({handshake(), {expectPage(), sendJson(R"({"id": 2, "error": {"code": -32000, "message": "no"}})")}}),
         unavailable},
        {"an error reply to initialize",
         {expectCall(u"initialize"_s, QJsonObject{{u"clientInfo"_s, QJsonObject{{u"name"_s, u"lnh_models"_s},
                                                                             {u"version"_s, u"1.0"_s}}}}),
          sendJson(R"({"id": 1, "error": {"code": -32600, "message": "Not initialized"}})")},
         unavailable},
        {"the app-server ends before the listing is complete",
         concat({handshake(), {expectPage(), modelPage({model(u"a"_s)}, u"c1"_s), expectPage(u"c1"_s),
                               QJsonObject{{u"exit"_s, 0}}}}),
         ended},
        {"noise, notifications and other replies are ignored",
         concat({handshake(),
                 {QJsonObject{{u"line"_s, u"not json"_s}}, QJsonObject{{u"stderr"_s, u"a warning"_s}},
                  sendJson(R"({"method": "configWarning", "params": {"summary": "x"}})"),
                  sendJson(R"({"id": 7, "result": {"data": [{"model": "stray"}]}})"),
                  sendJson(R"({"id": "2", "result": {"data": [{"model": "text-id"}]}})"), expectPage(),
                  modelPage({model(u"a"_s)})}}),
         u"ok: a"_s},
        {"a request from the tool is refused with its own id, and the listing goes on",
         concat({handshake(),
                 {expectPage(),
                  sendJson(R"({"id": "approval-1", "method": "item/commandExecution/requestApproval", "params": {}})"),
                  QJsonObject{{u"expect"_s, u"error"_s}, {u"id"_s, u"approval-1"_s}, {u"code"_s, -32601}},
                  sendJson(R"({"id": 0, "method": "account/chatgptAuthTokens/refresh", "params": {}})"),
                  QJsonObject{{u"expect"_s, u"error"_s}, {u"id"_s, 0}, {u"code"_s, -32601}},
                  modelPage({model(u"a"_s)})}}),
         u"ok: a"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeCodex codex;
        codex.script(c.steps);
        const CodexEngine engine(codex.profile());
        const auto result = finish(engine.availableModels(FakeCodex::executable()), 20000);
        EXPECT_EQ(outcome(result), c.outcome);
    }
}

TEST(CodexEngineTest, ModelDiscoveryStartsTheAppServerInTheProfile)
{
    const FakeCodex codex;
    codex.script(concat({handshake(),
                         {expectPage(),
                          sendJson(R"({"id": "r", "method": "item/tool/requestUserInput", "params": {}})"),
                          QJsonObject{{u"expect"_s, u"error"_s}, {u"id"_s, u"r"_s}, {u"code"_s, -32601}},
                          sendJson(R"({"id": 2, "result": {"data": [{"model": "gpt-x", "description": "Fast",
                              "defaultReasoningEffort": "medium", "isDefault": true,
                              "supportedReasoningEfforts": [{"reasoningEffort": "low", "description": "Quick"},
                                                            {"description": "no effort"},
                                                            {"reasoningEffort": "high"}]}]}})")}}));
    const CodexEngine engine(codex.profile());
    const auto result = finish(engine.availableModels(FakeCodex::executable()));
    ASSERT_TRUE(result.value) << outcome(result).toStdString();
    EXPECT_EQ(*result.value,
              (QList<AvailableModel>{{.id = u"gpt-x"_s, .name = u"gpt-x"_s, .description = u"Fast"_s,
                                      .efforts = {{u"low"_s, u"Quick"_s}, {u"high"_s, QString()}},
                                      .defaultEffort = u"medium"_s, .isDefault = true}}));

    const QJsonObject invocation = codex.invocation();
    // Plug-ins off: a signed-out tool would otherwise reach for outside hosts to sync them.
    EXPECT_EQ(invocation.value(u"args"_s).toArray(),
              (QJsonArray{u"-c"_s, QString(u"sqlite_home=\""_s + codex.home() + u"\""_s), u"-c"_s,
                          u"features.plugins=false"_s, u"app-server"_s, u"--listen"_s, u"stdio://"_s}));
    EXPECT_EQ(invocation.value(u"cwd"_s).toString(), QDir::homePath());
    EXPECT_EQ(invocation.value(u"CODEX_HOME"_s).toString(), codex.home());

    // What the app-server read: the handshake, the page request and the one refusal, no "jsonrpc".
    const QList<QJsonObject> received = codex.received();
    ASSERT_EQ(received.size(), 4);
    EXPECT_EQ(received[1], (QJsonObject{{u"method"_s, u"initialized"_s}, {u"params"_s, QJsonObject()}}));
    EXPECT_EQ(received[2].value(u"id"_s).toInt(), 2);
    EXPECT_EQ(received[3],
              (QJsonObject{{u"id"_s, u"r"_s},
                           {u"error"_s, QJsonObject{{u"code"_s, -32601},
                                                    {u"message"_s, u"Unsupported during model discovery: "
                                                                   u"item/tool/requestUserInput"_s}}}}));
}

TEST(CodexEngineTest, ModelDiscoveryStopsASilentOrCancelledAppServer)
{
    const QJsonArray silence = concat({handshake(), {QJsonObject{{u"hang"_s, true}}}});
    // No clock stops an app-server here; the test reaches the time limit itself.
    ManualBootTimers timers;

    // Silent: stopped when its time is up.
    const FakeCodex codex;
    codex.script(silence);
    const CodexEngine engine(codex.profile());
    const auto silent = test::begin(engine.availableModels(FakeCodex::executable()));
    ASSERT_TRUE(test::waitUntil([&] { return codex.hanging(); }, 60000));
    EXPECT_EQ(timers.armed(), QList{CodexEngine::discoveryLimit});
    EXPECT_EQ(timers.fire(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return silent->done; }, 60000));
    EXPECT_EQ(outcome(*silent), u"execution: Model discovery ended or timed out."_s);

    // Cancelled: stopped at once, its time never up.
    const FakeCodex cancelled;
    cancelled.script(silence);
    const CodexEngine cancelledEngine(cancelled.profile());
    CancellationToken cancellation;
    const auto result = test::begin(cancelledEngine.availableModels(FakeCodex::executable(), cancellation));
    ASSERT_TRUE(test::waitUntil([&] { return cancelled.hanging(); }, 60000));
    cancellation.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return result->done; }, 60000));
    EXPECT_EQ(outcome(*result), u"cancelled"_s);
    EXPECT_TRUE(timers.armed().isEmpty()) << "the time limit is left armed";

    const auto missing = finish(engine.availableModels(u"/nonexistent/codex"_s));
    ASSERT_TRUE(missing.error);
    EXPECT_THROW(std::rethrow_exception(missing.error), ProcessStartFailure);
}

TEST(CodexEngineTest, TheRegistryBuildsCodexEnginesOnceRegistered)
{
    engines::registerCodexEngine();
    EngineRegistry registry = EngineRegistry::standard();
    ASSERT_TRUE(registry[u"codex"_s]);
    EXPECT_EQ(registry[u"codex"_s]->info().label, u"Codex"_s);
    registry.registerProfile(AccountProfile{.id = u"codex-2"_s, .provider = u"codex"_s, .name = u"Second"_s,
                                            .home = u"/x/codex-2"_s});
    ASSERT_TRUE(registry[u"codex-2"_s]);
    EXPECT_EQ(registry[u"codex-2"_s]->environmentOverrides().value(u"CODEX_HOME"_s), u"/x/codex-2"_s);
    EngineRegistry::setFactory(EngineRegistry::Kind::codex, {});
}

} // namespace
} // namespace lnh::codex_engine_test
