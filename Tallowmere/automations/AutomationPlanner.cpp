#include "automations/AutomationPlanner.h"

#include <QTimeZone>

#include <cmath>

namespace lnh {

namespace {

constexpr qint64 secondMs = 1000;
constexpr qint64 dayMs = 86400 * secondMs;
// What an instant can be off from its wall time: no zone is further than 14 hours from UTC.
constexpr qint64 widestOffsetMs = 14 * 3600 * secondMs;
constexpr double unixOfReference = 978307200.0; // 2001-01-01T00:00:00Z

bool isRepresentable(Date date)
{
    const double unix = date.unixSeconds();
    return std::isfinite(unix) && unix >= -62135596800.0 && unix <= 253402300799.0;
}

// Calendar due times are whole minutes, so whole milliseconds hold them exactly.
Date fromMs(qint64 ms)
{
    return Date{double(ms) / 1000.0 - unixOfReference};
}

qint64 toMsFloor(Date date)
{
    return qint64(std::floor(date.unixSeconds() * 1000.0));
}

// The wall time (day, hour, minute) read as if it were UTC, in milliseconds.
qint64 wallMs(QDate day, qint64 hour, qint64 minute)
{
    return QDateTime(day, QTime(int(hour), int(minute)), Qt::UTC).toMSecsSinceEpoch();
}

qint64 offsetMs(const QTimeZone& zone, qint64 ms)
{
    return qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC))) * secondMs;
}

std::optional<qint64> startOfDay(QDate day, const QTimeZone& zone)
{
    const QDateTime start = day.startOfDay(zone);
    if (!start.isValid())
        return std::nullopt;
    return start.toMSecsSinceEpoch();
}

// A wall time that the day does not have because the clocks go forward: the instant it would have
// had with the offset before the change, which reads as the wall time plus the length of the gap.
std::optional<qint64> shiftedThroughGap(QDate day, qint64 hour, qint64 minute, const QTimeZone& zone)
{
    const std::optional<qint64> dayStart = startOfDay(day, zone);
    const std::optional<qint64> nextDayStart = startOfDay(day.addDays(1), zone);
    if (!dayStart || !nextDayStart)
        return std::nullopt;
    const QTimeZone::OffsetData transition =
        zone.nextTransition(QDateTime::fromMSecsSinceEpoch(*dayStart - secondMs, Qt::UTC));
    if (!transition.atUtc.isValid())
        return std::nullopt;
    const qint64 at = transition.atUtc.toMSecsSinceEpoch();
    if (at >= *nextDayStart)
        return std::nullopt;
    const qint64 before = offsetMs(zone, at - secondMs);
    const qint64 after = offsetMs(zone, at + secondMs);
    if (before >= after)
        return std::nullopt;
    const qint64 wall = wallMs(day, hour, minute);
    if (wall >= at + before && wall < at + after)
        return wall - before;
    return std::nullopt;
}

// The first instant whose wall time in the zone is (day, hour, minute); nothing when the day does
// not have that wall time. Every instant with that wall time lies within the widest offset of it,
// so the offsets in force at the window's ends and middle are the only candidates.
std::optional<qint64> firstInstantOfWallTime(QDate day, qint64 hour, qint64 minute, const QTimeZone& zone)
{
    const qint64 wall = wallMs(day, hour, minute);
    std::optional<qint64> first;
    for (const qint64 probe : {wall + widestOffsetMs, wall, wall - widestOffsetMs}) {
        const qint64 offset = offsetMs(zone, probe);
        const qint64 candidate = wall - offset;
        if (offsetMs(zone, candidate) == offset && (!first || candidate < *first))
            first = candidate;
    }
    return first;
}

