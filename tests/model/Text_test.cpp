// Text rules: trimming, counting user-perceived characters, UTF-8 limits, folding and
// numeric ordering.

#include "model/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lnh {
namespace {

using namespace lnh::text;

QString S(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// Characters spelled out with escapes so that the source shows every code point.
const QString kFamily = S(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"); // one emoji, 11 units
const QString kThumbsUpTone = S(u"\U0001F44D\U0001F3FD");
const QString kGermany = S(u"\U0001F1E9\U0001F1EA");
const QString kFrance = S(u"\U0001F1EB\U0001F1F7");
const QString kEngland = S(u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F");
const QString kRainbowFlag = S(u"\U0001F3F3\uFE0F\u200D\U0001F308");
const QString kEAcuteDecomposed = S(u"e\u0301");

struct Counted {
    const char* name;
    QString text;
    qsizetype characters;
};

// Texts whose character count is known; every counting rule below is checked against them.
const QList<Counted>& corpus()
{
    static const QList<Counted> texts = {
        {"empty", QString(), 0},
        {"ascii", QStringLiteral("Hello, world"), 12},
        {"latin-1 letters", S(u"Gr\u00FC\u00DFe \u00A9"), 7},
        {"precomposed accent", S(u"caf\u00E9"), 4},
        {"combining accent", S(u"cafe\u0301"), 4},
        {"two combining marks", S(u"a\u0301\u0323b"), 2},
        {"CR LF is one character", QStringLiteral("a\r\nb"), 3},
        {"CR CR LF", QStringLiteral("\r\r\n"), 2},
        {"LF CR", QStringLiteral("\n\r"), 2},
        {"CR LF among wide characters", S(u"\u00E9\r\n\u4E2D\r\n"), 4},
        {"CJK", S(u"\u65E5\u672C\u8A9E"), 3},
        {"supplementary ideograph", S(u"\U00020000x"), 2},
        {"ZWJ family", kFamily, 1},
        {"family among text", S(u"a") + kFamily + S(u"b"), 3},
        {"skin tone", kThumbsUpTone, 1},
        {"rainbow flag", kRainbowFlag, 1},
        {"two flags", kGermany + kFrance, 2},
        {"three regional indicators", kGermany + S(u"\U0001F1EB"), 2},
        {"tag flag", kEngland, 1},
        {"hangul jamo syllable", S(u"\u1100\u1161\u11A8\u1100"), 2},
        {"emoji and combining marks", S(u"x") + kThumbsUpTone + kEAcuteDecomposed + S(u"\r\n"), 4},
    };
    return texts;
}

TEST(Text, TrimmedRemovesWhiteSpaceAndLineBreaksAtBothEnds)
{
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("  two words  "), QStringLiteral("two words")},
        {QStringLiteral("\r\n\t line one\n\nline two \r\n"), QStringLiteral("line one\n\nline two")},
        // no-break space, next line, line and paragraph separators, ideographic space
        {S(u"\u00A0\u0085 x \u2028\u2029\u3000"), QStringLiteral("x")},
        {S(u" ") + kEAcuteDecomposed + S(u"\n"), kEAcuteDecomposed},
        {QStringLiteral(" \t\r\n "), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(trimmed(c.text), c.expected);
        EXPECT_EQ(isBlank(c.text), c.expected.isEmpty());
    }
}

TEST(Text, CountsUserPerceivedCharacters)
{
    for (const Counted& c : corpus()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(characterCount(c.text), c.characters);
        EXPECT_FALSE(exceedsCharacters(c.text, c.characters));
        EXPECT_FALSE(exceedsCharacters(c.text, c.characters + 1));
        if (c.characters > 0) {
            EXPECT_TRUE(exceedsCharacters(c.text, c.characters - 1));
        }
    }
}

TEST(Text, PrefixAndSuffixTakeWholeCharacters)
{
    const struct {
        QString text;
        qsizetype count;
        QString prefix;
        QString suffix;
    } cases[] = {
        {kEAcuteDecomposed + S(u"x"), 1, kEAcuteDecomposed, QStringLiteral("x")},
        {S(u"x") + kEAcuteDecomposed, 1, QStringLiteral("x"), kEAcuteDecomposed},
        {kGermany + kFrance, 1, kGermany, kFrance},
        {QStringLiteral("a\r\nb"), 2, QStringLiteral("a\r\n"), QStringLiteral("\r\nb")},
        {kFamily + S(u"!") + kFamily, 2, kFamily + S(u"!"), S(u"!") + kFamily},
        {QStringLiteral("abc"), 0, QString(), QString()},
        {QStringLiteral("abc"), -1, QString(), QString()},
        {QStringLiteral("abc"), 3, QStringLiteral("abc"), QStringLiteral("abc")},
        {kThumbsUpTone, 5, kThumbsUpTone, kThumbsUpTone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.count));
        EXPECT_EQ(prefixCharacters(c.text, c.count), c.prefix);
        EXPECT_EQ(suffixCharacters(c.text, c.count), c.suffix);
        EXPECT_EQ(takeCharacters(c.text, c.count).text, c.prefix);
    }

    // Any split into a prefix of n characters and a suffix of the rest gives back the text.
    for (const Counted& c : corpus()) {
        SCOPED_TRACE(c.name);
        for (qsizetype n = 0; n <= c.characters; ++n) {
            const QString prefix = prefixCharacters(c.text, n);
            const QString suffix = suffixCharacters(c.text, c.characters - n);
            EXPECT_EQ(prefix + suffix, c.text) << "n = " << n;
            EXPECT_EQ(characterCount(prefix), n);
            EXPECT_EQ(characterCount(suffix), c.characters - n);
            // The one-pass form tells the same prefix, its length and whether anything was left.
            const CharacterPrefix taken = takeCharacters(c.text, n);
            EXPECT_EQ(taken.text, prefix) << "n = " << n;
            EXPECT_EQ(taken.characters, n);
            EXPECT_EQ(taken.cut, n < c.characters) << "n = " << n;
        }
        const CharacterPrefix whole = takeCharacters(c.text, c.characters + 1);
        EXPECT_EQ(whole.characters, c.characters);
        EXPECT_FALSE(whole.cut);
    }
}

TEST(Text, Utf8LengthMatchesTheEncodedText)
{
    for (const Counted& c : corpus()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8Length(c.text), c.text.toUtf8().size());
    }
}

TEST(Text, Utf8PrefixKeepsWholeCharactersWithinTheLimit)
{
    const struct {
        QString text;
        qsizetype maxBytes;
        QString expected;
    } cases[] = {
        {S(u"a\u00E9"), 2, QStringLiteral("a")},      // é needs two bytes
        {S(u"a\u00E9"), 3, S(u"a\u00E9")},      // exactly fits
        {kEAcuteDecomposed, 2, QString()},                  // the mark alone would fit, the character does not
        {S(u"ab\U0001F600"), 5, QStringLiteral("ab")}, // the emoji is four bytes
        {kFamily + S(u"x"), 25, kFamily},
        {kFamily, 24, QString()},
        {QStringLiteral("a\r\nb"), 2, QStringLiteral("a")}, // CR LF is not cut between CR and LF
        {QStringLiteral("abc"), 0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.maxBytes));
        EXPECT_EQ(prefixUtf8Bytes(c.text, c.maxBytes), c.expected);
    }

