// A Codex agent reaches the office tools on demand through the real Codex tool, offline (see
// engines/RealCodex.h): the loopback model service has the model call lnh_tools and lnh_context,
// directly or from a script of the tool's script runner; the tool calls them through the engine,
// and each answer reaches the model in the next request. Skipped when the tool is not installed.

#include "director/RoutingDecision.h"
#include "engines/RealCodex.h"
#include "runtime/Enqueue.h"
#include "ToolRoads.h"
#include "tools-office/AgentWorkPlanTool.h"
#include "support/Tasks.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

QJsonObject officeCall(const QString& tool, const QJsonObject& arguments)
{
    return QJsonObject{{u"call"_s, tool}, {u"arguments"_s, arguments}};
}

QStringList officeTools(const QJsonArray& names)
{
    QStringList found;
    for (const QJsonValue& name : names) {
        if (name.toString().contains(u"lnh_"_s))
            found.append(name.toString());
    }
    found.sort();
    return found;
}

// The names of the office's tools that a model request offers, as tools of their own or to the
// model's scripts: the tool declares the engine's tools only for the scripts of its runner, yet a
// call of one by its plain name reaches it as well.
QStringList officeToolsOffered(const QJsonObject& modelRequest)
{
    return officeTools(modelRequest[u"tools"_s].toArray()) + officeTools(modelRequest[u"scriptTools"_s].toArray());
}

// What the tool answered, in `modelRequest`, to the call that `previous` replied with.
QString toolOutput(const QJsonObject& previous, const QJsonObject& modelRequest)
{
    const QString id = previous[u"callID"_s].toString();
    for (const QJsonValue& output : modelRequest[u"toolOutputs"_s].toArray()) {
        if (!id.isEmpty() && output[u"call_id"_s] == id)
            return output[u"output"_s].toString();
    }
    return QString();
}

QJsonObject outputPayload(const QString& output)
{
    return QJsonDocument::fromJson(output.toUtf8()).object();
}

// The line of a script's output that is a JSON object with `key`.
QJsonObject payloadWith(const QString& output, const QString& key)
{
    for (const QString& line : output.split(u'\n')) {
        const QJsonObject object = outputPayload(line);
        if (object.contains(key))
            return object;
    }
    return {};
}

QStringList listedToolNames(const QJsonObject& list)
{
    QStringList names;
    for (const QJsonValue& tool : list[u"tools"_s].toArray())
        names.append(tool[u"name"_s].toString());
    return names;
}

const QString kPlanUpdated =
    u"Work plan updated in LNH. Step status is progress reporting, not verification of actions or tests."_s;

class CodexToolsRealRoad : public test::RealCodexRoad {
protected:
    Parts madeWith() const override { return {.officeTools = true}; }
};

