#pragma once

// The record codec of the office document and of every other JSON file the app keeps.
//
// A record is a plain struct that lists its fields once with LNH_RECORD; from that list it gets
// the document's JSON rules: keys equal field names, a std::optional field is written only when
// present and read as absent when missing or null, unknown keys are ignored, and a missing required
// key, a wrong type or an unknown enumeration value throws a DecodeError that names the path
// ("jobs[12].status: unknown value \"paused\""). Nothing is defaulted by the reader.

#include "model/Date.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <array>
#include <exception>
#include <expected>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>

namespace lnh {

namespace json {

class DecodeError : public std::exception {
public:
    explicit DecodeError(QString message, QString path = {});

    const QString& path() const { return path_; }
    const QString& message() const { return message_; }
    // "path: message", or only the message at the top level.
    QString text() const;
    const char* what() const noexcept override;

    void prependKey(QStringView key);
    void prependIndex(qsizetype index);

private:
    QString path_;
    QString message_;
    mutable QByteArray what_;
};

template <class R, class M>
struct Field {
    QLatin1StringView key;
    M R::*member;

    template <std::size_t N>
    constexpr Field(const char (&name)[N], M R::*m) : key(name, qsizetype(N - 1)), member(m) {}
};
template <class R, class M, std::size_t N>
Field(const char (&)[N], M R::*) -> Field<R, M>;

// Specialised by LNH_RECORD with `static constexpr auto fields = std::tuple{Field...}`.
template <class R>
struct Record;

// Specialised by LNH_ENUM / LNH_ENUM_NAMES with the raw values in declaration order.
template <class E>
struct EnumNames;

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(Record<T>::fields)>> : std::true_type {};

template <class T, class = void>
struct IsEnum : std::false_type {};
template <class T>
struct IsEnum<T, std::void_t<decltype(EnumNames<T>::names)>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

} // namespace json

// A nested record whose own rules belong to a subsystem that is not built yet: it is kept as the
// JSON object it was read from, so that it survives a load and a save unchanged.
struct StoredObject {
    QJsonObject json;
    bool operator==(const StoredObject&) const = default;
};

// Raw values of enumerations declared with LNH_ENUM.
template <class E>
constexpr QLatin1StringView rawValue(E value)
{
    return json::EnumNames<E>::names[static_cast<std::size_t>(value)];
}

template <class E>
std::optional<E> enumFromRaw(QStringView raw)
{
    const auto& names = json::EnumNames<E>::names;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (raw == names[i])
            return static_cast<E>(i);
    }
    return std::nullopt;
}

