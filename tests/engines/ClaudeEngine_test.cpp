#include "ClaudeTestSupport.h"
#include "director/RoutingDecision.h"
#include "engines/ClaudeEngine.h"
#include "engines/EngineRegistry.h"
#include "support/Printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::FakeClaude;
using test::finish;
using test::ScopedEnvironment;

const QStringList kExcluded{u"ANTHROPIC_API_KEY"_s,      u"ANTHROPIC_AUTH_TOKEN"_s,   u"ANTHROPIC_BASE_URL"_s,
                            u"ANTHROPIC_CUSTOM_HEADERS"_s, u"CLAUDE_CODE_OAUTH_TOKEN"_s, u"CLAUDE_CODE_USE_BEDROCK"_s,
                            u"CLAUDE_CODE_USE_VERTEX"_s,  u"CLAUDE_CODE_USE_FOUNDRY"_s, u"CLAUDECODE"_s,
                            u"CLAUDE_CODE_ENTRYPOINT"_s,  u"CLAUDE_CONFIG_DIR"_s};

TEST(ClaudeEngineTest, TheProfileDecidesTheDescriptorAndTheConfigurationFolder)
{
    // The app's own values of every excluded name, none of which may reach the tool unless the
    // engine sets it itself.
    std::vector<std::unique_ptr<ScopedEnvironment>> inherited;
    for (const QString& name : kExcluded)
        inherited.push_back(std::make_unique<ScopedEnvironment>(name.toUtf8(), "from-the-app"));
    const ScopedEnvironment kept("LNH_TEST_KEPT", "kept");

    const struct {
        const char* name;
        std::optional<AccountProfile> profile;
        QString id;
        QString label;
        std::optional<QString> configurationFolder;
    } cases[] = {
        {"the default engine", std::nullopt, u"claude"_s, u"Claude Code"_s, std::nullopt},
        {"an account with a home folder",
         AccountProfile{.id = u"claude-7"_s, .provider = u"claude"_s, .name = u"Work"_s,
                        .home = u"/x/accounts/claude-7"_s},
         u"claude-7"_s, u"Work"_s, u"/x/accounts/claude-7"_s},
        {"an account without one", AccountProfile{.id = u"claude-8"_s, .provider = u"claude"_s, .name = u"Home"_s},
         u"claude-8"_s, u"Home"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClaudeEngine engine(c.profile);
        const EngineInfo info = engine.info();
        EXPECT_EQ(info.id, c.id);
        EXPECT_EQ(info.label, c.label);
        EXPECT_EQ(info.symbol, u"sparkle"_s);
        EXPECT_EQ(info.executable, u"claude"_s);
        EXPECT_EQ(info.login, u"claude auth login"_s);
        EXPECT_EQ(info.setupURL.scheme(), u"https"_s);
        EXPECT_EQ(info.providerID, u"claude"_s);
        EXPECT_EQ(engine.excludedEnvironment(), kExcluded);
        EXPECT_TRUE(engine.startupArguments().isEmpty());

        const QMap<QString, QString> environment = engine.processEnvironment(u"/opt/claude/bin/claude"_s);
        for (const QString& name : kExcluded) {
            if (name != u"CLAUDE_CONFIG_DIR") {
                EXPECT_FALSE(environment.contains(name)) << name.toStdString();
            }
        }
        EXPECT_EQ(environment.contains(u"CLAUDE_CONFIG_DIR"_s) ? std::optional(environment.value(u"CLAUDE_CONFIG_DIR"_s))
                                                               : std::nullopt,
                  c.configurationFolder);
        EXPECT_EQ(environment.value(u"LNH_TEST_KEPT"_s), u"kept"_s);
    }
}

TEST(ClaudeEngineTest, OnlyASubscriptionSignInCounts)
{
    const struct {
        const char* name;
        QString output;
        qint32 status;
        bool signedIn;
    } cases[] = {
        {"signed in, no method", uR"({"loggedIn": true})"_s, 0, true},
        {"a claude.ai sign-in", uR"({"loggedIn": true, "authMethod": "claude.ai"})"_s, 0, true},
        {"the tool's own indented report",
         u"{\n  \"loggedIn\": true,\n  \"authMethod\": \"claude.ai\",\n  \"apiProvider\": \"firstParty\"\n}"_s, 0, true},
        {"a method that is not text counts as none", uR"({"loggedIn": true, "authMethod": 3})"_s, 0, true},
        {"an API key", uR"({"loggedIn": true, "authMethod": "API_KEY"})"_s, 0, false},
        {"a console sign-in", uR"({"loggedIn": true, "authMethod": "console"})"_s, 0, false},
        {"a console sign-in in capitals", uR"({"loggedIn": true, "authMethod": "Claude CONSOLE"})"_s, 0, false},
        {"signed out", uR"({"loggedIn": false, "authMethod": "none"})"_s, 1, false},
        {"signed in, but the tool failed", uR"({"loggedIn": true})"_s, 1, false},
        {"loggedIn as text", uR"({"loggedIn": "true"})"_s, 0, false},
        {"no loggedIn", uR"({"authMethod": "claude.ai"})"_s, 0, false},
        {"a line before the JSON", u"Checking…\n{\"loggedIn\": true}"_s, 0, false},
        {"not an object", u"[true]"_s, 0, false},
        {"nothing", u""_s, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClaudeEngine::isSubscriptionSignIn(LoginStatus{.status = c.status, .stdout = c.output}), c.signedIn)
            << c.name;
    }
}

TEST(ClaudeEngineTest, CheckLoginAsksTheToolInTheHomeFolder)
{
    const FakeClaude claude;
    claude.script({}, QJsonObject{{u"stdout"_s, uR"({"loggedIn": true, "authMethod": "claude.ai"})"_s},
                                  {u"stderr"_s, u"warning: ignored\n"_s},
                                  {u"exit"_s, 0}});
    const ClaudeEngine engine(claude.profile());
    const auto answer = finish(engine.checkLogin(FakeClaude::executable()));
    ASSERT_TRUE(answer.value) << "the check failed";
    EXPECT_TRUE(*answer.value);
    EXPECT_EQ(claude.invocation().value(u"args"_s).toArray(), (QJsonArray{u"auth"_s, u"status"_s}));
    EXPECT_EQ(claude.invocation().value(u"cwd"_s).toString(), QDir::homePath());

    claude.script({}, QJsonObject{{u"stdout"_s, uR"({"loggedIn": true})"_s}, {u"exit"_s, 1}});
    EXPECT_EQ(finish(engine.checkLogin(FakeClaude::executable())).value, false);

    // A tool that is not there is a failure, not a signed-out answer.
    const auto missing = finish(engine.checkLogin(u"/nonexistent/claude"_s));
    ASSERT_TRUE(missing.error);
    try {
        std::rethrow_exception(missing.error);
    } catch (const ProcessStartFailure& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.localizedDescription(),
                  u"Could not start Claude Code: the program is no longer where it was found. Reinstall it or check "
                  "Settings, then try again."_s);
    } catch (...) {
        ADD_FAILURE() << "another kind of failure";
    }

    const auto models = finish(engine.availableModels(u"/nonexistent/claude"_s));
    ASSERT_TRUE(models.value);
    EXPECT_TRUE(models.value->isEmpty());
}

