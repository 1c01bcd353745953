#include "knowledge/KnowledgeSearch.h"

#include "model/Text.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace lnh::KnowledgeSearch {

namespace {

bool alphanumeric(char32_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z');
    switch (QChar::category(c)) {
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

// Code units ordered as the code points they belong to: surrogates (U+D800...U+DFFF) encode code
// points above every unit from U+E000 on.
char16_t codePointRank(char16_t unit)
{
    if (unit < 0xD800)
        return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

} // namespace

bool tokenLess(QStringView a, QStringView b)
{
    const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (left == a.end())
        return right != b.end();
    if (right == b.end())
        return false;
    return codePointRank(left->unicode()) < codePointRank(right->unicode());
}

bool containsToken(const QStringList& tokens, QStringView word)
{
    const auto found = std::lower_bound(tokens.begin(), tokens.end(), word,
                                        [](const QString& token, QStringView key) { return tokenLess(token, key); });
    return found != tokens.end() && QStringView(*found) == word;
}

QStringList tokens(QStringView text)
{
    const QString folded = text::folded(text);
    // Pieces are views into the folded text until the duplicates are gone: a long text repeats
    // most of its words, and only the distinct ones become texts of their own.
    std::vector<QStringView> pieces;
    QSet<QStringView> seen;
    qsizetype start = -1;
    const auto close = [&](qsizetype end) {
        if (start < 0)
            return;
        const QStringView piece = QStringView(folded).sliced(start, end - start);
        if (text::exceedsCharacters(piece, 1) && !seen.contains(piece)) {
            seen.insert(piece);
            pieces.push_back(piece);
        }
        start = -1;
    };
    const qsizetype size = folded.size();
    for (qsizetype i = 0; i < size;) {
        char32_t c = folded[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < size && folded[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(folded[i], folded[i + 1]);
            width = 2;
        }
        if (alphanumeric(c)) {
            if (start < 0)
                start = i;
        } else {
            close(i);
        }
        i += width;
    }
    close(size);
    std::sort(pieces.begin(), pieces.end(), tokenLess);
    QStringList words;
    words.reserve(qsizetype(pieces.size()));
    for (QStringView piece : pieces)
        words.append(piece.toString());
    return words;
}

} // namespace lnh::KnowledgeSearch
