#pragma once
// How the ACP and model-API engines read members of the JSON their peers send: a member of the
// wrong shape counts as absent.
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace lnh::members {

// A member read as text: only a string counts.
template <class Key>
std::optional<QString> text(const QJsonObject& object, const Key& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A member read as a list of objects; entries of another shape are left out.
template <class Key>
QList<QJsonObject> objects(const QJsonObject& object, const Key& key)
{
    QList<QJsonObject> found;
    for (const QJsonValue& entry : object.value(key).toArray()) {
        if (entry.isObject())
            found.append(entry.toObject());
    }
    return found;
}

} // namespace lnh::members
