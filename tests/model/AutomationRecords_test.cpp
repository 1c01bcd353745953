#include "model/WorkRecords.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lnh {

namespace {

// 1 January 2030 08:00 UTC.
const Date someDay = Date::fromDateTime(QDateTime(QDate(2030, 1, 1), QTime(8, 0), Qt::UTC));

OfficeAutomation sample()
{
    OfficeAutomation automation;
    automation.officeID = newID();
    automation.agentID = newID();
    automation.title = QStringLiteral("Morning digest");
    automation.prompt = QStringLiteral("Summarise what came in overnight.");
    automation.timing = AutomationTiming::daily(7, 30);
    automation.timeZoneID = QStringLiteral("Europe/Berlin");
    automation.createdAt = someDay;
    return automation;
}

const QString titleMessage = QStringLiteral("Give this automation a title of 1–120 characters on one line.");
const QString promptMessage = QStringLiteral("Enter an assignment of up to 32,000 bytes.");
const QString zoneMessage = QStringLiteral("Choose a valid time zone.");
const QString dateMessage = QStringLiteral("This automation contains an invalid date.");
const QString intervalMessage = QStringLiteral("Choose an interval from 5 minutes to 7 days and a valid start date.");
const QString timeMessage = QStringLiteral("Choose a valid time of day.");
const QString weekdayMessage = QStringLiteral("Choose a weekday.");

// Year 10000, one second past the last date the calendar names; and the first date before it.
const Date afterTheLastDay = Date::fromUnixSeconds(253402300800.0);
const Date beforeTheFirstDay = Date::fromUnixSeconds(-62135596801.0);

struct ValidationCase {
    const char* name;
    void (*edit)(OfficeAutomation&) = nullptr;
    QString message; // empty when the record passes
};

} // namespace

class AutomationValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(AutomationValidation, ReportsTheFirstRuleThatFails)
{
    OfficeAutomation automation = sample();
    GetParam().edit(automation);
    const auto result = automation.validated();
    if (GetParam().message.isEmpty())
        EXPECT_TRUE(result.has_value()) << result.error().message.toStdString();
    else
        ASSERT_FALSE(result.has_value()) << "passed";
    if (!result)
        EXPECT_EQ(result.error().description(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutomationValidation,
    ::testing::Values(
        ValidationCase{"TitleOf120Characters", [](auto& a) { a.title = QString(120, u'x'); }, {}},
        ValidationCase{"TitleOf121Characters", [](auto& a) { a.title = QString(121, u'x'); }, titleMessage},
        ValidationCase{"TitleOf120FlagsCountsCharacters",
                       [](auto& a) { a.title = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA").repeated(120); },
                       {}},
        ValidationCase{"TitleOfSpacesOnly", [](auto& a) { a.title = QStringLiteral(" \u00A0\u2003 "); }, titleMessage},
        ValidationCase{"TitleEndingInALineBreak", [](auto& a) { a.title = QStringLiteral("Digest\n"); }, {}},
        ValidationCase{"LineBreakInsideTheTitle", [](auto& a) { a.title = QStringLiteral("Morning\ndigest"); },
                       titleMessage},
        ValidationCase{"TabInsideTheTitle", [](auto& a) { a.title = QStringLiteral("Morning\tdigest"); }, titleMessage},
        ValidationCase{"JoinedEmojiInTheTitle",
                       [](auto& a) { a.title = QString::fromUtf8("Team \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"); },
                       titleMessage},
        ValidationCase{"PromptOf32000Bytes", [](auto& a) { a.prompt = QString(32000, u'a'); }, {}},
        ValidationCase{"PromptOf32001Bytes", [](auto& a) { a.prompt = QString(32001, u'a'); }, promptMessage},
        ValidationCase{"PromptOfFewCharactersButTooManyBytes",
                       [](auto& a) { a.prompt = QString(10700, u'\u20AC'); }, promptMessage},
        ValidationCase{"PromptOfSpacesOnly", [](auto& a) { a.prompt = QStringLiteral("\n \n"); }, promptMessage},
        ValidationCase{"UnknownZone", [](auto& a) { a.timeZoneID = QStringLiteral("Mars/Olympus"); }, zoneMessage},
        ValidationCase{"ZoneIsNotTrimmed", [](auto& a) { a.timeZoneID = QStringLiteral(" Europe/Berlin"); },
                       zoneMessage},
        ValidationCase{"UnknownZoneAndBadTitleNameTheTitle",
                       [](auto& a) {
                           a.timeZoneID = QStringLiteral("Mars/Olympus");
                           a.title.clear();
                       },
                       titleMessage},
        ValidationCase{"UnknownZoneAndBadTimingNameTheZone",
                       [](auto& a) {
                           a.timeZoneID = QStringLiteral("Mars/Olympus");
                           a.timing = AutomationTiming::daily(24, 0);
                       },
                       zoneMessage},
        ValidationCase{"CreatedAfterTheLastDay", [](auto& a) { a.createdAt = afterTheLastDay; }, dateMessage},
        ValidationCase{"EvaluatedBeforeTheFirstDay", [](auto& a) { a.evaluatedThrough = beforeTheFirstDay; },
                       dateMessage},
        ValidationCase{"LastRunNotFinite", [](auto& a) { a.lastRunAt = Date{std::nan("")}; }, dateMessage},
        ValidationCase{"OnceAfterTheLastDay", [](auto& a) { a.timing = AutomationTiming::once(afterTheLastDay); },
                       QStringLiteral("Choose a valid scheduled date.")},
        ValidationCase{"OnceOnTheLastSecond",
                       [](auto& a) { a.timing = AutomationTiming::once(Date::fromUnixSeconds(253402300799.0)); }, {}},
        ValidationCase{"IntervalOf5Minutes", [](auto& a) { a.timing = AutomationTiming::interval(5, someDay); }, {}},
        ValidationCase{"IntervalOf7Days", [](auto& a) { a.timing = AutomationTiming::interval(10080, someDay); }, {}},
        ValidationCase{"IntervalOf4Minutes", [](auto& a) { a.timing = AutomationTiming::interval(4, someDay); },
                       intervalMessage},
        ValidationCase{"IntervalOf10081Minutes",
                       [](auto& a) { a.timing = AutomationTiming::interval(10081, someDay); }, intervalMessage},
        ValidationCase{"IntervalStartingInTheYear10000",
                       [](auto& a) { a.timing = AutomationTiming::interval(60, afterTheLastDay); }, intervalMessage},
        ValidationCase{"Hour24", [](auto& a) { a.timing = AutomationTiming::daily(24, 0); }, timeMessage},
        ValidationCase{"Minute60", [](auto& a) { a.timing = AutomationTiming::daily(8, 60); }, timeMessage},
        ValidationCase{"NegativeHour", [](auto& a) { a.timing = AutomationTiming::daily(-1, 0); }, timeMessage},
        ValidationCase{"LastMinuteOfTheDay", [](auto& a) { a.timing = AutomationTiming::daily(23, 59); }, {}},
        ValidationCase{"WeekdaySaturday", [](auto& a) { a.timing = AutomationTiming::weekly(7, 0, 0); }, {}},
        ValidationCase{"Weekday0", [](auto& a) { a.timing = AutomationTiming::weekly(0, 9, 0); }, weekdayMessage},
        ValidationCase{"Weekday8AndBadTime", [](auto& a) { a.timing = AutomationTiming::weekly(8, 25, -1); },
                       weekdayMessage},
        ValidationCase{"WeeklyNegativeMinute", [](auto& a) { a.timing = AutomationTiming::weekly(3, 9, -5); },
                       timeMessage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutomationRecords, ValidationTrimsTitleAndPromptAndChangesNothingElse)
{
    OfficeAutomation automation = sample();
    automation.title = QStringLiteral("\u2003 Digest\r\n");
    automation.prompt = QStringLiteral("\t Do it. \u0085");
    automation.evaluatedThrough = someDay;
    const auto result = automation.validated();
    ASSERT_TRUE(result.has_value());
    OfficeAutomation expected = automation;
    expected.title = QStringLiteral("Digest");
    expected.prompt = QStringLiteral("Do it.");
    EXPECT_EQ(*result, expected);
}

TEST(AutomationRecords, TimingDescriptionsNameTheSchedule)
{
    struct Case {
        AutomationTiming timing;
        QString text;
    };
    const QList<Case> cases{
        {AutomationTiming::interval(60, someDay), QStringLiteral("Every 1 hour")},
        {AutomationTiming::interval(120, someDay), QStringLiteral("Every 2 hours")},
        {AutomationTiming::interval(1440, someDay), QStringLiteral("Every 24 hours")},
        {AutomationTiming::interval(100, someDay), QStringLiteral("Every 100 minutes")},
        {AutomationTiming::interval(5, someDay), QStringLiteral("Every 5 minutes")},
        {AutomationTiming::interval(1, someDay), QStringLiteral("Every 1 minute")},
        {AutomationTiming::daily(7, 5), QStringLiteral("Every day · 07:05")},
        {AutomationTiming::weekly(2, 18, 0), QStringLiteral("Every Monday · 18:00")},
        {AutomationTiming::weekly(1, 0, 0), QStringLiteral("Every Sunday · 00:00")},
        {AutomationTiming::weekly(9, 6, 45), QStringLiteral("Every week · 06:45")},
        // 08:00 UTC is 09:00 in Berlin in winter.
        {AutomationTiming::once(someDay), QStringLiteral("Once · 1 Jan 2030, 09:00")},
    };
    for (const Case& c : cases) {
        OfficeAutomation automation = sample();
        automation.timing = c.timing;
        EXPECT_EQ(automation.timingDescription(), c.text);
    }
}

TEST(AutomationRecords, DatesAreShownInTheAutomationsZone)
{
    OfficeAutomation automation = sample();
    const Date summer = Date::fromDateTime(QDateTime(QDate(2030, 7, 4), QTime(23, 15), Qt::UTC));
    automation.timeZoneID = QStringLiteral("Australia/Sydney");
    EXPECT_EQ(automation.formatted(summer), QStringLiteral("5 Jul 2030, 09:15"));
    automation.timeZoneID = QStringLiteral("America/New_York");
    EXPECT_EQ(automation.formatted(summer), QStringLiteral("4 Jul 2030, 19:15"));
}

TEST(AutomationRecords, JsonHoldsTheTimingUnderItsKindAndOptionalFieldsOnlyWhenSet)
{
    OfficeAutomation automation = sample();
    automation.id = QUuid(QStringLiteral("{6f1c2a52-3c1e-4b0e-9d7e-0a1b2c3d4e5f}"));
    automation.missedRunPolicy = AutomationMissedRunPolicy::runOnce;
    const QJsonObject object = json::encodeRecord(automation);
    EXPECT_EQ(object.value(u"id").toString(), QStringLiteral("6F1C2A52-3C1E-4B0E-9D7E-0A1B2C3D4E5F"));
    EXPECT_EQ(object.value(u"timing").toObject(),
              (QJsonObject{{QStringLiteral("daily"), QJsonObject{{QStringLiteral("hour"), 7}, {QStringLiteral("minute"), 30}}}}));
    EXPECT_EQ(object.value(u"missedRunPolicy").toString(), QStringLiteral("runOnce"));
    EXPECT_FALSE(object.contains(u"evaluatedThrough") || object.contains(u"lastRunAt") || object.contains(u"lastJobID"));
    EXPECT_EQ(json::decodeRecord<OfficeAutomation>(object), automation);

    const QList<AutomationTiming> timings{AutomationTiming::once(someDay), AutomationTiming::interval(15, someDay),
                                          AutomationTiming::weekly(4, 6, 0)};
    for (const AutomationTiming& timing : timings) {
        automation.timing = timing;
        automation.lastRunAt = someDay.addingSeconds(0.25);
        automation.lastJobID = newID();
        EXPECT_EQ(json::decodeRecord<OfficeAutomation>(json::encodeRecord(automation)), automation);
    }
}

TEST(AutomationRecords, DecodingIsStrictAboutKeysAndTimings)
{
    const QJsonObject good = json::encodeRecord(sample());
    const QString keys = QStringLiteral("Invalid number of keys found, expected one.");
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> edit;
        QString message; // empty when it decodes
    };
    const auto timing = [](QJsonObject value) { return [value](QJsonObject& o) { o.insert(u"timing", value); }; };
    const QJsonObject daily{{QStringLiteral("hour"), 7}, {QStringLiteral("minute"), 30}};
    const QList<Case> cases{
        {"NoOptionalKeys", [](QJsonObject&) {}, {}},
        {"WithoutEnabled", [](QJsonObject& o) { o.remove(u"enabled"); }, QStringLiteral("required key is missing")},
        {"UnknownKind", timing({{QStringLiteral("monthly"), daily}}), keys},
        {"TwoKinds", timing({{QStringLiteral("daily"), daily}, {QStringLiteral("weekly"), daily}}), keys},
        {"NoKind", timing({}), keys},
        {"KindBesideAnUnknownKey", timing({{QStringLiteral("daily"), daily}, {QStringLiteral("x"), 1}}), keys},
        {"MissingLabel", timing({{QStringLiteral("daily"), QJsonObject{{QStringLiteral("hour"), 7}}}}),
         QStringLiteral("required key is missing")},
        {"UnknownPolicy", [](QJsonObject& o) { o.insert(u"missedRunPolicy", QStringLiteral("later")); },
         QStringLiteral("unknown value \"later\"")},
    };
    for (const Case& c : cases) {
        QJsonObject object = good;
        c.edit(object);
        const auto decoded = decodeJson<OfficeAutomation>(json::serialize(object));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(decoded.has_value()) << c.name;
        } else {
            ASSERT_FALSE(decoded.has_value()) << c.name;
            EXPECT_EQ(decoded.error().message(), c.message) << c.name;
        }
    }
}

} // namespace lnh
