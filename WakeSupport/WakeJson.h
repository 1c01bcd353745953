#pragma once

#include <QJsonValue>

#include <optional>

namespace lnh::wakejson {

// A JSON number that is a whole number within 64 bits; 7.5 or 1e30 are not.
inline std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1)) {
        return std::nullopt;
    }
    return value.toInteger();
}

} // namespace lnh::wakejson
