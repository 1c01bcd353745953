#pragma once

// The record codec of the office document and of every other JSON file the app keeps.
//
// A record is a plain struct that lists its fields once with LNH_RECORD; from that list it gets
// the document's JSON rules: keys equal field names, a std::optional field is written only when
// present and read as absent when missing or null, unknown keys are ignored, and a missing required
// key, a wrong type or an unknown enumeration value throws a DecodeError that names the path
// ("jobs[12].status: unknown value \"paused\""). Nothing is defaulted by the reader.
//
// Records are read from and written to JSON text directly, without building a QJsonDocument in
// between: the office document can hold thousands of jobs and is written often.

#include "model/Date.h"
#include "model/JsonStream.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QVarLengthArray>

#include <algorithm>
#include <iterator>
#include <array>
#include <bitset>
#include <limits>
#include <expected>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>

namespace lnh {

namespace json {

template <class R, class M>
struct Field {
    QLatin1StringView key;
    M R::*member;

    template <std::size_t N>
    constexpr Field(const char (&name)[N], M R::*m) : key(name, qsizetype(N - 1)), member(m) {}
};
template <class R, class M, std::size_t N>
Field(const char (&)[N], M R::*) -> Field<R, M>;

// A record's fields, one slot each: a flat aggregate, since std::tuple's nested bases cost
// compile time and memory quadratic in the number of fields, and the largest record has eighty.
template <std::size_t I, class F>
struct FieldSlot {
    F field;
};

template <class Indices, class... F>
struct FieldSlots;
template <std::size_t... I, class... F>
struct FieldSlots<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {
    constexpr explicit FieldSlots(F... fields) : FieldSlot<I, F>{fields}... {}
};

template <class... F>
struct FieldList : FieldSlots<std::index_sequence_for<F...>, F...> {
    static constexpr std::size_t size = sizeof...(F);
    constexpr explicit FieldList(F... fields) : FieldSlots<std::index_sequence_for<F...>, F...>(fields...) {}
};
template <class... F>
FieldList(F...) -> FieldList<F...>;

template <std::size_t I, class F>
constexpr const F& fieldAt(const FieldSlot<I, F>& slot)
{
    return slot.field;
}

// Specialised by LNH_RECORD with `template <class T> static constexpr auto fields()`, the list of
// T's fields. It is a template so that the list is built only where a record is read or written,
// not in every file that includes the record's header.
template <class R>
struct Record;

// Specialised by LNH_ENUM / LNH_ENUM_NAMES with the raw values in declaration order.
template <class E>
struct EnumNames;

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(&Record<T>::template fields<T>)>> : std::true_type {};

template <class T, class = void>
struct IsEnum : std::false_type {};
template <class T>
struct IsEnum<T, std::void_t<decltype(EnumNames<T>::names)>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

} // namespace json

// Raw values of enumerations declared with LNH_ENUM.
template <class E>
constexpr QLatin1StringView rawValue(E value)
{
    return json::EnumNames<E>::names[static_cast<std::size_t>(value)];
}

template <class E>
std::optional<E> enumFromRaw(QAnyStringView raw)
{
    const auto& names = json::EnumNames<E>::names;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (QAnyStringView::compare(raw, names[i]) == 0)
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

// Reads and writes one value. Specialised for the scalar types, containers, records and enums; a
// type with its own JSON rules specialises it too.
template <class T, class = void>
struct Coder;

template <>
struct Coder<QString> {
    static void write(Writer& w, const QString& v) { w.string(v); }
    static QString read(Reader& r) { return r.readString(); }
};

template <>
struct Coder<bool> {
    static void write(Writer& w, bool v) { w.boolean(v); }
    static bool read(Reader& r) { return r.readBool(); }
};

template <>
struct Coder<qint64> {
    static void write(Writer& w, qint64 v) { w.integer(v); }
    static qint64 read(Reader& r) { return r.readInteger(); }
};

template <>
struct Coder<qint32> {
    static void write(Writer& w, qint32 v) { w.integer(v); }
    static qint32 read(Reader& r)
    {
        const qint64 value = r.readInteger();
        if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
            throw DecodeError(QStringLiteral("expected a 32-bit integer"));
        return qint32(value);
    }
};

template <>
struct Coder<double> {
    static void write(Writer& w, double v) { w.number(v); }
    static double read(Reader& r) { return r.readDouble(); }
};

template <>
struct Coder<QUuid> {
    static void write(Writer& w, const QUuid& v) { w.uuid(v); }
    static QUuid read(Reader& r) { return r.readUuid(); }
};

template <>
struct Coder<Date> {
    static void write(Writer& w, Date v) { w.number(v.seconds); }
    static Date read(Reader& r) { return Date{r.readDouble()}; }
};

template <>
struct Coder<QJsonObject> {
    static void write(Writer& w, const QJsonObject& v) { w.value(v); }
    static QJsonObject read(Reader& r) { return r.readObjectValue(); }
};

template <class E>
struct Coder<E, std::enable_if_t<IsEnum<E>::value>> {
    static void write(Writer& w, E v) { w.string(rawValue(v)); }
    static E read(Reader& r)
    {
        const auto& names = EnumNames<E>::names;
        const std::string_view raw = r.readStringBytes();
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (raw == view(names[i]))
                return static_cast<E>(i);
        }
        throw DecodeError(QStringLiteral("unknown value \"%1\"").arg(QString::fromUtf8(raw.data(), qsizetype(raw.size()))));
    }
};

template <class T>
struct Coder<QList<T>> {
    static void write(Writer& w, const QList<T>& list)
    {
        w.beginArray();
        for (const T& item : list) {
            w.element();
            Coder<T>::write(w, item);
        }
        w.endArray();
    }
    static QList<T> read(Reader& r)
    {
        QList<T> out;
        r.beginArray();
        qsizetype index = 0;
        if constexpr (sizeof(T) <= 256) {
            // The first elements are gathered on the stack and the list is made once, of their
            // number: most lists in a document are short (the steps of a task, its changes), and
            // growing each by one element at a time reallocated it several times over.
            QVarLengthArray<T, 16> first;
            for (; index < first.capacity() && r.nextElement(); ++index)
                first.append(readElement(r, index));
            if (index < first.capacity())
                return QList<T>(std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()));
            out.reserve(2 * index);
            std::move(first.begin(), first.end(), std::back_inserter(out));
        }
        for (; r.nextElement(); ++index)
            out.append(readElement(r, index));
        return out;
    }

private:
    static T readElement(Reader& r, qsizetype index)
    {
        try {
            return Coder<T>::read(r);
        } catch (DecodeError& e) {
            e.prependIndex(index);
            throw;
        }
    }
};

