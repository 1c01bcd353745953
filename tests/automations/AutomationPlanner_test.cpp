#include "automations/AutomationPlanner.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

namespace lnh::automation_planner_test {

namespace {

Date utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC));
}

std::string text(const std::optional<Date>& date)
{
    if (!date)
        return "none";
    return date->toDateTime().toUTC().toString(Qt::ISODateWithMs).toStdString();
}

OfficeAutomation automation(AutomationTiming timing, const QString& zone = QStringLiteral("UTC"))
{
    OfficeAutomation automation;
    automation.id = QUuid(QStringLiteral("{6F1C2A52-3C1E-4B0E-9D7E-0A1B2C3D4E5F}"));
    automation.officeID = newID();
    automation.agentID = newID();
    automation.title = QStringLiteral("Digest");
    automation.prompt = QStringLiteral("Summarise the day.");
    automation.timing = timing;
    automation.timeZoneID = zone;
    automation.createdAt = utc(2026, 1, 1, 0, 0);
    return automation;
}

struct PlannerCase {
    const char* name;
    OfficeAutomation automation;
    Date at;
    std::optional<Date> latest;
    std::optional<Date> next;
};

const QString newYork = QStringLiteral("America/New_York");
const QString sydney = QStringLiteral("Australia/Sydney");

} // namespace

class AutomationPlannerCases : public ::testing::TestWithParam<PlannerCase> {};