    // For every limit: a prefix that fits, ends between characters, and is the longest such prefix.
    for (const Counted& c : corpus()) {
        SCOPED_TRACE(c.name);
        const qsizetype total = c.text.toUtf8().size();
        for (qsizetype maxBytes = 0; maxBytes <= total + 1; ++maxBytes) {
            const QString prefix = prefixUtf8Bytes(c.text, maxBytes);
            ASSERT_TRUE(c.text.startsWith(prefix)) << "max " << maxBytes;
            const qsizetype taken = characterCount(prefix);
            EXPECT_EQ(prefixCharacters(c.text, taken), prefix) << "max " << maxBytes;
            EXPECT_LE(prefix.toUtf8().size(), maxBytes);
            if (taken < c.characters) {
                EXPECT_GT(prefixCharacters(c.text, taken + 1).toUtf8().size(), maxBytes) << "max " << maxBytes;
            }
        }
    }
}

TEST(Text, FoldedIgnoresCaseAndDiacritics)
{
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {S(u"Gesch\u00E4ftsf\u00FChrer"), QStringLiteral("geschaftsfuhrer")},
        {S(u"GESCH\u00C4FTSF\u00DCHRER"), QStringLiteral("geschaftsfuhrer")},
        {S(u"\u00C5NGSTR\u00D6M"), QStringLiteral("angstrom")},
        {S(u"Cre\u0300me Br\u00FBl\u00E9e"), QStringLiteral("creme brulee")}, // one mark decomposed
        {S(u"\u0130stanbul"), QStringLiteral("istanbul")},
        {S(u"Zo\u00EB 42-B"), QStringLiteral("zoe 42-b")},
        {S(u"\u03A3\u039F\u03A6\u0399\u0391"), S(u"\u03C3\u03BF\u03C6\u03B9\u03B1")},
        {QStringLiteral("Plain ASCII: [Z@A`z] 09 ~\t"), QStringLiteral("plain ascii: [z@a`z] 09 ~\t")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(folded(c.text), c.expected);
    }
}

