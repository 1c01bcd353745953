#include "model/JsonStream.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>

namespace lnh::json {

// ---- DecodeError ----------------------------------------------------------------------------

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

void DecodeError::prependKey(const QString& key)
{
    path_ = joined(key, path_);
}

void DecodeError::prependIndex(qsizetype index)
{
    path_ = joined(u'[' + QString::number(index) + u']', path_);
}

// ---- Writer ---------------------------------------------------------------------------------

namespace {
// Writes one code point as UTF-8 at `at` and returns the end of what it wrote (one to four bytes).
char* putUtf8(char* at, char32_t code)
{
    if (code < 0x80) {
        *at++ = char(code);
    } else if (code < 0x800) {
        *at++ = char(0xC0 | (code >> 6));
        *at++ = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *at++ = char(0xE0 | (code >> 12));
        *at++ = char(0x80 | ((code >> 6) & 0x3F));
        *at++ = char(0x80 | (code & 0x3F));
    } else {
        *at++ = char(0xF0 | (code >> 18));
        *at++ = char(0x80 | ((code >> 12) & 0x3F));
        *at++ = char(0x80 | ((code >> 6) & 0x3F));
        *at++ = char(0x80 | (code & 0x3F));
    }
    return at;
}

// Appends one code point as UTF-8 to a QByteArray or std::string.
template <class Bytes>
void appendUtf8(Bytes& out, char32_t code)
{
    char bytes[4];
    out.append(bytes, putUtf8(bytes, code) - bytes);
}
} // namespace

void Writer::separate()
{
    if (first_.empty())
        return;
    if (first_.back())
        first_.back() = false;
    else
        out_.append(',');
}

void Writer::beginObject()
{
    out_.append('{');
    first_.push_back(true);
}

void Writer::endObject()
{
    out_.append('}');
    first_.pop_back();
}

void Writer::beginArray()
{
    out_.append('[');
    first_.push_back(true);
}

void Writer::endArray()
{
    out_.append(']');
    first_.pop_back();
}

void Writer::element()
{
    separate();
}

void Writer::key(QLatin1StringView key)
{
    separate();
    string(key);
    out_.append(':');
}

void Writer::key(const QString& key)
{
    separate();
    string(key);
    out_.append(':');
}

void Writer::appendEscaped(QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    // Written straight into the buffer, grown once for the longest form a unit can take (six bytes
    // of an escape; three of UTF-8, or four for a pair): a document of thousands of tasks is
    // megabytes of text, and a call per byte made saving it slow.
    const qsizetype start = out_.size();
    if (out_.capacity() < start + 6 * n)
        out_.reserve(std::max(start + 6 * n, 2 * out_.capacity()));
    out_.resize(start + 6 * n);
    char* const begin = out_.data() + start;
    char* at = begin;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            if (c >= 0x20 && c != u'"' && c != u'\\' && c != u'/') {
                *at++ = char(c);
                continue;
            }
            *at++ = '\\';
            switch (c) {
            case u'"': *at++ = '"'; break;
            case u'\\': *at++ = '\\'; break;
            case u'/': *at++ = '/'; break;
            case u'\b': *at++ = 'b'; break;
            case u'\f': *at++ = 'f'; break;
            case u'\n': *at++ = 'n'; break;
            case u'\r': *at++ = 'r'; break;
            case u'\t': *at++ = 't'; break;
            default:
                *at++ = 'u';
                *at++ = '0';
                *at++ = '0';
                *at++ = hex[c >> 4];
                *at++ = hex[c & 0xf];
            }
            continue;
        }
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
            code = QChar::surrogateToUcs4(c, s[++i]);
        else if (QChar::isSurrogate(c))
            code = 0xFFFD; // a lone half of a pair has no UTF-8 form
        at = putUtf8(at, code);
    }
    out_.truncate(start + (at - begin));
}

