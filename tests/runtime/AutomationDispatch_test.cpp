#include "automations/AutomationPlanner.h"
#include "automations/AutomationStore.h"
#include "model/Job.h"
#include "platform/BootTimer.h"
#include "runtime/OfficeRuntime.h"
#include "store/OfficeStore.h"
#include "support/FakeSystemPower.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "support/ManualClock.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::test {
namespace {

// Monday 2 March 2026, 09:00 UTC.
const Date nine = Date::fromDateTime(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));

// A real runtime on a set-up company with one agent. Its ticks and its wake wait come when the
// test fires them, and the time of day is the test's; the scheduler only counts its passes, so a
// queued job stays queued for the test to read.
class AutomationsOnTheRuntime : public ::testing::Test {
protected:
    AutomationsOnTheRuntime() : clock(nine.addingSeconds(-60))
    {
        store = std::make_unique<OfficeStore>(dir.path() + QStringLiteral("/office.json"), EngineRegistry{});
        Desk agent;
        agent.officeID = store->state().offices.first().id;
        agent.name = QStringLiteral("Dana");
        worker = agent.id;
        store->editState([&](OfficeState& state) {
            markCompanySetUp(state);
            state.desks.append(agent);
        });
        store->setSystemPower(&power);
        store->hooks.refreshProviders = [] {};
        runtime = std::make_unique<OfficeRuntime>(store.get(), &power);
        store->hooks.schedule = [this] { ++scheduled; };
    }

    OfficeAutomation dailyAtNine() const
    {
        OfficeAutomation a;
        a.officeID = store->state().offices.first().id;
        a.agentID = worker;
        a.title = QStringLiteral("Morning digest");
        a.prompt = QStringLiteral("Summarise what came in overnight.");
        a.timing = AutomationTiming::daily(9, 0);
        a.timeZoneID = QStringLiteral("UTC");
        a.enabled = true;
        return a;
    }

    QList<Job> jobsOf(const QUuid& automationID) const
    {
        QList<Job> jobs;
        for (const Job& job : store->state().jobs) {
            if (job.automationID == automationID)
                jobs << job;
        }
        return jobs;
    }

    ManualBootTimers timers;
    ManualClock clock;
    QTemporaryDir dir;
    FakeSystemPower power;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<OfficeRuntime> runtime;
    QUuid worker;
    int scheduled = 0;
};

TEST_F(AutomationsOnTheRuntime, ASavedAutomationQueuesItsJobAtTheNextTick)
{
    runtime->start();
    ASSERT_EQ(timers.fire(std::chrono::milliseconds(0)), 1);

    const OfficeAutomation a = dailyAtNine();
    ASSERT_TRUE(test::awaited(automations::saveAutomation(*store, a, Date::now())));
    EXPECT_TRUE(store->state().jobs.isEmpty()) << "saving never dispatches";

    clock.set(nine.addingSeconds(2));
    scheduled = 0;
    ASSERT_EQ(timers.fire(OfficeRuntime::interval), 1);
    const QList<Job> jobs = jobsOf(a.id);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first().status, JobStatus::queued);
    EXPECT_EQ(jobs.first().deskID, worker);
    EXPECT_EQ(jobs.first().automationOccurrenceKey, (AutomationOccurrence{a.id, nine}.key()));
    EXPECT_TRUE(test::waitUntil([&] { return scheduled >= 1; }, test::kGenerousWaitMs)) << "the job may start once it is written";

    clock.advance(OfficeRuntime::interval);
    ASSERT_EQ(timers.fire(OfficeRuntime::interval), 1);
    EXPECT_EQ(jobsOf(a.id).size(), 1);
}

// The computer sleeps through the due time; the first tick after the office resumed judges how
// late it is by the time of day.
TEST_F(AutomationsOnTheRuntime, AfterASleepTheFirstTickJudgesTheDueTimeByTheTimeOfDay)
{
    struct Case {
        double secondsLate;
        qsizetype jobs;
    };
    for (const Case& c : {Case{80, 1}, Case{120, 0}}) {
        SCOPED_TRACE(c.secondsLate);
        store->editState([](OfficeState& state) {
            state.jobs.clear();
            state.automations.reset();
        });
        clock.set(nine.addingSeconds(-60));
        runtime->start();
        ASSERT_EQ(timers.fire(std::chrono::milliseconds(0)), 1);
        const OfficeAutomation a = dailyAtNine();
        ASSERT_TRUE(test::awaited(automations::saveAutomation(*store, a, Date::now())));

        Q_EMIT power.willSleep();
        clock.set(nine.addingSeconds(5));
        ASSERT_EQ(timers.fire(OfficeRuntime::interval), 1) << "a tick that finds the office asleep";
        EXPECT_TRUE(jobsOf(a.id).isEmpty());

        clock.set(nine.addingSeconds(c.secondsLate - 2));
        Q_EMIT power.didWake();
        clock.advance(OfficeRuntime::wakeDelay);
        ASSERT_EQ(timers.fire(OfficeRuntime::wakeDelay), 1);
        ASSERT_FALSE(store->runtimeSleeping());
        ASSERT_EQ(timers.fire(OfficeRuntime::interval), 1);
        EXPECT_EQ(jobsOf(a.id).size(), c.jobs);
        runtime->stop();
    }
}

} // namespace
} // namespace lnh::test
