#include "WakeSchedule.h"

#include "support/Printers.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lnh {

inline void PrintTo(const WakeFailure& failure, std::ostream* out)
{
    *out << failure.code().toStdString() << ": " << failure.errorDescription().toStdString();
}

namespace {

using Kind = WakeFailure::Kind;

QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

std::string text(const std::optional<QDateTime>& date)
{
    return date ? date->toUTC().toString(Qt::ISODate).toStdString() : "none";
}

const QTimeZone london("Europe/London");

TEST(WakeDays, CasesAndTheirTexts)
{
    const struct {
        WakeDays days;
        const char* id;
        const char* title;
        const char* argument;
        const char* systemLabel;
        QList<int> included; // of 1 (Sunday) to 7 (Saturday)
    } cases[] = {
        {WakeDays::everyDay, "everyDay", "Every day", "MTWRFSU", "every day", {1, 2, 3, 4, 5, 6, 7}},
        {WakeDays::weekdays, "weekdays", "Weekdays", "MTWRF", "weekdays only", {2, 3, 4, 5, 6}},
        {WakeDays::weekends, "weekends", "Weekends", "SU", "weekends only", {1, 7}},
    };
    QList<WakeDays> order;
    for (const auto& c : cases) {
        order.append(c.days);
        EXPECT_EQ(c.days.id(), c.id);
        EXPECT_EQ(c.days.title(), c.title);
        EXPECT_EQ(c.days.argument(), c.argument);
        EXPECT_EQ(c.days.systemLabel(), c.systemLabel);
        for (int weekday = 1; weekday <= 7; ++weekday) {
            EXPECT_EQ(c.days.includes(weekday), c.included.contains(weekday)) << c.id << " " << weekday;
        }
        EXPECT_EQ(WakeDays::fromId(QString::fromLatin1(c.id)), c.days);
    }
    EXPECT_EQ(WakeDays::allCases(), order);

    for (const char* other : {"Weekdays", "every day", "EVERYDAY", "", " weekends"}) {
        EXPECT_EQ(WakeDays::fromId(QString::fromLatin1(other)), std::nullopt) << other;
    }
}

TEST(WakePlan, LinesArgumentsAndSummary)
{
    const struct {
        WakePlan plan;
        const char* systemLine;
        QStringList arguments;
        const char* summary;
    } cases[] = {
        {{7, 5, WakeDays::weekdays}, "wake at 7:05AM weekdays only", {"repeat", "wake", "MTWRF", "07:05:00"}, "Weekdays · 07:05"},
        {{0, 0, WakeDays::everyDay}, "wake at 12:00AM every day", {"repeat", "wake", "MTWRFSU", "00:00:00"}, "Every day · 00:00"},
        {{12, 30, WakeDays::weekends}, "wake at 12:30PM weekends only", {"repeat", "wake", "SU", "12:30:00"}, "Weekends · 12:30"},
        {{13, 5, WakeDays::weekdays}, "wake at 1:05PM weekdays only", {"repeat", "wake", "MTWRF", "13:05:00"}, "Weekdays · 13:05"},
        {{23, 59, WakeDays::everyDay}, "wake at 11:59PM every day", {"repeat", "wake", "MTWRFSU", "23:59:00"}, "Every day · 23:59"},
        {{11, 59, WakeDays::everyDay}, "wake at 11:59AM every day", {"repeat", "wake", "MTWRFSU", "11:59:00"}, "Every day · 11:59"},
        {{7, 5, WakeDays::everyDay}, "wake at 7:05AM every day", {"repeat", "wake", "MTWRFSU", "07:05:00"}, "Every day · 07:05"},
        {{18, 0, WakeDays::weekends}, "wake at 6:00PM weekends only", {"repeat", "wake", "SU", "18:00:00"}, "Weekends · 18:00"},
        {{6, 0, WakeDays::everyDay}, "wake at 6:00AM every day", {"repeat", "wake", "MTWRFSU", "06:00:00"}, "Every day · 06:00"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.plan.valid()) << c.systemLine;
        EXPECT_EQ(c.plan.systemLine(), QString::fromUtf8(c.systemLine));
        EXPECT_EQ(c.plan.arguments(), c.arguments) << c.systemLine;
        EXPECT_EQ(c.plan.summary(), QString::fromUtf8(c.summary)) << c.systemLine;
    }
    // The dot is U+00B7 between two plain spaces.
    EXPECT_EQ(WakePlan({6, 0, WakeDays::everyDay}).summary().mid(9, 3), QStringLiteral(" \u00B7 "));
}

TEST(WakePlan, OutOfRangeTimesAreNeverTheSystemsWake)
{
    const WakePlan invalid[] = {
        {24, 0, WakeDays::everyDay},
        {7, 60, WakeDays::everyDay},
        {-1, 0, WakeDays::everyDay},
        {7, -1, WakeDays::weekdays},
    };
    for (const WakePlan& plan : invalid) {
        SCOPED_TRACE(plan.time().toStdString());
        EXPECT_FALSE(plan.valid());
        EXPECT_FALSE(WakeSnapshot({plan.systemLine()}).matches(plan));
        EXPECT_EQ(plan.nextWake(utc(2026, 6, 1, 0, 0), london), std::nullopt);
        EXPECT_EQ(plan.holdUntil(utc(2026, 6, 1, 7, 0), london), std::nullopt);
    }
    // Hour 24 writes the line of noon: only the valid plan owns it.
    const WakeSnapshot noon({"wake at 12:00PM every day"});
    EXPECT_EQ(WakePlan({24, 0, WakeDays::everyDay}).systemLine(), noon.repeatingLines.front());
    EXPECT_TRUE(noon.matches({12, 0, WakeDays::everyDay}));
    EXPECT_FALSE(noon.matches({24, 0, WakeDays::everyDay}));
}

TEST(WakePlan, NextWakeAcrossTheClockChanges)
{
    // In London the clocks go forward at 01:00 GMT on 29 March 2026 (01:00 to 02:00 does not
    // exist) and back at 01:00 GMT on 25 October 2026 (01:00 to 02:00 happens twice).
    const QTimeZone tokyo("Asia/Tokyo");
    const struct {
        const char* name;
        WakePlan plan;
        QDateTime start;
        QTimeZone zone;
        std::optional<QDateTime> next;
    } cases[] = {
        {"a friday's own time is not later than itself", {7, 0, WakeDays::weekdays}, utc(2026, 3, 27, 7, 0), london,
         utc(2026, 3, 30, 6, 0)},
        {"a minute before, the same friday", {7, 0, WakeDays::weekdays}, utc(2026, 3, 27, 6, 59), london, utc(2026, 3, 27, 7, 0)},
        {"a second before", {7, 0, WakeDays::weekdays}, utc(2026, 3, 27, 6, 59, 59), london, utc(2026, 3, 27, 7, 0)},
        {"the weekend over the spring change", {9, 15, WakeDays::weekends}, utc(2026, 3, 27, 12, 0), london,
         utc(2026, 3, 28, 9, 15)},
        {"sunday after the spring change", {9, 15, WakeDays::weekends}, utc(2026, 3, 28, 9, 15), london, utc(2026, 3, 29, 8, 15)},
        {"a time in the spring gap moves to its end", {1, 30, WakeDays::everyDay}, utc(2026, 3, 28, 12, 0), london,
         utc(2026, 3, 29, 1, 0)},
        {"the gap's start moves to its end", {1, 0, WakeDays::everyDay}, utc(2026, 3, 28, 12, 0), london, utc(2026, 3, 29, 1, 0)},
        {"the first time after the gap", {2, 0, WakeDays::everyDay}, utc(2026, 3, 28, 12, 0), london, utc(2026, 3, 29, 1, 0)},
        {"from the gap's end, the next day", {1, 30, WakeDays::everyDay}, utc(2026, 3, 29, 1, 0), london, utc(2026, 3, 30, 0, 30)},
        {"a repeated autumn time is its first occurrence", {1, 30, WakeDays::everyDay}, utc(2026, 10, 24, 12, 0), london,
         utc(2026, 10, 25, 0, 30)},
        {"after the first occurrence the second does not count", {1, 30, WakeDays::everyDay}, utc(2026, 10, 25, 0, 30), london,
         utc(2026, 10, 26, 1, 30)},
        {"between the occurrences, the next day", {1, 30, WakeDays::everyDay}, utc(2026, 10, 25, 1, 0), london,
         utc(2026, 10, 26, 1, 30)},
        {"the weekday after the autumn change", {7, 0, WakeDays::weekdays}, utc(2026, 10, 23, 7, 0), london, utc(2026, 10, 26, 7, 0)},
        {"the day is the zone's day", {7, 0, WakeDays::weekdays}, utc(2026, 3, 27, 23, 30), tokyo, utc(2026, 3, 29, 22, 0)},
        {"the same instant in London", {7, 0, WakeDays::weekdays}, utc(2026, 3, 27, 23, 30), london, utc(2026, 3, 30, 6, 0)},
        {"late on a saturday, the weekend's sunday", {23, 59, WakeDays::weekends}, utc(2026, 7, 4, 22, 59), london,
         utc(2026, 7, 5, 22, 59)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(c.plan.nextWake(c.start, c.zone)), text(c.next)) << c.name;
    }
}

TEST(WakePlan, HoldEndsTenMinutesAfterTheScheduledTime)
{
    const WakePlan seven {7, 0, WakeDays::everyDay};
    const WakePlan weekdays {7, 0, WakeDays::weekdays};
    const WakePlan small {1, 30, WakeDays::everyDay};
    const QDateTime scheduled = utc(2026, 6, 2, 6, 0); // 07:00 BST
    const struct {
        const char* name;
        WakePlan plan;
        QDateTime wake;
        std::optional<QDateTime> until;
    } cases[] = {
        {"at the time", seven, scheduled, scheduled.addSecs(600)},
        {"599 seconds late", seven, scheduled.addSecs(599), scheduled.addSecs(600)},
        {"600 seconds late", seven, scheduled.addSecs(600), std::nullopt},
        {"a second early", seven, scheduled.addSecs(-1), std::nullopt},
        {"on a saturday", weekdays, utc(2026, 6, 6, 6, 2), std::nullopt},
        {"on a tuesday", weekdays, scheduled.addSecs(120), scheduled.addSecs(600)},
        {"just after midnight, the zone's day", {0, 5, WakeDays::everyDay}, utc(2026, 6, 1, 23, 7), utc(2026, 6, 1, 23, 15)},
        {"at the end of the spring gap", small, utc(2026, 3, 29, 1, 0, 30), utc(2026, 3, 29, 1, 10)},
        {"before the spring gap", small, utc(2026, 3, 29, 0, 59), std::nullopt},
        {"after the first autumn occurrence", small, utc(2026, 10, 25, 0, 35), utc(2026, 10, 25, 0, 40)},
        {"after the second autumn occurrence", small, utc(2026, 10, 25, 1, 35), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(c.plan.holdUntil(c.wake, london)), text(c.until)) << c.name;
    }
}

TEST(WakePlan, JsonForm)
{
    const struct {
        const char* json;
        std::optional<WakePlan> plan;
    } cases[] = {
        {R"({"hour":7,"minute":5,"days":"weekdays"})", WakePlan {7, 5, WakeDays::weekdays}},
        {R"({"days":"weekends","minute":0,"hour":18,"note":1})", WakePlan {18, 0, WakeDays::weekends}},
        {R"({"hour":99,"minute":5,"days":"everyDay"})", WakePlan {99, 5, WakeDays::everyDay}},
        {R"({"hour":-3,"minute":5,"days":"everyDay"})", WakePlan {-3, 5, WakeDays::everyDay}},
        {R"({"hour":7,"minute":5,"days":"Weekdays"})", std::nullopt},
        {R"({"hour":7,"minute":5})", std::nullopt},
        {R"({"hour":7,"days":"weekdays"})", std::nullopt},
        {R"({"hour":"7","minute":5,"days":"weekdays"})", std::nullopt},
        {R"({"hour":7.5,"minute":5,"days":"weekdays"})", std::nullopt},
        {R"({"hour":1e30,"minute":5,"days":"weekdays"})", std::nullopt},
        {R"({"hour":null,"minute":5,"days":"weekdays"})", std::nullopt},
        {R"({"hour":7,"minute":5,"days":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<WakePlan> plan = WakePlan::fromJson(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(plan, c.plan) << c.json;
        if (plan) {
            EXPECT_EQ(WakePlan::fromJson(plan->toJson()), plan) << c.json;
        }
    }
    EXPECT_FALSE(WakePlan::fromJson(QJsonDocument::fromJson(R"({"hour":99,"minute":5,"days":"everyDay"})").object())->valid());
    EXPECT_EQ(WakePlan::fromJson(QJsonValue(7)), std::nullopt);
}

TEST(WakeSnapshot, ReadsTheRepeatingSection)
{
    const struct {
        const char* name;
        QString output;
        std::expected<QStringList, Kind> result;
    } cases[] = {
        {"empty", "", QStringList {}},
        {"blank", " \n\t\r\n  \n", QStringList {}},
        {"only scheduled events", "Scheduled power events:\n [0]  wake at 03/30/2026 07:00:00 by 'lnh'\n", QStringList {}},
        {"one repeating event", "Repeating power events:\n  wake at 7:05AM weekdays only  \n\n", QStringList {"wake at 7:05AM weekdays only"}},
        {"carriage returns alone", "Repeating power events:\r a\r b\r", QStringList {"a", "b"}},
        {"crlf lines", "Repeating power events:\r\n wake at 7:05AM weekdays only\r\n", QStringList {"wake at 7:05AM weekdays only"}},
        {"unicode separators and spaces", QStringLiteral("Repeating power events:\u2028\u00A0wake at 6:00AM every day\u3000\u2029"),
         QStringList {"wake at 6:00AM every day"}},
        {"repeating then scheduled",
         "Repeating power events:\n  wake at 7:05AM weekdays only\n  sleep at 11:00PM every day\nScheduled power events:\n [0]  wake at 03/30/2026 07:00:00\n",
         QStringList {"wake at 7:05AM weekdays only", "sleep at 11:00PM every day"}},
        {"scheduled then repeating", "Scheduled power events:\n [0]  x\n\nRepeating power events:\n  wake at 7:05AM weekdays only\n",
         QStringList {"wake at 7:05AM weekdays only"}},
        {"a header twice", "Repeating power events:\n a\nScheduled power events:\n b\nRepeating power events:\n c\n",
         QStringList {"a", "c"}},
        {"text before a header", "Warning: something\nRepeating power events:\n a\n", QStringList {"a"}},
        {"indented headers", "  Repeating power events:  \n a", QStringList {"a"}},
        {"no header", "wake at 7:05AM weekdays only\n", std::unexpected(Kind::unreadable)},
        {"a header in another case", "repeating power events:\n a\n", std::unexpected(Kind::unreadable)},
        {"a header without its colon", "Repeating power events\n a\n", std::unexpected(Kind::unreadable)},
    };
    for (const auto& c : cases) {
        const auto snapshot = WakeSnapshot::fromPmsetOutput(c.output);
        ASSERT_EQ(snapshot.has_value(), c.result.has_value()) << c.name;
        if (snapshot) {
            EXPECT_EQ(snapshot->repeatingLines, *c.result) << c.name;
            EXPECT_EQ(snapshot->isEmpty(), c.result->isEmpty()) << c.name;
        } else {
            EXPECT_EQ(snapshot.error(), WakeFailure(c.result.error())) << c.name;
        }
    }
}

TEST(WakeSnapshot, MatchesOnlyThePlansOneLine)
{
    const WakePlan plan {7, 5, WakeDays::weekdays};
    const QString line = plan.systemLine();
    const struct {
        QStringList lines;
        bool matches;
    } cases[] = {
        {{line}, true},
        {{}, false},
        {{line, "wake at 8:00AM weekends only"}, false},
        {{"sleep at 11:00PM every day", line}, false},
        {{line, line}, false},
        {{"wake at 7:05AM every day"}, false},
        {{" " + line}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WakeSnapshot(c.lines).matches(plan), c.matches) << c.lines.join('|').toStdString();
    }

    const WakeSnapshot two({line, "sleep at 11:00PM every day"});
    EXPECT_EQ(two.fingerprint(), line + "\nsleep at 11:00PM every day");
    EXPECT_EQ(WakeSnapshot::fromJson(two.toJson()), two);
    EXPECT_EQ(QJsonDocument(two.toJson()).toJson(QJsonDocument::Compact),
              R"({"repeatingLines":["wake at 7:05AM weekdays only","sleep at 11:00PM every day"]})");
    EXPECT_EQ(WakeSnapshot::fromJson(QJsonDocument::fromJson(R"({"repeatingLines":["a",1]})").object()), std::nullopt);
    EXPECT_EQ(WakeSnapshot::fromJson(QJsonDocument::fromJson(R"({"lines":[]})").object()), std::nullopt);
}

TEST(WakeFailure, CodesAndMessages)
{
    const struct {
        Kind kind;
        const char* code;
        const char* message;
    } cases[] = {
        {Kind::invalidTime, "invalidTime", "Choose a valid wake time."},
        {Kind::conflict, "conflict",
         "Another repeating power schedule is present or the schedule changed outside Lanternhall. No changes were made."},
        {Kind::unreadable, "unreadable", "The computer’s power schedule could not be read safely. No schedule changes were made."},
        {Kind::cancelled, "cancelled", "Administrator approval was cancelled. The schedule was not changed."},
        {Kind::verification, "verification",
         "The system did not confirm the requested schedule. Refresh the status before trying again."},
        {Kind::invalidRequest, "invalidRequest", "The wake helper received an invalid request. No schedule changes were made."},
        {Kind::incompatibleProtocol, "incompatibleProtocol", "The wake helper needs to be updated before changing the schedule."},
        {Kind::timeout, "timeout", "The wake helper timed out. Check the current schedule before trying again."},
        {Kind::untrustedIdentity, "untrustedIdentity", "Lanternhall could not confirm that the wake helper runs as root. No schedule changes were made."},
    };
    for (const auto& c : cases) {
        const WakeFailure failure(c.kind, "dropped");
        EXPECT_EQ(failure.code(), c.code);
        EXPECT_EQ(failure.errorDescription(), QString::fromUtf8(c.message));
        EXPECT_EQ(failure, WakeFailure(c.kind)) << c.code;
        EXPECT_EQ(WakeFailure::fromCode(QString::fromLatin1(c.code), QString("a message of its own")), failure) << c.code;
        EXPECT_EQ(WakeFailure::fromCode(QString::fromLatin1(c.code), std::nullopt), failure) << c.code;
    }

    const QString fallback = "The wake helper could not complete this request.";
    const struct {
        const char* code;
        std::optional<QString> message;
        QString result;
    } commands[] = {
        {"command", "pmset exited with status 1", "pmset exited with status 1"},
        {"command", std::nullopt, fallback},
        {"somethingNew", std::nullopt, fallback},
        {"somethingNew", "Disk on fire", "Disk on fire"},
        {"Timeout", std::nullopt, fallback},
        {"", std::nullopt, fallback},
    };
    for (const auto& c : commands) {
        const WakeFailure failure = WakeFailure::fromCode(QString::fromLatin1(c.code), c.message);
        EXPECT_EQ(failure.kind(), Kind::command) << c.code;
        EXPECT_EQ(failure.code(), "command") << c.code;
        EXPECT_EQ(failure.errorDescription(), c.result) << c.code;
    }
    EXPECT_NE(WakeFailure::command("a"), WakeFailure::command("b"));
    EXPECT_NE(WakeFailure::command("Choose a valid wake time."), WakeFailure(Kind::invalidTime));
}

} // namespace
} // namespace lnh
