// An agent keeps its work plan through the real Claude Code tool, offline: the model asks for
// lnh_work_plan, the tool asks our run for permission (granted at once, since the tool is the run's
// own), reaches the broker through the bridge program we built, and the plan becomes the job's
// live plan; the tool result reaches the model's next request. The model is the loopback service
// of tests/fixtures/claude/model-server.

#include "engines/ClaudeEngine.h"
#include "engines/ClaudeRealTool.h"
#include "platform/BootTimer.h"
#include "runtime/Enqueue.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "runtime/ToolAccount.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Printers.h"
#include "ToolRoads.h"
#include "tools-office/OfficeTools.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

// Generous: a loaded machine may take long to start the tool, and the verdict never depends on it.
constexpr int kPlanRunWait = 180000;

class WorkPlanRealRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto reason = test::claudeUnavailable())
            GTEST_SKIP() << reason->toStdString();
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(test::prepareClaudeHome(work.path() + u"/home"_s));

        engines::registerClaudeEngine();
        store = std::make_unique<OfficeStore>(work.path() + u"/office.json"_s, EngineRegistry::standard());
        runtime::installRuntime(*store);
        RunServices& services = runtime::runServices(*store);
        tools::installOfficeTools(*store);
        services.bridgeExecutable = QStringLiteral(LNH_BRIDGE_EXECUTABLE);
        office = store->state().offices.first().id;
        const AccountProfile account{.id = u"claude-real"_s, .provider = u"claude"_s, .name = u"Claude (test)"_s,
                                     .home = work.path() + u"/home"_s};
        test::addToolAccount(*store, account, test::installedClaude());
        // A reading agent: the app's own tools are allowed to it all the same.
        worker = test::addToolAgent(*store, account.id, [](Desk& agent) { agent.model = u"claude-test-model"_s; });
    }

    bool ended(const QUuid& id) const
    {
        const Job* j = store->job(id);
        return j && j->status != JobStatus::queued && !isActive(j->status) && !runtime::liveRuns(*store).active.contains(id);
    }

    QTemporaryDir work;
    ManualBootTimers timers;
    std::unique_ptr<OfficeStore> store;
    QUuid office;
    QUuid worker;
};

TEST_F(WorkPlanRealRoad, TheModelsPlanBecomesTheJobsLivePlan)
{
    const QJsonObject plan = test::twoStepPlan();
    test::ClaudeModelServer server;
    QString reason;
    ASSERT_TRUE(server.start(work.path() + u"/server"_s,
                             QJsonObject{{u"first"_s, QJsonArray{test::toolUseBlock(u"mcp__lnh__lnh_work_plan"_s, plan)}},
                                         {u"afterToolResult"_s, QJsonArray{test::textBlock(u"The plan is up."_s)}}},
                             reason))
        << reason.toStdString();
    const auto environment = server.route();

    const std::optional<QUuid> job = runtime::enqueue(*store, worker, u"Survey"_s, u"Summarise the survey."_s);
    ASSERT_TRUE(job);
    ASSERT_TRUE(test::waitUntil([&] { return ended(*job); }, kPlanRunWait));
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
