#include "model/Date.h"
#include "support/ManualClock.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh::test {
namespace {

TEST(Date, NowFollowsAManualClockUntilItEnds)
{
    const Date newYear = Date::fromDateTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    {
        ManualClock clock(newYear);
        EXPECT_EQ(Date::now(), newYear);
        EXPECT_EQ(Date::now(), newYear) << "the clock stands still until it is moved";
        clock.advance(90.5);
        EXPECT_EQ(Date::now(), newYear.addingSeconds(90.5));
        EXPECT_EQ(clock.date(), Date::now());
        clock.set(newYear.addingSeconds(-3600));
        EXPECT_EQ(Date::now(), newYear.addingSeconds(-3600)) << "set may go back";

        {
            // A clock installed inside another hands the time back to it when it ends.
            ManualClock inner(Date{1});
            EXPECT_EQ(Date::now(), Date{1});
        }
        EXPECT_EQ(Date::now(), newYear.addingSeconds(-3600));
    }
    // The system's clock again: no manual date from above, and later than this code was written.
    EXPECT_GT(Date::now(), Date::fromDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)));
    EXPECT_LT(Date::now(), newYear);

    // Without a start it begins at the current time, on a whole second.
    ManualClock fromNow;
    EXPECT_GT(fromNow.date(), Date::fromDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)));
    EXPECT_EQ(fromNow.date().unixSeconds(), std::floor(fromNow.date().unixSeconds()));
}

} // namespace
} // namespace lnh::test