TEST(ClaudeEngineTest, TheCommandLineFollowsTheRequest)
{
    const QStringList common{u"--print"_s,
                             u"--output-format"_s, u"stream-json"_s,
                             u"--input-format"_s, u"stream-json"_s,
                             u"--verbose"_s,
                             u"--include-partial-messages"_s};
    const QStringList fixed{u"--permission-prompts"_s, u"host"_s,
                            u"--permission-prompt-tool"_s, u"stdio"_s,
                            u"--no-chrome"_s,
                            u"--restricted"_s,
                            u"--strict-mcp-config"_s,
                            u"--mcp-config"_s, uR"({"mcpServers":{}})"_s};

    EngineRequest plain = test::claudeRequest(u"/w"_s);
    EngineRequest resumed = plain;
    resumed.desk.sessionID = u"4f1c-session"_s;
    resumed.desk.model = u"opus"_s;
    // A session id that looks like a switch stays the value of "--resume".
    EngineRequest switchLike = plain;
    switchLike.desk.sessionID = u"--dangerously-skip-permissions"_s;

    const ClaudeRunInputs review{.access = Access::review, .tools = u"Read,Glob,Grep"_s};
    ClaudeRunInputs edit{.access = Access::edit, .tools = u"Read,Glob,Grep,Edit,Write,Bash"_s};
    edit.folders = {u"/b"_s, u"/a"_s, u"/b"_s, u"relative/c"_s, u"-d"_s};
    ClaudeRunInputs director{.access = Access::review, .tools = u""_s};
    director.replySchema = QJsonObject{{u"type"_s, u"object"_s}};
    // U+FFFD sorts before U+1F600 by code point, though not by UTF-16 code unit.
    ClaudeRunInputs wide = review;
    wide.folders = {u"/\U0001F600"_s, u"/\uFFFD"_s};

    const struct {
        const char* name;
        const EngineRequest& request;
        const ClaudeRunInputs& inputs;
        QStringList expected;
    } cases[] = {
        {"a review run", plain, review,
         common + QStringList{u"--permission-mode"_s, u"default"_s} + fixed
             + QStringList{u"--tools"_s, u"Read,Glob,Grep"_s}},
        {"an edit run with folders, once each, absolute only, in order", plain, edit,
         common + QStringList{u"--permission-mode"_s, u"acceptEdits"_s} + fixed
             + QStringList{u"--tools"_s, u"Read,Glob,Grep,Edit,Write,Bash"_s, u"--add-dir"_s, u"/a"_s, u"--add-dir"_s,
                           u"/b"_s}},
        {"a director run passes its schema; no tools is an empty argument", plain, director,
         common + QStringList{u"--permission-mode"_s, u"default"_s} + fixed
             + QStringList{u"--tools"_s, u""_s, u"--json-schema"_s, uR"({"type":"object"})"_s}},
        {"a resumed session and a model", resumed, review,
         common + QStringList{u"--permission-mode"_s, u"default"_s} + fixed
             + QStringList{u"--tools"_s, u"Read,Glob,Grep"_s, u"--resume=4f1c-session"_s, u"--model"_s, u"opus"_s}},
        {"a session id that looks like a switch", switchLike, review,
         common + QStringList{u"--permission-mode"_s, u"default"_s} + fixed
             + QStringList{u"--tools"_s, u"Read,Glob,Grep"_s, u"--resume=--dangerously-skip-permissions"_s}},
        {"folders in code-point order", plain, wide,
         common + QStringList{u"--permission-mode"_s, u"default"_s} + fixed
             + QStringList{u"--tools"_s, u"Read,Glob,Grep"_s, u"--add-dir"_s, u"/\uFFFD"_s, u"--add-dir"_s,
                           u"/\U0001F600"_s}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClaudeEngine::arguments(c.request, c.inputs, ClaudeEngine::emptyMCPConfiguration), c.expected)
            << c.name;
    }
}

