// An agent on a Gemini account keeps its work plan, end to end through the run task and the ACP
// engine: the agent (tests/fixtures/acp/sdk-agent.mjs, built on the protocol's own SDK) asks
// permission for the run's own tool, which is granted unasked, starts the tool server it was given
// in its session with the MCP SDK's stdio client, which is the bridge program we built, and calls
// lnh_work_plan through it and the run's broker; the plan becomes the job's live plan and the
// agent's answer the job's text.

#include "runtime/Enqueue.h"
#include "runtime/ToolAccount.h"
#include "support/Fixtures.h"
#include "support/OfficeRoad.h"
#include "support/Peers.h"
#include "support/Printers.h"
#include "support/ScopedEnvironment.h"
#include "ToolRoads.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <list>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

// Generous: node starts slowly on a loaded machine, and the verdict never depends on it.
constexpr int kACPRunWait = 180000;

QJsonObject parsedJson(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

class ACPToolsRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"node"_s).isEmpty())
            GTEST_SKIP() << "node is not installed";
        for (const QString& package : {u"acp-sdk/node_modules/@agentclientprotocol/sdk"_s,
                                       u"mcp-sdk/node_modules/@modelcontextprotocol/sdk"_s}) {
            if (!QFileInfo::exists(test::installedPeer(package + u"/package.json"_s)))
                GTEST_SKIP() << package.toStdString() << " is not installed (./dev test installs it)";
        }
        environment.emplace_back("LNH_ACP_SDK", test::installedPeer(u"acp-sdk/node_modules"_s).toUtf8());
        environment.emplace_back("LNH_MCP_SDK", test::installedPeer(u"mcp-sdk/node_modules"_s).toUtf8());
        environment.emplace_back("LNH_ACP_SCENARIO", (work.path() + u"/scenario.json"_s).toUtf8());
        environment.emplace_back("LNH_ACP_LOG", (work.path() + u"/agent.log"_s).toUtf8());
        // The account is signed in to Google already.
        ASSERT_TRUE(QDir(work.path()).mkpath(u"home/.gemini"_s));
        QFile credentials(work.path() + u"/home/.gemini/oauth_creds.json"_s);
        ASSERT_TRUE(credentials.open(QIODevice::WriteOnly));
        credentials.close();

        openOffice({.acp = true, .officeTools = true});
        const AccountProfile account{.id = u"gemini-test"_s, .provider = u"gemini"_s, .name = u"Gemini (test)"_s,
                                     .home = work.path() + u"/home"_s};
        test::addToolAccount(*store, account, test::fixturePath(u"acp/sdk-agent.mjs"_s));
        // A reading agent: the app's own tools are allowed to it all the same.
        worker = test::addToolAgent(*store, account.id, [](Desk& agent) { agent.model = u"gemini-pro"_s; });
    }

    QList<QJsonObject> log() const
    {
        QList<QJsonObject> lines;
        QFile file(work.path() + u"/agent.log"_s);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.trimmed().isEmpty())
                    lines.append(QJsonDocument::fromJson(line).object());
            }
        }
        return lines;
    }

    std::list<test::ScopedEnvironment> environment;
    QUuid worker;
};

TEST_F(ACPToolsRoad, TheAgentsPlanBecomesTheJobsLivePlan)
{
    const QJsonObject plan = test::twoStepPlan();
    const QJsonObject scenario{
        {u"answers"_s,
         QJsonObject{{u"initialize"_s, parsedJson(R"({"result": {"protocolVersion": 1, "agentCapabilities": {},
                                             "authMethods": [{"id": "oauth-personal", "name": "Log in with Google"}]}})")},
                     {u"session/new"_s, parsedJson(R"({"result": {"sessionId": "S-1", "models": {"currentModelId": "gemini-pro",
                                             "availableModels": [{"modelId": "gemini-pro", "name": "Gemini Pro"}]}}})")}}},
        {u"prompt"_s,
         QJsonArray{parsedJson(R"({"request": {"method": "session/request_permission", "params": {
                        "toolCall": {"toolCallId": "c1", "title": "lnh_work_plan", "kind": "other",
                                     "_meta": {"gemini-cli": {"mcp": {"server_name": "$BROKER", "tool_name": "lnh_work_plan"}}}},
                        "options": [{"optionId": "allow", "name": "Allow", "kind": "allow_once"},
                                    {"optionId": "reject", "name": "Reject", "kind": "reject_once"}]}}})"),
                    QJsonObject{{u"mcp"_s, QJsonObject{{u"tool"_s, u"lnh_work_plan"_s}, {u"arguments"_s, plan}}}},
                    parsedJson(R"({"update": {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "The plan is up."}}})"),
                    parsedJson(R"({"reply": {"stopReason": "end_turn"}})")}}};
    QFile file(work.path() + u"/scenario.json"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(scenario).toJson());
    file.close();

    const std::optional<QUuid> job = test::awaited(runtime::enqueue(*store, worker, u"Survey"_s, u"Summarise the survey."_s));
    ASSERT_TRUE(job);
    ASSERT_TRUE(ends(*job, kACPRunWait));
    test::expectDoneWithTwoStepPlan(*store->job(*job), u"The plan is up."_s);
    if (HasFatalFailure())
        return;

    // The permission was granted without the owner, and the tool's answer reached the agent.
    std::optional<QJsonObject> granted;
    std::optional<QJsonObject> called;
    for (const QJsonObject& line : log()) {
        if (line.value(u"answer"_s) == u"session/request_permission"_s)
            granted = line;
        if (line.value(u"mcp"_s) == u"lnh_work_plan"_s)
            called = line;
    }
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->value(u"result"_s).toObject(), parsedJson(R"({"outcome": {"outcome": "selected", "optionId": "allow"}})"));
    ASSERT_TRUE(called) << "the agent never called the tool";
    EXPECT_TRUE(called->value(u"result"_s)[u"content"_s][0][u"text"_s].toString().startsWith(u"Work plan updated in LNH."_s))
        << QJsonDocument(*called).toJson().toStdString();
}

} // namespace
} // namespace lnh
