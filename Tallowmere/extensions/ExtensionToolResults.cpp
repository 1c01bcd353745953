// The result shape and argument helpers that the extension tools share.

#include "extensions/ExtensionCenter.h"

#include "model/Text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace lnh {

namespace {

constexpr qsizetype requiredCharacters = 4'096;
constexpr qsizetype digestCharacters = 3'000;

// Compact JSON with sorted keys (Qt keeps object keys sorted) and "/" left as it is; nothing for a
// value that JSON cannot hold.
std::optional<QByteArray> compact(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isUndefined())
        return std::nullopt;
    // A scalar is written as the single element of an array, without the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

bool credentialLike(const QString& key)
{
    static const QStringList parts{QStringLiteral("token"),         QStringLiteral("secret"),
                                   QStringLiteral("password"),      QStringLiteral("authorization"),
                                   QStringLiteral("api_key"),       QStringLiteral("apikey")};
    const QString lower = key.toLower();
    for (const QString& part : parts) {
        if (lower.contains(part))
            return true;
    }
    return false;
}

} // namespace

QString ExtensionCenter::jsonText(const QJsonValue& value)
{
    const std::optional<QByteArray> bytes = compact(value);
    return bytes ? QString::fromUtf8(*bytes) : QStringLiteral("{}");
}

QJsonObject ExtensionCenter::result(const QJsonValue& value)
{
    const QJsonObject content{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), jsonText(value)}};
    return QJsonObject{{QStringLiteral("content"), QJsonArray{content}}, {QStringLiteral("isError"), false}};
}

ExtensionExpected<QString> ExtensionCenter::required(const QString& name, const QJsonObject& arguments)
{
    const QJsonValue value = arguments.value(name);
    if (!value.isString() || value.toString().isEmpty() || text::exceedsCharacters(value.toString(), requiredCharacters))
        return std::unexpected(ExtensionFailure::invalid(QStringLiteral("A valid ") + name + QStringLiteral(" is required.")));
    return value.toString();
}

QString ExtensionCenter::safeArguments(const QJsonObject& arguments)
{
    QJsonObject shown = arguments;
    for (auto member = shown.begin(); member != shown.end(); ++member) {
        if (credentialLike(member.key()))
            member.value() = QStringLiteral("[redacted]");
    }
    QString digest = jsonText(shown);
    digest.replace(u'/', QStringLiteral("\\/"));
    return text::prefixCharacters(digest, digestCharacters);
}

} // namespace lnh