void Writer::string(const QString& value)
{
    out_.append('"');
    appendEscaped(value);
    out_.append('"');
}

void Writer::string(QLatin1StringView value)
{
    out_.append('"');
    for (char c : value) {
        if (c == '"' || c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) {
            appendEscaped(QString(value));
            out_.append('"');
            return;
        }
    }
    out_.append(value.data(), value.size());
    out_.append('"');
}

void Writer::integer(qint64 value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr - buffer);
}

void Writer::number(double value)
{
    if (!std::isfinite(value)) {
        out_.append("null", 4);
        return;
    }
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        integer(qint64(value));
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr - buffer);
}

void Writer::boolean(bool value)
{
    if (value)
        out_.append("true", 4);
    else
        out_.append("false", 5);
}

void Writer::null()
{
    out_.append("null", 4);
}

static QByteArray upperUuid(const QUuid& id)
{
    QByteArray text = id.toByteArray(QUuid::WithoutBraces);
    for (char& c : text) {
        if (c >= 'a' && c <= 'f')
            c = char(c - 'a' + 'A');
    }
    return text;
}

QString uuidText(const QUuid& id)
{
    return QString::fromLatin1(upperUuid(id));
}

void Writer::uuid(const QUuid& value)
{
    out_.append('"');
    out_.append(upperUuid(value));
    out_.append('"');
}

void Writer::value(const QJsonObject& object)
{
    beginObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        key(it.key());
        value(it.value());
    }
    endObject();
}

void Writer::value(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        null();
        break;
    case QJsonValue::Bool:
        boolean(v.toBool());
        break;
    case QJsonValue::Double:
        if (QCborValue::fromJsonValue(v).isInteger())
            integer(v.toInteger());
        else
            number(v.toDouble());
        break;
    case QJsonValue::String:
        string(v.toString());
        break;
    case QJsonValue::Array: {
        beginArray();
        for (const QJsonValue& item : v.toArray()) {
            element();
            value(item);
        }
        endArray();
        break;
    }
    case QJsonValue::Object:
        value(v.toObject());
        break;
    }
}

// ---- Reader ---------------------------------------------------------------------------------

