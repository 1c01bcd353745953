// The runtime over its entries: the checks before any work, one client per entry kept while its
// settings and folder stay, stops that drop what comes late, the child's environment, REST through
// the runtime, and a pinned registry package installed by the check and run from its copy.

#include "extensions-runtime/LocalExtensionRuntime.h"

#include "platform/BootTimer.h"
#include "support/HTTPStub.h"
#include "support/Peers.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

using namespace lnh;
using namespace Qt::StringLiterals;

namespace {

const QString approveFirst = u"Approve and enable this connection before using it."_s;

// Secrets as the keychain would hand them out.
ExtensionSecretReader secretsOf(QMap<QString, QString> values)
{
    return [values](QString reference) -> QCoro::Task<ExtensionExpected<QString>> {
        if (!values.contains(reference))
            co_return std::unexpected(ExtensionFailure::authentication(u"No such secret."_s));
        co_return values.value(reference);
    };
}

template <class T>
ExtensionFailure failureOf(const test::TaskResult<ExtensionExpected<T>>& result)
{
    EXPECT_TRUE(result.done);
    EXPECT_TRUE(result.value && !result.value->has_value());
    return result.value && !result.value->has_value() ? result.value->error()
                                                      : ExtensionFailure::invalid(u"(no failure)"_s);
}

ManagedExtension usable(ManagedExtensionKind kind)
{
    ManagedExtension entry;
    entry.id = u"entry-1"_s;
    entry.kind = kind;
    entry.approved = true;
    entry.enabled = true;
    entry.status = ExtensionStatus::ready;
    return entry;
}

TEST(LocalExtensionRuntime, RefusesWhatItMayNotDoBeforeAnyWork)
{
    QTemporaryDir root;
    LocalExtensionRuntime runtime(root.path(), secretsOf({}));
    ManagedExtension unapproved = usable(ManagedExtensionKind::mcp);
    unapproved.approved = false;
    ManagedExtension disabled = usable(ManagedExtensionKind::rest);
    disabled.enabled = false;
    EXPECT_EQ(failureOf(test::finish(runtime.test(unapproved, root.path(), {}))), ExtensionFailure::unavailable(approveFirst));
    EXPECT_EQ(failureOf(test::finish(runtime.signIn(disabled, {}))), ExtensionFailure::unavailable(approveFirst));
    EXPECT_EQ(failureOf(test::finish(runtime.call(unapproved, u"echo"_s, {}, root.path(), {}))),
              ExtensionFailure::unavailable(approveFirst));
    EXPECT_EQ(failureOf(test::finish(runtime.request(disabled, u"/"_s, u"GET"_s, std::nullopt, root.path(), {}))),
              ExtensionFailure::unavailable(approveFirst));

    ManagedExtension server = usable(ManagedExtensionKind::mcp);
    server.tools = {ExtensionTool{.name = u"echo"_s}};
    EXPECT_EQ(failureOf(test::finish(runtime.call(server, u"other"_s, {}, root.path(), {}))),
              ExtensionFailure::invalid(
                  u"This tool is not in the connection's verified catalogue. Check the connection again."_s));
    EXPECT_EQ(failureOf(test::finish(runtime.request(server, u"/"_s, u"GET"_s, std::nullopt, root.path(), {}))),
              ExtensionFailure::invalid(u"This connection is not an API connection."_s));
    server.connection.auth = ExtensionAuth::bearer;
    EXPECT_EQ(failureOf(test::finish(runtime.signIn(server, {}))),
              ExtensionFailure::invalid(u"Browser sign-in is available for HTTP connections configured for OAuth."_s));
    server.connection.auth = ExtensionAuth::oauth;
    server.mcp = MCPConfiguration{.transport = MCPTransport::stdio, .command = u"server"_s};
    EXPECT_EQ(failureOf(test::finish(runtime.signIn(server, {}))),
              ExtensionFailure::invalid(u"Browser sign-in is available for HTTP connections configured for OAuth."_s));

    ManagedExtension skill = usable(ManagedExtensionKind::skill);
    const auto tools = test::finish(runtime.test(skill, root.path(), {}));
    ASSERT_TRUE(tools.value && tools.value->has_value());
    EXPECT_TRUE((*tools.value)->isEmpty());
}

TEST(LocalExtensionRuntime, RESTRequestsCarryTheConnectionsCredentialAndStayInsideItsBase)
{
    QTemporaryDir root;
    test::HTTPStub stub;
    LocalExtensionRuntime runtime(root.path(), secretsOf({{u"extension:entry-1:credential"_s, u"s3cret"_s}}));
    ManagedExtension api = usable(ManagedExtensionKind::rest);
    api.connection.url = stub.base(u"/api"_s).toString();
    api.connection.auth = ExtensionAuth::bearer;
    api.connection.testPath = u"/health"_s;
    api.secretReferences = {{u"credential"_s, u"extension:entry-1:credential"_s}};

    stub.answer(200, R"({"ok": true})");
    const auto checked = test::finish(runtime.test(api, root.path(), {}));
    ASSERT_TRUE(checked.value && checked.value->has_value());
    EXPECT_TRUE((*checked.value)->isEmpty());
    const auto answered = test::finish(runtime.request(api, u"items"_s, u"GET"_s, std::nullopt, root.path(), {}));
    ASSERT_TRUE(answered.value && answered.value->has_value());
    EXPECT_EQ(**answered.value, (QJsonObject{{u"status"_s, 200}, {u"data"_s, QJsonObject{{u"ok"_s, true}}}}));
    ASSERT_EQ(stub.received().size(), 2);
    EXPECT_EQ(stub.received()[0].target, "/api/health");
    EXPECT_EQ(stub.received()[1].target, "/api/items");
    EXPECT_EQ(stub.received()[1].headers.value("authorization"), "Bearer s3cret");

    EXPECT_EQ(failureOf(test::finish(runtime.request(api, u"/../admin"_s, u"GET"_s, std::nullopt, root.path(), {}))),
              ExtensionFailure::invalid(u"API paths cannot escape the configured base path."_s));
    EXPECT_EQ(failureOf(test::finish(runtime.request(api, u"/items"_s, u"POST"_s, QJsonObject(), root.path(), {}))),
              ExtensionFailure::invalid(u"This API connection permits read requests only."_s));
    stub.answer(401);
    EXPECT_EQ(failureOf(test::finish(runtime.test(api, root.path(), {}))).kind(), ExtensionFailure::Kind::authentication);
    EXPECT_EQ(stub.received().size(), 3);
}

// A stdio server from the test fixtures that logs what it receives.
class StdioRuntime : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The system's own interpreter: a version manager's wrapper would add variables of its own.
        const QString python = QFileInfo::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s
                                                                          : QStandardPaths::findExecutable(u"python3"_s);
        if (python.isEmpty())
            GTEST_SKIP() << "python3 is not installed";
        entry = usable(ManagedExtensionKind::mcp);
        entry.mcp = MCPConfiguration{.transport = MCPTransport::stdio,
                                     .command = python,
                                     .arguments = {QStringLiteral(LNH_FIXTURES_DIR "/mcp/stub-server.py")},
                                     .environment = {{u"MCP_STUB_LOG"_s, log()}},
                                     .secretEnvironment = {u"SERVICE_TOKEN"_s}};
        entry.secretReferences = {{u"SERVICE_TOKEN"_s, u"extension:entry-1:SERVICE_TOKEN"_s}};
        for (const QString& name : {u"echo"_s, u"env"_s, u"silent"_s, u"crash"_s, u"pid"_s})
            entry.tools.append(ExtensionTool{.name = name});
    }

    QString log() const { return root.path() + u"/received.jsonl"_s; }
    // How often the server was started: each start shakes hands once.
    qsizetype starts() const { return times("\"method\": \"initialize\""); }
    qsizetype times(const QByteArray& text) const
    {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readAll().count(text);
    }
    bool logged(const QByteArray& text) const
    {
        QFile file(log());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
    }
    // The process id of the entry's server, by a call to it; 0 when the call fails.
    qint64 serverPID()
    {
        const auto answered = call(u"pid"_s);
        return answered.value && answered.value->has_value() ? (*answered.value)->value(u"pid"_s).toInteger() : 0;
    }
    test::TaskResult<ExtensionExpected<QJsonObject>> call(const QString& tool, const QString& folder = {})
    {
        return test::finish(runtime.call(entry, tool, {}, folder.isEmpty() ? root.path() : folder, {}));
    }

    QTemporaryDir root;
    LocalExtensionRuntime runtime{root.path(), secretsOf({{u"extension:entry-1:SERVICE_TOKEN"_s, u"t0ken-value"_s}})};
    ManagedExtension entry;
};

