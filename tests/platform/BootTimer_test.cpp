#include "platform/BootTimer.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace lnh {
namespace {

using namespace std::chrono_literals;
using test::spin;
using test::waitUntil;

TEST(BootTimer, ArmingStoppingAndArmingAgain)
{
    int fired = 0;
    BootTimer timer([&] { ++fired; });

    // Setting it again before it expires moves the expiry: one call, at the later time.
    timer.start(50ms);
    timer.start(400ms);
    spin(200);
    EXPECT_EQ(fired, 0);
    ASSERT_TRUE(waitUntil([&] { return fired == 1; }, 3000));
    spin(100);
    EXPECT_EQ(fired, 1);

    // A stopped timer stays silent, also when its old expiry passes meanwhile.
    timer.start(30ms);
    timer.stop();
    spin(150);
    EXPECT_EQ(fired, 1);

    // Armed again after that, it waits its whole new span: the expiry missed while stopped
    // does not count. A zero span fires too.
    timer.start(300ms);
    spin(100);
    EXPECT_EQ(fired, 1);
    ASSERT_TRUE(waitUntil([&] { return fired == 2; }, 3000));
    timer.start(0ms);
    ASSERT_TRUE(waitUntil([&] { return fired == 3; }, 3000));
    spin(50);
    EXPECT_EQ(fired, 3);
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
    ASSERT_TRUE(waitUntil([&] { return rearmed == 3; }, 3000));

    bool dropped = false;
    auto holder = std::make_shared<std::unique_ptr<BootTimer>>();
    *holder = std::make_unique<BootTimer>([&dropped, holder] {
        holder->reset();
        dropped = true;
    });
    (*holder)->start(10ms);
    ASSERT_TRUE(waitUntil([&] { return dropped; }, 3000));
    spin(50); // the timer's leftovers go with the event loop, without a crash
    EXPECT_EQ(*holder, nullptr);
    EXPECT_EQ(rearmed, 3);
}

} // namespace
} // namespace lnh
