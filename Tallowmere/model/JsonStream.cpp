#include "model/JsonStream.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    if (!wholePath_)
        path_ = joined(key, path_);
}

void DecodeError::prependIndex(qsizetype index)
{
    if (!wholePath_)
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
#if defined(__SSE2__)
        // Eight units at a time while they are plain ASCII, which most of the document's text is;
        // the unit that is not, and what follows it, one at a time. The eight bytes are stored
        // whole even when fewer are taken: the buffer has six bytes of room for every unit left.
        while (n - i >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            // Compared as signed: a unit of 0x8000 or more is below 0x20 too.
            const __m128i stop = _mm_or_si128(
                _mm_or_si128(_mm_cmplt_epi16(units, _mm_set1_epi16(0x20)), _mm_cmpgt_epi16(units, _mm_set1_epi16(0x7f))),
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('"')), _mm_cmpeq_epi16(units, _mm_set1_epi16('\\'))),
                             _mm_cmpeq_epi16(units, _mm_set1_epi16('/'))));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(units, units));
            const unsigned stops = unsigned(_mm_movemask_epi8(stop));
            if (stops != 0) {
                const int plain = __builtin_ctz(stops) / 2;
                at += plain;
                i += plain;
                break;
            }
            at += 8;
            i += 8;
        }
        if (i == n)
            break;
#endif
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
constexpr std::size_t maximumDepth = 512;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// A table rather than comparisons: the office document holds an identifier for nearly every
// record, and whether the next digit of one is a letter was a branch the processor guessed wrong
// about half the time.
constexpr std::array<signed char, 256> hexDigits = [] {
    std::array<signed char, 256> digits{};
    digits.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        digits[std::size_t(c)] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        digits[std::size_t(c)] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        digits[std::size_t(c)] = static_cast<signed char>(c - 'A' + 10);
    return digits;
}();

int hexValue(char c)
{
    return hexDigits[static_cast<unsigned char>(c)];
}

// What the one-letter escapes stand for, by the letter after the backslash; 0 for any other. A
// table rather than a switch: a text of paths and code has an escape every thirty bytes or so,
// of several kinds in turn, and the jump of a switch was mispredicted at each change of kind.
constexpr std::array<char, 256> escapedCharacters = [] {
    std::array<char, 256> plain{};
    plain['"'] = '"';
    plain['\\'] = '\\';
    plain['/'] = '/';
    plain['b'] = '\b';
    plain['f'] = '\f';
    plain['n'] = '\n';
    plain['r'] = '\r';
    plain['t'] = '\t';
    return plain;
}();

#if defined(__SSE2__)
// Of sixteen bytes of string text: a bit for each that ends a run of plain text (a quote, a
// backslash or a control character), and whether one of 0x80 or more comes before the first of
// those (or among all sixteen, when none ends the run).
struct Block {
    unsigned stops = 0;
    bool high = false;
};

// A bit for each of sixteen bytes that ends a run of plain string text.
Q_ALWAYS_INLINE unsigned stopsIn(__m128i bytes)
{
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes);
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))), control);
    return unsigned(_mm_movemask_epi8(stop));
}

Q_ALWAYS_INLINE Block scanBlock(__m128i bytes)
{
    const unsigned stops = stopsIn(bytes);
    const unsigned highs = unsigned(_mm_movemask_epi8(bytes));
    const unsigned before = stops == 0 ? highs : highs & ((stops & -stops) - 1);
    return Block{stops, before != 0};
}
#endif

// The first byte from `p` on that ends a run of plain string text, or `end`; `high` is set when
// the run holds a byte of 0x80 or more. Sixteen bytes at a time where that many are left before
// `end`, one at a time after: nothing past `end` is read. Most of the office document's bytes are
// the text of long strings.
Q_ALWAYS_INLINE const char* plainRun(const char* p, const char* end, bool& high)
{
#if defined(__SSE2__)
    while (end - p >= 16) {
        const Block block = scanBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        high = high || block.high;
        if (block.stops != 0)
            return p + __builtin_ctz(block.stops);
        p += 16;
    }
#endif
    for (; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20)
            return p;
        if (c >= 0x80)
            high = true;
    }
    return end;
}

} // namespace

