// The Managing Director keeps a project, its knowledge and a result through the real Claude Code
// tool, offline: the model calls lnh_projects, lnh_knowledge and lnh_results one after another
// through the bridge, and the director's next task of the project carries what was saved in its
// prompt. The model is the loopback service of tests/fixtures/claude/model-server.

#include "engines/ClaudeRealTool.h"
#include "model/Job.h"
#include "runtime/Enqueue.h"
#include "support/OfficeRoad.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace lnh::portfolio_real_road_test {
namespace {

using namespace Qt::StringLiterals;

class PortfolioRealRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        if (const auto reason = test::claudeUnavailable())
            GTEST_SKIP() << reason->toStdString();
        openOffice({.claude = true, .knowledge = true, .officeTools = true});
        employ(director, addRealClaude().id, u"claude-test-model"_s);
    }

    // Runs one task of the director against a fresh model server with the script; the server's
    // requests afterwards.
    QList<QJsonObject> run(const QString& name, const QJsonObject& script, const QString& title, const QString& prompt,
                           const std::optional<QUuid>& projectID, QUuid& jobID)
    {
        test::ClaudeModelServer server;
        if (const auto served = server.serve(work.path() + u"/"_s + name, script); !served) {
            ADD_FAILURE() << served.message();
            return {};
        }
        const std::optional<QUuid> job =
            test::awaited(runtime::enqueue(*store, director, title, prompt, std::nullopt, std::nullopt, {}, projectID));
        if (!job) {
            ADD_FAILURE() << "the task was refused";
            return {};
        }
        jobID = *job;
        EXPECT_TRUE(ends(*job, test::kRealToolWaitMs));
        return server.requests();
    }
};

// The director's answer: a plan that only answers.
QJsonObject answer(const QString& message)
{
    return test::toolUseBlock(u"StructuredOutput"_s, test::directorPlan(message));
}

QJsonObject call(const QString& tool, const QString& operation, const QJsonObject& input)
{
    return test::toolUseBlock(u"mcp__lnh__"_s + tool, QJsonObject{{u"operation"_s, operation}, {u"input"_s, input}});
}

TEST_F(PortfolioRealRoad, TheDirectorsSavedProjectKnowledgeAndResultReachItsNextTask)
{
    // The first task: a project and a piece of office knowledge, each through its tool.
    const QJsonObject first{
        {u"first"_s, QJsonArray{test::textBlock(u"Unused."_s)}},
        {u"structured"_s, QJsonArray{QJsonArray{call(u"lnh_projects"_s, u"save"_s,
                                                  {{u"name"_s, u"Harbour survey"_s},
                                                   {u"goal"_s, u"Chart the harbour's moorings before the spring season."_s}})}}},
        {u"afterToolResults"_s,
         QJsonArray{QJsonArray{call(u"lnh_knowledge"_s, u"save"_s,
                                    {{u"title"_s, u"Mooring records"_s},
                                     {u"body"_s, u"The harbour moorings are charted from the pier office's ledger."_s},
                                     {u"kind"_s, u"fact"_s}})},
                    QJsonArray{answer(u"The project and its knowledge are saved."_s)}}}};
    QUuid setUp;
    const QList<QJsonObject> setUpRequests =
        run(u"first"_s, first, u"Set up the survey"_s, u"Start a project for the harbour survey."_s, std::nullopt, setUp);
    ASSERT_EQ(store->job(setUp)->status, JobStatus::done) << store->job(setUp)->activity.toStdString();
    QStringList answers;
    for (const QJsonObject& request : setUpRequests)
        if (request.value(u"toolResult"_s).toBool())
            answers.append(request.value(u"toolResultText"_s).toString());
    const auto& projects = store->state().projects;
    ASSERT_TRUE(projects && projects->size() == 1) << answers.join(u"\n---\n"_s).toStdString();
    const OfficeProject project = projects->first();
    EXPECT_EQ(project.name, u"Harbour survey"_s);
    const auto& knowledge = store->state().knowledge;
    ASSERT_TRUE(knowledge && knowledge->size() == 1) << answers.join(u"\n---\n"_s).toStdString();
    EXPECT_EQ(knowledge->first().title, u"Mooring records"_s);

    // The second task belongs to the project: its prompt carries both, and the result it saves is
    // the task's own version, which the finishing step does not capture a second time.
    const QJsonObject second{
        {u"first"_s, QJsonArray{test::textBlock(u"Unused."_s)}},
        {u"structured"_s, QJsonArray{QJsonArray{call(u"lnh_results"_s, u"save"_s,
                                                  {{u"projectID"_s, project.id.toString(QUuid::WithoutBraces)},
                                                   {u"title"_s, u"Mooring chart"_s},
                                                   {u"summary"_s, u"The moorings, charted."_s},
                                                   {u"body"_s, u"Forty moorings along the north pier."_s}})}}},
        {u"afterToolResults"_s, QJsonArray{QJsonArray{answer(u"The chart is saved for review."_s)}}}};
    QUuid chart;
    const QList<QJsonObject> chartRequests =
        run(u"second"_s, second, u"Chart the moorings"_s, u"Chart the harbour moorings from the ledger."_s, project.id,
            chart);
    ASSERT_EQ(store->job(chart)->status, JobStatus::done) << store->job(chart)->activity.toStdString();
    QString prompt;
    for (const QJsonObject& request : chartRequests)
        if (!request.value(u"toolResult"_s).toBool() && request.value(u"prompt"_s).toString().contains(u"moorings"_s))
            prompt = request.value(u"prompt"_s).toString();
    EXPECT_TRUE(prompt.contains(u"Project: Harbour survey · ID: "_s + project.id.toString(QUuid::WithoutBraces).toUpper()))
        << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(u"Mooring records"_s)) << prompt.toStdString();

    const auto& results = store->state().results;
    ASSERT_TRUE(results && results->size() == 1);
    const ProjectResult& saved = results->first();
    EXPECT_EQ(saved.title, u"Mooring chart"_s);
    EXPECT_EQ(saved.status, ResultStatus::inReview);
    ASSERT_EQ(saved.versions.size(), 1);
    EXPECT_EQ(saved.versions.first().sourceJobID, chart);
    EXPECT_EQ(saved.versions.first().authorAgentID, director);
}

} // namespace
} // namespace lnh::portfolio_real_road_test
