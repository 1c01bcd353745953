#pragma once

// Readable failure messages for Qt values and records.

#include "model/Json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <ostream>

inline void PrintTo(const QString& value, std::ostream* out)
{
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QByteArray& value, std::ostream* out)
{
    *out << value.toStdString();
}

inline void PrintTo(const QJsonObject& value, std::ostream* out)
{
    *out << lnh::json::serialize(value).toStdString();
}

namespace lnh {
template <class R>
    requires json::IsRecord<R>::value
void PrintTo(const R& record, std::ostream* out)
{
    *out << json::serialize(json::encodeRecord(record)).toStdString();
}
} // namespace lnh