Reader::Reader(QByteArrayView text, RepeatedKeys repeated)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), repeated_(repeated)
{
}

void Reader::syntaxError(const char* what) const
{
    throw DecodeError(QStringLiteral("not valid JSON at offset %1 (%2)").arg(p_ - begin_).arg(QLatin1StringView(what)));
}

void Reader::typeError(const char* expected) const
{
    throw DecodeError(QStringLiteral("expected ") + QLatin1StringView(expected));
}

// The path is made here from the open objects and arrays, so that a key repeated inside a value
// that no record reads (an unknown member, a kept JSON object) is named as well as one in a record.
void Reader::duplicateKey(std::string_view key) const
{
    DecodeError error(QStringLiteral("duplicate key"));
    error.prependKey(QString::fromUtf8(key.data(), qsizetype(key.size())));
    for (std::size_t i = frames_.size(); i-- > 1;) { // the outermost value has no name
        if (frames_[i - 1].object) {
            Reader name(QByteArrayView(frames_[i].name, end_ - frames_[i].name));
            const std::string_view text = name.readStringBytes();
            error.prependKey(QString::fromUtf8(text.data(), qsizetype(text.size())));
        } else {
            error.prependIndex(frames_[i - 1].index);
        }
    }
    error.markWholePath();
    throw error;
}

// Called before every value and key; defined before its callers so that they take it inline.
inline char Reader::peek()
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

void Reader::enter(bool object, bool callerChecksKeys)
{
    if (frames_.size() >= maximumDepth)
        syntaxError("nested too deeply");
    Frame frame;
    frame.object = object;
    frame.callerChecksKeys = callerChecksKeys;
    frame.firstKey = keys_.size();
    if (!frames_.empty() && frames_.back().object)
        frame.name = keyQuote_;
    frames_.push_back(frame);
    afterOpen_ = true;
}

void Reader::leaveObject()
{
    const std::size_t first = frames_.back().firstKey;
    if (keys_.size() - first > 1) {
        const auto from = keys_.begin() + std::ptrdiff_t(first);
        std::sort(from, keys_.end());
        if (const auto twice = std::adjacent_find(from, keys_.end()); twice != keys_.end())
            duplicateKey(*twice);
    }
    keys_.resize(first);
    frames_.pop_back();
    afterOpen_ = false;
}

void Reader::leaveArray()
{
    frames_.pop_back();
    afterOpen_ = false;
}

void Reader::noteKey()
{
    if (key_.data() >= begin_ && key_.data() < end_) {
        keys_.push_back(key_);
        return;
    }
    unescapedKeys_.push_back(std::make_unique<std::string>(key_));
    keys_.push_back(*unescapedKeys_.back());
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

// Escapes are plain ASCII, so the bytes of a string as written are UTF-8 when the text they stand
// for is; `high` tells whether they hold a byte beyond ASCII.
void Reader::noteRepairs(const char* from, const char* to, bool high)
{
    if (high && !QByteArrayView(from, to - from).isValidUtf8())
        repairedText_ = true;
}

// Reads the string at p_ (after its opening quote was checked). Without escapes the result points
// into the text; with escapes it is built in `buffer`.
std::string_view Reader::scanString(std::string& buffer, bool* ascii)
{
    ++p_; // opening quote
    const char* const start = p_;
    bool high = false;
    bool escapedHigh = false;
    const auto finished = [&](std::string_view result) {
        noteRepairs(start, p_, high);
        ++p_; // closing quote
        if (ascii)
            *ascii = !high && !escapedHigh;
        return result;
    };

    p_ = plainRun(p_, end_, high);
    if (p_ == end_)
        syntaxError("unterminated string");
    if (*p_ == '"')
        return finished(std::string_view(start, std::size_t(p_ - start)));
    if (*p_ != '\\')
        syntaxError("control character in string");

    // With escapes, the text is built in `buffer`, which is kept at least 32 bytes larger than what
    // it holds: plain text is copied in whole blocks of sixteen, past the end of its run too, and
    // an escape adds at most four.
    std::size_t size = std::size_t(p_ - start);
    if (buffer.size() < size + 32)
        buffer.resize(std::max(size + 32, 2 * buffer.size()));
    std::memcpy(buffer.data(), start, size);
    for (;;) {
        if (buffer.size() - size < 32)
            buffer.resize(2 * buffer.size());
        char* const out = buffer.data() + size;
#if defined(__SSE2__)
        if (end_ - p_ >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
            const Block block = scanBlock(bytes);
            high = high || block.high;
            if (block.stops == 0) {
                p_ += 16;
                size += 16;
                continue;
            }
            const int at = __builtin_ctz(block.stops);
            p_ += at;
            size += std::size_t(at);
        } else
#endif
        {
            if (p_ == end_)
                break;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c != '"' && c != '\\' && c >= 0x20) {
                *out = char(c);
                high = high || c >= 0x80;
                ++p_;
                ++size;
                continue;
            }
        }
        const unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"')
            return finished(std::string_view(buffer.data(), size));
        if (c != '\\')
            syntaxError("control character in string");
        if (++p_ == end_)
            break;
        char* const to = buffer.data() + size;
        const char escape = *p_++;
        if (const char plain = escapedCharacters[static_cast<unsigned char>(escape)]; plain != 0) {
            *to = plain;
            ++size;
            continue;
        }
        if (escape != 'u') {
            --p_;
            syntaxError("invalid escape");
        }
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
        if (QChar::isSurrogate(code)) {
            code = 0xFFFD;
            repairedText_ = true;
        }
        if (code >= 0x80)
            escapedHigh = true;
        size += std::size_t(putUtf8(to, code) - to);
    }
    syntaxError("unterminated string");
}

