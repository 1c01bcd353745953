#pragma once

// Reading and writing JSON text token by token, for the record codec in Json.h.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <QUuid>

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace lnh::json {

class DecodeError : public std::exception {
public:
    explicit DecodeError(QString message, QString path = {});

    const QString& path() const { return path_; }
    const QString& message() const { return message_; }
    // "path: message", or only the message at the top level.
    QString text() const;
    const char* what() const noexcept override;

    void prependKey(const QString& key);
    void prependIndex(qsizetype index);

private:
    QString path_;
    QString message_;
    mutable QByteArray what_;
};

inline std::string_view view(QLatin1StringView text)
{
    return {text.data(), std::size_t(text.size())};
}

// Compact UTF-8 JSON. Object keys are written in the order given; every "/" is written as "\/".
class Writer {
public:
    void beginObject();
    void endObject();
    void key(QLatin1StringView key);
    void key(const QString& key);
    void beginArray();
    void endArray();
    // Before each array element.
    void element();

    void string(const QString& value);
    void string(QLatin1StringView value);
    void integer(qint64 value);
    // Whole numbers within 2^53 are written without a fraction; others in the shortest form that
    // reads back to the same value.
    void number(double value);
    void boolean(bool value);
    void null();
    void uuid(const QUuid& value); // canonical, upper case
    void value(const QJsonValue& value);
    void value(const QJsonObject& value);

    QByteArray take() { return std::move(out_); }

private:
    void separate();
    void appendEscaped(QStringView text);

    QByteArray out_;
    std::vector<bool> first_; // per open container: nothing written in it yet
};

// Reads JSON text; every error is a DecodeError. Nesting deeper than 512 levels is refused.
class Reader {
public:
    explicit Reader(QByteArrayView text);

    // Consumes a null and answers true when the next value is null.
    bool skipNull();
    QString readString();
    // The string's UTF-8 bytes; valid until the next read.
    std::string_view readStringBytes();
    bool readBool();
    qint64 readInteger();
    double readDouble();
    QUuid readUuid();
    QJsonObject readObjectValue();
    void skipValue();
    // Skips the value of a key that the record being read does not know, and remembers that a
    // rewrite of what was read would leave something out.
    void skipUnknownMember();
    bool skippedUnknownMembers() const { return skippedUnknown_; }

    void beginObject();
    // Moves to the next key of the current object; false at its end.
    bool nextKey();
    // The current key's UTF-8 bytes; valid until the next read.
    std::string_view keyBytes() const { return key_; }
    QString keyString() const { return QString::fromUtf8(key_.data(), qsizetype(key_.size())); }

    void beginArray();
    // Moves to the next element of the current array; false at its end.
    bool nextElement();

    // Only white space may follow the value that was read.
    void finish();

private:
    [[noreturn]] void syntaxError(const char* what) const;
    [[noreturn]] void typeError(const char* expected) const;
    char peek();
    void expect(char c, const char* what);
    std::string_view scanString(std::string& buffer, bool* ascii);
    void enter();
    void leave();

    const char* begin_;
    const char* p_;
    const char* end_;
    int depth_ = 0;
    bool afterOpen_ = false;
    bool skippedUnknown_ = false;
    std::string_view key_;
    std::string keyBuffer_;
    std::string stringBuffer_;
};

// What a JSON text holds beyond the values that a Reader takes from it.
struct TextSurvey {
    // Some text reads as U+FFFD: bytes that are not UTF-8, or half of a surrogate pair written as
    // an escape.
    bool repairedText = false;
};

// Walks a JSON text that a Reader has accepted, building nothing, and throws a DecodeError that
// names the place of a key which one object holds twice ("jobs: duplicate key",
// "jobs[3].title: duplicate key"): a reader keeps one of the two values and a rewrite loses the
// other, so such a text is not read at all. Keys are compared as the text they stand for, escapes
// undone.
TextSurvey surveyText(QByteArrayView text);

// The canonical text of an identifier: 36 characters, upper case.
QString uuidText(const QUuid& id);

// A JSON text of any value as a QJsonValue.
QJsonValue parseValue(const QByteArray& text);

} // namespace lnh::json
