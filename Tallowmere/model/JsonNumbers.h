#pragma once

// Whole numbers in protocol messages. JSON has only one kind of number, so a count or an id is
// any number without a fraction that a 64-bit integer holds exactly.

#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <optional>

namespace lnh {

// The value as a whole number; nothing for a fraction, a number too large to be exact, or any
// other kind of value.
inline std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 9.007199254740992e15)
        return std::nullopt;
    return qint64(number);
}

// The "id" of a message when it is a whole number.
inline std::optional<qint64> integerID(const QJsonObject& message)
{
    return wholeNumber(message.value(QLatin1StringView("id")));
}

} // namespace lnh