template <class T>
struct Coder<std::set<T>> {
    static void write(Writer& w, const std::set<T>& set)
    {
        w.beginArray();
        for (const T& item : set) {
            w.element();
            Coder<T>::write(w, item);
        }
        w.endArray();
    }
    static std::set<T> read(Reader& r)
    {
        const QList<T> list = Coder<QList<T>>::read(r);
        return std::set<T>(list.begin(), list.end());
    }
};

template <class T>
struct Coder<QMap<QString, T>> {
    static void write(Writer& w, const QMap<QString, T>& map)
    {
        w.beginObject();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            w.key(it.key());
            Coder<T>::write(w, it.value());
        }
        w.endObject();
    }
    static QMap<QString, T> read(Reader& r)
    {
        QMap<QString, T> out;
        r.beginObject();
        while (r.nextKey()) {
            const QString key = r.keyString();
            try {
                out.insert(key, Coder<T>::read(r));
            } catch (DecodeError& e) {
                e.prependKey(key);
                throw;
            }
        }
        return out;
    }
};

template <class R>
struct RecordCodec {
    static constexpr auto fieldList = Record<R>::template fields<R>();
    static constexpr std::size_t count = decltype(fieldList)::size;
    static_assert(count <= 128, "a record holds at most 128 fields");

    template <std::size_t I>
    static constexpr const auto& field() { return fieldAt<I>(fieldList); }

    template <std::size_t I>
    using Member = std::remove_cvref_t<decltype(std::declval<R&>().*(field<I>().member))>;

    template <std::size_t I>
    static constexpr bool optional = IsOptional<Member<I>>::value;

    template <std::size_t I>
    static void readField(Reader& r, R& record)
    {
        auto& value = record.*(field<I>().member);
        if constexpr (optional<I>) {
            if (r.skipNull())
                value = std::nullopt;
            else
                value = Coder<typename Member<I>::value_type>::read(r);
        } else {
            if (r.skipNull())
                throw DecodeError(QStringLiteral("required value is null"));
            value = Coder<Member<I>>::read(r);
        }
    }

    template <std::size_t I>
    static void writeField(Writer& w, const R& record)
    {
        const auto& value = record.*(field<I>().member);
        if constexpr (optional<I>) {
            if (!value)
                return;
            w.key(field<I>().key);
            Coder<typename Member<I>::value_type>::write(w, *value);
        } else {
            w.key(field<I>().key);
            Coder<Member<I>>::write(w, value);
        }
    }