template <class E>
constexpr auto allCases()
{
    constexpr std::size_t n = std::size(json::EnumNames<E>::names);
    std::array<E, n> cases{};
    for (std::size_t i = 0; i < n; ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

namespace json {

[[noreturn]] void throwTypeError(const char* expected);
QString uuidText(const QUuid& id);
QUuid parseUuid(const QJsonValue& value);

// Encodes and decodes one value. Specialised for the scalar types, containers, records, enums and
// StoredObject; a type with its own JSON rules specialises it too.
template <class T, class = void>
struct Coder;

template <>
struct Coder<QString> {
    static QJsonValue encode(const QString& v) { return v; }
    static QString decode(const QJsonValue& v)
    {
        if (!v.isString())
            throwTypeError("a string");
        return v.toString();
    }
};

template <>
struct Coder<bool> {
    static QJsonValue encode(bool v) { return v; }
    static bool decode(const QJsonValue& v)
    {
        if (!v.isBool())
            throwTypeError("a boolean");
        return v.toBool();
    }
};

template <>
struct Coder<qint64> {
    static QJsonValue encode(qint64 v) { return v; }
    static qint64 decode(const QJsonValue& v);
};

template <>
struct Coder<double> {
    static QJsonValue encode(double v) { return v; }
    static double decode(const QJsonValue& v)
    {
        if (!v.isDouble())
            throwTypeError("a number");
        return v.toDouble();
    }
};

template <>
struct Coder<QUuid> {
    static QJsonValue encode(const QUuid& v) { return uuidText(v); }
    static QUuid decode(const QJsonValue& v) { return parseUuid(v); }
};

template <>
struct Coder<Date> {
    static QJsonValue encode(Date v) { return v.seconds; }
    static Date decode(const QJsonValue& v) { return Date{Coder<double>::decode(v)}; }
};

template <>
struct Coder<QJsonObject> {
    static QJsonValue encode(const QJsonObject& v) { return v; }
    static QJsonObject decode(const QJsonValue& v)
    {
        if (!v.isObject())
            throwTypeError("an object");
        return v.toObject();
    }
};

template <class T>
struct Coder<T, std::enable_if_t<std::is_base_of_v<StoredObject, T>>> {
    static QJsonValue encode(const T& v) { return v.json; }
    static T decode(const QJsonValue& v)
    {
        T out;
        out.json = Coder<QJsonObject>::decode(v);
        return out;
    }
};

template <class E>
struct Coder<E, std::enable_if_t<IsEnum<E>::value>> {
    static QJsonValue encode(E v) { return QJsonValue(QString(rawValue(v))); }
    static E decode(const QJsonValue& v)
    {
        if (!v.isString())
            throwTypeError("a string");
        const QString raw = v.toString();
        if (auto value = enumFromRaw<E>(raw))
            return *value;
        throw DecodeError(QStringLiteral("unknown value \"%1\"").arg(raw));
    }
};

template <class T>
struct Coder<QList<T>> {
    static QJsonValue encode(const QList<T>& list)
    {
        QJsonArray array;
        for (const T& item : list)
            array.append(Coder<T>::encode(item));
        return array;
    }
    static QList<T> decode(const QJsonValue& v)
    {
        if (!v.isArray())
            throwTypeError("an array");
        const QJsonArray array = v.toArray();
        QList<T> out;
        out.reserve(array.size());
        qsizetype index = 0;
        for (const QJsonValue& item : array) {
            try {
                out.append(Coder<T>::decode(item));
            } catch (DecodeError& e) {
                e.prependIndex(index);
                throw;
            }
            ++index;
        }
        return out;
    }
};

template <class T>
struct Coder<std::set<T>> {
    static QJsonValue encode(const std::set<T>& set)
    {
        QJsonArray array;
        for (const T& item : set)
            array.append(Coder<T>::encode(item));
        return array;
    }
    static std::set<T> decode(const QJsonValue& v)
    {
        const QList<T> list = Coder<QList<T>>::decode(v);
        return std::set<T>(list.begin(), list.end());
    }
};

template <class T>
struct Coder<QMap<QString, T>> {
    static QJsonValue encode(const QMap<QString, T>& map)
    {
        QJsonObject object;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), Coder<T>::encode(it.value()));
        return object;
    }
    static QMap<QString, T> decode(const QJsonValue& v)
    {
        if (!v.isObject())
            throwTypeError("an object");
        const QJsonObject object = v.toObject();
        QMap<QString, T> out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            try {
                out.insert(it.key(), Coder<T>::decode(it.value()));
            } catch (DecodeError& e) {
                e.prependKey(it.key());
                throw;
            }
        }
        return out;
    }
};

template <class R, class M>
void encodeField(QJsonObject& object, const R& record, const Field<R, M>& field)
{
    const M& value = record.*field.member;
    if constexpr (IsOptional<M>::value) {
        if (value)
            object.insert(field.key, Coder<typename M::value_type>::encode(*value));
    } else {
        object.insert(field.key, Coder<M>::encode(value));
    }
}

template <class R, class M>
void decodeField(const QJsonObject& object, R& record, const Field<R, M>& field)
{
    const auto it = object.constFind(field.key);
    const bool absent = it == object.constEnd() || it->isNull() || it->isUndefined();
    try {
        if constexpr (IsOptional<M>::value) {
            if (absent)
                record.*field.member = std::nullopt;
            else
                record.*field.member = Coder<typename M::value_type>::decode(*it);
        } else {
            if (absent)
                throw DecodeError(it == object.constEnd() ? QStringLiteral("required key is missing")
                                                          : QStringLiteral("required value is null"));
            record.*field.member = Coder<M>::decode(*it);
        }
    } catch (DecodeError& e) {
        e.prependKey(field.key);
        throw;
    }
}

