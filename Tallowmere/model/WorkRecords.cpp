#include "model/WorkRecords.h"

#include "model/AgentNaming.h"
#include "model/Text.h"

#include <QLocale>
#include <QTimeZone>

#include <cmath>

namespace lnh {

std::optional<QString> CompanySetupDraft::validationIssue() const
{
    if (text::isBlank(company) || text::exceedsCharacters(company, 60))
        return QStringLiteral("Enter a company name of up to 60 characters.");
    if (text::exceedsCharacters(owner, 80))
        return QStringLiteral("Your name is too long.");
    if (text::exceedsCharacters(purpose, 2000))
        return QStringLiteral("Keep the optional company purpose within 2,000 characters.");
    if (!AgentNaming::isPersonal(leadName))
        return QStringLiteral(
            "Give your managing director a personal name, such as Alex or Morgan. Their role is shown separately.");
    if (text::exceedsCharacters(model, 150))
        return QStringLiteral("The model identifier is too long.");
    if (text::exceedsCharacters(mandate, 6000))
        return QStringLiteral("Keep the optional leadership brief within 6,000 characters.");
    if (rounds < 1 || rounds > 8 || workers < 1 || workers > 6)
        return QStringLiteral("Choose limits within the available range.");
    if (text::exceedsCharacters(firstAssignment, 8000))
        return QStringLiteral("The first assignment is too long.");
    return std::nullopt;
}

namespace {

// Dates the calendar can name: 0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
bool isRepresentable(Date date)
{
    const double unix = date.unixSeconds();
    return std::isfinite(unix) && unix >= -62135596800.0 && unix <= 253402300799.0;
}

bool isTimeOfDay(qint64 hour, qint64 minute)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

} // namespace

QString OfficeAutomation::weekdayName(qint64 weekday)
{
    static const QString names[] = {QStringLiteral("Sunday"),   QStringLiteral("Monday"), QStringLiteral("Tuesday"),
                                    QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                                    QStringLiteral("Saturday")};
    return weekday >= 1 && weekday <= 7 ? names[weekday - 1] : QString();
}

std::expected<OfficeAutomation, AutomationFailure> OfficeAutomation::validated() const
{
    const auto invalid = [](const char* message) {
        return std::unexpected(AutomationFailure{QString::fromUtf8(message)});
    };
    OfficeAutomation copy = *this;
    copy.title = text::trimmed(title);
    copy.prompt = text::trimmed(prompt);

    const char* titleMessage = "Give this automation a title of 1–120 characters on one line.";
    if (copy.title.isEmpty() || text::exceedsCharacters(copy.title, 120))
        return invalid(titleMessage);
    if (text::holdsControlCharacter(copy.title, false))
        return invalid(titleMessage);
    const qsizetype promptBytes = text::utf8Length(copy.prompt);
    if (promptBytes < 1 || promptBytes > 32000)
        return invalid("Enter an assignment of up to 32,000 bytes.");
    if (!QTimeZone(timeZoneID.toUtf8()).isValid())
        return invalid("Choose a valid time zone.");
    if (!isRepresentable(createdAt) || (evaluatedThrough && !isRepresentable(*evaluatedThrough))
        || (lastRunAt && !isRepresentable(*lastRunAt)))
        return invalid("This automation contains an invalid date.");

    switch (timing.kind()) {
    case AutomationTimingKind::once:
        if (!isRepresentable(std::get<AutomationTiming::Once>(timing.value).at))
            return invalid("Choose a valid scheduled date.");
        break;
    case AutomationTimingKind::interval: {
        const auto& interval = std::get<AutomationTiming::Interval>(timing.value);
        if (interval.minutes < 5 || interval.minutes > 10080 || !isRepresentable(interval.start))
            return invalid("Choose an interval from 5 minutes to 7 days and a valid start date.");
        break;
    }
    case AutomationTimingKind::daily: {
        const auto& daily = std::get<AutomationTiming::Daily>(timing.value);
        if (!isTimeOfDay(daily.hour, daily.minute))
            return invalid("Choose a valid time of day.");
        break;
    }
    case AutomationTimingKind::weekly: {
        const auto& weekly = std::get<AutomationTiming::Weekly>(timing.value);
        if (weekly.weekday < 1 || weekly.weekday > 7)
            return invalid("Choose a weekday.");
        if (!isTimeOfDay(weekly.hour, weekly.minute))
            return invalid("Choose a valid time of day.");
        break;
    }
    }
    return copy;
}

QString OfficeAutomation::timingDescription() const
{
    const QString separator = QStringLiteral(" \u00B7 ");
    const auto clock = [](qint64 hour, qint64 minute) {
        return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
    };
    switch (timing.kind()) {
    case AutomationTimingKind::once:
        return QStringLiteral("Once") + separator + formatted(std::get<AutomationTiming::Once>(timing.value).at);
    case AutomationTimingKind::interval: {
        const qint64 minutes = std::get<AutomationTiming::Interval>(timing.value).minutes;
        if (minutes % 60 != 0)
            return QStringLiteral("Every %1 %2").arg(minutes).arg(text::noun(minutes, u"minute", u"minutes"));
        return QStringLiteral("Every %1 %2").arg(minutes / 60).arg(minutes == 60 ? u"hour" : u"hours");
    }
    case AutomationTimingKind::daily: {
        const auto& daily = std::get<AutomationTiming::Daily>(timing.value);
        return QStringLiteral("Every day") + separator + clock(daily.hour, daily.minute);
    }
    case AutomationTimingKind::weekly: {
        const auto& weekly = std::get<AutomationTiming::Weekly>(timing.value);
        const QString name = weekdayName(weekly.weekday);
        return QStringLiteral("Every ") + (name.isEmpty() ? QStringLiteral("week") : name) + separator
            + clock(weekly.hour, weekly.minute);
    }
    }
    return {};
}

QString OfficeAutomation::formatted(Date date) const
{
    QTimeZone zone(timeZoneID.toUtf8());
    if (!zone.isValid())
        zone = QTimeZone::systemTimeZone();
    return QLocale(QLocale::English, QLocale::UnitedKingdom)
        .toString(date.toDateTime().toTimeZone(zone), QStringLiteral("d MMM yyyy, HH:mm"));
}

namespace json {

namespace {

template <class Case>
void writeCase(Writer& w, QLatin1StringView name, const Case& values)
{
    w.beginObject();
    w.key(name);
    Coder<Case>::write(w, values);
    w.endObject();
}

} // namespace

void Coder<AutomationTiming>::write(Writer& w, const AutomationTiming& timing)
{
    const QLatin1StringView name = rawValue(timing.kind());
    std::visit([&](const auto& values) { writeCase(w, name, values); }, timing.value);
}

AutomationTiming Coder<AutomationTiming>::read(Reader& r)
{
    const QString wrongKeys = QStringLiteral("Invalid number of keys found, expected one.");
    std::optional<AutomationTiming> timing;
    bool unknown = false;
    r.beginObject();
    while (r.nextKey()) {
        const std::optional<AutomationTimingKind> kind = enumFromRaw<AutomationTimingKind>(r.keyString());
        if (!kind) {
            unknown = true;
            r.skipValue();
            continue;
        }
        if (timing)
            throw DecodeError(wrongKeys);
        const QString key = r.keyString();
        try {
            switch (*kind) {
            case AutomationTimingKind::once:
                timing = AutomationTiming{Coder<AutomationTiming::Once>::read(r)};
                break;
            case AutomationTimingKind::interval:
                timing = AutomationTiming{Coder<AutomationTiming::Interval>::read(r)};
                break;
            case AutomationTimingKind::daily:
                timing = AutomationTiming{Coder<AutomationTiming::Daily>::read(r)};
                break;
            case AutomationTimingKind::weekly:
                timing = AutomationTiming{Coder<AutomationTiming::Weekly>::read(r)};
                break;
            }
        } catch (DecodeError& e) {
            e.prependKey(key);
            throw;
        }
    }
    if (!timing || unknown)
        throw DecodeError(wrongKeys);
    return *timing;
}

} // namespace json

QString label(OfficeEventKind kind)
{
    switch (kind) {
    case OfficeEventKind::resultPublished:
        return QStringLiteral("New result version");
    case OfficeEventKind::taskCompleted:
        return QStringLiteral("Assignment completed");
    case OfficeEventKind::taskFailed:
        return QStringLiteral("Assignment failed or blocked");
    case OfficeEventKind::projectChanged:
        return QStringLiteral("Project updated");
    case OfficeEventKind::deadlineApproaching:
        return QStringLiteral("Project due within 24 hours");
    }
    return {};
}

Expected<OfficeEventRule> OfficeEventRule::validated() const
{
    const bool wellFormed = !text::trimmed(title).isEmpty() && !text::exceedsCharacters(title, 160)
        && !text::trimmed(prompt).isEmpty() && !text::exceedsCharacters(prompt, 24000) && cooldownMinutes >= 1
        && cooldownMinutes <= 1440 && dailyLimit >= 1 && dailyLimit <= 100;
    if (!wellFormed) {
        return std::unexpected(RunFailure::blocked(QString::fromUtf8(
            "Enter a title and assignment, a cooldown of 1–1,440 minutes and a daily limit of 1–100.")));
    }
    return *this;
}

QString OfficeEventReceipt::occurrenceKey(const QUuid& ruleID, const QString& eventKey)
{
    return json::uuidText(ruleID) + QLatin1Char(':') + eventKey;
}

} // namespace lnh