TEST_P(AutomationPlannerCases, FindTheLatestAndTheNextDueTime)
{
    const PlannerCase& c = GetParam();
    EXPECT_EQ(text(AutomationPlanner::latestOccurrence(c.automation, c.at)), text(c.latest)) << "latest";
    EXPECT_EQ(text(AutomationPlanner::nextOccurrence(c.automation, c.at)), text(c.next)) << "next";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutomationPlannerCases,
    ::testing::Values(
        PlannerCase{"OnceAtItsTime", automation(AutomationTiming::once(utc(2026, 5, 1, 9, 0))), utc(2026, 5, 1, 9, 0),
                    utc(2026, 5, 1, 9, 0), std::nullopt},
        PlannerCase{"OnceBeforeItsTime", automation(AutomationTiming::once(utc(2026, 5, 1, 9, 0))),
                    utc(2026, 5, 1, 8, 59, 59), std::nullopt, utc(2026, 5, 1, 9, 0)},
        PlannerCase{"IntervalBetweenDueTimes", automation(AutomationTiming::interval(60, utc(2026, 5, 1, 10, 0))),
                    utc(2026, 5, 1, 12, 30), utc(2026, 5, 1, 12, 0), utc(2026, 5, 1, 13, 0)},
        PlannerCase{"IntervalBeforeItsStart", automation(AutomationTiming::interval(60, utc(2026, 5, 1, 10, 0))),
                    utc(2026, 5, 1, 9, 0), std::nullopt, utc(2026, 5, 1, 10, 0)},
        PlannerCase{"IntervalAtItsStart", automation(AutomationTiming::interval(60, utc(2026, 5, 1, 10, 0))),
                    utc(2026, 5, 1, 10, 0), utc(2026, 5, 1, 10, 0), utc(2026, 5, 1, 11, 0)},
        // Absolute time: the clocks going forward in New York do not move an interval.
        PlannerCase{"IntervalIgnoresTheClockChange",
                    automation(AutomationTiming::interval(180, utc(2026, 3, 8, 3, 0)), newYork),
                    utc(2026, 3, 8, 8, 0), utc(2026, 3, 8, 6, 0), utc(2026, 3, 8, 9, 0)},
        PlannerCase{"DailyAMinuteBeforeItsTime", automation(AutomationTiming::daily(9, 0), newYork),
                    utc(2026, 12, 14, 13, 59), utc(2026, 12, 13, 14, 0), utc(2026, 12, 14, 14, 0)},
        PlannerCase{"DailyAtItsTime", automation(AutomationTiming::daily(9, 0), newYork), utc(2026, 12, 14, 14, 0),
                    utc(2026, 12, 14, 14, 0), utc(2026, 12, 15, 14, 0)},
        // 8 March 2026: New York goes from 02:00 EST to 03:00 EDT; 02:30 falls due at 03:30 EDT.
        PlannerCase{"DailyInTheGapNewYork", automation(AutomationTiming::daily(2, 30), newYork),
                    utc(2026, 3, 8, 7, 30), utc(2026, 3, 8, 7, 30), utc(2026, 3, 9, 6, 30)},
        PlannerCase{"DailyBeforeTheGapNewYork", automation(AutomationTiming::daily(2, 30), newYork),
                    utc(2026, 3, 8, 7, 0), utc(2026, 3, 7, 7, 30), utc(2026, 3, 8, 7, 30)},
        // 4 October 2026: Sydney goes from 02:00 AEST to 03:00 AEDT.
        PlannerCase{"DailyInTheGapSydney", automation(AutomationTiming::daily(2, 30), sydney),
                    utc(2026, 10, 3, 16, 0), utc(2026, 10, 2, 16, 30), utc(2026, 10, 3, 16, 30)},
        // 1 November 2026: New York goes back from 02:00 EDT to 01:00 EST; 01:30 happens once, the
        // first time.
        PlannerCase{"DailyInTheFoldNewYork", automation(AutomationTiming::daily(1, 30), newYork),
                    utc(2026, 11, 1, 6, 0), utc(2026, 11, 1, 5, 30), utc(2026, 11, 2, 6, 30)},
        PlannerCase{"DailyAfterTheSecondFoldTimeNewYork", automation(AutomationTiming::daily(1, 30), newYork),
                    utc(2026, 11, 1, 6, 30), utc(2026, 11, 1, 5, 30), utc(2026, 11, 2, 6, 30)},
        // 5 April 2026: Sydney goes back from 03:00 AEDT to 02:00 AEST.
        PlannerCase{"DailyInTheFoldSydney", automation(AutomationTiming::daily(2, 30), sydney),
                    utc(2026, 4, 4, 16, 0), utc(2026, 4, 4, 15, 30), utc(2026, 4, 5, 16, 30)},
        // Monday 14 December 2026 at 10:00 EST, after its 09:00.
        PlannerCase{"WeeklyOnItsWeekdayAfterItsTime", automation(AutomationTiming::weekly(2, 9, 0), newYork),
                    utc(2026, 12, 14, 15, 0), utc(2026, 12, 14, 14, 0), utc(2026, 12, 21, 14, 0)},
        PlannerCase{"WeeklyOnItsWeekdayBeforeItsTime", automation(AutomationTiming::weekly(2, 9, 0), newYork),
                    utc(2026, 12, 14, 13, 0), utc(2026, 12, 7, 14, 0), utc(2026, 12, 14, 14, 0)},
        // Sunday is 1 and Saturday 7, not Qt's Monday-first numbering.
        PlannerCase{"WeeklyOnSunday", automation(AutomationTiming::weekly(1, 9, 0), sydney), utc(2026, 12, 16, 0, 0),
                    utc(2026, 12, 12, 22, 0), utc(2026, 12, 19, 22, 0)},
        PlannerCase{"WeeklyOnSaturday", automation(AutomationTiming::weekly(7, 23, 59)), utc(2026, 12, 16, 0, 0),
                    utc(2026, 12, 12, 23, 59), utc(2026, 12, 19, 23, 59)},
        PlannerCase{"UnknownZone", automation(AutomationTiming::daily(9, 0), QStringLiteral("Mars/Olympus")),
                    utc(2026, 12, 14, 15, 0), std::nullopt, std::nullopt},
        PlannerCase{"InvalidAutomation", automation(AutomationTiming::interval(4, utc(2026, 5, 1, 10, 0))),
                    utc(2026, 5, 1, 12, 30), std::nullopt, std::nullopt},
        PlannerCase{"InstantAfterTheLastDay", automation(AutomationTiming::once(utc(2026, 5, 1, 9, 0))),
                    Date::fromUnixSeconds(253402300800.0), std::nullopt, std::nullopt},
        PlannerCase{"InstantNotFinite", automation(AutomationTiming::daily(9, 0)), Date{INFINITY}, std::nullopt,
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutomationPlanner, EveryGapDayOfAYearHasOneDueTimeAfterTheGap)
{
    // Each day of 2026 at 02:30 in both zones: one due time a day, never two, always later than the
    // previous one, and on the gap days an hour after 02:30 of the old offset.
    for (const QString& zone : {newYork, sydney}) {
        const OfficeAutomation daily = automation(AutomationTiming::daily(2, 30), zone);
        std::optional<Date> due = AutomationPlanner::nextOccurrence(daily, utc(2026, 1, 1, 0, 0));
        int count = 0;
        while (due && *due < utc(2027, 1, 1, 0, 0)) {
            const std::optional<Date> next = AutomationPlanner::nextOccurrence(daily, *due);
            ASSERT_TRUE(next) << zone.toStdString();
            EXPECT_GE(next->secondsSince(*due), 23 * 3600.0) << zone.toStdString() << " " << text(due);
            EXPECT_EQ(AutomationPlanner::latestOccurrence(daily, next->addingSeconds(-1)), due);
            due = next;
            ++count;
        }
        EXPECT_GE(count, 364) << zone.toStdString();
    }
}

TEST(AutomationPlanner, KeysAreTheLowerCaseIdAndRoundedMilliseconds)
{
    const QString id = QStringLiteral("6f1c2a52-3c1e-4b0e-9d7e-0a1b2c3d4e5f");
    struct Case {
        Date at;
        QString millis;
    };
    const QList<Case> cases{
        {Date::fromUnixSeconds(1.2346), QStringLiteral("1235")},
        {Date::fromUnixSeconds(1.2344), QStringLiteral("1234")},
        {Date::fromUnixSeconds(0), QStringLiteral("0")},
        // Half a millisecond after the reference date rounds up, away from zero.
        {Date{0.0015}, QStringLiteral("978307200002")},
        {Date{0.0025}, QStringLiteral("978307200003")},
        // Before 1970 the number is negative, rounded to the nearest millisecond.
        {Date::fromUnixSeconds(-1.2346), QStringLiteral("-1235")},
        {Date::fromUnixSeconds(-1.2344), QStringLiteral("-1234")},
        {Date::fromUnixSeconds(-62135596800.0), QStringLiteral("-62135596800000")},
        {utc(2026, 12, 14, 14, 0), QStringLiteral("1797256800000")},
    };
    for (const Case& c : cases) {
        const AutomationOccurrence occurrence{QUuid(QStringLiteral("{6F1C2A52-3C1E-4B0E-9D7E-0A1B2C3D4E5F}")), c.at};
        EXPECT_EQ(occurrence.key(), id + u':' + c.millis) << text(c.at);
    }
}

// The wall times of daily and weekly automations as systemd's calendar reads the same expression,
// on days without a gap.
TEST(AutomationPlanner, WallTimesMatchSystemdCalendar)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (program.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed, so there is nothing to compare with";

    struct Case {
        OfficeAutomation automation;
        QString expression;
    };
    const QList<Case> cases{
        {automation(AutomationTiming::daily(9, 0), newYork), QStringLiteral("*-*-* 09:00:00 America/New_York")},
        {automation(AutomationTiming::daily(0, 0), sydney), QStringLiteral("*-*-* 00:00:00 Australia/Sydney")},
        {automation(AutomationTiming::daily(23, 59), QStringLiteral("Europe/Berlin")),
         QStringLiteral("*-*-* 23:59:00 Europe/Berlin")},
        {automation(AutomationTiming::weekly(2, 7, 30), newYork), QStringLiteral("Mon *-*-* 07:30:00 America/New_York")},
        {automation(AutomationTiming::weekly(1, 18, 15), sydney), QStringLiteral("Sun *-*-* 18:15:00 Australia/Sydney")},
        {automation(AutomationTiming::weekly(7, 12, 0), QStringLiteral("Asia/Kolkata")),
         QStringLiteral("Sat *-*-* 12:00:00 Asia/Kolkata")},
    };
    const int iterations = 60;
    const QRegularExpression elapse(QStringLiteral("(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) UTC"));
    for (const Case& c : cases) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        process.setProcessEnvironment(environment);
        process.start(program, {QStringLiteral("calendar"), QStringLiteral("--iterations=%1").arg(iterations),
                                QStringLiteral("--base-time=2026-01-01 00:00:00 UTC"), c.expression});
        ASSERT_TRUE(process.waitForFinished(-1));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QString output = QString::fromUtf8(process.readAllStandardOutput());

        QList<Date> expected;
        for (auto it = elapse.globalMatch(output); it.hasNext();) {
            const QDateTime at = QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            expected.append(Date::fromDateTime(QDateTime(at.date(), at.time(), Qt::UTC)));
        }
        ASSERT_EQ(expected.size(), iterations) << output.toStdString();

        Date after = utc(2026, 1, 1, 0, 0).addingSeconds(-1);
        for (const Date& want : expected) {
            const std::optional<Date> next = AutomationPlanner::nextOccurrence(c.automation, after);
            ASSERT_EQ(text(next), text(want)) << c.expression.toStdString();
            EXPECT_EQ(text(AutomationPlanner::latestOccurrence(c.automation, want)), text(want));
            after = *next;
        }
    }
}

} // namespace lnh::automation_planner_test
