#include "model/AgentNaming.h"
#include "model/WorkRecords.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh {

namespace {

struct NameCase {
    const char* name;
    bool personal;
};

} // namespace

TEST(AgentNaming, TellsPersonalNamesFromRoles)
{
    const NameCase cases[] = {
        // Names of people.
        {"Alex", true},
        {"Al", true},
        {"  Morgan \n", true}, // surrounding space and line breaks are trimmed away
        {"Anna-Lena Berg", true},
        {"Mary Jane van Dyke", true},
        {"Zoë", true},
        {"Renée O’Brien", true},
        {"Łukasz", true},
        {"Müller", true},
        {"Jo 2", true},
        {"Александра", true},
        {"山田 太郎", true},
        {"Testa", true},         // a reserved word only counts as a whole word
        {"Designa Ray", true},
        {"Agentha", true},
        // Reserved words, in any case, with or without accents, alone or among others.
        {"Orchestrator", false},
        {"coordinator", false},
        {"CEO", false},
        {"GF", false},
        {"Geschäftsführer", false},
        {"GESCHAFTSFUHRER", false},
        {"Alex the Engineer", false},
        {"Dev Manager Jo", false},
        {"QA-Lead", false},      // joined by punctuation it is still a word of its own
        {"Recherche/Alex", false},
        {"Max Assistenz", false},
        {"Aushilfe", false},
        {"Entwickler", false},
        {"Backend Bob", false},
        {"Worker 7", false},
        {"Sales", false},
        {"Réview", false},
        // Length, measured in characters after trimming.
        {"A", false},
        {" A ", false},
        {"", false},
        {"   ", false},
        // Word count.
        {"Ann Marie Louise Berg", true},
        {"Ann Marie Louise van Berg", false},
        {"Ann  \t Marie", true},
        // A letter is needed; a line break inside is refused.
        {"42", false},
        {"-- --", false},
        {"Ann\nBerg", false},
        {"Ann\r\nBerg", false},
        {"Ann\u2028Berg", false},
    };
    for (const NameCase& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(AgentNaming::isPersonal(name), c.personal) << c.name;
    }
}

TEST(AgentNaming, CountsCharactersAsTheOwnerSeesThem)
{
    EXPECT_TRUE(AgentNaming::isPersonal(QString(70, u'a')));
    EXPECT_FALSE(AgentNaming::isPersonal(QString(71, u'a')));
    // An emoji of five code points is one character.
    QString wide = QStringLiteral("A");
    for (int i = 0; i < 69; ++i)
        wide += QStringLiteral("👩‍💻");
    EXPECT_TRUE(AgentNaming::isPersonal(wide));
    EXPECT_FALSE(AgentNaming::isPersonal(QString(wide + QStringLiteral("👩‍💻"))));
}

TEST(CompanySetupDraft, AcceptsEveryLimitExactly)
{
    CompanySetupDraft draft;
    draft.company = QString(59, u'Q') + QStringLiteral("👩‍💻"); // 60 characters, more code units
    draft.owner = QString(80, u'o');
    draft.purpose = QString(2000, u'p');
    draft.leadName = QStringLiteral("Alex");
    draft.model = QString(150, u'm');
    draft.mandate = QString(6000, u'b');
    draft.firstAssignment = QString(8000, u'a');
    for (const auto& [rounds, workers] : {std::pair<qint64, qint64>{1, 1}, {8, 6}}) {
        draft.rounds = rounds;
        draft.workers = workers;
        EXPECT_EQ(draft.validationIssue(), std::nullopt) << rounds << " rounds, " << workers << " workers";
    }
    draft.company = QStringLiteral("  Quillon  ");
    EXPECT_EQ(draft.validationIssue(), std::nullopt);
}

TEST(CompanySetupDraft, ReportsTheFirstProblemOnly)
{
    CompanySetupDraft draft;
    draft.company = QStringLiteral("Quillon");
    draft.owner = QString(81, u'o');
    draft.leadName = QStringLiteral("CEO");
    draft.rounds = 0;
    EXPECT_EQ(draft.validationIssue(), QStringLiteral("Your name is too long."));
    draft.owner.clear();
    EXPECT_EQ(draft.validationIssue(),
              QStringLiteral("Give your managing director a personal name, such as Alex or Morgan. Their role is shown separately."));
    draft.leadName = QStringLiteral("Alex");
    EXPECT_EQ(draft.validationIssue(), QStringLiteral("Choose limits within the available range."));
}

} // namespace lnh
