#include "platform/BootTimer.h"

#include "support/Tasks.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::spin;
using test::waitUntil;

TEST(BootTimer, ArmingStoppingAndArmingAgain)
{
    // Each call notes how long after its arming it came. A busy machine may bring a call late but
    // never early, so the test looks at those times rather than at what a wait of the wall clock
    // happened to see before the call.
    QElapsedTimer sinceArmed;
    QList<qint64> firedAfter;
    BootTimer timer([&] { firedAfter.append(sinceArmed.elapsed()); });

    // Setting it again before it expires moves the expiry: one call, at the later time.
    timer.start(50ms);
    sinceArmed.start();
    timer.start(400ms);
    ASSERT_TRUE(waitUntil([&] { return !firedAfter.isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_GE(firedAfter[0], 400);
    spin(100);
    EXPECT_EQ(firedAfter.size(), 1);

    // A stopped timer stays silent, also when its old expiry passes meanwhile.
    timer.start(30ms);
    timer.stop();
    spin(150);
    EXPECT_EQ(firedAfter.size(), 1);

    // Armed again after that, it waits its whole new span: the expiry missed while stopped
    // does not count. A zero span fires too.
    sinceArmed.start();
    timer.start(300ms);
    ASSERT_TRUE(waitUntil([&] { return firedAfter.size() == 2; }, test::kGenerousWaitMs));
    EXPECT_GE(firedAfter[1], 300);
    timer.start(0ms);
    ASSERT_TRUE(waitUntil([&] { return firedAfter.size() == 3; }, test::kGenerousWaitMs));
    spin(50);
    EXPECT_EQ(firedAfter.size(), 3);
}

TEST(BootTimer, CallbackMayRearmOrDropItsTimer)
{
    int rearmed = 0;
    std::unique_ptr<BootTimer> repeating;
    repeating = std::make_unique<BootTimer>([&] {
        if (++rearmed < 3)
            repeating->start(10ms);
    });
    repeating->start(10ms);
    ASSERT_TRUE(waitUntil([&] { return rearmed == 3; }, test::kGenerousWaitMs));

    bool dropped = false;
    auto holder = std::make_shared<std::unique_ptr<BootTimer>>();
    *holder = std::make_unique<BootTimer>([&dropped, holder] {
        holder->reset();
        dropped = true;
    });
    (*holder)->start(10ms);
    ASSERT_TRUE(waitUntil([&] { return dropped; }, test::kGenerousWaitMs));
    spin(50); // the timer's leftovers go with the event loop, without a crash
    EXPECT_EQ(*holder, nullptr);
    EXPECT_EQ(rearmed, 3);
}

TEST(BootTimer, TheMonotonicClockFiresAndStopsAlike)
{
    int fired = 0;
    BootTimer timer([&] { ++fired; }, BootTimer::Clock::monotonic);
    timer.start(20ms);
    timer.stop();
    timer.start(10ms);
    ASSERT_TRUE(waitUntil([&] { return fired == 1; }, test::kGenerousWaitMs));
    spin(50);
    EXPECT_EQ(fired, 1);
}

TEST(BootTimer, ASleepEndsWhenItsTimerFires)
{
    ManualBootTimers manual;
    const auto sleep = test::begin(platform::bootSleep(5s));
    EXPECT_EQ(manual.armed(), QList<std::chrono::milliseconds>{5s});
    EXPECT_FALSE(sleep->done);

    EXPECT_EQ(manual.fire(), 1);
    ASSERT_TRUE(test::waitFor(sleep));
    EXPECT_TRUE(sleep->value);
    EXPECT_TRUE(manual.armed().isEmpty());
}

TEST(ManualBootTimers, TimersFireOnlyWhenTheTestFiresThem)
{
    QStringList log;
    {
        ManualBootTimers manual;
        BootTimer first([&] { log.append(u"first"_s); });
        BootTimer second([&] { log.append(u"second"_s); }, BootTimer::Clock::monotonic);
        first.start(50ms);
        second.start(10ms);
        first.start(30ms); // armed again: the earlier arming is gone
        spin(100);
        EXPECT_TRUE(log.isEmpty()) << "no clock fires them";
        EXPECT_EQ(manual.armed(), (QList{10ms, 30ms}));

        EXPECT_EQ(manual.fire(30ms), 1);
        EXPECT_EQ(log, QStringList{u"first"_s});
        EXPECT_EQ(manual.armed(), QList{10ms});
        second.stop();
        EXPECT_TRUE(manual.armed().isEmpty());
        EXPECT_EQ(manual.fire(), 0);

        // One firing covers the armings there at the call: a timer that an earlier callback
        // dropped is left out, and one that arms itself again waits for the next call.
        log.clear();
        auto dropped = std::make_unique<BootTimer>([&] { log.append(u"dropped"_s); });
        BootTimer dropper([&] {
            log.append(u"dropper"_s);
            dropped.reset();
        });
        BootTimer again([&] {
            log.append(u"again"_s);
            again.start(5ms);
        });
        dropper.start(1ms);
        dropped->start(1ms);
        again.start(1ms);
        EXPECT_EQ(manual.fire(), 2);
        EXPECT_EQ(log, (QStringList{u"dropper"_s, u"again"_s}));
        EXPECT_EQ(manual.armed(), QList{5ms});
        EXPECT_EQ(manual.fire(), 1);
        EXPECT_EQ(log.size(), 3);
    }

    // Afterwards timers count on their clocks again.
    int fired = 0;
    BootTimer timer([&] { ++fired; });
    timer.start(10ms);
    EXPECT_TRUE(waitUntil([&] { return fired == 1; }, test::kGenerousWaitMs));
}

} // namespace
} // namespace lnh
