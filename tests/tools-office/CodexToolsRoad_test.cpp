// A Codex agent reaches the office tools on demand, end to end through the run task and the Codex
// engine driving the scripted stand-in tool: its new thread is offered only lnh_tools and
// lnh_context, and through them it lists the catalogue, describes and calls lnh_work_plan, and
// reads a page of its context; every answer reaches the tool, and the plan becomes the job's.

#include "engines/CodexTestSupport.h"
#include "engines/ScriptedCodex.h"
#include "runtime/Enqueue.h"
#include "runtime/RunInstructions.h"
#include "support/OfficeRoad.h"
#include "support/Printers.h"
#include "tools-office/AgentWorkPlanTool.h"
#include "tools-office/DeferredManagedTools.h"
#include "tools-office/DeferredOfficeContext.h"
#include "ToolRoads.h"
#include "support/Tasks.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::concat;
using test::expectResult;
using test::serverRequest;

// Generous: the stand-in's starts take long on a loaded machine, and no verdict depends on it.
constexpr int kCodexRunWait = 180000;

// The tool's call of `tool` with `arguments` in turn U-1 of thread T-1, as request `id`, and the
// wait for its answer.
QJsonArray toolCall(int id, const QString& tool, const QJsonObject& arguments)
{
    return {serverRequest(id, u"item/tool/call"_s,
                          QJsonObject{{u"threadId"_s, u"T-1"_s},
                                      {u"turnId"_s, u"U-1"_s},
                                      {u"callId"_s, u"call-%1"_s.arg(id)},
                                      {u"tool"_s, tool},
                                      {u"arguments"_s, arguments}}),
            expectResult(id)};
}

// The result the tool read in answer to its request `id`; empty when none came.
QJsonObject sessionAnswer(const QList<QJsonObject>& session, int id)
{
    for (const QJsonObject& message : session) {
        if (message.value(u"id"_s) == QJsonValue(id) && !message.contains(u"method"_s))
            return message.value(u"result"_s).toObject();
    }
    return {};
}

// The one text of a tool result.
QString answerText(const QJsonObject& result)
{
    const QJsonArray items = result.value(u"contentItems"_s).toArray();
    return items.size() == 1 ? items.first()[u"text"_s].toString() : QString();
}

QJsonObject answerPayload(const QJsonObject& result)
{
    return QJsonDocument::fromJson(answerText(result).toUtf8()).object();
}

class CodexToolsRoad : public test::OfficeRoad {
protected:
    CodexToolsRoad()
    {
        openOffice({.codex = true, .officeTools = true});
        // A new agent: its first run starts a thread, the only request that carries the tools.
        worker = test::addStandInCodexAgent(*store, codex, [](Desk& agent) { agent.access = Access::review; });
    }

    test::ScriptedCodex codex;
    QUuid worker;
};

TEST_F(CodexToolsRoad, TheAgentListsDescribesAndCallsItsToolsThroughTheCatalogue)
{
    const QJsonObject plan{
        {u"explanation"_s, u"Two steps."_s},
        {u"plan"_s, QJsonArray{QJsonObject{{u"step"_s, u"Read the failing test"_s}, {u"status"_s, u"completed"_s}},
                               QJsonObject{{u"step"_s, u"Fix the parser"_s}, {u"status"_s, u"inProgress"_s}}}}};
    codex.scriptRuns({concat({test::codexOpening(), test::turnOpening(),
                              toolCall(10, u"lnh_tools"_s, {{u"operation"_s, u"list"_s}}),
                              toolCall(11, u"lnh_tools"_s, {{u"operation"_s, u"describe"_s}, {u"tool"_s, u"lnh_work_plan"_s}}),
                              toolCall(12, u"lnh_tools"_s,
                                       {{u"operation"_s, u"call"_s}, {u"tool"_s, u"lnh_work_plan"_s}, {u"arguments"_s, plan}}),
                              toolCall(13, u"lnh_context"_s, {{u"section"_s, u"office"_s}, {u"limit"_s, 20}}),
                              {test::agentMessage(u"The plan is up."_s), test::turnCompleted()}})});

    const std::optional<QUuid> id = test::awaited(runtime::enqueue(*store, worker, u"Parser"_s, u"Fix the failing parser test."_s));
    ASSERT_TRUE(id);
    ASSERT_TRUE(endsDone(*id, kCodexRunWait));
    const Job& job = *store->job(*id);
    EXPECT_TRUE(job.text.contains(u"The plan is up."_s)) << job.text.toStdString();

    const QList<QList<QJsonObject>> sessions = codex.sessions();
    ASSERT_EQ(sessions.size(), 1);
    const QList<QJsonObject>& session = sessions.first();

    // The new thread is offered the two on-demand tools and nothing else.
    const QJsonArray offered = test::first(session, u"thread/start"_s)[u"params"_s][u"dynamicTools"_s].toArray();
    QStringList names;
    for (const QJsonValue& tool : offered) {
        names.append(tool[u"name"_s].toString());
        EXPECT_EQ(tool[u"type"_s], u"function"_s);
    }
    EXPECT_EQ(names, (QStringList{u"lnh_tools"_s, u"lnh_context"_s}));
    if (offered.size() == 2) {
        EXPECT_EQ(offered[0][u"inputSchema"_s], DeferredManagedTools::definition()[u"inputSchema"_s]);
        EXPECT_EQ(offered[1][u"inputSchema"_s], DeferredOfficeContext::definition()[u"inputSchema"_s]);
    }

    // The list shows the office's installed tools, not the two the thread was offered.
    const QJsonObject listed = sessionAnswer(session, 10);
    EXPECT_EQ(listed[u"success"_s], true) << answerText(listed).toStdString();
    const QJsonObject catalogue = answerPayload(listed);
    QStringList listedNames;
    for (const QJsonValue& tool : catalogue[u"tools"_s].toArray())
        listedNames.append(tool[u"name"_s].toString());
    EXPECT_EQ(listedNames, (QStringList{u"lnh_ask_user"_s, u"lnh_automations"_s, u"lnh_conversation"_s, u"lnh_event_rules"_s,
                                        u"lnh_mac"_s, u"lnh_projects"_s, u"lnh_results"_s, u"lnh_tessik"_s, u"lnh_work_plan"_s}))
        << answerText(listed).toStdString();
    EXPECT_EQ(catalogue[u"total"_s], 9);
    EXPECT_EQ(catalogue[u"hasMore"_s], false);

    // The description carries the tool's own schema and usage text.
    const QJsonObject described = sessionAnswer(session, 11);
    EXPECT_EQ(described[u"success"_s], true) << answerText(described).toStdString();
    const QJsonObject description = answerPayload(described);
    EXPECT_EQ(description[u"tool"_s][u"name"_s], u"lnh_work_plan"_s);
    EXPECT_EQ(description[u"tool"_s][u"inputSchema"_s], AgentWorkPlanTool::definition()[u"inputSchema"_s]);
    EXPECT_EQ(description[u"instructions"_s].toString(), RunInstructions::instruction(u"lnh_work_plan"_s));

    // The call reached the run's own work plan tool.
    const QJsonObject called = sessionAnswer(session, 12);
    EXPECT_EQ(called[u"success"_s], true);
    EXPECT_EQ(answerText(called),
              u"Work plan updated in LNH. Step status is progress reporting, not verification of actions or tests."_s);

    // One page of the office section, as long as asked, with the rest to follow.
    const QJsonObject context = sessionAnswer(session, 13);
    EXPECT_EQ(context[u"success"_s], true) << answerText(context).toStdString();
    const QJsonObject page = answerPayload(context);
    EXPECT_EQ(page[u"section"_s], u"office"_s);
    EXPECT_EQ(page[u"offset"_s], 0);
    EXPECT_EQ(page[u"content"_s], u"Role: Cody\nEngineer\n"_s);
    EXPECT_GT(page[u"length"_s].toInteger(), 20);
    EXPECT_EQ(page[u"hasMore"_s], true);
    EXPECT_EQ(page[u"nextOffset"_s], 20);

    // The published plan is the job's.
    const std::optional<RunPlan> kept = test::publishedPlan(job);
    ASSERT_TRUE(kept) << "the plan never reached the job";
    EXPECT_EQ(kept->explanation, u"Two steps."_s);
    EXPECT_EQ(kept->steps, (QList<RunPlanStep>{{0, u"Read the failing test"_s, u"completed"_s},
                                               {1, u"Fix the parser"_s, u"inProgress"_s}}));
}

