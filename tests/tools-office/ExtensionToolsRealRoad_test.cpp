// The Managing Director uses extensions through the real Claude Code tool, offline, through the
// bridge and the broker: it finds, prepares and reads a curated skill (lnh_capabilities, then
// lnh_skill_read), and it calls a tool of an MCP server that the owner installed, approved, checked
// and granted (lnh_mcp_call), which the runtime of this computer serves. The catalogue is a
// loopback stand-in over TLS that serves a real local Git repository and a registry whose server
// is the protocol's reference server over Streamable HTTP on 127.0.0.1; the model is the loopback
// service of tests/fixtures/claude/model-server.

#include "engines/ClaudeRealTool.h"
#include "extensions/ExtensionCatalog.h"
#include "extensions/ExtensionCatalogAccess.h"
#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRequests.h"
#include "extensions/ExtensionRuntime.h"
#include "extensions-runtime/LocalExtensionRuntime.h"
#include "model/Job.h"
#include "runtime/Enqueue.h"
#include "support/EverythingServer.h"
#include "support/OfficeRoad.h"
#include "support/SkillHosting.h"
#include "tools-office/ExtensionTools.h"
#include "support/Tasks.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace lnh::extension_tools_real_road_test {
namespace {

using namespace Qt::StringLiterals;

const QByteArray skillText = "---\nname: tidy\ndescription: Keeps folders tidy.\n---\nSort the files by date.\n";

QJsonObject capability(const QString& operation, const QJsonObject& input)
{
    return test::toolUseBlock(u"mcp__lnh__lnh_capabilities"_s,
                              QJsonObject{{u"operation"_s, operation}, {u"input"_s, input}});
}

QJsonObject answer(const QString& message)
{
    return test::toolUseBlock(u"StructuredOutput"_s, test::directorPlan(message));
}

// The office with the director on the real tool, the extension tools installed and the catalogue's
// stand-in answering `routes`.
class ExtensionRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        if (const auto reason = test::claudeUnavailable())
            GTEST_SKIP() << reason->toStdString();
        QString reason;
        const std::optional<test::TestCertificates>& tls = test::trustedCertificates(reason);
        if (!tls)
            GTEST_SKIP() << reason.toStdString();

        stub = std::make_unique<test::HTTPStub>(tls->server);
        ASSERT_TRUE(stub->isListening());
        hosts.registry = stub->base(u"/registry"_s);
        hosts.githubAPI = stub->base(u"/api"_s);
        hosts.rawContent = stub->base(u"/raw"_s);
        hosts.githubWeb = stub->base(QString());
        stub->answer([this](const test::HTTPStub::Received& request) {
            return routes.value(request.target, test::HTTPStub::Reply{.status = 404, .body = "{}"});
        });

        openOffice({.claude = true, .officeTools = true});
        const ExtensionCatalogHosts served = hosts;
        const extensions::RuntimeFactory runtime = runtimeFactory();
        store->setControllerFactory<ExtensionCenter>([served, runtime](OfficeStore&, const QString& root) {
            auto catalog = std::make_shared<const ExtensionCatalog>(std::make_shared<ExtensionCatalogHTTP>(served));
            const QString folder = root + u"/Extensions"_s;
            return extensions::makeExtensionCenter(folder, extensions::catalogAccess(std::move(catalog)), runtime(folder));
        });
        tools::installExtensionTools(*store);
        employ(director, addRealClaude().id, u"claude-test-model"_s);
    }

    // What runs the centre's servers and connections.
    virtual extensions::RuntimeFactory runtimeFactory() const
    {
        return [](const QString&) { return extensions::unavailableRuntime(); };
    }

    // Runs one task of the director against a fresh model server with the script; the texts of
    // the tool results the model received, in order.
    QStringList run(const QString& name, const QJsonObject& script, const QString& prompt)
    {
        test::ClaudeModelServer server;
        if (const auto served = server.serve(work.path() + u"/"_s + name, script); !served) {
            ADD_FAILURE() << served.message();
            return {};
        }
        const std::optional<QUuid> job = test::awaited(runtime::enqueue(*store, director, u"Skills"_s, prompt));
        if (!job) {
            ADD_FAILURE() << "the task was refused";
            return {};
        }
        EXPECT_TRUE(ends(*job, test::kRealToolWaitMs));
        EXPECT_EQ(store->job(*job)->status, JobStatus::done) << store->job(*job)->activity.toStdString();
        QStringList results;
        for (const QJsonObject& request : server.requests())
            if (request.value(u"toolResult"_s).toBool())
                results.append(request.value(u"toolResultText"_s).toString());
        return results;
    }

    std::unique_ptr<test::HTTPStub> stub;
    ExtensionCatalogHosts hosts;
    QMap<QByteArray, test::HTTPStub::Reply> routes;
};