    template <std::size_t I>
    static void resetIfOptional(R& record)
    {
        if constexpr (optional<I>)
            (record.*(field<I>().member)).reset();
    }

    // The fields' keys in declaration order, for the lookup of each key read.
    static const KeyTable& keys()
    {
        static const KeyTable table = [] {
            const std::array<QLatin1StringView, count> list = [&]<std::size_t... I>(std::index_sequence<I...>) {
                return std::array<QLatin1StringView, count>{field<I>().key...};
            }(std::make_index_sequence<count>{});
            return KeyTable(list.data(), list.size());
        }();
        return table;
    }

    static void readFieldAt(std::size_t index, Reader& r, R& record)
    {
        static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<void (*)(Reader&, R&), count>{&readField<I>...};
        }(std::make_index_sequence<count>{});
        readers[index](r, record);
    }

    // Keys are written in declaration order; readers do not depend on it.
    static void write(Writer& w, const R& record)
    {
        w.beginObject();
        [&]<std::size_t... I>(std::index_sequence<I...>) { (writeField<I>(w, record), ...); }(std::make_index_sequence<count>{});
        w.endObject();
    }

    // With `custom`, a callable that is asked first for each field read, as custom(index, r,
    // record): it reads the field itself and answers true, or answers false for the usual reading.
    template <class Custom = std::nullptr_t>
    static R read(Reader& r, const Custom& custom = nullptr)
    {
        R record = [] {
            const FreshDefaultsSkipped skipped;
            return R();
        }();
        std::bitset<count> seen;
        const KeyTable& table = keys();
        // Records are written in the order of their fields, so the field after the last one read
        // is the likeliest next; all of a short record's keys are found so without a lookup.
        std::size_t next = 0;
        r.beginRecord();
        while (r.nextKey()) {
            const std::size_t index = table.find(r.keyBytes(), next);
            if (index == KeyTable::none) {
                r.skipUnknownMember();
                continue;
            }
            next = index + 1;
            if (seen.test(index))
                r.repeatedKey();
            try {
                if constexpr (std::is_null_pointer_v<Custom>)
                    readFieldAt(index, r, record);
                else if (!custom(index, r, record))
                    readFieldAt(index, r, record);
            } catch (DecodeError& e) {
                e.prependKey(table.key(index));
                throw;
            }
            seen.set(index);
        }
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (finishField<I>(record, seen), ...);
        }(std::make_index_sequence<count>{});
        return record;
    }

    template <std::size_t I>
    static void finishField(R& record, const std::bitset<count>& seen)
    {
        if (seen.test(I))
            return;
        if constexpr (optional<I>)
            resetIfOptional<I>(record);
        else
            throw DecodeError(QStringLiteral("required key is missing"), QString(field<I>().key));
    }
};

template <class R>
struct Coder<R, std::enable_if_t<IsRecord<R>::value>> {
    // Writes the listed fields and nothing else (json::sameShallow relies on it); a type with a
    // Coder of its own is written as that Coder decides.
    static constexpr bool writesListedFields = true;
    static void write(Writer& w, const R& v) { RecordCodec<R>::write(w, v); }
    static R read(Reader& r) { return RecordCodec<R>::read(r); }
};

} // namespace json

// JSON text of a value: compact UTF-8, record keys in declaration order, every "/" written as "\/".
template <class T>
QByteArray encodeJson(const T& value)
{
    json::Writer w;
    json::Coder<T>::write(w, value);
    return w.take();
}

// What reading a document met that writing it back would not keep.
struct DocumentNotes {
    // Keys that no record of this build knows; they are ignored.
    bool unknownMembers = false;
    // Text read as U+FFFD (see json::Reader::repairedText).
    bool repairedText = false;
};

namespace json {
// What decodeJson and decodeDocument share; `repeated` is the one rule between them. A record's
// fields may be read by `custom` (see RecordCodec::read).
template <class T, class Custom = std::nullptr_t>
std::expected<T, DecodeError> decodeText(QByteArrayView bytes, RepeatedKeys repeated, DocumentNotes* notes,
                                         const Custom& custom = nullptr)
{
    try {
        Reader r(bytes, repeated);
        T value = [&] {
            if constexpr (std::is_null_pointer_v<Custom>)
                return Coder<T>::read(r);
            else
                return RecordCodec<T>::read(r, custom);
        }();
        r.finish();
        if (notes)
            *notes = DocumentNotes{r.skippedUnknownMembers(), r.repairedText()};
        return value;
    } catch (const DecodeError& e) {
        return std::unexpected(e);
    }
}
} // namespace json

