#pragma once

// What the office tools' tests read from a tool's result.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lnh::test {

// The text of a result's first content entry.
inline QString resultText(const QJsonObject& result)
{
    using namespace Qt::StringLiterals;
    return result.value(u"content"_s).toArray().first().toObject().value(u"text"_s).toString();
}

// That text read as a JSON object.
inline QJsonObject resultPayload(const QJsonObject& result)
{
    return QJsonDocument::fromJson(resultText(result).toUtf8()).object();
}

} // namespace lnh::test