static QString textOf(std::string_view bytes, bool ascii)
{
    if (ascii)
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QString Reader::readString()
{
    if (peek() != '"')
        typeError("a string");
    const char* const start = p_ + 1;
    bool high = false;
    const char* const stop = plainRun(start, end_, high);
    if (stop != end_ && *stop == '"') {
        // Without escapes, the string is its bytes.
        noteRepairs(start, stop, high);
        p_ = stop + 1;
        return textOf(std::string_view(start, std::size_t(stop - start)), !high);
    }
    if (!high && stop != end_ && *stop == '\\')
        return readEscapedText(stop);
    bool ascii = false;
    const std::string_view bytes = scanString(stringBuffer_, &ascii);
    return textOf(bytes, ascii);
}

// ASCII text with escapes, the most common kind in the office document (every "/" of a path is
// written "\/"): its UTF-16 units are made as its bytes are read, sixteen at a time, and the string
// is made once, of its length. At the first byte beyond ASCII, or anything the byte reader handles
// with more care (a half of a surrogate pair, an invalid escape, the text's end, a control
// character), the string is read by the byte reader instead, which tells what that means.
QString Reader::readEscapedText(const char* firstStop)
{
    const char* const start = p_ + 1;
    const char* p = firstStop;
    std::size_t size = std::size_t(firstStop - start);
    if (wideBuffer_.size() < size + 32)
        wideBuffer_.resize(std::max(size + 32, 2 * wideBuffer_.size()));
    std::copy(start, firstStop, wideBuffer_.begin());
    for (;;) {
        // Kept at least 32 units larger than what it holds: sixteen are stored at a time, past the
        // end of the plain run too.
        if (wideBuffer_.size() - size < 32)
            wideBuffer_.resize(2 * wideBuffer_.size());
        char16_t* const out = wideBuffer_.data() + size;
#if defined(__SSE2__)
        if (end_ - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const Block block = scanBlock(bytes);
            if (block.high)
                break;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
            if (block.stops == 0) {
                p += 16;
                size += 16;
                continue;
            }
            const int at = __builtin_ctz(block.stops);
            p += at;
            size += std::size_t(at);
        } else
#endif
        {
            if (p == end_)
                break;
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x80)
                break;
            if (c != '"' && c != '\\' && c >= 0x20) {
                *out = char16_t(c);
                ++p;
                ++size;
                continue;
            }
        }
        const char c = *p;
        if (c == '"') {
            p_ = p + 1;
            return QString(reinterpret_cast<const QChar*>(wideBuffer_.data()), qsizetype(size));
        }
        if (c != '\\' || end_ - p < 2)
            break;
        if (const char plain = escapedCharacters[static_cast<unsigned char>(p[1])]; plain != 0) {
            wideBuffer_[size++] = char16_t(plain);
            p += 2;
            continue;
        }
        if (p[1] != 'u' || end_ - p < 6)
            break;
        const int digits[] = {hexValue(p[2]), hexValue(p[3]), hexValue(p[4]), hexValue(p[5])};
        if ((digits[0] | digits[1] | digits[2] | digits[3]) < 0)
            break;
        const char16_t unit = char16_t(digits[0] << 12 | digits[1] << 8 | digits[2] << 4 | digits[3]);
        if (QChar::isSurrogate(unit))
            break;
        wideBuffer_[size++] = unit;
        p += 6;
    }
    // Read again from its start, as UTF-8 is read everywhere else: the text made so far and the
    // rest read alone would not always make the same (a byte order mark at the start of the rest
    // would be dropped).
    p_ = start - 1;
    bool ascii = false;
    const std::string_view bytes = scanString(stringBuffer_, &ascii);
    return textOf(bytes, ascii);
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
    bool exponent = false;
    bool negative = false;
    // The digits as one whole number, the point left out; exact while there are at most 19.
    std::uint64_t digits = 0;
    int digitCount = 0;
    int fractionDigits = 0;
};

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> exactPowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
} // namespace

