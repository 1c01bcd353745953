#include "model/Json.h"

#include <QJsonParseError>

#include <cstring>

namespace lnh::json {

DecodeError::DecodeError(QString message, QString path) : path_(std::move(path)), message_(std::move(message)) {}

QString DecodeError::text() const
{
    return path_.isEmpty() ? message_ : path_ + QStringLiteral(": ") + message_;
}

const char* DecodeError::what() const noexcept
{
    what_ = text().toUtf8();
    return what_.constData();
}

static QString joined(QString head, const QString& rest)
{
    if (rest.isEmpty())
        return head;
    if (rest.startsWith(u'['))
        return head + rest;
    return head + u'.' + rest;
}

void DecodeError::prependKey(QStringView key)
{
    path_ = joined(key.toString(), path_);
}

void DecodeError::prependIndex(qsizetype index)
{
    path_ = joined(u'[' + QString::number(index) + u']', path_);
}

void throwTypeError(const char* expected)
{
    throw DecodeError(QStringLiteral("expected ") + QLatin1StringView(expected));
}

qint64 Coder<qint64>::decode(const QJsonValue& v)
{
    if (!v.isDouble())
        throwTypeError("an integer");
    // toInteger gives the default for a value that is not a whole number within 64 bits; asking
    // with two defaults tells that case from a stored value equal to one of them.
    const qint64 value = v.toInteger(0);
    if (value == 0 && v.toInteger(1) != 0)
        throwTypeError("an integer");
    return value;
}

QString uuidText(const QUuid& id)
{
    QByteArray text = id.toByteArray(QUuid::WithoutBraces);
    for (char& c : text) {
        if (c >= 'a' && c <= 'f')
            c = char(c - 'a' + 'A');
    }
    return QString::fromLatin1(text);
}

QUuid parseUuid(const QJsonValue& v)
{
    if (!v.isString())
        throwTypeError("a UUID string");
    const QString text = v.toString();
    bool wellFormed = text.size() == 36;
    for (qsizetype i = 0; wellFormed && i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23)
            wellFormed = c == u'-';
        else
            wellFormed = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }
    if (!wellFormed)
        throw DecodeError(QStringLiteral("invalid UUID \"%1\"").arg(text));
    return QUuid::fromString(text);
}

QByteArray serialize(const QJsonObject& object)
{
    const QByteArray plain = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Outside strings compact JSON has no "/", so every one of them is inside a string.
    const qsizetype slashes = plain.count('/');
    if (slashes == 0)
        return plain;
    QByteArray escaped;
    escaped.reserve(plain.size() + slashes);
    const char* begin = plain.constData();
    const char* end = begin + plain.size();
    for (const char* p = begin; p != end;) {
        const char* slash = static_cast<const char*>(std::memchr(p, '/', size_t(end - p)));
        if (!slash) {
            escaped.append(p, end - p);
            break;
        }
        escaped.append(p, slash - p);
        escaped.append("\\/", 2);
        p = slash + 1;
    }
    return escaped;
}

QJsonObject parseObject(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("not valid JSON at offset %1 (%2)").arg(error.offset).arg(error.errorString()));
    if (!document.isObject())
        throw DecodeError(QStringLiteral("expected a JSON object"));
    return document.object();
}

} // namespace lnh::json