TEST_F(StdioRuntime, TheChildGetsItsSecretAndNothingOfOurs)
{
    const test::ScopedEnvironment providerKey("ANTHROPIC_API_KEY", QByteArray("sk-ours"));
    const auto tools = test::finish(runtime.test(entry, root.path(), {}));
    ASSERT_TRUE(tools.value && tools.value->has_value()) << failureOf(tools).message().toStdString();
    EXPECT_EQ((*tools.value)->size(), 3); // both pages

    const auto env = call(u"env"_s);
    ASSERT_TRUE(env.value && env.value->has_value()) << failureOf(env).message().toStdString();
    const QJsonObject environment = (*env.value)->value(u"environment"_s).toObject();
    EXPECT_EQ(environment.value(u"SERVICE_TOKEN"_s).toString(), u"t0ken-value"_s);
    EXPECT_FALSE(environment.contains(u"ANTHROPIC_API_KEY"_s));
    const QStringList allowed{u"HOME"_s, u"LANG"_s, u"TMPDIR"_s, u"PATH"_s, u"MCP_STUB_LOG"_s, u"SERVICE_TOKEN"_s};
    for (const QString& name : environment.keys()) {
        // Python itself may set the locale's character type.
        EXPECT_TRUE(allowed.contains(name) || name.startsWith(u"LC_"_s)) << name.toStdString();
    }
}