// The managing director on the stand-in reads its office context on demand, so its plan carries
// its own continuity note: kept as a completion note once the plan is applied, and carried into
// the director's next, fresh session.
TEST_F(CodexToolsRoad, ADirectorsFinishedAssignmentLeavesANoteThatItsNextRunCarries)
{
    store->editState([&](OfficeState& document) {
        Desk& lead = *document.desk(director);
        lead.provider = codex.profile().id;
        lead.model = test::ScriptedCodex::model;
        lead.sessionID.reset();
    });
    const auto planText = [](const QString& message, const QString& note) {
        QJsonObject plan = test::directorPlan(message);
        plan.insert(u"continuity"_s, note);
        return test::compactJson(plan);
    };
    const QString note = u"The owner asked for a quiet week; nothing is delegated yet."_s;
    codex.scriptRuns(
        {concat({test::codexOpening(), test::turnOpening(),
                 {test::agentMessage(planText(u"Understood, a quiet week."_s, note)), test::turnCompleted()}}),
         concat({test::codexOpening(), test::turnOpening(),
                 {test::agentMessage(planText(u"Still quiet."_s, u"Two quiet requests so far."_s)),
                  test::turnCompleted()}})});

    const std::optional<QUuid> firstRun = test::awaited(runtime::enqueue(*store, director, u"Week"_s, u"Keep this week quiet."_s));
    ASSERT_TRUE(firstRun);
    ASSERT_TRUE(endsDone(*firstRun, kCodexRunWait));

    // One completion note of the director's session, linked to the finished assignment.
    QList<ConversationHandoff> notes = store->state().conversationHandoffs.value_or(QList<ConversationHandoff>{});
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.first().body, note);
    EXPECT_EQ(notes.first().isTaskCompletionNote, true);
    EXPECT_EQ(notes.first().sourceSessionID, u"T-1"_s);
    EXPECT_EQ(notes.first().agentID, director);
    EXPECT_EQ(store->job(*firstRun)->contextHandoffID, notes.first().id);

    // The assignment is wrapped up, so the next run starts a fresh session that carries the note.
    const std::optional<QUuid> nextRun = test::awaited(runtime::enqueue(*store, director, u"Again"_s, u"Anything new?"_s));
    ASSERT_TRUE(nextRun);
    ASSERT_TRUE(endsDone(*nextRun, kCodexRunWait));
    const QList<QList<QJsonObject>> sessions = codex.sessions();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_TRUE(test::first(sessions[1], u"thread/resume"_s).isEmpty()) << "a fresh session";
    QString carried;
    for (const QJsonValue& item : test::first(sessions[1], u"turn/start"_s)[u"params"_s][u"input"_s].toArray())
        carried += item[u"text"_s].toString();
    EXPECT_TRUE(carried.contains(note)) << carried.toStdString();
    notes = store->state().conversationHandoffs.value_or(QList<ConversationHandoff>{});
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes.last().body, u"Two quiet requests so far."_s);
}

} // namespace
} // namespace lnh