static NumberText scanNumber(const char*& p, const char* end, bool* ok)
{
    NumberText number;
    const char* start = p;
    const auto digitsFrom = [&] {
        while (p != end && *p >= '0' && *p <= '9') {
            number.digits = number.digits * 10 + std::uint64_t(*p - '0');
            ++number.digitCount;
            ++p;
        }
    };
    *ok = false;
    if (p != end && *p == '-') {
        number.negative = true;
        ++p;
    }
    if (p == end || !(*p >= '0' && *p <= '9'))
        return {};
    if (*p == '0') {
        ++number.digitCount;
        ++p;
    } else {
        digitsFrom();
    }
    if (p != end && *p == '.') {
        number.integral = false;
        ++p;
        if (p == end || !(*p >= '0' && *p <= '9'))
            return {};
        const int before = number.digitCount;
        digitsFrom();
        number.fractionDigits = number.digitCount - before;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        number.integral = false;
        number.exponent = true;
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !(*p >= '0' && *p <= '9'))
            return {};
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
    }
    *ok = true;
    number.text = std::string_view(start, std::size_t(p - start));
    return number;
}

// The number's value when its digits alone give it exactly, without a general conversion: a
// whole number of up to 18 digits, or one with a fraction whose digits make a whole number that a
// double holds exactly, divided by a power of ten that it holds exactly too (the division is then
// rounded once, as the conversion would round). Dates are written so.
static bool exactInteger(const NumberText& number, qint64& value)
{
    if (!number.integral || number.digitCount > 18)
        return false;
    value = number.negative ? -qint64(number.digits) : qint64(number.digits);
    return true;
}

static bool exactDouble(const NumberText& number, double& value)
{
    if (number.exponent || number.digitCount > 19 || number.digits > (std::uint64_t(1) << 53)
        || number.fractionDigits >= int(exactPowersOfTen.size()))
        return false;
    value = double(number.digits) / exactPowersOfTen[std::size_t(number.fractionDigits)];
    if (number.negative)
        value = -value;
    return true;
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
    if (qint64 exact = 0; exactInteger(number, exact))
        return exact;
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
    if (double exact = 0; exactDouble(number, exact))
        return exact;
    double value = 0;
    const auto result = std::from_chars(number.text.data(), number.text.data() + number.text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        typeError("a number within range");
    return value;
}

namespace {
#if defined(__SSE2__)
// The values of sixteen hexadecimal digits, and a bit for each byte that is not one.
Q_ALWAYS_INLINE __m128i hexDigitValues(__m128i text, unsigned& invalid)
{
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(text, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(text, _mm_set1_epi8('9' + 1)));
    const __m128i lower = _mm_or_si128(text, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    invalid |= unsigned(~_mm_movemask_epi8(_mm_or_si128(digit, letter))) & 0xffffu;
    return _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(text, _mm_set1_epi8('0'))),
                        _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
}

// Eight bytes from sixteen digit values, two to a byte, the first of each pair the high half.
__m128i pairedDigits(__m128i values)
{
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00ff)), 4), _mm_srli_epi16(values, 8));
}
#endif

