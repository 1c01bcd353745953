// A Claude Code agent reaches the office tools end to end: the run task starts the scripted
// stand-in tool with the run's MCP configuration, the stand-in starts the bridge program named
// there, and through it and the run's broker it lists the tools, publishes a work plan and searches
// its earlier conversations; the plan becomes the job's and the run finishes as usual.

#include "engines/ClaudeTestSupport.h"
#include "model/JsonStream.h"
#include "runtime/Enqueue.h"
#include "runtime/ToolAccount.h"
#include "store/StoreFixture.h"
#include "support/OfficeRoad.h"
#include "support/Printers.h"
#include "ToolRoads.h"
#include "support/Tasks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::concat;
using test::sendJson;

// Generous: the stand-in and the bridge take long to start on a loaded machine, and no verdict
// depends on it.
constexpr int kClaudeRunWait = 180000;

QJsonObject mcpCall(const QString& tool, const QJsonObject& arguments)
{
    return {{u"mcpCall"_s, QJsonObject{{u"name"_s, tool}, {u"arguments"_s, arguments}}}};
}

// The one text of a tool result.
QString onlyText(const QJsonObject& result)
{
    const QJsonArray content = result.value(u"content"_s).toArray();
    return content.size() == 1 ? content.first()[u"text"_s].toString() : QString();
}

class ClaudeToolsRoad : public test::OfficeRoad {
protected:
    ClaudeToolsRoad()
    {
        openOffice({.claude = true, .officeTools = true});
        // A reading agent: the app's own tools are allowed to it all the same.
        worker = test::addToolAgent(*store, addStandInClaude(claude).id);
    }

    // One JSON object per line of the stand-in's file `name`.
    QList<QJsonObject> recorded(const QString& name) const
    {
        QList<QJsonObject> lines;
        QFile file(claude.home() + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }

    test::FakeClaude claude;
    QUuid worker;
};

TEST_F(ClaudeToolsRoad, TheAgentPublishesItsPlanAndFindsItsEarlierTaskThroughBridgeAndBroker)
{
    const QUuid earlier = test::addJobTo(*store, worker, office, JobStatus::done, [](Job& job) {
        job.title = u"Heliotrope survey"_s;
        job.prompt = u"Summarise the heliotrope survey."_s;
        job.text = u"Most readers preferred the heliotrope cover."_s;
    });
    const QJsonObject plan{
        {u"explanation"_s, u"Two steps."_s},
        {u"plan"_s, QJsonArray{QJsonObject{{u"step"_s, u"Read the earlier survey"_s}, {u"status"_s, u"completed"_s}},
                               QJsonObject{{u"step"_s, u"Write the summary"_s}, {u"status"_s, u"inProgress"_s}}}}};
    claude.script(
        concat({test::opening(),
                {sendJson(R"({"type": "system", "subtype": "init", "session_id": "S-1"})"),
                 // As the real tool does, it asks before it calls the app's tool.
                 sendJson(R"({"type": "control_request", "request_id": "perm-1", "request": {"subtype": "can_use_tool",
                              "tool_name": "mcp__lnh__lnh_work_plan", "input": {}}})"),
                 test::expectAnswer(u"perm-1"_s),
                 mcpCall(u"lnh_work_plan"_s, plan),
                 mcpCall(u"lnh_conversation"_s,
                         {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonObject{{u"query"_s, u"heliotrope"_s}}}}),
                 sendJson(R"({"type": "stream_event", "event": {"type": "content_block_delta",
                              "delta": {"type": "text_delta", "text": "The plan is up."}}})"),
                 test::successResult(u"The plan is up."_s)},
                test::closing()}),
        test::FakeClaude::signedIn());

    const std::optional<QUuid> id = test::awaited(runtime::enqueue(*store, worker, u"Summary"_s, u"Summarise the survey again."_s));
    ASSERT_TRUE(id);
    ASSERT_TRUE(endsDone(*id, kClaudeRunWait));
    const Job& job = *store->job(*id);
    EXPECT_TRUE(job.text.contains(u"The plan is up."_s)) << job.text.toStdString();

    // The review-access agent's own tool was allowed at once.
    bool allowed = false;
    for (const QJsonObject& line : claude.received()) {
        const QJsonObject response = line.value(u"response"_s).toObject();
        if (response.value(u"request_id"_s) == u"perm-1"_s)
            allowed = response.value(u"response"_s).toObject().value(u"behavior"_s) == u"allow"_s;
    }
    EXPECT_TRUE(allowed) << "the permission request was not allowed";

    // The stand-in was pointed at a configuration file, not at the empty one of a run without tools.
    // The run's start, not a status read that may follow it.
    QStringList args;
    for (const QJsonObject& start : claude.invocations()) {
        const QJsonArray given = start.value(u"args"_s).toArray();
        if (given.first() == u"auth"_s)
            continue;
        for (const QJsonValue& arg : given)
            args.append(arg.toString());
    }
    const qsizetype at = args.indexOf(u"--mcp-config"_s);
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, args.size());
    EXPECT_TRUE(args[at + 1].endsWith(u"/mcp.json"_s)) << args[at + 1].toStdString();

    // The server listed the office's tools, and only those.
    QFile listing(claude.home() + u"/mcp-tools.json"_s);
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    QStringList listed;
    for (const QJsonValue& tool : QJsonDocument::fromJson(listing.readAll()).object().value(u"tools"_s).toArray())
        listed.append(tool[u"name"_s].toString());
    listed.sort();
    EXPECT_EQ(listed, (QStringList{u"lnh_ask_user"_s, u"lnh_automations"_s, u"lnh_conversation"_s, u"lnh_event_rules"_s,
                                   u"lnh_mac"_s, u"lnh_projects"_s, u"lnh_results"_s, u"lnh_tessik"_s, u"lnh_work_plan"_s}));

    // Both calls reached their tools and answered.
    const QList<QJsonObject> results = recorded(u"mcp-results.jsonl"_s);
    ASSERT_EQ(results.size(), 2);
    EXPECT_NE(results[0].value(u"isError"_s), true);
    EXPECT_EQ(onlyText(results[0]),
              u"Work plan updated in LNH. Step status is progress reporting, not verification of actions or tests."_s);
    EXPECT_NE(results[1].value(u"isError"_s), true) << onlyText(results[1]).toStdString();
    const QJsonObject found = QJsonDocument::fromJson(onlyText(results[1]).toUtf8()).object();
    EXPECT_EQ(found.value(u"total"_s), 1) << onlyText(results[1]).toStdString();
    const QJsonArray records = found.value(u"records"_s).toArray();
    ASSERT_EQ(records.size(), 1) << onlyText(results[1]).toStdString();
    EXPECT_EQ(records[0][u"id"_s].toString(), json::uuidText(earlier));
    EXPECT_EQ(records[0][u"title"_s].toString(), u"Heliotrope survey"_s);
    EXPECT_TRUE(records[0][u"responseExcerpt"_s].toString().contains(u"heliotrope cover"_s));

    // The published plan is the job's.
    const std::optional<RunPlan> kept = test::publishedPlan(job);
    ASSERT_TRUE(kept) << "the plan never reached the job";
    EXPECT_EQ(kept->explanation, u"Two steps."_s);
    EXPECT_EQ(kept->steps, (QList<RunPlanStep>{{0, u"Read the earlier survey"_s, u"completed"_s},
                                               {1, u"Write the summary"_s, u"inProgress"_s}}));
}

} // namespace
} // namespace lnh
