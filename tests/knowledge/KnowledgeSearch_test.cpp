#include "knowledge/KnowledgeSearch.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// A record as ranking sees it: title, body, source, the update time as seconds and the id.
KnowledgeRecord note(const QString& title, const QString& body, double updated, const QString& id = {},
                     const QString& source = {})
{
    KnowledgeRecord record;
    if (!id.isEmpty())
        record.id = QUuid::fromString(id);
    record.title = title;
    record.body = body;
    record.source = source;
    record.updatedAt = Date{updated};
    return record;
}

QStringList titlesOf(const QList<KnowledgeRecord>& records)
{
    QStringList titles;
    for (const KnowledgeRecord& record : records)
        titles.append(record.title);
    return titles;
}

TEST(KnowledgeSearch, RankingScoresTitleWordsFiveAndBodyOrSourceWordsOne)
{
    const QList<KnowledgeRecord> records{
        note(u"Deploy"_s, u"Use the key from the vault."_s, 10),
        note(u"Deploy checklist"_s, u"Deploy only after review."_s, 20),
        note(u"Vault"_s, u"Where keys live."_s, 30),
        note(u"Vendors"_s, u"Nothing to deploy here."_s, 40, {}, u"Deploy key rotation memo"_s),
        note(u"Unrelated"_s, u"Lunch menu."_s, 50),
        note(u"RESUME of the candidate"_s, u"On file."_s, 5),
    };
    const struct {
        const char* name;
        QString query;
        QStringList titles;
    } cases[] = {
        {"title and body words add up (5 + 1), a word in both counts 5", u"deploy key"_s,
         {u"Deploy"_s, u"Deploy checklist"_s, u"Vendors"_s}},
        {"the source counts as body text", u"rotation"_s, {u"Vendors"_s}},
        {"repeating a word does not raise its score", u"vault vault vault key"_s, {u"Vault"_s, u"Deploy"_s, u"Vendors"_s}},
        {"words are folded on both sides", u"Résumé"_s, {u"RESUME of the candidate"_s}},
        {"a record without a matching word is left out", u"invoice"_s, {}},
        {"a query without words keeps every record, newest first", u"a ? x"_s,
         {u"Unrelated"_s, u"Vendors"_s, u"Vault"_s, u"Deploy checklist"_s, u"Deploy"_s, u"RESUME of the candidate"_s}},
        {"an empty query too", u""_s,
         {u"Unrelated"_s, u"Vendors"_s, u"Vault"_s, u"Deploy checklist"_s, u"Deploy"_s, u"RESUME of the candidate"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titlesOf(KnowledgeSearch::ranked(records, c.query, 50)), c.titles);
    }
    EXPECT_TRUE(KnowledgeSearch::ranked({}, u"deploy"_s, 5).isEmpty());
    EXPECT_TRUE(KnowledgeSearch::ranked({}, u""_s, 5).isEmpty());
}

TEST(KnowledgeSearch, EqualScoresAndTimesAreOrderedByTheTextOfTheirIDsWhateverTheInputOrder)
{
    // Ordered as texts: digits before letters, and the first group decides before the variant
    // bits of the fourth one.
    const QStringList ids{u"0fffffff-ffff-4fff-bfff-ffffffffffff"_s, u"10000000-0000-4000-8000-000000000009"_s,
                          u"10000000-0000-4000-8000-00000000000a"_s, u"a0000000-0000-4000-8000-000000000000"_s};
    QList<KnowledgeRecord> records;
    for (const QString& id : ids)
        records.append(note(id.toUpper(), u"same words"_s, 100, id));
    const QStringList expected{ids[0].toUpper(), ids[1].toUpper(), ids[2].toUpper(), ids[3].toUpper()};
    std::ranges::sort(records, {}, [](const KnowledgeRecord& r) { return r.title; });
    do {
        for (const QString& query : {u"words"_s, u""_s})
            EXPECT_EQ(titlesOf(KnowledgeSearch::ranked(records, query, 10)), expected);
    } while (std::ranges::next_permutation(records, {}, [](const KnowledgeRecord& r) { return r.title; }).found);
}

TEST(KnowledgeSearch, TheLimitIsHeldToOneToTwoHundred)
{
    QList<KnowledgeRecord> records;
    for (int i = 0; i < 201; ++i)
        records.append(note(u"Note"_s, u"Body"_s, i));
    const struct {
        qsizetype limit;
        qsizetype count;
    } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {8, 8}, {200, 200}, {201, 200}, {500, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const QList<KnowledgeRecord> best = KnowledgeSearch::ranked(records, u"note"_s, c.limit);
        ASSERT_EQ(best.size(), c.count);
        EXPECT_EQ(best.first().updatedAt, Date{200});
    }
}

} // namespace
} // namespace lnh
