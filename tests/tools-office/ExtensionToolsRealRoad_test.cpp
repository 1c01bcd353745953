// The Managing Director finds, prepares and reads a curated skill through the real Claude Code
// tool, offline: the model calls lnh_capabilities (search, then prepare) and lnh_skill_read through
// the bridge and the broker. The catalogue is a loopback stand-in over TLS that serves a real local
// Git repository; the model is the loopback service of tests/fixtures/claude/model-server.

#include "engines/ClaudeRealTool.h"
#include "extensions/ExtensionCatalog.h"
#include "extensions/ExtensionCatalogAccess.h"
#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRequests.h"
#include "extensions/ExtensionRuntime.h"
#include "runtime/Enqueue.h"
#include "support/OfficeRoad.h"
#include "support/SkillHosting.h"
#include "tools-office/ExtensionTools.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace lnh {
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

class ExtensionToolsRealRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        if (const auto reason = test::claudeUnavailable())
            GTEST_SKIP() << reason->toStdString();
        if (!test::GitSandbox::gitInstalled())
            GTEST_SKIP() << "Git is not installed";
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
        serveCollections();

        openOffice({.claude = true, .officeTools = true});
        const ExtensionCatalogHosts served = hosts;
        store->setControllerFactory<ExtensionCenter>([served](OfficeStore&, const QString& root) {
            auto catalog = std::make_shared<const ExtensionCatalog>(std::make_shared<ExtensionCatalogHTTP>(served));
            return extensions::makeExtensionCenter(root + u"/Extensions"_s, extensions::catalogAccess(std::move(catalog)),
                                                   extensions::unavailableRuntime());
        });
        tools::installExtensionTools(*store);
        employ(director, addRealClaude().id, u"claude-test-model"_s);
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

    // Runs one task of the director against a fresh model server with the script; the texts of
    // the tool results the model received, in order.
    QStringList run(const QString& name, const QJsonObject& script, const QString& prompt)
    {
        test::ClaudeModelServer server;
        if (const auto served = server.serve(work.path() + u"/"_s + name, script); !served) {
            ADD_FAILURE() << served.message();
            return {};
        }
        const std::optional<QUuid> job = runtime::enqueue(*store, director, u"Skills"_s, prompt);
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

    test::GitSandbox sandbox;
    std::unique_ptr<test::HTTPStub> stub;
    ExtensionCatalogHosts hosts;
    QMap<QByteArray, test::HTTPStub::Reply> routes;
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

} // namespace
} // namespace lnh
