#include "WakeSchedule.h"

#include "WakeJson.h"

#include <QJsonArray>

#include <array>

namespace lnh {

namespace {

struct DaysText {
    const char* id;
    const char* title;
    const char* argument;
    const char* systemLabel;
};

constexpr std::array<DaysText, 3> daysTexts {{
    {"everyDay", "Every day", "MTWRFSU", "every day"},
    {"weekdays", "Weekdays", "MTWRF", "weekdays only"},
    {"weekends", "Weekends", "SU", "weekends only"},
}};

// 1 for Sunday to 7 for Saturday.
int weekdayNumber(QDate date)
{
    return date.dayOfWeek() % 7 + 1;
}

int offsetAt(const QTimeZone& zone, qint64 secondsSinceEpoch)
{
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC));
}

// The instant at `time` on `day` in `zone`. A time that a clock change skips becomes the first
// instant after the gap; a time that occurs twice becomes its first occurrence. Both are decided
// here from the zone's offsets rather than left to the date library, whose choice for an
// ambiguous or missing local time differs between versions.
std::optional<QDateTime> localInstant(QDate day, QTime time, const QTimeZone& zone)
{
    const qint64 wall = QDateTime(day, time, Qt::UTC).toSecsSinceEpoch();
    // Every offset in force within two days of the wall time: a single change of offset that
    // touches this time lies well inside that span.
    const int before = offsetAt(zone, wall - 2 * 86400);
    const int after = offsetAt(zone, wall + 2 * 86400);
    const int at = offsetAt(zone, wall);

    std::optional<qint64> first;
    for (const int offset : {before, at, after}) {
        const qint64 instant = wall - offset;
        if (offsetAt(zone, instant) == offset && (!first || instant < *first)) {
            first = instant;
        }
    }
    if (first) {
        return QDateTime::fromSecsSinceEpoch(*first, zone);
    }

    // In a gap: the wall time read with the earlier offset lies after the change and read with
    // the later one before it. The first instant that has the later offset ends the gap.
    qint64 low = wall - std::max(before, after);
    qint64 high = wall - std::min(before, after);
    const int lowOffset = offsetAt(zone, low);
    if (low >= high || offsetAt(zone, high) == lowOffset) {
        return std::nullopt;
    }
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        (offsetAt(zone, middle) == lowOffset ? low : high) = middle;
    }
    return QDateTime::fromSecsSinceEpoch(high, zone);
}


bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

} // namespace

QString WakeDays::id() const { return QString::fromLatin1(daysTexts[m_value].id); }
QString WakeDays::title() const { return QString::fromLatin1(daysTexts[m_value].title); }
QString WakeDays::argument() const { return QString::fromLatin1(daysTexts[m_value].argument); }
QString WakeDays::systemLabel() const { return QString::fromLatin1(daysTexts[m_value].systemLabel); }

bool WakeDays::includes(int weekday) const
{
    switch (m_value) {
    case everyDay:
        return true;
    case weekdays:
        return weekday >= 2 && weekday <= 6;
    case weekends:
        return weekday == 1 || weekday == 7;
    }
    return false;
}

QList<WakeDays> WakeDays::allCases()
{
    return {everyDay, weekdays, weekends};
}

std::optional<WakeDays> WakeDays::fromId(QStringView id)
{
    for (const WakeDays days : allCases()) {
        if (id == days.id()) {
            return days;
        }
    }
    return std::nullopt;
}

bool WakePlan::valid() const
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

QString WakePlan::time() const
{
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(hour), static_cast<long long>(minute));
}

QString WakePlan::systemLine() const
{
    const qint64 twelve = hour % 12 == 0 ? 12 : hour % 12;
    return QString::asprintf("wake at %lld:%02lld%s ", static_cast<long long>(twelve), static_cast<long long>(minute),
                             hour < 12 ? "AM" : "PM")
        + days.systemLabel();
}

QStringList WakePlan::arguments() const
{
    return {QStringLiteral("repeat"), QStringLiteral("wake"), days.argument(), time() + QStringLiteral(":00")};
}

QString WakePlan::summary() const
{
    return days.title() + QStringLiteral(" \u00B7 ") + time();
}

std::optional<QDateTime> WakePlan::nextWake(const QDateTime& start, const QTimeZone& zone) const
{
    if (!valid()) {
        return std::nullopt;
    }
    const QDate first = start.toTimeZone(zone).date();
    const QTime at {int(hour), int(minute)};
    for (int offset = 0; offset <= 7; ++offset) {
        const QDate day = first.addDays(offset);
        if (!days.includes(weekdayNumber(day))) {
            continue;
        }
        const std::optional<QDateTime> wake = localInstant(day, at, zone);
        if (wake && *wake > start) {
            return wake;
        }
    }
    return std::nullopt;
}

std::optional<QDateTime> WakePlan::holdUntil(const QDateTime& wake, const QTimeZone& zone) const
{
    if (!valid()) {
        return std::nullopt;
    }
    const QDate day = wake.toTimeZone(zone).date();
    if (!days.includes(weekdayNumber(day))) {
        return std::nullopt;
    }
    const std::optional<QDateTime> scheduled = localInstant(day, QTime(int(hour), int(minute)), zone);
    if (!scheduled) {
        return std::nullopt;
    }
    const QDateTime end = scheduled->addSecs(600);
    if (wake >= *scheduled && wake < end) {
        return end;
    }
    return std::nullopt;
}