// 8-4-4-4-12 hexadecimal digits at `text`, read from their fixed places as they are checked: a
// loop that asked at each character whether a dash was due was mispredicted several times per
// identifier, and the office document holds one or more for nearly every record.
bool readDashedUuid(const char* text, QUuid& id)
{
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    std::array<uchar, 16> bytes{};
#if defined(__SSE2__)
    char digits[32];
    std::memcpy(digits, text, 8);
    std::memcpy(digits + 8, text + 9, 4);
    std::memcpy(digits + 12, text + 14, 4);
    std::memcpy(digits + 16, text + 19, 4);
    std::memcpy(digits + 20, text + 24, 12);
    unsigned invalid = 0;
    const __m128i first = hexDigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits)), invalid);
    const __m128i second = hexDigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 16)), invalid);
    if (invalid != 0)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes.data()), _mm_packus_epi16(pairedDigits(first), pairedDigits(second)));
#else
    static constexpr std::array<unsigned char, 32> digitAt = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11,
                                                              12, 14, 15, 16, 17, 19, 20, 21, 22, 24, 25,
                                                              26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    int digits = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValue(text[digitAt[2 * i]]);
        const int low = hexValue(text[digitAt[2 * i + 1]]);
        digits |= high | low;
        bytes[i] = uchar((high & 0xf) << 4 | (low & 0xf));
    }
    if (digits < 0)
        return false;
#endif
    id = QUuid(uint(bytes[0]) << 24 | uint(bytes[1]) << 16 | uint(bytes[2]) << 8 | bytes[3], ushort(bytes[4] << 8 | bytes[5]),
               ushort(bytes[6] << 8 | bytes[7]), bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14],
               bytes[15]);
    return true;
}
} // namespace

QUuid Reader::readUuid()
{
    if (peek() != '"')
        typeError("a UUID string");
    QUuid id;
    // Nearly always 36 plain characters between the quotes, read where they stand; anything else
    // (an escape, another length) is read as a string first.
    if (end_ - p_ >= 38 && p_[37] == '"' && readDashedUuid(p_ + 1, id)) {
        p_ += 38;
        return id;
    }
    const std::string_view text = scanString(stringBuffer_, nullptr);
    if (text.size() != 36 || !readDashedUuid(text.data(), id))
        throw DecodeError(QStringLiteral("invalid UUID \"%1\"").arg(QString::fromUtf8(text.data(), qsizetype(text.size()))));
    return id;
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
    // Keys that a record knows are its own to tell apart; one it does not know is checked here.
    if (repeated_ == RepeatedKeys::refused && frames_.back().callerChecksKeys)
        noteKey();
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
    enter(true, false);
}

void Reader::beginRecord()
{
    if (peek() != '{')
        typeError("an object");
    ++p_;
    enter(true, true);
}

void Reader::repeatedKey() const
{
    if (repeated_ == RepeatedKeys::refused)
        duplicateKey(key_);
}

bool Reader::nextKey()
{
    char c = peek();
    if (c == '}') {
        ++p_;
        leaveObject();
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
    keyQuote_ = p_;
#if defined(__SSE2__)
    // Nearly every key is a few plain ASCII characters, found within one block.
    if (end_ - p_ >= 17) {
        const Block block = scanBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + 1)));
        const int at = __builtin_ctz(block.stops | 0x10000u);
        if (at < 16 && !block.high && p_[1 + at] == '"') {
            key_ = std::string_view(p_ + 1, std::size_t(at));
            p_ += at + 2;
        } else {
            key_ = scanString(keyBuffer_, nullptr);
        }
    } else
#endif
    {
        key_ = scanString(keyBuffer_, nullptr);
    }
    expect(':', "expected ':'");
    if (repeated_ == RepeatedKeys::refused && !frames_.back().callerChecksKeys)
        noteKey();
    return true;
}

