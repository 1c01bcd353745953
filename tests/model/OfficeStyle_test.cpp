#include "model/OfficeStyle.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(OfficeStyleTest, ResolvesFromTheWordsOfBothNames)
{
    struct Case {
        const char* what;
        std::optional<OfficeStyle> style;
        QString office;
        QString company;
        OfficeStyle expected;
    };
    const Case cases[] = {
        {"a chosen style stays", OfficeStyle::garden, u"Toy Lab"_s, u"Acme"_s, OfficeStyle::garden},
        {"executive stays", OfficeStyle::executive, u"Toy"_s, u""_s, OfficeStyle::executive},
        {"atelier stays", OfficeStyle::atelier, u"HQ"_s, u"Quillmarsh"_s, OfficeStyle::atelier},
        {"toy in the office name", OfficeStyle::automatic, u"Toy Lab"_s, u"Acme"_s, OfficeStyle::atelier},
        {"toy in the company name", OfficeStyle::automatic, u"Studio"_s, u"The Toy Company"_s, OfficeStyle::atelier},
        {"punctuation separates words", OfficeStyle::automatic, u"Toy-Box HQ"_s, u""_s, OfficeStyle::atelier},
        {"whole words only", OfficeStyle::automatic, u"Toys"_s, u"Acme"_s, OfficeStyle::executive},
        {"toyota is no toy", OfficeStyle::automatic, u"Toyota"_s, u""_s, OfficeStyle::executive},
        {"osgar", OfficeStyle::automatic, u"Osgar"_s, u""_s, OfficeStyle::atelier},
        {"quillmarsh is a substring test", OfficeStyle::automatic, u"HQ"_s, u"Quillmarsh Ltd"_s, OfficeStyle::garden},
        {"quillmarsh inside a word", OfficeStyle::automatic, u"BigQuillmarshes"_s, u""_s, OfficeStyle::garden},
        {"an apostrophe separates", OfficeStyle::automatic, u"Orrin's desk"_s, u""_s, OfficeStyle::garden},
        {"voq upper-case", OfficeStyle::automatic, u"VOQ"_s, u"Acme"_s, OfficeStyle::garden},
        {"digits join a word", OfficeStyle::automatic, u"voq2"_s, u"Acme"_s, OfficeStyle::executive},
        {"both names empty", OfficeStyle::automatic, u""_s, u""_s, OfficeStyle::executive},
        {"unset counts as automatic", std::nullopt, u"Toy"_s, u""_s, OfficeStyle::atelier},
        {"toy before quillmarsh", OfficeStyle::automatic, u"Toy"_s, u"Quillmarsh"_s, OfficeStyle::atelier},
        {"words across the join", OfficeStyle::automatic, u"Big"_s, u"toy"_s, OfficeStyle::atelier},
        {"unicode lower-casing", OfficeStyle::automatic, u"ÖRRIN"_s, u""_s, OfficeStyle::executive},
        {"letters beyond the basic plane join a word", OfficeStyle::automatic, u"toy\U0001D400"_s, u""_s,
         OfficeStyle::executive},
    };
    for (const Case& c : cases)
        EXPECT_EQ(officeStyle::resolved(c.style, c.office, c.company), c.expected) << c.what;
}

} // namespace
} // namespace lnh