QJsonObject WakePlan::toJson() const
{
    return {{"hour", hour}, {"minute", minute}, {"days", days.id()}};
}

std::optional<WakePlan> WakePlan::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const std::optional<qint64> hour = wakejson::integer(object.value("hour"));
    const std::optional<qint64> minute = wakejson::integer(object.value("minute"));
    const QJsonValue days = object.value("days");
    const std::optional<WakeDays> wakeDays = days.isString() ? WakeDays::fromId(days.toString()) : std::nullopt;
    if (!value.isObject() || !hour || !minute || !wakeDays) {
        return std::nullopt;
    }
    return WakePlan {*hour, *minute, *wakeDays};
}

WakeFailure::WakeFailure(Kind kind, QString message)
    : m_kind(kind)
    , m_message(kind == Kind::command ? std::move(message) : QString())
{
}

namespace {

struct FailureText {
    WakeFailure::Kind kind;
    const char* code;
    const char* description;
};

// The messages are the owner's: they appear as they stand in the application.
const std::array<FailureText, 9> failureTexts {{
    {WakeFailure::Kind::invalidTime, "invalidTime", "Choose a valid wake time."},
    {WakeFailure::Kind::conflict, "conflict",
     "Another repeating power schedule is present or the schedule changed outside Lanternhall. No changes were made."},
    {WakeFailure::Kind::unreadable, "unreadable",
     "The computer\u2019s power schedule could not be read safely. No schedule changes were made."},
    {WakeFailure::Kind::cancelled, "cancelled", "Administrator approval was cancelled. The schedule was not changed."},
    {WakeFailure::Kind::verification, "verification",
     "The system did not confirm the requested schedule. Refresh the status before trying again."},
    {WakeFailure::Kind::invalidRequest, "invalidRequest",
     "The wake helper received an invalid request. No schedule changes were made."},
    {WakeFailure::Kind::incompatibleProtocol, "incompatibleProtocol",
     "The wake helper needs to be updated before changing the schedule."},
    {WakeFailure::Kind::timeout, "timeout",
     "The wake helper timed out. Check the current schedule before trying again."},
    {WakeFailure::Kind::untrustedIdentity, "untrustedIdentity",
     "Lanternhall could not confirm that the wake helper runs as root. No schedule changes were made."},
}};

} // namespace

WakeFailure WakeFailure::fromCode(QStringView code, const std::optional<QString>& message)
{
    for (const FailureText& text : failureTexts) {
        if (code == QLatin1StringView(text.code)) {
            return WakeFailure(text.kind);
        }
    }
    return command(message.value_or(QStringLiteral("The wake helper could not complete this request.")));
}

QString WakeFailure::code() const
{
    for (const FailureText& text : failureTexts) {
        if (text.kind == m_kind) {
            return QString::fromLatin1(text.code);
        }
    }
    return QStringLiteral("command");
}

QString WakeFailure::errorDescription() const
{
    for (const FailureText& text : failureTexts) {
        if (text.kind == m_kind) {
            return QString::fromUtf8(text.description);
        }
    }
    return m_message;
}

std::expected<WakeSnapshot, WakeFailure> WakeSnapshot::fromPmsetOutput(QStringView output)
{
    bool recognised = output.trimmed().isEmpty();
    bool repeating = false;
    QStringList lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= output.size(); ++i) {
        if (i < output.size() && !isLineBreak(output[i])) {
            continue;
        }
        const QStringView line = output.sliced(begin, i - begin).trimmed();
        begin = i + 1;
        if (line == u"Repeating power events:") {
            repeating = true;
            recognised = true;
        } else if (line == u"Scheduled power events:") {
            repeating = false;
            recognised = true;
        } else if (repeating && !line.isEmpty()) {
            lines.append(line.toString());
        }
    }
    if (!recognised) {
        return std::unexpected(WakeFailure(WakeFailure::Kind::unreadable));
    }
    return WakeSnapshot(std::move(lines));
}

QString WakeSnapshot::fingerprint() const
{
    return repeatingLines.join(QLatin1Char('\n'));
}

bool WakeSnapshot::matches(const WakePlan& plan) const
{
    return plan.valid() && repeatingLines.size() == 1 && repeatingLines.front() == plan.systemLine();
}

QJsonObject WakeSnapshot::toJson() const
{
    return {{"repeatingLines", QJsonArray::fromStringList(repeatingLines)}};
}

std::optional<WakeSnapshot> WakeSnapshot::fromJson(const QJsonValue& value)
{
    const QJsonValue lines = value.toObject().value("repeatingLines");
    if (!value.isObject() || !lines.isArray()) {
        return std::nullopt;
    }
    WakeSnapshot snapshot;
    for (const QJsonValue& line : lines.toArray()) {
        if (!line.isString()) {
            return std::nullopt;
        }
        snapshot.repeatingLines.append(line.toString());
    }
    return snapshot;
}

} // namespace lnh
