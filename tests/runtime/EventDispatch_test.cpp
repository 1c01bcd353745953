// An event rule on the running office: a task the agent finishes fires the rule on the runtime's
// next tick, the rule's job runs like any other, and its own end fires nothing.

#include "automations/EventRuleStore.h"
#include "engines/ClaudeTestSupport.h"
#include "model/Job.h"
#include "runtime/Enqueue.h"
#include "runtime/OfficeRuntime.h"
#include "runtime/ToolAccount.h"
#include "support/ManualClock.h"
#include "support/OfficeRoad.h"
#include "support/Tasks.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

class EventsOnTheRuntime : public test::OfficeRoad {
protected:
    EventsOnTheRuntime()
    {
        openOffice({.claude = true, .companySetUp = true});
        worker = test::addToolAgent(*store, addStandInClaude(claude).id, [](Desk& agent) { agent.access = Access::edit; });
        store->hooks.refreshProviders = [] {};
        runtime = std::make_unique<OfficeRuntime>(store.get(), nullptr);
    }

    void TearDown() override
    {
        runtime->stop();
        runtime.reset();
        OfficeRoad::TearDown();
    }

    // One tick of the runtime's loop.
    void tick() { ASSERT_EQ(timers.fire(OfficeRuntime::interval), 1); }

    QList<Job> jobsOfRule(const QUuid& ruleID) const
    {
        return jobsWhere([&](const Job& job) { return job.eventRuleID == ruleID; });
    }

    QUuid finishTask(const QString& title)
    {
        const std::optional<QUuid> id = test::awaited(runtime::enqueue(*store, worker, title, u"Write it up."_s));
        EXPECT_TRUE(id);
        EXPECT_TRUE(endsDone(id.value_or(QUuid())));
        return id.value_or(QUuid());
    }

    test::ManualClock clock;
    test::FakeClaude claude;
    QUuid worker;
    std::unique_ptr<OfficeRuntime> runtime;
};

TEST_F(EventsOnTheRuntime, AFinishedTaskFiresTheRuleOnTheNextTickAndTheRulesOwnJobFiresNothing)
{
    claude.scriptRuns({test::answering(u"The report is ready."_s), test::answering(u"Reviewed."_s)},
                      test::FakeClaude::signedIn());
    runtime->start();
    ASSERT_EQ(timers.fire(std::chrono::milliseconds(0)), 1);

    OfficeEventRule rule;
    rule.officeID = office;
    rule.agentID = worker;
    rule.title = u"Review finished work"_s;
    rule.kind = OfficeEventKind::taskCompleted;
    rule.prompt = u"Review what was just finished."_s;
    rule.enabled = true;
    rule.cooldownMinutes = 1;
    rule.dailyLimit = 100;
    ASSERT_TRUE(test::awaited(automations::saveEventRule(*store, rule)));

    const QUuid report = finishTask(u"Write the report"_s);
    EXPECT_TRUE(jobsOfRule(rule.id).isEmpty()) << "an event waits for the tick";

    clock.advance(5);
    tick();
    QList<Job> fired = jobsOfRule(rule.id);
    ASSERT_EQ(fired.size(), 1);
    EXPECT_EQ(fired.first().title, u"Event · Review finished work"_s);
    EXPECT_TRUE(fired.first().eventOccurrenceKey.value_or(QString()).contains(report.toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_TRUE(fired.first().prompt.contains(u"The report is ready."_s)) << "the finished task's answer is the context";
    ASSERT_TRUE(endsDone(fired.first().id)) << "the tick's scheduling pass started it";

    // Past the cooldown, the end of the rule's own job still gives it nothing to fire on.
    clock.advance(120);
    tick();
    tick();
    EXPECT_EQ(jobsOfRule(rule.id).size(), 1);
    EXPECT_EQ(store->state().eventReceipts.value_or(QList<OfficeEventReceipt>()).size(), 1);

    // The rule is still live: the agent's next finished task fires it again.
    finishTask(u"Write the summary"_s);
    tick();
    fired = jobsOfRule(rule.id);
    ASSERT_EQ(fired.size(), 2);
    ASSERT_TRUE(endsDone(fired.last().id));
}

} // namespace
} // namespace lnh