TEST_F(StdioRuntime, OneClientPerEntryWhileItsSettingsAndFolderStay)
{
    ASSERT_TRUE(test::finish(runtime.test(entry, root.path(), {})).value->has_value());
    ASSERT_TRUE(call(u"echo"_s).value->has_value());
    ASSERT_TRUE(call(u"echo"_s).value->has_value());
    EXPECT_EQ(starts(), 1);

    QTemporaryDir elsewhere;
    ASSERT_TRUE(call(u"echo"_s, elsewhere.path()).value->has_value());
    EXPECT_EQ(starts(), 2);
    ++entry.revision; // e.g. a changed secret
    ASSERT_TRUE(call(u"echo"_s, elsewhere.path()).value->has_value());
    EXPECT_EQ(starts(), 3);

    // A server that has ended is started again by the next call.
    const auto crashed = call(u"crash"_s, elsewhere.path());
    ASSERT_TRUE(crashed.value && !crashed.value->has_value());
    EXPECT_FALSE(crashed.value->error().message().contains(u"t0ken-value"_s));
    ASSERT_TRUE(call(u"echo"_s, elsewhere.path()).value->has_value());
    EXPECT_EQ(starts(), 4);
}

TEST_F(StdioRuntime, StopEndsAWaitingCallAndItsReplyIsNeverApplied)
{
    const auto waiting = test::begin(runtime.call(entry, u"silent"_s, {}, root.path(), {}));
    ASSERT_TRUE(test::waitUntil([&] { return logged("\"silent\""); }, test::kGenerousWaitMs));
    runtime.stop(entry.id);
    ASSERT_TRUE(test::waitFor(waiting));
    EXPECT_TRUE(waiting->thrown<Cancelled>());

    // The next call starts the server afresh.
    ASSERT_TRUE(call(u"echo"_s).value->has_value());
    EXPECT_EQ(starts(), 2);
}

TEST_F(StdioRuntime, AServerLeftWithAnUnansweredCallIsStoppedAndTheNextCallStartsAFreshOne)
{
    enum class GivenUp { timeLimit, cancelled };
    for (const GivenUp how : {GivenUp::timeLimit, GivenUp::cancelled}) {
        SCOPED_TRACE(how == GivenUp::timeLimit ? "time limit" : "cancelled");
        ManualBootTimers timers;
        const qint64 before = serverPID();
        const qsizetype silentCalls = times("\"silent\"");
        ASSERT_GT(before, 0);

        const CancellationToken cancel;
        const auto waiting = test::begin(runtime.call(entry, u"silent"_s, {}, root.path(), cancel));
        ASSERT_TRUE(test::waitUntil([&] { return times("\"silent\"") > silentCalls; }, test::kGenerousWaitMs));
        if (how == GivenUp::timeLimit) {
            EXPECT_EQ(timers.fire(MCPLimits().callTime), 1);
            ASSERT_TRUE(test::waitFor(waiting));
            EXPECT_EQ(failureOf(*waiting),
                      ExtensionFailure::unavailable(u"The MCP server did not answer tools/call within 300 seconds."_s));
        } else {
            cancel.cancel();
            ASSERT_TRUE(test::waitFor(waiting));
            EXPECT_TRUE(waiting->thrown<Cancelled>());
        }
        EXPECT_TRUE(test::waitUntil([&] { return ::kill(pid_t(before), 0) != 0 && errno == ESRCH; },
                                    test::kGenerousWaitMs));

        const qint64 after = serverPID();
        EXPECT_GT(after, 0);
        EXPECT_NE(after, before);
    }
    EXPECT_EQ(starts(), 3);
}