class ExtensionToolsRealRoad : public ExtensionRoad {
protected:
    void SetUp() override
    {
        if (!test::GitSandbox::gitInstalled())
            GTEST_SKIP() << "Git is not installed";
        ExtensionRoad::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            serveCollections();
    }

    // The first skill collection lists "tidy", from a real repository on "main"; the second is empty.
    void serveCollections()
    {
        const QString folder = sandbox.root + u"/skills"_s;
        QDir().mkpath(folder);
        test::GitSandbox::git(folder, {u"init"_s, u"-q"_s, u"-b"_s, u"main"_s});
        test::GitSandbox::write(folder + u"/skills/.curated/tidy/SKILL.md"_s, skillText);
        test::GitSandbox::write(folder + u"/skills/.curated/tidy/notes.md"_s, "Oldest first.\n");
        test::GitSandbox::git(folder, {u"add"_s, u"-A"_s});
        test::GitSandbox::git(folder, {u"commit"_s, u"-q"_s, u"-m"_s, u"start"_s});
        test::serveRepository(routes, u"openai/skills"_s, folder, u"main"_s);
        routes["/api/repos/openai/skills/contents/skills/.curated"] = test::jsonReply(QJsonArray{QJsonObject{
            {u"type"_s, u"dir"_s},
            {u"name"_s, u"tidy"_s},
            {u"html_url"_s, QString(hosts.githubWeb.toString() + u"/openai/skills/tree/main/skills/.curated/tidy"_s)}}});
        routes["/api/repos/anthropics/skills/contents/skills"] = test::jsonReply(QJsonArray{});
    }

    test::GitSandbox sandbox;
};

TEST_F(ExtensionToolsRealRoad, TheDirectorPreparesACuratedSkillAndReadsIt)
{
    // The first task finds the skill and prepares it: a curated skill is ready at once and goes to
    // the director.
    const QJsonObject prepare{
        {u"first"_s, QJsonArray{test::textBlock(u"Unused."_s)}},
        {u"structured"_s,
         QJsonArray{QJsonArray{capability(u"search"_s, {{u"query"_s, u"tidy"_s}, {u"kind"_s, u"skill"_s}})}}},
        {u"afterToolResults"_s,
         QJsonArray{QJsonArray{capability(u"prepare"_s, {{u"candidateID"_s, u"skill:openai/skills/skills/.curated/tidy"_s}})},
                    QJsonArray{answer(u"The tidy skill is ready."_s)}}}};
    const QStringList prepared = run(u"prepare"_s, prepare, u"Find a skill for keeping folders tidy."_s);
    ASSERT_EQ(prepared.size(), 2) << prepared.join(u"\n---\n"_s).toStdString();
    EXPECT_TRUE(prepared[0].contains(u"skill:openai/skills/skills/.curated/tidy"_s)) << prepared[0].toStdString();

    ExtensionCenter* centre = extensions::extensionCenter(*store);
    ASSERT_TRUE(centre);
    ASSERT_EQ(centre->state().items.size(), 1) << prepared[1].toStdString();
    const ManagedExtension skill = centre->state().items.first();
    EXPECT_EQ(skill.status, ExtensionStatus::ready);
    EXPECT_TRUE(skill.approved);
    EXPECT_EQ(skill.grants, QList<QUuid>{director});

    // The second task reads the installed file through the same road.
    const QJsonObject read{
        {u"first"_s, QJsonArray{test::textBlock(u"Unused."_s)}},
        {u"structured"_s, QJsonArray{QJsonArray{test::toolUseBlock(u"mcp__lnh__lnh_skill_read"_s,
                                                                   {{u"id"_s, skill.id}, {u"path"_s, u"SKILL.md"_s}})}}},
        {u"afterToolResults"_s, QJsonArray{QJsonArray{answer(u"Files are sorted by date."_s)}}}};
    const QStringList reads = run(u"read"_s, read, u"Tidy the shared folder as the skill says."_s);
    ASSERT_EQ(reads.size(), 1);
    EXPECT_TRUE(reads[0].contains(u"Sort the files by date."_s)) << reads[0].toStdString();
    EXPECT_TRUE(reads[0].contains(skill.version)) << reads[0].toStdString();
}

