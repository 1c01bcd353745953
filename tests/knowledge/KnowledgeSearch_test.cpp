#include "knowledge/KnowledgeSearch.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(KnowledgeSearch, TokensAreFoldedWordsOfTwoOrMoreCharactersEachOnceInOrder)
{
    const struct {
        const char* name;
        QString text;
        QStringList tokens;
    } cases[] = {
        {"case, punctuation and repeats", u"The API-key, the api KEY & mp3!"_s, {u"api"_s, u"key"_s, u"mp3"_s, u"the"_s}},
        {"accents and case fold alike", u"Déjà DEJA deja"_s, {u"deja"_s}},
        {"résumé matches RESUME", u"Résumé"_s, {u"resume"_s}},
        {"a one-letter piece is dropped", u"e-mail"_s, {u"mail"_s}},
        {"only short words", u"a b ? x y z"_s, {}},
        {"empty", u""_s, {}},
        {"line breaks and tabs separate", u"one\ntwo\tthree\r\nfour"_s, {u"four"_s, u"one"_s, u"three"_s, u"two"_s}},
        {"digits stay in words", u"v2 2025-03-01 42"_s, {u"01"_s, u"03"_s, u"2025"_s, u"42"_s, u"v2"_s}},
        {"letters of other scripts are words", u"Привет, 東京!"_s, {u"привет"_s, u"東京"_s}},
        {"symbols separate", u"a+b=c€uro_x"_s, {u"uro"_s}},
        {"an emoji separates and is no word", u"ok👩‍💻go"_s, {u"go"_s, u"ok"_s}},
        {"a letter beyond U+FFFF is a letter", u"𝐀𝐁 ab"_s, {u"ab"_s, u"𝐀𝐁"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KnowledgeSearch::tokens(c.text), c.tokens);
    }
}

TEST(KnowledgeSearch, TwoCharactersMeansTwoCharactersAsTheOwnerSeesThem)
{
    // One letter with a spacing mark is one character, so it is no word; two of them are.
    const QString ki = u"कि"_s;
    EXPECT_EQ(KnowledgeSearch::tokens(ki), QStringList{});
    const QString twice = ki + ki;
    EXPECT_EQ(KnowledgeSearch::tokens(twice), QStringList{twice});
}

TEST(KnowledgeSearch, TokensAreOrderedByCodePoints)
{
    // U+E000 is above every surrogate in UTF-16 units but below the code points they encode.
    const QString high = u"x𐐨"_s; // U+10428
    const QString private_ = u"x\uE000"_s;
    EXPECT_TRUE(KnowledgeSearch::tokenLess(private_, high));
    EXPECT_FALSE(KnowledgeSearch::tokenLess(high, private_));
    EXPECT_TRUE(KnowledgeSearch::tokenLess(u"ab"_s, u"abc"_s));
    EXPECT_FALSE(KnowledgeSearch::tokenLess(u"ab"_s, u"ab"_s));

    const QStringList sorted = KnowledgeSearch::tokens(u"zz ab ﬃx 𐐀x"_s);
    for (qsizetype i = 1; i < sorted.size(); ++i)
        EXPECT_TRUE(KnowledgeSearch::tokenLess(sorted[i - 1], sorted[i])) << sorted.join(u' ').toStdString();
    for (const QString& token : sorted)
        EXPECT_TRUE(KnowledgeSearch::containsToken(sorted, token));
    EXPECT_FALSE(KnowledgeSearch::containsToken(sorted, u"a"_s));
    EXPECT_FALSE(KnowledgeSearch::containsToken({}, u"ab"_s));
}

} // namespace
} // namespace lnh