namespace {
constexpr int maximumDepth = 512;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Reader::Reader(QByteArrayView text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

void Reader::syntaxError(const char* what) const
{
    throw DecodeError(QStringLiteral("not valid JSON at offset %1 (%2)").arg(p_ - begin_).arg(QLatin1StringView(what)));
}

void Reader::typeError(const char* expected) const
{
    throw DecodeError(QStringLiteral("expected ") + QLatin1StringView(expected));
}

char Reader::peek()
{
    while (p_ != end_ && isSpace(*p_))
        ++p_;
    if (p_ == end_)
        syntaxError("unexpected end");
    return *p_;
}

void Reader::expect(char c, const char* what)
{
    if (peek() != c)
        syntaxError(what);
    ++p_;
}

void Reader::enter()
{
    if (++depth_ > maximumDepth)
        syntaxError("nested too deeply");
}

void Reader::leave()
{
    --depth_;
    afterOpen_ = false;
}

bool Reader::skipNull()
{
    if (peek() != 'n')
        return false;
    if (end_ - p_ < 4 || std::memcmp(p_, "null", 4) != 0)
        syntaxError("invalid literal");
    p_ += 4;
    return true;
}

// Reads the string at p_ (after its opening quote was checked). Without escapes the result points
// into the text; with escapes it is built in `buffer`.
std::string_view Reader::scanString(std::string& buffer, bool* ascii)
{
    ++p_; // opening quote
    const char* start = p_;
    bool plainAscii = true;
    while (p_ != end_) {
        const unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            std::string_view result(start, std::size_t(p_ - start));
            ++p_;
            if (ascii)
                *ascii = plainAscii;
            return result;
        }
        if (c == '\\')
            break;
        if (c < 0x20)
            syntaxError("control character in string");
        if (c >= 0x80)
            plainAscii = false;
        ++p_;
    }
    if (p_ == end_)
        syntaxError("unterminated string");

    buffer.assign(start, std::size_t(p_ - start));
    while (p_ != end_) {
        const unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            if (ascii)
                *ascii = false;
            return buffer;
        }
        if (c < 0x20)
            syntaxError("control character in string");
        if (c != '\\') {
            buffer.push_back(char(c));
            ++p_;
            continue;
        }
        if (++p_ == end_)
            break;
        switch (*p_++) {
        case '"': buffer.push_back('"'); break;
        case '\\': buffer.push_back('\\'); break;
        case '/': buffer.push_back('/'); break;
        case 'b': buffer.push_back('\b'); break;
        case 'f': buffer.push_back('\f'); break;
        case 'n': buffer.push_back('\n'); break;
        case 'r': buffer.push_back('\r'); break;
        case 't': buffer.push_back('\t'); break;
        case 'u': {
            const auto readUnit = [&]() -> int {
                if (end_ - p_ < 4)
                    syntaxError("invalid escape");
                int value = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexValue(p_[i]);
                    if (digit < 0)
                        syntaxError("invalid escape");
                    value = value * 16 + digit;
                }
                p_ += 4;
                return value;
            };
            char32_t code = char32_t(readUnit());
            if (QChar::isHighSurrogate(code) && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                const char* save = p_;
                p_ += 2;
                const char32_t low = char32_t(readUnit());
                if (QChar::isLowSurrogate(low))
                    code = QChar::surrogateToUcs4(char16_t(code), char16_t(low));
                else
                    p_ = save;
            }
            if (QChar::isSurrogate(code))
                code = 0xFFFD;
            appendUtf8(buffer, code);
            break;
        }
        default:
            --p_;
            syntaxError("invalid escape");
        }
    }
    syntaxError("unterminated string");
}

QString Reader::readString()
{
    if (peek() != '"')
        typeError("a string");
    bool ascii = false;
    const std::string_view bytes = scanString(stringBuffer_, &ascii);
    if (ascii)
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

std::string_view Reader::readStringBytes()
{
    if (peek() != '"')
        typeError("a string");
    return scanString(stringBuffer_, nullptr);
}

bool Reader::readBool()
{
    const char c = peek();
    if (c == 't' && end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) {
        p_ += 4;
        return true;
    }
    if (c == 'f' && end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
        p_ += 5;
        return false;
    }
    if (c == 't' || c == 'f')
        syntaxError("invalid literal");
    typeError("a boolean");
}

namespace {
struct NumberText {
    std::string_view text;
    bool integral = true;
};
} // namespace

static NumberText scanNumber(const char*& p, const char* end, bool* ok)
{
    const char* start = p;
    bool integral = true;
    *ok = false;
    if (p != end && *p == '-')
        ++p;
    if (p == end || !(*p >= '0' && *p <= '9'))
        return {};
    if (*p == '0')
        ++p;
    else
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
    if (p != end && *p == '.') {
        integral = false;
        ++p;
        if (p == end || !(*p >= '0' && *p <= '9'))
            return {};
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !(*p >= '0' && *p <= '9'))
            return {};
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
    }
    *ok = true;
    return {std::string_view(start, std::size_t(p - start)), integral};
}