TEST(Text, CapitalizedUppersTheFirstLetterOfEachWordAndLowersTheRest)
{
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("xhigh"), QStringLiteral("Xhigh")},
        {QStringLiteral("HIGH"), QStringLiteral("High")},
        {QStringLiteral("team plan"), QStringLiteral("Team Plan")},
        {QStringLiteral("free_tier-v2"), QStringLiteral("Free_Tier-V2")},
        {QStringLiteral("2x fast"), QStringLiteral("2x Fast")}, // a digit starts the word
        {S(u"élite"), S(u"Élite")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(capitalized(c.text), c.expected);
    }
}

TEST(Text, CompareNumericOrdersDigitRunsByValue)
{
    const struct {
        QString a;
        QString b;
        int expected; // sign of compareNumeric(a, b)
    } cases[] = {
        {QStringLiteral("model-9"), QStringLiteral("model-10"), -1},
        {QStringLiteral("model-10"), QStringLiteral("model-10"), 0},
        {QString(), QString(), 0},
        {QStringLiteral("model"), QStringLiteral("model-1"), -1},
        {QStringLiteral("model-1"), QStringLiteral("model-1b"), -1},
        {QString(), QStringLiteral("a"), -1},
        {QStringLiteral("v2.10.1"), QStringLiteral("v2.9.7"), 1},
        {QStringLiteral("a2b10"), QStringLiteral("a2b9"), 1},
        {QStringLiteral("a10b1"), QStringLiteral("a9b2"), 1},
        {QStringLiteral("img-007"), QStringLiteral("img-10"), -1},
        // longer than any machine integer
        {QStringLiteral("x99999999999999999999999"), QStringLiteral("x100000000000000000000000"), -1},
        {QStringLiteral("x18446744073709551617"), QStringLiteral("x18446744073709551616"), 1},
        // other characters by code unit: upper case before lower case
        {QStringLiteral("Model"), QStringLiteral("model"), -1},
        {QStringLiteral("gpt-4o"), QStringLiteral("gpt-4-turbo"), 1},
    };
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " vs " + c.b.toStdString());
        EXPECT_EQ(sign(compareNumeric(c.a, c.b)), c.expected);
        EXPECT_EQ(sign(compareNumeric(c.b, c.a)), -c.expected);
    }
}

// Feeds `pieces` one after another and checks the count after each against the whole text so far.
void expectCounterFollows(const QStringList& pieces)
{
    CharacterCounter counter;
    QString soFar;
    for (const QString& piece : pieces) {
        counter.append(piece);
        soFar += piece;
        ASSERT_EQ(counter.count(), characterCount(soFar)) << "after " << soFar.size() << " code units";
    }
}

TEST(Text, CharacterCounterMatchesTheWholeTextWhereverPiecesSplit)
{
    // Splits inside a character: a base letter then its mark, a flag between its two regional
    // indicators, CR then LF, an emoji sequence after its joiner.
    expectCounterFollows({QStringLiteral("cafe"), S(u"\u0301"), S(u"\u0323 ok")});
    expectCounterFollows({S(u"\U0001F1E9"), S(u"\U0001F1EA\U0001F1EB"), S(u"\U0001F1F7")});
    expectCounterFollows({QStringLiteral("line\r"), QStringLiteral("\nnext\r"), QStringLiteral("\r\n")});
    expectCounterFollows({S(u"\U0001F468\u200D"), S(u"\U0001F469\u200D\U0001F467"), S(u"!")});
    expectCounterFollows({QStringLiteral("x"), QString(), QStringLiteral("y")});

    // Every two-piece split, and one code unit at a time (which also splits surrogate pairs).
    for (const Counted& c : corpus()) {
        SCOPED_TRACE(c.name);
        for (qsizetype at = 0; at <= c.text.size(); ++at)
            expectCounterFollows({c.text.first(at), c.text.sliced(at)});
        QStringList units;
        for (QChar unit : c.text)
            units.append(QString(unit));
        expectCounterFollows(units);
    }
}

TEST(Text, CharacterCounterStartsFromAndResetsToAText)
{
    const QString start = kGermany + S(u"\U0001F1EB");
    CharacterCounter counter(start);
    EXPECT_EQ(counter.count(), 2);
    counter.append(S(u"\U0001F1F7"));
    EXPECT_EQ(counter.count(), 2);

    counter.reset(QStringLiteral("e"));
    counter.append(S(u"\u0301"));
    EXPECT_EQ(counter.count(), 1);

    counter.reset();
    EXPECT_EQ(counter.count(), 0);
    counter.append(S(u"\u0301"));
    EXPECT_EQ(counter.count(), 1);
}

} // namespace
} // namespace lnh
