#pragma once

// The values of the daily wake: the plan the owner chose, the power schedule as the system prints
// it, and the failures that both the application and the privileged helper speak of. Plain values
// without shared state, usable from any thread.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <expected>
#include <optional>

namespace lnh {

// The days on which the repeating wake happens.
class WakeDays {
public:
    enum Value { everyDay, weekdays, weekends };

    constexpr WakeDays(Value value) : m_value(value) { }

    constexpr Value value() const { return m_value; }
    QString id() const;          // the stored and encoded form
    QString title() const;       // what the owner reads
    QString argument() const;    // the power command's day letters
    QString systemLabel() const; // how the schedule listing names the days
    // `weekday` counts from 1 for Sunday to 7 for Saturday.
    bool includes(int weekday) const;

    static QList<WakeDays> allCases();
    static std::optional<WakeDays> fromId(QStringView id);

    friend constexpr bool operator==(WakeDays, WakeDays) = default;

private:
    Value m_value;
};

inline size_t qHash(WakeDays days, size_t seed = 0) noexcept { return ::qHash(int(days.value()), seed); }

// One repeating system wake at a local time of day.
struct WakePlan {
    qint64 hour = 0;
    qint64 minute = 0;
    WakeDays days = WakeDays::everyDay;

    bool valid() const;
    QString time() const;       // "07:05"
    QString systemLine() const; // the line the schedule listing prints for this wake
    QStringList arguments() const;
    QString summary() const;

    // The first wake strictly after `start`, with every date computed in `zone`.
    std::optional<QDateTime> nextWake(const QDateTime& start, const QTimeZone& zone) const;
    // After a system wake at `wake`: when to stop keeping the computer awake, if this wake is the
    // plan's (on one of its days, no earlier than the time and less than ten minutes after it).
    std::optional<QDateTime> holdUntil(const QDateTime& wake, const QTimeZone& zone) const;

    QJsonObject toJson() const;
    // Fails on a missing or mistyped member or unknown days; ranges are not checked here.
    static std::optional<WakePlan> fromJson(const QJsonValue& value);

    friend bool operator==(const WakePlan&, const WakePlan&) = default;
};

class WakeFailure {
public:
    enum class Kind {
        command,
        invalidTime,
        conflict,
        unreadable,
        cancelled,
        verification,
        invalidRequest,
        incompatibleProtocol,
        timeout,
        untrustedIdentity,
    };

    // Only `command` carries its message; for every other kind the message is dropped.
    explicit WakeFailure(Kind kind, QString message = {});
    static WakeFailure command(QString message) { return WakeFailure(Kind::command, std::move(message)); }
    // The failure a wire code names; an unknown code is a `command` failure with the message.
    static WakeFailure fromCode(QStringView code, const std::optional<QString>& message);

    Kind kind() const { return m_kind; }
    QString code() const;
    QString errorDescription() const;

    friend bool operator==(const WakeFailure&, const WakeFailure&) = default;

private:
    Kind m_kind;
    QString m_message;
};

// The repeating power events the system reports, each line trimmed, in the order printed.
struct WakeSnapshot {
    QStringList repeatingLines;

    WakeSnapshot() = default;
    explicit WakeSnapshot(QStringList lines) : repeatingLines(std::move(lines)) { }
    // Reads the schedule listing; a text with neither section header is `unreadable`.
    static std::expected<WakeSnapshot, WakeFailure> fromPmsetOutput(QStringView output);

    QString fingerprint() const;
    bool isEmpty() const { return repeatingLines.isEmpty(); }
    // True only when the plan is valid and its line is the one repeating event.
    bool matches(const WakePlan& plan) const;

    QJsonObject toJson() const;
    static std::optional<WakeSnapshot> fromJson(const QJsonValue& value);

    friend bool operator==(const WakeSnapshot&, const WakeSnapshot&) = default;
};

} // namespace lnh
