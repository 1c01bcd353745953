#pragma once

// Reading and writing JSON text token by token, for the record codec in Json.h.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <memory>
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

    // Each adds one step in front of the path, unless it names the whole place already.
    void prependKey(const QString& key);
    void prependIndex(qsizetype index);
    // The path is whole: the reader found the place itself, and the readers of the records around
    // it that pass the error on add nothing.
    void markWholePath() { wholePath_ = true; }

private:
    QString path_;
    QString message_;
    mutable QByteArray what_;
    bool wholePath_ = false;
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

// What a reader does with a key that one object holds twice.
enum class RepeatedKeys {
    // Nothing is checked: a record or a map that reads the key twice keeps the later value.
    lastWins,
    // The text is refused with the key's path ("jobs: duplicate key", "jobs[3].title: duplicate
    // key"): one of the two values would be lost on the next write. Keys are compared as the text
    // they stand for, escapes undone.
    refused,
};

// Reads JSON text; every error is a DecodeError. Nesting deeper than 512 levels is refused. The
// text need not be followed by anything: nothing past its end is read.
class Reader {
public:
    explicit Reader(QByteArrayView text, RepeatedKeys repeated = RepeatedKeys::lastWins);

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
    // Some text read so far reads as U+FFFD: bytes that are not UTF-8, or half of a surrogate pair
    // written as an escape.
    bool repairedText() const { return repairedText_; }

    void beginObject();
    // An object whose keys the caller tells apart itself (a record's reader): it calls
    // repeatedKey() for a key it has read before in this object, and the reader checks only the
    // keys skipped with skipUnknownMember() for repeats.
    void beginRecord();
    // The current key was read before in the current object: throws when repeated keys are
    // refused, and returns otherwise.
    void repeatedKey() const;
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

    // For reading the elements of one long array in parts, each on a thread of its own: a reader
    // that starts at `offset`, where an element of an array `depth` containers deep may begin, as
    // if it had just moved to it with nextElement(). Only the reader that reads the text from its
    // start can tell whether an element does begin there (see takeElements).
    Reader(QByteArrayView text, RepeatedKeys repeated, qsizetype offset, std::size_t depth);
    // Where the next read begins, counted from the start of the text.
    qsizetype offset() const { return p_ - begin_; }
    // The elements of the current array from the current one on, `count` of them, were read by
    // `other`, a reader of the same text, up to `offset`, where the next element or the array's
    // closing bracket begins: this reader goes on from there as if it had read them itself,
    // with what `other` noted of the text it read (skippedUnknownMembers, repairedText).
    void takeElements(const Reader& other, qsizetype count, qsizetype offset);

private:
    // An object or array being read.
    struct Frame {
        const char* name = nullptr; // a member of an object: the opening quote of its key there
        qsizetype index = -1;       // an array: the element being read
        std::size_t firstKey = 0;   // an object: where its keys start in keys_
        bool object = false;
        bool callerChecksKeys = false;
    };

    [[noreturn]] void syntaxError(const char* what) const;
    [[noreturn]] void typeError(const char* expected) const;
    [[noreturn]] void duplicateKey(std::string_view key) const;
    char peek();
    void expect(char c, const char* what);
    std::string_view scanString(std::string& buffer, bool* ascii);
    QString readEscapedText(const char* firstStop);
    void noteRepairs(const char* from, const char* to, bool high);
    void enter(bool object, bool callerChecksKeys);
    void leaveObject();
    void leaveArray();
    void noteKey();

    const char* begin_;
    const char* p_;
    const char* end_;
    RepeatedKeys repeated_;
    bool afterOpen_ = false;
    bool skippedUnknown_ = false;
    bool repairedText_ = false;
    std::string_view key_;
    const char* keyQuote_ = nullptr;
    std::string keyBuffer_;
    std::string stringBuffer_;
    std::vector<char16_t> wideBuffer_;
    std::vector<Frame> frames_;
    // The keys of the open objects that are checked for repeats, and the text of those among them
    // that were written with escapes.
    std::vector<std::string_view> keys_;
    std::vector<std::unique_ptr<std::string>> unescapedKeys_;
};

// The keys of a record's fields, for finding a key read from a text.
class KeyTable {
public:
    static constexpr std::size_t none = std::size_t(-1);
    // The keys must outlive the table.
    KeyTable(const QLatin1StringView* keys, std::size_t count);

    // The place of `key` in the list given; none for a key not listed.
    std::size_t find(std::string_view key) const;
    // The same, where `likely` is the place the key most likely has: it is compared first.
    std::size_t find(std::string_view key, std::size_t likely) const;
    QLatin1StringView key(std::size_t index) const { return keys_[index]; }

private:
    struct Words {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::size_t size = 0;
    };
    struct Slot {
        Words key;
        std::size_t index = none;
    };
    static Words words(std::string_view key);
    std::size_t slotOf(const Words& words) const;
    bool matches(const Words& sought, const Words& known, std::size_t index, std::string_view key) const;
    std::size_t probe(const Words& words, std::string_view key) const;

    std::vector<QLatin1StringView> keys_;
    std::vector<Words> words_; // of each key, in the order given
    std::vector<Slot> slots_; // open addressing; twice as many as keys, at least
    std::size_t mask_ = 0;
};

// The canonical text of an identifier: 36 characters, upper case.
QString uuidText(const QUuid& id);

// A JSON text of any value as a QJsonValue.
QJsonValue parseValue(const QByteArray& text);

} // namespace lnh::json