TEST(ClaudeEngineTest, TheRunInputsComeFromTheRequest)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(u"real"_s));
    ASSERT_TRUE(QFile::link(root.path() + u"/real"_s, root.path() + u"/link"_s));

    EngineRequest worker = test::claudeRequest(u"/w"_s);
    worker.providerProjectReadFolders = {u"/p/read"_s};
    worker.providerProjectWriteFolders = {u"/p/write"_s};
    EngineRequest editor = worker;
    editor.desk.access = Access::edit;
    EngineRequest checkpoint = editor;
    checkpoint.contextCheckpointOnly = true;

    // The managing director may edit outside project mode whatever its desk says, and reaches the
    // policy's folders: absolute ones without NUL, cleaned, links resolved, each once.
    EngineRequest coordinator = worker;
    coordinator.desk.kind = DeskKind::coordinator;
    coordinator.macAccess.mode = MacAccessMode::folders;
    coordinator.macAccess.folders = {root.path() + u"/link"_s, u"relative"_s, u"/with\0nul"_s, u"/q/./x/../y"_s,
                                     root.path() + u"/real"_s};
    EngineRequest projectCoordinator = coordinator;
    projectCoordinator.macAccess.mode = MacAccessMode::project;

    const QString resolved = QFileInfo(root.path() + u"/real"_s).canonicalFilePath();
    // A routing run always carries the plan schema, never the one with the continuity note.
    EngineRequest deferredRouting = test::routed(coordinator);
    deferredRouting.usesDeferredContext = true;
    const QJsonObject schema = RoutingDecision::schema();
    const struct {
        const char* name;
        EngineRequest request;
        std::optional<QJsonObject> replySchema;
        Access access;
        QString tools;
        QStringList folders;
    } cases[] = {
        {"a reviewer", worker, std::nullopt, Access::review, u"Read,Glob,Grep"_s, {u"/p/read"_s}},
        {"an editor", editor, std::nullopt, Access::edit, u"Read,Glob,Grep,Edit,Write,Bash"_s, {u"/p/write"_s}},
        {"a checkpoint uses no tools", checkpoint, std::nullopt, Access::edit, u""_s, {u"/p/write"_s}},
        {"the director outside project mode", test::routed(coordinator), schema, Access::edit,
         u"Read,Glob,Grep,Edit,Write,Bash"_s, {u"/p/write"_s, resolved, u"/q/y"_s}},
        {"the director with context read on demand", deferredRouting, schema, Access::edit,
         u"Read,Glob,Grep,Edit,Write,Bash"_s, {u"/p/write"_s, resolved, u"/q/y"_s}},
        {"the director routing in a project-only office", test::routed(projectCoordinator), schema, Access::review,
         u""_s, {u"/p/read"_s}},
        {"the coordinator's ordinary run in a project-only office", projectCoordinator, std::nullopt, Access::review,
         u"Read,Glob,Grep"_s, {u"/p/read"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClaudeRunInputs inputs = ClaudeRunInputs::from(c.request);
        EXPECT_EQ(inputs.access, c.access);
        EXPECT_EQ(inputs.tools, c.tools);
        EXPECT_EQ(inputs.folders, c.folders);
        EXPECT_EQ(inputs.replySchema, c.replySchema);
    }

    EngineRequest prompted = worker;
    prompted.managedInstructions = u"Use lnh_report."_s;
    prompted.retrievedKnowledge = u"\n\nKnown: the build is slow."_s;
    EXPECT_EQ(ClaudeRunInputs::from(prompted).prompt,
              prompted.fullPrompt() + u"\n\n"_s + prompted.capabilityPrompt()
                  + u"\n\nUse lnh_report.\n\nKnown: the build is slow."_s);
    EXPECT_EQ(ClaudeRunInputs::from(worker).prompt, worker.fullPrompt() + u"\n\n"_s + worker.capabilityPrompt());
    // A checkpoint turn is told what it is for before its own text.
    EXPECT_EQ(ClaudeRunInputs::from(checkpoint).prompt, continuityCheckpointInstructions() + u"\n\nFix the failing test."_s);
}

TEST(ClaudeEngineTest, RegistrationAddsThePrimaryAndTheAccountEngines)
{
    engines::registerClaudeEngine();
    EngineRegistry registry = EngineRegistry::standard();
    registry.registerProfile(AccountProfile{.id = u"work"_s, .provider = u"claude"_s, .name = u"Work"_s});
    EngineRegistry::setFactory(EngineRegistry::Kind::claude, {});

    ASSERT_NE(registry[u"claude"_s], nullptr);
    EXPECT_NE(dynamic_cast<const ClaudeEngine*>(registry[u"claude"_s].get()), nullptr);
    EXPECT_EQ(registry[u"claude"_s]->info(), ClaudeEngine().info());
    ASSERT_NE(registry[u"work"_s], nullptr);
    EXPECT_EQ(registry[u"work"_s]->info().label, u"Work"_s);
    EXPECT_EQ(registry[u"work"_s]->info().providerID, u"claude"_s);
}

} // namespace
} // namespace lnh