TEST_F(CodexToolsRealRoad, TheModelListsDescribesAndCallsTheOfficeToolsThroughTheTool)
{
    const QJsonObject plan{
        {u"explanation"_s, u"Two steps."_s},
        {u"plan"_s, QJsonArray{QJsonObject{{u"step"_s, u"Read the failing test"_s}, {u"status"_s, u"completed"_s}},
                               QJsonObject{{u"step"_s, u"Fix the parser"_s}, {u"status"_s, u"inProgress"_s}}}}};
    ASSERT_NO_FATAL_FAILURE(open(
        {officeCall(u"lnh_tools"_s, {{u"operation"_s, u"list"_s}}),
         officeCall(u"lnh_tools"_s, {{u"operation"_s, u"describe"_s}, {u"tool"_s, u"lnh_work_plan"_s}}),
         officeCall(u"lnh_tools"_s, {{u"operation"_s, u"call"_s}, {u"tool"_s, u"lnh_work_plan"_s}, {u"arguments"_s, plan}}),
         officeCall(u"lnh_context"_s, {{u"section"_s, u"office"_s}}), u"The plan is up."_s},
        {}));
    const QUuid worker = addColleague(u"Cody"_s, u"Engineer"_s);

    const std::optional<QUuid> id = test::awaited(runtime::enqueue(*store, worker, u"Parser"_s, u"Fix the failing parser test."_s));
    ASSERT_TRUE(id);
    ASSERT_TRUE(endsDone(*id));
    const Job& job = *store->job(*id);
    EXPECT_TRUE(job.text.contains(u"The plan is up."_s)) << job.text.toStdString();

    // Five model requests: the task, then one after each call with the tool's answer to it.
    const QList<QJsonObject> asked = modelRequests();
    ASSERT_EQ(asked.size(), 5);
    EXPECT_TRUE(test::inputText(asked[0]).contains(u"Task:\nFix the failing parser test."_s));
    // The thread's developer instructions are the short ones of an agent on on-demand tools.
    const QString body = QString::fromUtf8(QJsonDocument(asked[0][u"body"_s].toObject()).toJson());
    EXPECT_TRUE(body.contains(u"LNH tools are loaded on demand. Use lnh_tools list to discover tools"_s));
    // The model is offered the two on-demand tools and no other office tool.
    EXPECT_EQ(officeToolsOffered(asked[0]), (QStringList{u"lnh_context"_s, u"lnh_tools"_s}))
        << QJsonDocument(asked[0][u"tools"_s].toArray()).toJson().toStdString()
        << QJsonDocument(asked[0][u"scriptTools"_s].toArray()).toJson().toStdString();

    // The list shows the office's installed tools, not the two the model was offered.
    const QString listed = toolOutput(asked[0], asked[1]);
    const QStringList listedNames = listedToolNames(outputPayload(listed));
    EXPECT_TRUE(listedNames.contains(u"lnh_work_plan"_s)) << listed.toStdString();
    EXPECT_FALSE(listedNames.contains(u"lnh_tools"_s) || listedNames.contains(u"lnh_context"_s)) << listed.toStdString();

    // The description carries the tool's own schema.
    const QString described = toolOutput(asked[1], asked[2]);
    const QJsonObject description = outputPayload(described)[u"tool"_s].toObject();
    EXPECT_EQ(description[u"name"_s], u"lnh_work_plan"_s) << described.toStdString();
    EXPECT_EQ(description[u"inputSchema"_s], AgentWorkPlanTool::definition()[u"inputSchema"_s]);

    // The call reached the run's own work plan tool.
    EXPECT_EQ(toolOutput(asked[2], asked[3]), kPlanUpdated);

    // A page of the office section: the agent's own instructions.
    const QString context = toolOutput(asked[3], asked[4]);
    const QJsonObject page = outputPayload(context);
    EXPECT_EQ(page[u"section"_s], u"office"_s) << context.toStdString();
    EXPECT_EQ(page[u"offset"_s], 0);
    EXPECT_TRUE(page[u"content"_s].toString().startsWith(u"Role: Cody\nEngineer\n"_s)) << context.toStdString();

    // The plan the model called is the job's.
    const std::optional<RunPlan> kept = test::publishedPlan(job);
    ASSERT_TRUE(kept) << "the plan never reached the job";
    EXPECT_EQ(kept->explanation, u"Two steps."_s);
    EXPECT_EQ(kept->steps, (QList<RunPlanStep>{{0, u"Read the failing test"_s, u"completed"_s},
                                               {1, u"Fix the parser"_s, u"inProgress"_s}}));

    EXPECT_EQ(leaks(), QStringList());
}

