#include "BridgeJson.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace lnh::bridge {

namespace {

// As deep as the document decoder goes; deeper text is refused by both roads alike.
constexpr int kMaxDepth = 1024;
// Integers up to this many digits are exact in a double, so the encoder writes them unchanged.
constexpr int kMaxPlainDigits = 15;

using Byte = unsigned char;

bool isDigit(Byte c)
{
    return c >= '0' && c <= '9';
}

bool isHex(Byte c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class Scanner {
public:
    // `compact`: the stricter rules of isCompactSorted().
    Scanner(QByteArrayView text, bool compact)
        : begin_(reinterpret_cast<const Byte*>(text.data())), p_(begin_), end_(begin_ + text.size()), compact_(compact)
    {
    }

    bool document(LineShape* shape)
    {
        space();
        if (p_ == end_ || *p_ != '{')
            return false;
        if (!object(shape))
            return false;
        space();
        return p_ == end_;
    }

private:
    void space()
    {
        if (compact_)
            return;
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    bool value()
    {
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{':
            return object(nullptr);
        case '[':
            return array();
        case '"':
            return string(nullptr);
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    bool word(const char* text)
    {
        const size_t length = std::strlen(text);
        if (size_t(end_ - p_) < length || std::memcmp(p_, text, length) != 0)
            return false;
        p_ += length;
        return true;
    }

    // `shape` is set for the top-level object only: its "id" member is looked for there.
    bool object(LineShape* shape)
    {
        if (++depth_ > kMaxDepth)
            return false;
        ++p_; // '{'
        if (closes('}'))
            return true;
        QByteArrayView previous;
        bool first = true;
        for (;;) {
            if (p_ == end_ || *p_ != '"')
                return false;
            bool escaped = false;
            const Byte* keyBegin = p_ + 1;
            if (!string(&escaped))
                return false;
            const QByteArrayView key(keyBegin, p_ - 1 - keyBegin);
            if (compact_) {
                // The encoder writes keys in ascending order and never twice; only plain ASCII keys
                // compare the same bytewise as the encoder compares them.
                if (escaped || std::any_of(key.begin(), key.end(), [](char c) { return Byte(c) >= 0x80; }))
                    return false;
                if (!first && !(previous < key))
                    return false;
                previous = key;
                first = false;
            }
            space();
            if (p_ == end_ || *p_ != ':')
                return false;
            ++p_;
            space();
            const Byte* valueBegin = p_;
            if (!value())
                return false;
            if (shape) {
                if (escaped)
                    shape->id = LineShape::Id::Unsure;
                else if (key == "id")
                    shape->id = shape->id == LineShape::Id::Absent ? LineShape::Id::Present : LineShape::Id::Unsure;
                if (key == "id" && shape->id == LineShape::Id::Present) {
                    shape->idBegin = valueBegin - begin_;
                    shape->idLength = p_ - valueBegin;
                }
            }
            const std::optional<bool> ended = next('}');
            if (!ended)
                return false;
            if (*ended)
                return true;
        }
    }

    // At the start of a container's content: whether it closes at once (and then closes it).
    bool closes(Byte close)
    {
        space();
        if (p_ < end_ && *p_ == close) {
            ++p_;
            --depth_;
            return true;
        }
        return false;
    }

    // After one member or element: true once the container closes (and then closes it), false
    // after a comma and the space that follows it, nothing when the text breaks off or holds
    // anything else.
    std::optional<bool> next(Byte close)
    {
        space();
        if (p_ == end_)
            return std::nullopt;
        if (*p_ == close) {
            ++p_;
            --depth_;
            return true;
        }
        if (*p_ != ',')
            return std::nullopt;
        ++p_;
        space();
        return false;
    }

    bool array()
    {
        if (++depth_ > kMaxDepth)
            return false;
        ++p_; // '['
        if (closes(']'))
            return true;
        for (;;) {
            if (!value())
                return false;
            const std::optional<bool> ended = next(']');
            if (!ended)
                return false;
            if (*ended)
                return true;
        }
    }

    bool string(bool* escaped)
    {
        ++p_; // '"'
        while (p_ < end_) {
            const Byte c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20)
                return false; // a raw control character; the encoder escapes every one
            if (c == '\\') {
                if (escaped)
                    *escaped = true;
                if (++p_ == end_)
                    return false;
                switch (*p_) {
                case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
                    ++p_;
                    break;
                case '/':
                    if (compact_)
                        return false; // the encoder writes the slash bare
                    ++p_;
                    break;
                case 'u':
                    // The encoder writes most of these as the character itself.
                    if (compact_ || end_ - p_ < 5 || !isHex(p_[1]) || !isHex(p_[2]) || !isHex(p_[3]) || !isHex(p_[4]))
                        return false;
                    p_ += 5;
                    break;
                default:
                    return false;
                }
            } else if (c < 0x80) {
                ++p_;
            } else if (!utf8()) {
                return false;
            }
        }
        return false;
    }

    // One multi-byte UTF-8 sequence: no overlong forms, no surrogates, nothing past U+10FFFF.
    bool utf8()
    {
        const Byte lead = *p_;
        int more;
        Byte low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end_ - p_ <= more)
            return false;
        if (p_[1] < low || p_[1] > high)
            return false;
        for (int i = 2; i <= more; ++i)
            if ((p_[i] & 0xC0) != 0x80)
                return false;
        p_ += more + 1;
        return true;
    }

    bool number()
    {
        const Byte* start = p_;
        if (p_ < end_ && *p_ == '-')
            ++p_;
        if (p_ == end_ || !isDigit(*p_))
            return false;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && isDigit(*p_))
                ++p_;
        }
        if (compact_) {
            const qsizetype digits = p_ - start - (*start == '-' ? 1 : 0);
            if (digits > kMaxPlainDigits || (*start == '-' && start[1] == '0'))
                return false; // "-0" comes back as 0
            // A fraction or an exponent may come back written differently.
            return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !isDigit(*p_))
                return false;
            while (p_ < end_ && isDigit(*p_))
                ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || !isDigit(*p_))
                return false;
            while (p_ < end_ && isDigit(*p_))
                ++p_;
        }
        return true;
    }

    const Byte* const begin_;
    const Byte* p_;
    const Byte* const end_;
    const bool compact_;
    int depth_ = 0;
};

} // namespace

LineShape inspectLine(QByteArrayView line)
{
    LineShape shape;
    shape.object = Scanner(line, false).document(&shape);
    if (!shape.object)
        shape = LineShape{};
    return shape;
}

bool isCompactSorted(QByteArrayView text)
{
    return Scanner(text, true).document(nullptr);
}

} // namespace lnh::bridge