// The first due time of a daily or weekly automation that `accept` takes, of those on nine days from
// the day of `instant`: ascending days going forwards, descending days going backwards, at most one
// per day. Days after the one taken are not worked out.
template <class Accept>
std::optional<qint64> calendarOccurrence(const OfficeAutomation& automation, qint64 instant, bool forwards,
                                         Accept accept)
{
    const QTimeZone zone(automation.timeZoneID.toUtf8());
    if (!zone.isValid())
        return std::nullopt;
    qint64 hour = 0;
    qint64 minute = 0;
    std::optional<qint64> weekday;
    if (const auto* daily = std::get_if<AutomationTiming::Daily>(&automation.timing.value)) {
        hour = daily->hour;
        minute = daily->minute;
    } else if (const auto* weekly = std::get_if<AutomationTiming::Weekly>(&automation.timing.value)) {
        hour = weekly->hour;
        minute = weekly->minute;
        weekday = weekly->weekday;
    } else {
        return std::nullopt;
    }
    const QDate first = QDateTime::fromMSecsSinceEpoch(instant, zone).date();
    if (!first.isValid())
        return std::nullopt;
    for (int i = 0; i < 9; ++i) {
        const QDate day = first.addDays(forwards ? i : -i);
        if (!day.isValid())
            continue;
        // Qt counts weekdays from Monday = 1 to Sunday = 7; automations from Sunday = 1.
        if (weekday && day.dayOfWeek() % 7 + 1 != *weekday)
            continue;
        std::optional<qint64> due = shiftedThroughGap(day, hour, minute, zone);
        if (!due) {
            due = firstInstantOfWallTime(day, hour, minute, zone);
            if (!due || QDateTime::fromMSecsSinceEpoch(*due, zone).date() != day)
                continue;
        }
        if (accept(*due))
            return due;
    }
    return std::nullopt;
}

bool answerable(const OfficeAutomation& automation, Date date)
{
    return isRepresentable(date) && automation.validated().has_value();
}

} // namespace

QString AutomationOccurrence::key() const
{
    // Split off the whole seconds so that the fraction keeps its precision however far the date
    // lies from the reference date.
    const double whole = std::floor(scheduledAt.seconds);
    const double fractionMs = (scheduledAt.seconds - whole) * 1000.0;
    const double fractionWhole = std::floor(fractionMs);
    const double rest = fractionMs - fractionWhole;
    qint64 ms = (qint64(whole) + qint64(unixOfReference)) * 1000 + qint64(fractionWhole);
    if (rest > 0.5 || (rest == 0.5 && ms >= 0))
        ++ms;
    return automationID.toString(QUuid::WithoutBraces).toLower() + u':' + QString::number(ms);
}

namespace AutomationPlanner {

std::optional<Date> latestOccurrence(const OfficeAutomation& automation, Date onOrBefore)
{
    if (!answerable(automation, onOrBefore))
        return std::nullopt;
    if (const auto* once = std::get_if<AutomationTiming::Once>(&automation.timing.value))
        return once->at <= onOrBefore ? std::optional<Date>(once->at) : std::nullopt;
    if (const auto* interval = std::get_if<AutomationTiming::Interval>(&automation.timing.value)) {
        if (interval->start > onOrBefore)
            return std::nullopt;
        const double step = double(interval->minutes) * 60.0;
        const double steps = std::floor(onOrBefore.secondsSince(interval->start) / step);
        return interval->start.addingSeconds(step * steps);
    }
    const auto due = calendarOccurrence(automation, toMsFloor(onOrBefore), false,
                                        [&](qint64 due) { return fromMs(due) <= onOrBefore; });
    return due ? std::optional<Date>(fromMs(*due)) : std::nullopt;
}

std::optional<Date> nextOccurrence(const OfficeAutomation& automation, Date after)
{
    if (!answerable(automation, after))
        return std::nullopt;
    if (const auto* once = std::get_if<AutomationTiming::Once>(&automation.timing.value))
        return once->at > after ? std::optional<Date>(once->at) : std::nullopt;
    if (const auto* interval = std::get_if<AutomationTiming::Interval>(&automation.timing.value)) {
        if (interval->start > after)
            return interval->start;
        const double step = double(interval->minutes) * 60.0;
        const double steps = std::floor(after.secondsSince(interval->start) / step);
        return interval->start.addingSeconds(step * (steps + 1));
    }
    const auto due = calendarOccurrence(automation, toMsFloor(after), true,
                                        [&](qint64 due) { return fromMs(due) > after; });
    return due ? std::optional<Date>(fromMs(*due)) : std::nullopt;
}

} // namespace AutomationPlanner

} // namespace lnh