// The road a model takes when the tool offers the office's tools only to its scripts: one script
// of the tool's runner lists, describes and calls through lnh_tools and reads lnh_context, and the
// runner hands each answer to the script as its text.
TEST_F(CodexToolsRealRoad, AScriptOfTheModelCallsTheOfficeToolsThroughTheToolsRunner)
{
    const QString script = uR"js(text(await tools.lnh_tools({operation: "list"}));
text(await tools.lnh_tools({operation: "describe", tool: "lnh_work_plan"}));
text(await tools.lnh_tools({operation: "call", tool: "lnh_work_plan",
                            arguments: {explanation: "One step.", plan: [{step: "Read the failing test", status: "pending"}]}}));
text(await tools.lnh_context({section: "office"}));
)js"_s;
    ASSERT_NO_FATAL_FAILURE(open({QJsonObject{{u"call"_s, u"exec"_s}, {u"input"_s, script}}, u"The plan is up."_s}, {}));
    const QUuid worker = addColleague(u"Cody"_s, u"Engineer"_s);

    const std::optional<QUuid> id = test::awaited(runtime::enqueue(*store, worker, u"Parser"_s, u"Fix the failing parser test."_s));
    ASSERT_TRUE(id);
    ASSERT_TRUE(endsDone(*id));
    const Job& job = *store->job(*id);

    // Two model requests: the task, then the script's output.
    const QList<QJsonObject> asked = modelRequests();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(officeTools(asked[0][u"scriptTools"_s].toArray()), (QStringList{u"lnh_context"_s, u"lnh_tools"_s}))
        << QJsonDocument(asked[0][u"scriptTools"_s].toArray()).toJson().toStdString();

    const QString output = toolOutput(asked[0], asked[1]);
    EXPECT_TRUE(listedToolNames(payloadWith(output, u"tools"_s)).contains(u"lnh_work_plan"_s)) << output.toStdString();
    EXPECT_EQ(payloadWith(output, u"tool"_s)[u"tool"_s][u"inputSchema"_s], AgentWorkPlanTool::definition()[u"inputSchema"_s])
        << output.toStdString();
    EXPECT_TRUE(output.split(u'\n').contains(kPlanUpdated)) << output.toStdString();
    EXPECT_TRUE(payloadWith(output, u"section"_s)[u"content"_s].toString().startsWith(u"Role: Cody\nEngineer\n"_s))
        << output.toStdString();

    const std::optional<RunPlan> kept = test::publishedPlan(job);
    ASSERT_TRUE(kept) << "the plan never reached the job";
    EXPECT_EQ(kept->explanation, u"One step."_s);
    EXPECT_EQ(kept->steps, (QList<RunPlanStep>{{0, u"Read the failing test"_s, u"pending"_s}}));

    EXPECT_EQ(leaks(), QStringList());
}

// A managing director on on-demand context answers with the plan format that carries its
// continuity note, and its thread and turn take the short instructions and the team summary.
TEST_F(CodexToolsRealRoad, ADirectorOnDemandAnswersWithItsContinuityNote)
{
    QJsonObject plan = test::directorPlan(u"Nothing to delegate yet."_s);
    plan.insert(u"continuity"_s, u"The owner asked for news."_s);
    const QString answer = test::compactJson(plan);
    ASSERT_NO_FATAL_FAILURE(open({}, {answer}));
    employ(director, test::realCodexAccount);

    const std::optional<QUuid> message = test::awaited(runtime::enqueue(*store, director, u"News"_s, u"Anything new?"_s));
    ASSERT_TRUE(message);
    ASSERT_TRUE(endsDone(*message));
    EXPECT_EQ(store->job(*message)->text, u"Nothing to delegate yet."_s);

    const QList<QJsonObject> asked = modelRequests();
    ASSERT_EQ(asked.size(), 1);
    const QJsonObject format = asked[0][u"format"_s].toObject();
    EXPECT_EQ(format[u"schema"_s].toObject(), RoutingDecision::schemaWithContinuity())
        << QJsonDocument(format).toJson().toStdString();
    const QString body = QString::fromUtf8(QJsonDocument(asked[0][u"body"_s].toObject()).toJson());
    EXPECT_TRUE(body.contains(u"Respond with the required routing JSON."_s)) << "the director's short instructions";
    const QString input = test::inputText(asked[0]);
    EXPECT_TRUE(input.contains(u"User message:\n\nAnything new?"_s)) << input.toStdString();
    EXPECT_TRUE(input.contains(u"\"agentCount\""_s)) << "the team summary: " << input.toStdString();
    EXPECT_EQ(officeToolsOffered(asked[0]), (QStringList{u"lnh_context"_s, u"lnh_tools"_s}));
    EXPECT_EQ(leaks(), QStringList());
}

} // namespace
} // namespace lnh