// Why an operation of the centre did not answer a value.
template <class T>
std::string failure(const test::TaskResult<ExtensionExpected<T>>& result)
{
    if (!result.value)
        return "it did not end";
    return result.value->has_value() ? std::string() : result.value->error().message().toStdString();
}

// The registry lists one server whose Streamable HTTP endpoint is the reference server on
// 127.0.0.1, and the centre runs it with the runtime of this computer.
class ExtensionRuntimeRealRoad : public ExtensionRoad {
protected:
    void SetUp() override
    {
        if (const auto reason = test::EverythingServer::unavailable())
            GTEST_SKIP() << reason->toStdString();
        ASSERT_TRUE(home.isValid());
        endpoint = everything.startHttp();
        ASSERT_TRUE(endpoint) << "the server did not start: " << everything.said().toStdString();
        ExtensionRoad::SetUp();
        const QJsonObject remote{{u"type"_s, u"streamable-http"_s}, {u"url"_s, endpoint->toString()}};
        const QJsonObject server{{u"name"_s, u"io.example/everything"_s},
                                 {u"version"_s, u"1.0.0"_s},
                                 {u"title"_s, u"Everything"_s},
                                 {u"remotes"_s, QJsonArray{remote}}};
        routes["/registry/v0.1/servers?limit=50&version=latest&search=everything"] =
            test::jsonReply(QJsonObject{{u"servers"_s, QJsonArray{QJsonObject{{u"server"_s, server}}}}});
    }

    extensions::RuntimeFactory runtimeFactory() const override
    {
        return [](const QString& folder) { return extensions::localRuntime(folder); };
    }

    QTemporaryDir home;
    test::EverythingServer everything{home.path()};
    std::optional<QUrl> endpoint;
};

TEST_F(ExtensionRuntimeRealRoad, TheDirectorCallsAReadOnlyToolOfAnApprovedServer)
{
    ExtensionCenter* centre = extensions::extensionCenter(*store);
    ASSERT_TRUE(centre);

    // The owner installs the catalogue's server, approves it, checks it, lets `echo` run without
    // write access and grants the server to the director.
    const auto found = test::finish(centre->search(u"everything"_s, ManagedExtensionKind::mcp));
    ASSERT_TRUE(found.value && found.value->has_value()) << failure(found);
    ASSERT_EQ((*found.value)->size(), 1);
    const auto installed = test::finish(centre->install((*found.value)->first(), office, ExtensionCenter::owner));
    ASSERT_TRUE(installed.value && installed.value->has_value()) << failure(installed);
    const QString id = **installed.value;
    ASSERT_TRUE(centre->approve(id, true)) << centre->issue().value_or(QString()).toStdString();
    ASSERT_TRUE(test::finish(centre->test(id, work.path(), ExtensionCenter::owner), test::kRealToolWaitMs).done);
    ASSERT_EQ(centre->item(id)->status, ExtensionStatus::ready) << centre->issue().value_or(QString()).toStdString();
    ASSERT_TRUE(centre->setReadOnlyTool(id, u"echo"_s, true));
    ASSERT_TRUE(centre->grant(id, *store->desk(director), true, ExtensionCenter::owner));

    // The director's run calls the tool through the bridge and the broker and gets the echo back.
    const QJsonObject call{
        {u"first"_s, QJsonArray{test::textBlock(u"Unused."_s)}},
        {u"structured"_s,
         QJsonArray{QJsonArray{test::toolUseBlock(
             u"mcp__lnh__lnh_mcp_call"_s,
             {{u"id"_s, id}, {u"tool"_s, u"echo"_s}, {u"arguments"_s, QJsonObject{{u"message"_s, u"lantern lit"_s}}}})}}},
        {u"afterToolResults"_s, QJsonArray{QJsonArray{answer(u"The server answered."_s)}}}};
    const QStringList results = run(u"echo"_s, call, u"Ask the Everything server to echo a message."_s);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].contains(u"Echo: lantern lit"_s)) << results[0].toStdString();

    const QList<ExtensionEvent>& events = centre->state().events;
    EXPECT_TRUE(std::ranges::any_of(events, [&](const ExtensionEvent& event) {
        return event.extensionID == id && event.action == u"Used MCP tool · echo"_s;
    }));
}

} // namespace
} // namespace lnh::extension_tools_real_road_test