template <class R>
QJsonObject encodeRecord(const R& record)
{
    QJsonObject object;
    std::apply([&](const auto&... field) { (encodeField(object, record, field), ...); }, Record<R>::fields);
    return object;
}

template <class R>
R decodeRecord(const QJsonObject& object)
{
    R record;
    std::apply([&](const auto&... field) { (decodeField(object, record, field), ...); }, Record<R>::fields);
    return record;
}

template <class R>
struct Coder<R, std::enable_if_t<IsRecord<R>::value>> {
    static QJsonValue encode(const R& v) { return encodeRecord(v); }
    static R decode(const QJsonValue& v)
    {
        if (!v.isObject())
            throwTypeError("an object");
        return decodeRecord<R>(v.toObject());
    }
};

// Compact UTF-8 with every "/" written as "\/", the form the app's files have always had.
QByteArray serialize(const QJsonObject& object);
// Parses one JSON object; a syntax error or another top-level value is a DecodeError.
QJsonObject parseObject(const QByteArray& bytes);

} // namespace json

template <class T>
QJsonValue toJson(const T& value)
{
    return json::Coder<T>::encode(value);
}

template <class T>
T fromJson(const QJsonValue& value)
{
    return json::Coder<T>::decode(value);
}

template <class R>
QByteArray encodeDocument(const R& record)
{
    return json::serialize(json::encodeRecord(record));
}

template <class R>
std::expected<R, json::DecodeError> decodeDocument(const QByteArray& bytes)
{
    try {
        return json::decodeRecord<R>(json::parseObject(bytes));
    } catch (const json::DecodeError& e) {
        return std::unexpected(e);
    }
}

} // namespace lnh

// ---- Reflection macros ------------------------------------------------------------------------

#define LNH_PARENS ()
#define LNH_EXPAND(...) LNH_EXPAND4(LNH_EXPAND4(LNH_EXPAND4(LNH_EXPAND4(__VA_ARGS__))))
#define LNH_EXPAND4(...) LNH_EXPAND3(LNH_EXPAND3(LNH_EXPAND3(LNH_EXPAND3(__VA_ARGS__))))
#define LNH_EXPAND3(...) LNH_EXPAND2(LNH_EXPAND2(LNH_EXPAND2(LNH_EXPAND2(__VA_ARGS__))))
#define LNH_EXPAND2(...) LNH_EXPAND1(LNH_EXPAND1(LNH_EXPAND1(LNH_EXPAND1(__VA_ARGS__))))
#define LNH_EXPAND1(...) __VA_ARGS__
#define LNH_FOR_EACH(macro, context, ...) __VA_OPT__(LNH_EXPAND(LNH_FOR_EACH_STEP(macro, context, __VA_ARGS__)))
#define LNH_FOR_EACH_STEP(macro, context, first, ...) \
    macro(context, first) __VA_OPT__(LNH_FOR_EACH_AGAIN LNH_PARENS(macro, context, __VA_ARGS__))
#define LNH_FOR_EACH_AGAIN() LNH_FOR_EACH_STEP

#define LNH_RECORD_FIELD(R, name) ::lnh::json::Field{#name, &R::name},
// Lists the JSON fields of a record; use at namespace lnh scope after the struct.
#define LNH_RECORD(R, ...)                                                          \
    template <>                                                                     \
    struct json::Record<R> {                                                        \
        static constexpr auto fields = std::tuple{LNH_FOR_EACH(LNH_RECORD_FIELD, R, __VA_ARGS__)}; \
    };

#define LNH_ENUM_NAME(E, name) QLatin1StringView(#name, qsizetype(sizeof(#name) - 1)),
// Raw values of an enumeration whose raw values equal its case names; use at namespace lnh scope.
#define LNH_ENUM_NAMES(E, ...)                                                        \
    template <>                                                                       \
    struct json::EnumNames<E> {                                                       \
        static constexpr QLatin1StringView names[] = {LNH_FOR_EACH(LNH_ENUM_NAME, E, __VA_ARGS__)}; \
    };
// Declares `enum class E` with the given cases and their raw values.
#define LNH_ENUM(E, ...)              \
    enum class E { __VA_ARGS__ };     \
    LNH_ENUM_NAMES(E, __VA_ARGS__)
