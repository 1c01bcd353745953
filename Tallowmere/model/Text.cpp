#include "model/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace lnh::text {

namespace {

// Below U+0300 every code unit is one character except a CR followed by LF.
bool isSimple(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x0300)
            return false;
    }
    return true;
}

// Calls `visit(start, end)` for each character until it returns false.
template <class Visit>
void forEachCharacter(QStringView text, Visit visit)
{
    if (text.isEmpty())
        return;
    if (isSimple(text)) {
        qsizetype i = 0;
        while (i < text.size()) {
            const qsizetype end = (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? i + 2 : i + 1;
            if (!visit(i, end))
                return;
            i = end;
        }
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        if (!visit(start, end))
            return;
        start = end;
    }
}

} // namespace

QString trimmed(QStringView text)
{
    return text.trimmed().toString();
}

bool isBlank(QStringView text)
{
    return text.trimmed().isEmpty();
}

qsizetype characterCount(QStringView text)
{
    if (isSimple(text))
        return text.size() - text.count(u"\r\n");
    qsizetype count = 0;
    forEachCharacter(text, [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

bool exceedsCharacters(QStringView text, qsizetype limit)
{
    if (text.size() <= limit)
        return false; // a character is at least one code unit
    qsizetype count = 0;
    forEachCharacter(text, [&](qsizetype, qsizetype) { return ++count <= limit; });
    return count > limit;
}

QString prefixCharacters(QStringView text, qsizetype count)
{
    if (count <= 0)
        return {};
    qsizetype end = 0;
    qsizetype taken = 0;
    forEachCharacter(text, [&](qsizetype, qsizetype characterEnd) {
        end = characterEnd;
        return ++taken < count;
    });
    return text.first(end).toString();
}

CharacterPrefix takeCharacters(QStringView text, qsizetype count)
{
    CharacterPrefix prefix;
    qsizetype end = 0;
    forEachCharacter(text, [&](qsizetype, qsizetype characterEnd) {
        if (prefix.characters >= count) {
            prefix.cut = true;
            return false;
        }
        ++prefix.characters;
        end = characterEnd;
        return true;
    });
    prefix.text = text.first(end).toString();
    return prefix;
}

QString suffixCharacters(QStringView text, qsizetype count)
{
    if (count <= 0)
        return {};
    const qsizetype total = characterCount(text);
    if (total <= count)
        return text.toString();
    qsizetype start = 0;
    qsizetype index = 0;
    const qsizetype skip = total - count;
    forEachCharacter(text, [&](qsizetype, qsizetype characterEnd) {
        start = characterEnd;
        return ++index < skip;
    });
    return text.sliced(start).toString();
}

bool isAlphanumeric(char32_t scalar)
{
    if (scalar < 0x80)
        return (scalar >= u'a' && scalar <= u'z') || (scalar >= u'0' && scalar <= u'9') || (scalar >= u'A' && scalar <= u'Z');
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

bool holdsControlCharacter(QStringView text, bool allowLayout)
{
    for (const char32_t scalar : text.toUcs4()) {
        if (allowLayout && (scalar == U'\t' || scalar == U'\n' || scalar == U'\r'))
            continue;
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3; // also a lone surrogate, which is written as U+FFFD
    }
    return bytes;
}

QString prefixUtf8Bytes(QStringView text, qsizetype maxBytes)
{
    if (utf8Length(text) <= maxBytes)
        return text.toString();
    qsizetype end = 0;
    qsizetype bytes = 0;
    forEachCharacter(text, [&](qsizetype start, qsizetype characterEnd) {
        const qsizetype size = utf8Length(text.sliced(start, characterEnd - start));
        if (bytes + size > maxBytes)
            return false;
        bytes += size;
        end = characterEnd;
        return true;
    });
    return text.first(end).toString();
}

QStringView noun(qint64 count, QStringView singular, QStringView plural)
{
    return count == 1 ? singular : plural;
}

QString capitalized(QStringView text)
{
    QString result = text.toString().toLower();
    bool startOfWord = true;
    for (QChar& c : result) {
        if (c.isLetterOrNumber()) {
            if (startOfWord)
                c = c.toUpper();
            startOfWord = false;
        } else {
            startOfWord = true;
        }
    }
    return result;
}

QString folded(QStringView text)
{
    // Plain ASCII has no marks and normalises to itself: folding it is lower-casing it. Searches
    // fold every text of thousands of tasks, most of them plain.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        QString lowered(text.size(), Qt::Uninitialized);
        std::transform(text.begin(), text.end(), lowered.begin(), [](QChar c) {
            const char16_t unit = c.unicode();
            return QChar(unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit);
        });
        return lowered;
    }
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            stripped.append(c);
    }
    return stripped.toCaseFolded().normalized(QString::NormalizationForm_C);
}

int compareNumeric(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QChar ca = a[i];
        const QChar cb = b[j];
        if (ca.isDigit() && cb.isDigit() && ca.unicode() < 0x80 && cb.unicode() < 0x80) {
            qsizetype ei = i;
            while (ei < a.size() && a[ei].unicode() >= u'0' && a[ei].unicode() <= u'9')
                ++ei;
            qsizetype ej = j;
            while (ej < b.size() && b[ej].unicode() >= u'0' && b[ej].unicode() <= u'9')
                ++ej;
            qsizetype si = i;
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            qsizetype sj = j;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            // Without leading zeros the longer run is the larger number; equal lengths compare by digits.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            const int digits = a.sliced(si, ei - si).compare(b.sliced(sj, ej - sj));
            if (digits != 0)
                return digits < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (ca != cb)
            return ca.unicode() < cb.unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

void CharacterCounter::append(QStringView piece)
{
    if (piece.isEmpty())
        return;
    // Characters before the tail; the tail may hold two of them (see below).
    const qsizetype before = count() - characterCount(tail_);
    tail_.append(piece);
    qsizetype lastStart = 0;
    qsizetype previousStart = 0;
    qsizetype characters = 0;
    forEachCharacter(tail_, [&](qsizetype start, qsizetype) {
        previousStart = lastStart;
        lastStart = start;
        ++characters;
        return true;
    });
    complete_ = before + characters - 1;
    // A trailing high surrogate stands alone until its low half arrives; the completed code point
    // may then join the character before it (a skin tone, the second half of a flag, an emoji
    // after a joiner), so that character stays open too.
    const bool danglingHighSurrogate = characters > 1 && tail_.back().isHighSurrogate();
    tail_.remove(0, danglingHighSurrogate ? previousStart : lastStart);
    // A character this long can only be a run of combining marks; counting it as finished keeps
    // the work linear for such input at the cost of one character in the count.
    if (tail_.size() > 64) {
        ++complete_;
        tail_.clear();
    }
}

void CharacterCounter::reset(QStringView text)
{
    complete_ = 0;
    tail_.clear();
    append(text);
}

void appendTail(QString& tail, QStringView line, qsizetype characters)
{
    tail += line;
    tail += u'\n';
    // Cheap bound first, so that a long line is not scanned for characters as a whole; no
    // character is longer than a few code units in practice.
    const qsizetype roughBound = characters * 8;
    if (tail.size() > roughBound)
        tail = tail.last(roughBound);
    if (tail.size() > characters)
        tail = suffixCharacters(tail, characters);
}

} // namespace lnh::text