TEST_F(StdioRuntime, AMissingCommandOrSecretFailsWithASentence)
{
    ManagedExtension missing = entry;
    missing.mcp->command = u"lanternhall-no-such-server"_s;
    EXPECT_EQ(failureOf(test::finish(runtime.call(missing, u"echo"_s, {}, root.path(), {}))),
              ExtensionFailure::unavailable(
                  u"The command lanternhall-no-such-server was not found. Install it or enter its full path."_s));
    ManagedExtension withoutSecret = entry;
    withoutSecret.secretReferences.clear();
    EXPECT_EQ(failureOf(test::finish(runtime.call(withoutSecret, u"echo"_s, {}, root.path(), {}))),
              ExtensionFailure::unavailable(u"Enter the credential SERVICE_TOKEN before starting this server."_s));
    EXPECT_EQ(starts(), 0);
}

// The protocol's reference server as the catalogue writes it: a pinned npm package.
TEST(RegistryPackageRuntime, TheCheckInstallsThePackageAndCallsRunTheCopy)
{
    if (QStandardPaths::findExecutable(u"npm"_s).isEmpty())
        GTEST_SKIP() << "npm is not installed";
    QFile manifest(test::installedPeer(u"mcp-everything/node_modules/@modelcontextprotocol/server-everything/package.json"_s));
    if (!manifest.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "server-everything is not among the test peers (./dev test installs it), so npm's cache "
                        "cannot be expected to hold it";
    const QString version = QJsonDocument::fromJson(manifest.readAll()).object().value(u"version"_s).toString();
    const test::ScopedEnvironment providerKey("OPENAI_API_KEY", QByteArray("sk-ours"));

    QTemporaryDir root;
    LocalExtensionRuntime runtime(root.path(), secretsOf({{u"extension:entry-1:SERVICE_TOKEN"_s, u"t0ken-value"_s}}),
                                  {.packages = {.offline = true}});
    ManagedExtension entry = usable(ManagedExtensionKind::mcp);
    entry.mcp = MCPConfiguration{.transport = MCPTransport::stdio,
                                 .command = u"npx"_s,
                                 .arguments = {u"--yes"_s, u"@modelcontextprotocol/server-everything@"_s + version, u"stdio"_s},
                                 .secretEnvironment = {u"SERVICE_TOKEN"_s}};
    entry.secretReferences = {{u"SERVICE_TOKEN"_s, u"extension:entry-1:SERVICE_TOKEN"_s}};
    entry.tools = {ExtensionTool{.name = u"echo"_s}};

    // Nothing is fetched at a start: before the check there is nothing to run.
    EXPECT_EQ(failureOf(test::finish(runtime.call(entry, u"echo"_s, {}, root.path(), {}))),
              ExtensionFailure::unavailable(u"The server's package is not installed yet. Check the connection to install it."_s));

    const auto tools = test::finish(runtime.test(entry, root.path(), {}));
    ASSERT_TRUE(tools.value && tools.value->has_value()) << failureOf(tools).message().toStdString();
    QStringList names;
    for (const ExtensionTool& tool : **tools.value)
        names.append(tool.name);
    ASSERT_TRUE(names.contains(u"echo"_s)) << names.join(u", "_s).toStdString();
    EXPECT_TRUE(QFileInfo::exists(root.path() + u"/Servers/entry-1/package-lock.json"_s));

    const auto echoed = test::finish(runtime.call(entry, u"echo"_s, {{u"message"_s, u"hello"_s}}, root.path(), {}));
    ASSERT_TRUE(echoed.value && echoed.value->has_value()) << failureOf(echoed).message().toStdString();
    EXPECT_TRUE(QJsonDocument(**echoed.value).toJson().contains("hello"));

    if (names.contains(u"get-env"_s)) {
        entry.tools.append(ExtensionTool{.name = u"get-env"_s});
        const auto env = test::finish(runtime.call(entry, u"get-env"_s, {}, root.path(), {}));
        ASSERT_TRUE(env.value && env.value->has_value());
        const QByteArray text = QJsonDocument(**env.value).toJson();
        EXPECT_TRUE(text.contains("t0ken-value"));
        EXPECT_FALSE(text.contains("sk-ours"));
    }
}

} // namespace
