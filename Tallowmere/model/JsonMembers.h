#pragma once

// Lenient reads of members of a decoded protocol message. Nothing is converted: a member of
// another JSON kind reads as missing.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <cmath>
#include <optional>

namespace lnh {

// The member's text when it is a JSON string; otherwise nothing.
inline std::optional<QString> string(const QJsonObject& message, QStringView key)
{
    const QJsonValue value = message.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}
inline std::optional<QString> string(const QJsonObject& message, QLatin1StringView key)
{
    const QJsonValue value = message.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}
template <qsizetype N>
std::optional<QString> string(const QJsonObject& message, const char (&key)[N])
{
    return string(message, QLatin1StringView(key, N - 1));
}

// The member when it is a JSON object; otherwise an empty object, never nothing.
inline QJsonObject object(const QJsonObject& message, QStringView key)
{
    return message.value(key).toObject();
}
inline QJsonObject object(const QJsonObject& message, QLatin1StringView key)
{
    return message.value(key).toObject();
}
template <qsizetype N>
QJsonObject object(const QJsonObject& message, const char (&key)[N])
{
    return object(message, QLatin1StringView(key, N - 1));
}

// The member as a list of objects; entries of another kind are left out, and a member that is no
// list gives an empty one.
template <class Key>
QList<QJsonObject> objects(const QJsonObject& message, const Key& key)
{
    QList<QJsonObject> found;
    for (const QJsonValue& entry : message.value(key).toArray()) {
        if (entry.isObject())
            found.append(entry.toObject());
    }
    return found;
}

// The value as a whole number; nothing for a fraction, a number too large to be exact, or any
// other kind of value. JSON has only one kind of number, so a count or an id is any number without
// a fraction that a 64-bit integer holds exactly.
inline std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 9.007199254740992e15)
        return std::nullopt;
    return qint64(number);
}

// The value when it is a text holding a UUID (with or without braces); otherwise nothing.
inline std::optional<QUuid> uuidValue(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull())
        return std::nullopt;
    return id;
}
// The same for a member.
inline std::optional<QUuid> uuidMember(const QJsonObject& object, QLatin1StringView key)
{
    return uuidValue(object.value(key));
}
template <qsizetype N>
std::optional<QUuid> uuidMember(const QJsonObject& object, const char (&key)[N])
{
    return uuidMember(object, QLatin1StringView(key, N - 1));
}

// The "id" of a message when it is a whole number.
inline std::optional<qint64> integerID(const QJsonObject& message)
{
    return wholeNumber(message.value(QLatin1StringView("id")));
}

} // namespace lnh
