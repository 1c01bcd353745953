// An agent keeps its work plan through the real Claude Code tool, offline: the model asks for
// lnh_work_plan, the tool asks our run for permission (granted at once, since the tool is the run's
// own), reaches the broker through the bridge program we built, and the plan becomes the job's
// live plan; the tool result reaches the model's next request. The model is the loopback service
// of tests/fixtures/claude/model-server.

#include "engines/ClaudeRealTool.h"
#include "runtime/Enqueue.h"
#include "runtime/ToolAccount.h"
#include "support/OfficeRoad.h"
#include "support/Printers.h"
#include "ToolRoads.h"
#include "support/Tasks.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

class WorkPlanRealRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        if (const auto reason = test::claudeUnavailable())
            GTEST_SKIP() << reason->toStdString();
        openOffice({.claude = true, .officeTools = true});
        // A reading agent: the app's own tools are allowed to it all the same.
        worker = test::addToolAgent(*store, addRealClaude().id, [](Desk& agent) { agent.model = u"claude-test-model"_s; });
    }

    QUuid worker;
};

TEST_F(WorkPlanRealRoad, TheModelsPlanBecomesTheJobsLivePlan)
{
    const QJsonObject plan = test::twoStepPlan();
    test::ClaudeModelServer server;
    ASSERT_TRUE(server.serve(work.path() + u"/server"_s,
                             QJsonObject{{u"first"_s, QJsonArray{test::toolUseBlock(u"mcp__lnh__lnh_work_plan"_s, plan)}},
                                         {u"afterToolResult"_s, QJsonArray{test::textBlock(u"The plan is up."_s)}}}));

    const std::optional<QUuid> job = test::awaited(runtime::enqueue(*store, worker, u"Survey"_s, u"Summarise the survey."_s));
    ASSERT_TRUE(job);
    ASSERT_TRUE(ends(*job, test::kRealToolWaitMs));
    test::expectDoneWithTwoStepPlan(*store->job(*job), u"The plan is up."_s);
    if (HasFatalFailure())
        return;

    // The tool offered the model the run's own tool, and the model's next request carries its answer.
    bool offered = false;
    bool answered = false;
    for (const QJsonObject& request : server.requests()) {
        offered = offered || request.value(u"tools"_s).toArray().contains(u"mcp__lnh__lnh_work_plan"_s);
        answered = answered || request.value(u"toolResultText"_s).toString().startsWith(u"Work plan updated in LNH."_s);
    }
    EXPECT_TRUE(offered) << "the model was never offered the work plan tool";
    EXPECT_TRUE(answered) << "no request carried the tool result";
}

} // namespace
} // namespace lnh