// Reads one value from JSON text; the text must hold that value and nothing else.
template <class T>
std::expected<T, json::DecodeError> decodeJson(QByteArrayView bytes)
{
    return json::decodeText<T>(bytes, json::RepeatedKeys::lastWins, nullptr);
}

template <class R>
QByteArray encodeDocument(const R& record)
{
    return encodeJson(record);
}

// Reads a whole document, like decodeJson, but a key that one object holds twice makes it
// unreadable, with the key's path: only one of the two values could be kept. With `notes`, also
// tells what a rewrite of the document would not keep.
template <class R>
std::expected<R, json::DecodeError> decodeDocument(QByteArrayView bytes, DocumentNotes* notes = nullptr)
{
    return json::decodeText<R>(bytes, json::RepeatedKeys::refused, notes);
}

// The same rules between records and QJsonValue, for code that holds JSON values already.
template <class T>
QJsonValue toJson(const T& value)
{
    return json::parseValue(encodeJson(value));
}

// Throws json::DecodeError.
template <class T>
T fromJson(const QJsonValue& value)
{
    json::Writer w;
    w.value(value);
    const QByteArray bytes = w.take();
    json::Reader r(bytes);
    return json::Coder<T>::read(r);
}

namespace json {
inline QByteArray serialize(const QJsonObject& object)
{
    return encodeJson(object);
}

// Throws DecodeError.
inline QJsonObject parseObject(QByteArrayView bytes)
{
    auto object = decodeJson<QJsonObject>(bytes);
    if (!object)
        throw object.error();
    return *object;
}

template <class R>
QJsonObject encodeRecord(const R& record)
{
    return toJson(record).toObject();
}

template <class R>
R decodeRecord(const QJsonObject& object)
{
    return fromJson<R>(object);
}
} // namespace json

} // namespace lnh

// ---- Reflection macros ------------------------------------------------------------------------

#define LNH_PARENS ()
#define LNH_EXPAND(...) LNH_EXPAND4(LNH_EXPAND4(LNH_EXPAND4(LNH_EXPAND4(__VA_ARGS__))))
#define LNH_EXPAND4(...) LNH_EXPAND3(LNH_EXPAND3(LNH_EXPAND3(LNH_EXPAND3(__VA_ARGS__))))
#define LNH_EXPAND3(...) LNH_EXPAND2(LNH_EXPAND2(LNH_EXPAND2(LNH_EXPAND2(__VA_ARGS__))))
#define LNH_EXPAND2(...) LNH_EXPAND1(LNH_EXPAND1(LNH_EXPAND1(LNH_EXPAND1(__VA_ARGS__))))
#define LNH_EXPAND1(...) __VA_ARGS__
#ifdef Q_MOC_RUN
// moc generates code only for the classes it finds; the field lists are nothing to it, and its
// preprocessor takes seconds per header to expand them.
#define LNH_FOR_EACH(macro, context, ...)
#else
#define LNH_FOR_EACH(macro, context, ...) __VA_OPT__(LNH_EXPAND(LNH_FOR_EACH_STEP(macro, context, __VA_ARGS__)))
#endif
#define LNH_FOR_EACH_STEP(macro, context, first, ...) \
    macro(context, first) __VA_OPT__(LNH_FOR_EACH_AGAIN LNH_PARENS(macro, context, __VA_ARGS__))
#define LNH_FOR_EACH_AGAIN() LNH_FOR_EACH_STEP

#define LNH_RECORD_FIELD(T, name) ::lnh::json::Field{#name, &T::name},
// Lists the JSON fields of a record; use at namespace lnh scope after the struct.
#define LNH_RECORD(R, ...)                                                                         \
    template <>                                                                                    \
    struct json::Record<R> {                                                                       \
        template <class T>                                                                         \
        static constexpr auto fields()                                                             \
        {                                                                                          \
            return FieldList{LNH_FOR_EACH(LNH_RECORD_FIELD, T, __VA_ARGS__)};                      \
        }                                                                                          \
    };

#define LNH_ENUM_NAME(E, name) QLatin1StringView(#name, qsizetype(sizeof(#name) - 1)),
// Raw values of an enumeration whose raw values equal its case names; use at namespace lnh scope.
#define LNH_ENUM_NAMES(E, ...)                                                                     \
    template <>                                                                                    \
    struct json::EnumNames<E> {                                                                    \
        static constexpr QLatin1StringView names[] = {LNH_FOR_EACH(LNH_ENUM_NAME, E, __VA_ARGS__)}; \
    };
// Declares `enum class E` with the given cases and their raw values.
#define LNH_ENUM(E, ...)          \
    enum class E { __VA_ARGS__ }; \
    LNH_ENUM_NAMES(E, __VA_ARGS__)