qint64 Reader::readInteger()
{
    const char c = peek();
    if (c != '-' && !(c >= '0' && c <= '9'))
        typeError("an integer");
    bool ok = false;
    const NumberText number = scanNumber(p_, end_, &ok);
    if (!ok)
        syntaxError("invalid number");
    if (number.integral) {
        qint64 value = 0;
        const auto result = std::from_chars(number.text.data(), number.text.data() + number.text.size(), value);
        if (result.ec == std::errc())
            return value;
    }
    double value = 0;
    std::from_chars(number.text.data(), number.text.data() + number.text.size(), value);
    // A whole number written with a fraction or exponent still counts, as long as it fits.
    if (value == std::trunc(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        return qint64(value);
    typeError("an integer");
}

double Reader::readDouble()
{
    const char c = peek();
    if (c != '-' && !(c >= '0' && c <= '9'))
        typeError("a number");
    bool ok = false;
    const NumberText number = scanNumber(p_, end_, &ok);
    if (!ok)
        syntaxError("invalid number");
    double value = 0;
    const auto result = std::from_chars(number.text.data(), number.text.data() + number.text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        typeError("a number within range");
    return value;
}

QUuid Reader::readUuid()
{
    if (peek() != '"')
        typeError("a UUID string");
    const std::string_view text = scanString(stringBuffer_, nullptr);
    bool wellFormed = text.size() == 36;
    for (std::size_t i = 0; wellFormed && i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            wellFormed = text[i] == '-';
        else
            wellFormed = hexValue(text[i]) >= 0;
    }
    if (!wellFormed)
        throw DecodeError(QStringLiteral("invalid UUID \"%1\"").arg(QString::fromUtf8(text.data(), qsizetype(text.size()))));
    return QUuid::fromString(QLatin1StringView(text.data(), qsizetype(text.size())));
}

void Reader::skipValue()
{
    const char c = peek();
    switch (c) {
    case '{':
        beginObject();
        while (nextKey())
            skipValue();
        return;
    case '[':
        beginArray();
        while (nextElement())
            skipValue();
        return;
    case '"':
        scanString(stringBuffer_, nullptr);
        return;
    case 't':
    case 'f':
        readBool();
        return;
    case 'n':
        skipNull();
        return;
    default: {
        bool ok = false;
        scanNumber(p_, end_, &ok);
        if (!ok)
            syntaxError("unexpected character");
    }
    }
}

void Reader::skipUnknownMember()
{
    skippedUnknown_ = true;
    skipValue();
}

QJsonObject Reader::readObjectValue()
{
    if (peek() != '{')
        typeError("an object");
    const char* start = p_;
    skipValue();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(start, p_ - start), &error);
    if (error.error != QJsonParseError::NoError)
        syntaxError("invalid object");
    return document.object();
}

void Reader::beginObject()
{
    if (peek() != '{')
        typeError("an object");
    ++p_;
    enter();
    afterOpen_ = true;
}

bool Reader::nextKey()
{
    char c = peek();
    if (c == '}') {
        ++p_;
        leave();
        return false;
    }
    if (!afterOpen_) {
        if (c != ',')
            syntaxError("expected ',' or '}'");
        ++p_;
        c = peek();
    }
    afterOpen_ = false;
    if (c != '"')
        syntaxError("expected a key");
    key_ = scanString(keyBuffer_, nullptr);
    expect(':', "expected ':'");
    return true;
}

void Reader::beginArray()
{
    if (peek() != '[')
        typeError("an array");
    ++p_;
    enter();
    afterOpen_ = true;
}

bool Reader::nextElement()
{
    const char c = peek();
    if (c == ']') {
        ++p_;
        leave();
        return false;
    }
    if (!afterOpen_) {
        if (c != ',')
            syntaxError("expected ',' or ']'");
        ++p_;
        if (peek() == ']')
            syntaxError("expected a value");
    }
    afterOpen_ = false;
    return true;
}

void Reader::finish()
{
    while (p_ != end_ && isSpace(*p_))
        ++p_;
    if (p_ != end_)
        syntaxError("unexpected text after the value");
}

// ---- Survey ---------------------------------------------------------------------------------

namespace {

// An object or array that the survey is inside, and how its parent names it.
struct OpenContainer {
    bool object = false;
    std::size_t firstKey = 0; // where its keys start in the list of the open objects' keys
    qsizetype index = -1;     // an array: the element being read
    std::string_view key;     // the name of its value in the parent object
    qsizetype position = -1;  // or its place in the parent array
};

bool isDelimiter(char c)
{
    return isSpace(c) || c == ',' || c == ':' || c == ']' || c == '}' || c == '[' || c == '{' || c == '"';
}

int hexUnit(const char* p)
{
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

TextSurvey surveyText(QByteArrayView text)
{
    TextSurvey survey;
    survey.repairedText = !text.isValidUtf8();
    const char* p = text.data();
    const char* const end = p + text.size();
    std::vector<OpenContainer> open;
    std::vector<std::string_view> keys;
    std::deque<std::string> unescaped; // keys written with escapes, as the text they stand for
    std::string_view lastKey;
    bool expectKey = false;

    const auto elementStarts = [&] {
        if (!open.empty() && !open.back().object)
            ++open.back().index;
    };
    const auto duplicate = [&](std::string_view key) {
        DecodeError error(QStringLiteral("duplicate key"));
        error.prependKey(QString::fromUtf8(key.data(), qsizetype(key.size())));
        for (std::size_t i = open.size(); i-- > 1;) { // the outermost value has no name
            if (open[i].position >= 0)
                error.prependIndex(open[i].position);
            else
                error.prependKey(QString::fromUtf8(open[i].key.data(), qsizetype(open[i].key.size())));
        }
        throw error;
    };

    // Text that a Reader would refuse ends the survey early; there is nothing to read from it.
    while (p != end) {
        const char c = *p;
        if (isSpace(c) || c == ':') {
            ++p;
        } else if (c == ',') {
            expectKey = !open.empty() && open.back().object;
            ++p;
        } else if (c == '{' || c == '[') {
            OpenContainer child;
            child.object = c == '{';
            child.firstKey = keys.size();
            if (!open.empty()) {
                OpenContainer& parent = open.back();
                if (parent.object)
                    child.key = lastKey;
                else
                    child.position = ++parent.index;
            }
            open.push_back(child);
            expectKey = child.object;
            ++p;
        } else if (c == '}' || c == ']') {
            if (open.empty())
                break;
            if (open.back().object) {
                const auto first = keys.begin() + std::ptrdiff_t(open.back().firstKey);
                std::sort(first, keys.end());
                if (const auto twice = std::adjacent_find(first, keys.end()); twice != keys.end())
                    duplicate(*twice);
                keys.erase(first, keys.end());
            }
            open.pop_back();
            expectKey = false;
            ++p;
        } else if (c == '"') {
            const char* const start = ++p;
            bool escaped = false;
            while (p != end && *p != '"') {
                if (*p != '\\') {
                    ++p;
                    continue;
                }
                escaped = true;
                if (end - p >= 6 && p[1] == 'u') {
                    const int unit = hexUnit(p + 2);
                    p += 6;
                    if (QChar::isHighSurrogate(char32_t(unit)) && end - p >= 6 && p[0] == '\\' && p[1] == 'u'
                        && QChar::isLowSurrogate(char32_t(hexUnit(p + 2)))) {
                        p += 6;
                    } else if (unit >= 0 && QChar::isSurrogate(char32_t(unit))) {
                        survey.repairedText = true;
                    }
                } else {
                    p += std::min<std::ptrdiff_t>(2, end - p);
                }
            }
            if (p == end)
                break;
            const std::string_view raw(start, std::size_t(p - start));
            ++p;
            if (expectKey) {
                std::string_view key = raw;
                if (escaped) {
                    Reader reader(QByteArrayView(start - 1, qsizetype(raw.size()) + 2));
                    unescaped.emplace_back(reader.readStringBytes());
                    key = unescaped.back();
                }
                keys.push_back(key);
                lastKey = key;
                expectKey = false;
            } else {
                elementStarts();
            }
        } else {
            elementStarts(); // a number or a literal
            while (p != end && !isDelimiter(*p))
                ++p;
        }
    }
    return survey;
}

QJsonValue parseValue(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().first();
}

} // namespace lnh::json

