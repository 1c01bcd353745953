#include "tools/ManagedTools.h"

#include "model/RunFailure.h"

#include <QJsonArray>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

namespace lnh::ManagedTools {

namespace {

const QString kTooMany = QStringLiteral("Too many managed tools were registered.");
const QString kInvalid = QStringLiteral("A managed tool definition is invalid.");
const QString kTooLarge = QStringLiteral("The managed tool response exceeded its size limit.");

bool validName(const QString& name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Qt writes object keys sorted, so every compact encoding here already has sorted keys.
QByteArray compactValue(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return {};
}

} // namespace

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject structured(const QJsonObject& payload)
{
    const QString text = QString::fromUtf8(compact(payload)).replace(u'/', QStringLiteral("\\/"));
    return QJsonObject{
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}},
        {QStringLiteral("structuredContent"), payload},
    };
}

QList<QJsonObject> definitions(const QList<QJsonObject>& tools)
{
    if (tools.size() > maxDefinitions)
        throw RunFailure::execution(kTooMany);
    QList<QJsonObject> validated;
    validated.reserve(tools.size());
    QSet<QString> seen;
    for (const QJsonObject& tool : tools) {
        const QJsonValue name = tool.value(QLatin1String("name"));
        if (!name.isString() || !validName(name.toString()) || seen.contains(name.toString()))
            throw RunFailure::execution(kInvalid);
        seen.insert(name.toString());
        const QJsonValue description = tool.value(QLatin1String("description"));
        if (!description.isString() || description.toString().toUtf8().size() > maxDescriptionBytes)
            throw RunFailure::execution(kInvalid);
        const QJsonValue schema = tool.value(QLatin1String("inputSchema"));
        if (!schema.isObject() || compact(schema.toObject()).size() > maxSchemaBytes)
            throw RunFailure::execution(kInvalid);
        validated.append(QJsonObject{{QStringLiteral("name"), name},
                                     {QStringLiteral("description"), description},
                                     {QStringLiteral("inputSchema"), schema}});
    }
    return validated;
}

QJsonObject error(const QString& message)
{
    QJsonObject result = text(message);
    result.insert(QStringLiteral("isError"), true);
    return result;
}

QJsonObject text(const QString& message)
{
    return QJsonObject{
        {QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                           {QStringLiteral("text"), message}}}},
    };
}

QJsonObject boundedResult(const QJsonObject& result)
{
    const QByteArray encoded = compact(result);
    if (encoded.isEmpty() || encoded.size() > maxResultBytes)
        return error(kTooLarge);
    const QJsonValue content = result.value(QLatin1String("content"));
    if (content.isArray()) {
        const QJsonArray items = content.toArray();
        if (std::all_of(items.begin(), items.end(), [](const QJsonValue& item) { return item.isObject(); }))
            return result;
    }
    const QJsonValue isError = result.value(QLatin1String("isError"));
    return QJsonObject{
        {QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                           {QStringLiteral("text"), QString::fromUtf8(encoded)}}}},
        {QStringLiteral("isError"), isError.isBool() ? isError.toBool() : false},
    };
}

QJsonObject codexResult(const QJsonObject& result)
{
    const QJsonObject bounded = boundedResult(result);
    QJsonArray items;
    const auto text = [](const QString& value) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("inputText")}, {QStringLiteral("text"), value}};
    };
    for (const QJsonValue& value : bounded.value(QLatin1String("content")).toArray()) {
        const QJsonObject item = value.toObject();
        const QJsonValue type = item.value(QLatin1String("type"));
        if (type == QJsonValue(QStringLiteral("text")) && item.value(QLatin1String("text")).isString()) {
            items.append(text(item.value(QLatin1String("text")).toString()));
            continue;
        }
        const QJsonValue data = item.value(QLatin1String("data"));
        const QJsonValue mime = item.value(QLatin1String("mimeType"));
        if (type == QJsonValue(QStringLiteral("image")) && data.isString() && mime.isString()
            && mime.toString().startsWith(QLatin1String("image/"))) {
            items.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("inputImage")},
                                     {QStringLiteral("imageUrl"), QString(QStringLiteral("data:") + mime.toString()
                                                                              + QStringLiteral(";base64,") + data.toString())}});
            continue;
        }
        const QByteArray encoded = compact(item);
        if (!encoded.isEmpty())
            items.append(text(QString::fromUtf8(encoded)));
    }
    const QJsonValue structured = bounded.value(QLatin1String("structuredContent"));
    if (structured.isObject() || structured.isArray())
        items.append(text(QString::fromUtf8(compactValue(structured))));
    return QJsonObject{{QStringLiteral("contentItems"), items},
                       {QStringLiteral("success"), bounded.value(QLatin1String("isError")) != QJsonValue(true)}};
}

} // namespace lnh::ManagedTools
