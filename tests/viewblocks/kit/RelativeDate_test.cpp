#include "viewblocks/kit/RelativeDate.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

constexpr double kDay = 86'400;

TEST(WorkroomRelativeDate, NamesTheTwoLargestUnits)
{
    const Date now = Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30), Qt::UTC));
    struct Case {
        double ago;
        QString expected;
    };
    const QList<Case> cases = {
        {0, u"0 seconds"_s},
        {1, u"1 second"_s},
        {59, u"59 seconds"_s},
        {60, u"1 minute"_s},
        {61, u"1 minute, 1 second"_s},
        {2 * 3600 + 5 * 60 + 9, u"2 hours, 5 minutes"_s},
        {3600 + 30, u"1 hour"_s}, // the minutes between are zero, so the seconds are not named
        {kDay + 3600, u"1 day, 1 hour"_s},
        {8 * kDay, u"1 week, 1 day"_s},
        {-(2 * 3600 + 60), u"2 hours, 1 minute"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(workroom::relativeDate(now.addingSeconds(-c.ago), now), c.expected) << c.ago;
    // Months and years follow the calendar.
    const Date march = Date::fromDateTime(QDateTime(QDate(2026, 10, 14), QTime(10, 30), Qt::UTC));
    EXPECT_EQ(workroom::relativeDate(march, now), u"2 months"_s);
    const Date older = Date::fromDateTime(QDateTime(QDate(2024, 11, 1), QTime(10, 30), Qt::UTC));
    EXPECT_EQ(workroom::relativeDate(older, now), u"2 years, 1 month"_s);
}

} // namespace
} // namespace lnh
