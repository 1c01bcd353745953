#include "tools-office/AgentWorkPlanTool.h"

#include "engines/EngineRun.h"
#include "runtime/RunServices.h"
#include "store/StoreFixture.h"
#include "tools-office/OfficeTools.h"
#include "tools-office/ToolResults.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::resultText;

const QString kRefused = u"Provide explanation and 1–20 short steps with pending, inProgress or completed status. "
                        "This tool only updates the current task’s visible plan."_s;
const QString accepted = u"Work plan updated in LNH. Step status is progress reporting, not verification of actions or tests."_s;

QJsonObject step(const QJsonValue& title, const QJsonValue& status = u"pending"_s)
{
    return QJsonObject{{u"step"_s, title}, {u"status"_s, status}};
}

QJsonObject planCall(const QJsonValue& explanation, const QJsonArray& plan)
{
    return QJsonObject{{u"explanation"_s, explanation}, {u"plan"_s, plan}};
}

QJsonArray steps(int count)
{
    QJsonArray plan;
    for (int i = 0; i < count; ++i)
        plan.append(step(u"Step %1"_s.arg(i)));
    return plan;
}

class AgentWorkPlanToolTest : public ::testing::Test {
protected:
    std::optional<RunPlan> published() const
    {
        std::optional<RunPlan> last;
        for (const EngineEvent& event : events)
            if (const auto* plan = std::get_if<EngineEvent::Plan>(&event.payload))
                last = plan->plan;
        return last;
    }

    QList<EngineEvent> events;
    std::shared_ptr<EngineRun> run = EngineRun::create([this](const EngineEvent& event) { events.append(event); });
};

TEST_F(AgentWorkPlanToolTest, OnlyACompleteWellFormedPlanIsPublished)
{
    const QString longest(500, u'x');
    QJsonObject extraKey = planCall(u""_s, steps(1));
    extraKey.insert(u"note"_s, u"hi"_s);
    QJsonObject stepWithNote = step(u"Read"_s);
    stepWithNote.insert(u"note"_s, u"later"_s);
    const struct {
        const char* name;
        QJsonObject arguments;
        bool accepted;
    } cases[] = {
        {"twenty steps", planCall(u"Plan"_s, steps(20)), true},
        {"twenty-one steps", planCall(u"Plan"_s, steps(21)), false},
        {"no steps", planCall(u"Plan"_s, QJsonArray()), false},
        {"a step of 500 characters", planCall(u""_s, {step(longest)}), true},
        {"a step of 501 characters", planCall(u""_s, {step(QString(longest + u'x'))}), false},
        {"a step of 500 emoji (each one character)", planCall(u""_s, {step(QString(u"👩‍💻"_s).repeated(500))}), true},
        {"a blank step", planCall(u""_s, {step(u"  \n\t "_s)}), false},
        {"a step that is no text", planCall(u""_s, {step(5)}), false},
        {"an explanation of 2000 characters", planCall(QString(2000, u'e'), steps(1)), true},
        {"an explanation of 2001 characters", planCall(QString(2001, u'e'), steps(1)), false},
        {"an explanation that is no text", planCall(QJsonValue(), steps(1)), false},
        {"no explanation", QJsonObject{{u"plan"_s, steps(1)}}, false},
        {"a key too many", extraKey, false},
        {"a step with a key too many", planCall(u""_s, {stepWithNote}), false},
        {"a plan that is no list", QJsonObject{{u"explanation"_s, u""_s}, {u"plan"_s, u"Read"_s}}, false},
        {"an entry that is no object", planCall(u""_s, {u"Read"_s}), false},
        {"status in_progress", planCall(u""_s, {step(u"Read"_s, u"in_progress"_s)}), false},
        {"status Pending", planCall(u""_s, {step(u"Read"_s, u"Pending"_s)}), false},
        {"status inProgress", planCall(u""_s, {step(u"Read"_s, u"inProgress"_s)}), true},
        {"status completed", planCall(u""_s, {step(u"Read"_s, u"completed"_s)}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        const QJsonObject result = AgentWorkPlanTool::handle(c.arguments, run.get());
        EXPECT_EQ(resultText(result), c.accepted ? accepted : kRefused);
        EXPECT_EQ(result.value(u"isError"_s).toBool(), !c.accepted);
        EXPECT_EQ(published().has_value(), c.accepted);
    }
}

TEST_F(AgentWorkPlanToolTest, ThePlanKeepsTheStepsAsGivenInTheirOrder)
{
    AgentWorkPlanTool::handle(planCall(u""_s, {step(u"  Read the brief  "_s, u"completed"_s), step(u"Draft"_s, u"inProgress"_s),
                                           step(u"Review"_s)}),
                              run.get());
    const std::optional<RunPlan> plan = published();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->explanation, u""_s) << "an empty explanation is kept as the empty text";
    ASSERT_EQ(plan->steps.size(), 3);
    EXPECT_EQ(plan->steps[0], (RunPlanStep{0, u"  Read the brief  "_s, u"completed"_s})) << "spaces are kept";
    EXPECT_EQ(plan->steps[1], (RunPlanStep{1, u"Draft"_s, u"inProgress"_s}));
    EXPECT_EQ(plan->steps[2], (RunPlanStep{2, u"Review"_s, u"pending"_s}));
}

TEST_F(AgentWorkPlanToolTest, ACancelledRunPublishesNothing)
{
    run->cancel();
    EXPECT_EQ(resultText(AgentWorkPlanTool::handle(planCall(u"Plan"_s, steps(2)), run.get())), kRefused);
    EXPECT_EQ(resultText(AgentWorkPlanTool::handle(planCall(u"Plan"_s, steps(2)), nullptr)), kRefused);
    EXPECT_FALSE(published());
}

// Installed, the tool is offered under its name and its owner publishes through the calling run.
class OfficeToolsTest : public test::StoreTest {};

TEST_F(OfficeToolsTest, TheWorkPlanToolIsInstalledAndAnswersThroughTheRun)
{
    RunServices& services = runtime::runServices(*store);
    tools::installOfficeTools(*store);
    ASSERT_TRUE(services.appTools.contains(u"lnh_work_plan"_s));
    const AppTool& tool = services.appTools.value(u"lnh_work_plan"_s);
    EXPECT_EQ(tool.definition, AgentWorkPlanTool::definition());
    EXPECT_EQ(tool.definition.value(u"name"_s), u"lnh_work_plan"_s);
    const QJsonObject schema = tool.definition.value(u"inputSchema"_s).toObject();
    EXPECT_EQ(schema.value(u"required"_s).toArray(), (QJsonArray{u"explanation"_s, u"plan"_s}));
    EXPECT_EQ(schema[u"properties"_s][u"plan"_s][u"maxItems"_s].toInt(), 20);

    std::optional<RunPlan> seen;
    ToolCallContext context;
    context.store = store.get();
    context.run = EngineRun::create([&](const EngineEvent& event) {
        if (const auto* plan = std::get_if<EngineEvent::Plan>(&event.payload))
            seen = plan->plan;
    });
    const QJsonObject result =
        QCoro::waitFor(tool.handle(u"lnh_work_plan"_s, planCall(u"Two steps"_s, steps(2)), context));
    EXPECT_EQ(resultText(result), accepted);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->explanation, u"Two steps"_s);
    EXPECT_EQ(seen->steps.size(), 2);
}

} // namespace
} // namespace lnh
