#include "knowledge/KnowledgeSearch.h"

#include "model/Text.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>
#include <vector>

namespace lnh::KnowledgeSearch {

namespace {

// Code units ordered as the code points they belong to: surrogates (U+D800...U+DFFF) encode code
// points above every unit from U+E000 on.
char16_t codePointRank(char16_t unit)
{
    if (unit < 0xD800)
        return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

// The order of the ids' canonical texts (upper-case hexadecimal with hyphens) without writing
// them: every group has a fixed number of digits, and digits sort before letters.
bool idTextLess(const QUuid& a, const QUuid& b)
{
    if (std::tie(a.data1, a.data2, a.data3) != std::tie(b.data1, b.data2, b.data3))
        return std::tie(a.data1, a.data2, a.data3) < std::tie(b.data1, b.data2, b.data3);
    return std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4), std::end(b.data4));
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
        if (text::isAlphanumeric(c)) {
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

QList<KnowledgeRecord> ranked(const QList<KnowledgeRecord>& records, QStringView query, qsizetype limit)
{
    const QStringList words = tokens(query);
    struct Scored {
        qint64 score;
        const KnowledgeRecord* record;
    };
    std::vector<Scored> kept;
    kept.reserve(std::size_t(records.size()));
    for (const KnowledgeRecord& record : records) {
        qint64 score = 0;
        if (!words.isEmpty()) {
            const QStringList title = tokens(record.title);
            // The body is read only when a word is missing from the title: a title match counts
            // 5 whether or not the body has the word too.
            std::optional<QStringList> text;
            for (const QString& word : words) {
                if (containsToken(title, word)) {
                    score += 5;
                    continue;
                }
                if (!text)
                    text = tokens(QString(record.body + u' ' + record.source));
                if (containsToken(*text, word))
                    score += 1;
            }
            if (score < 1)
                continue;
        }
        kept.push_back(Scored{score, &record});
    }
    const auto better = [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.record->updatedAt != b.record->updatedAt)
            return a.record->updatedAt > b.record->updatedAt;
        return idTextLess(a.record->id, b.record->id);
    };
    const auto count = std::size_t(std::min(qsizetype(kept.size()), std::clamp(limit, qsizetype(1), maxRanked)));
    std::partial_sort(kept.begin(), kept.begin() + std::ptrdiff_t(count), kept.end(), better);
    QList<KnowledgeRecord> best;
    best.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i)
        best.append(*kept[i].record);
    return best;
}

} // namespace lnh::KnowledgeSearch
