#include "model/InternetDate.h"

#include <gtest/gtest.h>

namespace lnh {

TEST(InternetDate, ReadsOnlyWholeSecondsWithAZoneDesignator)
{
    const auto utc = [](int year, int month, int day, int hour, int minute, int second) {
        return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC));
    };
    struct Case {
        const char* text;
        std::optional<Date> date;
    };
    const QList<Case> cases{
        {"2026-12-14T09:00:00Z", utc(2026, 12, 14, 9, 0, 0)},
        {"2026-12-14T09:00:00+01:00", utc(2026, 12, 14, 8, 0, 0)},
        {"2026-12-14T09:00:00-05:30", utc(2026, 12, 14, 14, 30, 0)},
        {"2026-12-14T23:59:59-23:59", utc(2026, 12, 15, 23, 58, 59)},
        {"2028-02-29T00:00:00Z", utc(2028, 2, 29, 0, 0, 0)},
        {"0001-01-01T00:00:00Z", Date::fromUnixSeconds(-62135596800.0)},
        {"2026-12-14T09:00:00.5Z", std::nullopt},
        {"2026-12-14T09:00Z", std::nullopt},
        {"2026-12-14 09:00:00Z", std::nullopt},
        {"2026-12-14t09:00:00z", std::nullopt},
        {"2026-12-14T09:00:00", std::nullopt},
        {"2026-12-14T09:00:00+0100", std::nullopt},
        {"2026-12-14T09:00:00+24:00", std::nullopt},
        {"2027-02-29T00:00:00Z", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-12-14T24:00:00Z", std::nullopt},
        {"2026-12-14T23:59:60Z", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
        {"+2026-12-14T09:00:00Z", std::nullopt},
        {"2026-1٢-14T09:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dateFromInternetTime(QString::fromUtf8(c.text)), c.date) << c.text;
}

} // namespace lnh