void Reader::beginArray()
{
    if (peek() != '[')
        typeError("an array");
    ++p_;
    enter(false, false);
}

bool Reader::nextElement()
{
    const char c = peek();
    if (c == ']') {
        ++p_;
        leaveArray();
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
    ++frames_.back().index;
    return true;
}

void Reader::finish()
{
    while (p_ != end_ && isSpace(*p_))
        ++p_;
    if (p_ != end_)
        syntaxError("unexpected text after the value");
}

Reader::Reader(QByteArrayView text, RepeatedKeys repeated, qsizetype offset, std::size_t depth) : Reader(text, repeated)
{
    p_ = begin_ + offset;
    // The containers around the array only count towards the depth: this reader never leaves the
    // array, and the places it names in errors are not the whole text's.
    frames_.resize(depth);
    frames_.back().index = 0;
}

void Reader::takeElements(const Reader& other, qsizetype count, qsizetype offset)
{
    p_ = begin_ + offset;
    afterOpen_ = false;
    // Before the closing bracket the last element taken is the current one; before an element,
    // that element is.
    frames_.back().index += p_ != end_ && *p_ == ']' ? count - 1 : count;
    skippedUnknown_ = skippedUnknown_ || other.skippedUnknown_;
    repairedText_ = repairedText_ || other.repairedText_;
}

// ---- Key tables -----------------------------------------------------------------------------

// A key is found by its length and its first and last bytes (up to eight of each), which are the
// whole key up to sixteen bytes; only the middle of a longer key is compared byte by byte.
inline KeyTable::Words KeyTable::words(std::string_view key)
{
    const char* const data = key.data();
    const std::size_t size = key.size();
    Words words;
    words.size = size;
    if (size >= 8) {
        std::memcpy(&words.head, data, 8);
        std::memcpy(&words.tail, data + size - 8, 8);
    } else if (size >= 4) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, data, 4);
        std::memcpy(&last, data + size - 4, 4);
        words.head = first;
        words.tail = last;
    } else if (size > 0) {
        words.head = std::uint64_t(static_cast<unsigned char>(data[0]))
            | std::uint64_t(static_cast<unsigned char>(data[size / 2])) << 8
            | std::uint64_t(static_cast<unsigned char>(data[size - 1])) << 16;
    }
    return words;
}

inline std::size_t KeyTable::slotOf(const Words& words) const
{
    const std::uint64_t mixed = (words.head ^ (words.tail * 0xc2b2ae3d27d4eb4full) ^ words.size) * 0x9e3779b97f4a7c15ull;
    return std::size_t(mixed >> 48) & mask_;
}

KeyTable::KeyTable(const QLatin1StringView* keys, std::size_t count)
{
    std::size_t size = 4;
    while (size < 2 * count)
        size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    keys_.assign(keys, keys + count);
    words_.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const Words key = words(view(keys[index]));
        words_.push_back(key);
        std::size_t at = slotOf(key);
        while (slots_[at].index != none)
            at = (at + 1) & mask_;
        slots_[at] = Slot{key, index};
    }
}

inline bool KeyTable::matches(const Words& sought, const Words& known, std::size_t index, std::string_view key) const
{
    return known.size == sought.size && known.head == sought.head && known.tail == sought.tail
        && (sought.size <= 16 || std::memcmp(keys_[index].data() + 8, key.data() + 8, sought.size - 16) == 0);
}

inline std::size_t KeyTable::probe(const Words& sought, std::string_view key) const
{
    for (std::size_t at = slotOf(sought);; at = (at + 1) & mask_) {
        const Slot& slot = slots_[at];
        if (slot.index == none)
            return none;
        if (matches(sought, slot.key, slot.index, key))
            return slot.index;
    }
}

std::size_t KeyTable::find(std::string_view key) const
{
    return probe(words(key), key);
}

std::size_t KeyTable::find(std::string_view key, std::size_t likely) const
{
    const Words sought = words(key);
    if (likely < words_.size() && matches(sought, words_[likely], likely, key))
        return likely;
    return probe(sought, key);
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

