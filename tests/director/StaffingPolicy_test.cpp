#include "director/StaffingPolicy.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh::staffing_policy_test {

using namespace Qt::StringLiterals;

namespace {

const QString closing = u"Choose an appropriate existing agent, or hire and name a suitable agent when hiring is "
                        u"enabled. Keep each existing agent's role, department and fixed model unchanged."_s;
const QString reasonMessage = u"Explain why the selected agent fits this assignment in 1–1,000 characters. "_s + closing;
const QString reason = u"Dana owns the brand and has no other open work."_s;

Desk desk(const QString& name, const QString& role, std::optional<Department> department = std::nullopt)
{
    Desk d;
    d.name = name;
    d.role = role;
    d.department = department;
    return d;
}

Desk designer() { return desk(u"Dana"_s, u"Visual lead"_s, Department::design); }
Desk developer() { return desk(u"Kim"_s, u"Senior developer"_s); }         // Engineering by its role
Desk generalist() { return desk(u"Sam"_s, u"Keeps the office running"_s); } // no keyword: Operations
Desk director()
{
    Desk d = desk(u"Ada"_s, u"Managing director"_s);
    d.kind = DeskKind::coordinator;
    return d;
}
Desk liaison()
{
    Desk d = desk(u"Lou"_s, u"Research liaison"_s, Department::research);
    d.officeTargets = QList<QUuid>{QUuid::createUuid()};
    return d;
}

QString mismatch(const QString& who, const QString& department, const QString& work)
{
    return who + u" belongs to "_s + department + u" and is not a suitable recipient for "_s + work + u" work. "_s
           + closing;
}

QString repeated(const QString& character, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += character;
    return out;
}

} // namespace

TEST(StaffingPolicy, MatchesWorkKindsToTheRecipientsPlace)
{
    using K = StaffingWorkKind;
    const QString liaisonMessage = u"Lou is an office liaison. Assign coordination as Operations or General work; let "
                                   u"the connected office lead staff specialist execution. "_s
                                   + closing;
    struct Case {
        const char* label;
        K kind;
        std::optional<Desk> target;
        std::optional<QString> failure; // none: the assignment may go ahead
    };
    const Case cases[] = {
        {"designer takes quality", K::quality, designer(), std::nullopt},
        {"designer takes design", K::design, designer(), std::nullopt},
        {"designer refuses engineering", K::engineering, designer(),
         mismatch(u"Dana"_s, u"Design & Brand"_s, u"Engineering"_s)},
        {"designer refuses operations", K::operations, designer(),
         mismatch(u"Dana"_s, u"Design & Brand"_s, u"Operations"_s)},
        {"developer by role takes research", K::research, developer(), std::nullopt},
        {"developer refuses design", K::design, developer(), mismatch(u"Kim"_s, u"Engineering"_s, u"Design"_s)},
        {"operations generalist takes operations", K::operations, generalist(), std::nullopt},
        {"operations generalist takes general", K::general, generalist(), std::nullopt},
        {"operations generalist refuses quality", K::quality, generalist(),
         mismatch(u"Sam"_s, u"Operations"_s, u"Quality review"_s)},
        {"operations generalist refuses research", K::research, generalist(),
         mismatch(u"Sam"_s, u"Operations"_s, u"Research"_s)},
        {"stored department wins over the role", K::engineering,
         desk(u"Quinn"_s, u"Backend engineer"_s, Department::quality),
         mismatch(u"Quinn"_s, u"Quality Assurance"_s, u"Engineering"_s)},
        {"name inferred before role", K::design, desk(u"Research Bot"_s, u"Brand designer"_s),
         mismatch(u"Research Bot"_s, u"Research & Development"_s, u"Design"_s)},
        {"liaison takes general", K::general, liaison(), std::nullopt},
        {"liaison takes operations", K::operations, liaison(), std::nullopt},
        {"liaison refuses research despite its department", K::research, liaison(), liaisonMessage},
        {"director takes anything", K::engineering, director(), std::nullopt},
        {"remote office takes anything", K::design, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto failure = StaffingPolicy::validate(c.kind, reason, c.target ? &*c.target : nullptr);
        EXPECT_EQ(failure ? std::optional(failure->message) : std::nullopt, c.failure) << c.label;
    }
}

TEST(StaffingPolicy, RequiresAReasonOfOneToAThousandCharactersForEveryRecipient)
{
    // A thumbs-up with a skin tone is one character of four UTF-16 code units.
    const QString thumb = u"👍🏽"_s;
    struct Case {
        const char* label;
        std::optional<QString> reason;
        bool passes;
    };
    const Case cases[] = {
        {"1,000 characters", repeated(u"a"_s, 1000), true},
        {"1,000 characters of several code units each", repeated(thumb, 1000), true},
        {"1,000 characters once trimmed", u"  \n"_s + repeated(u"a"_s, 1000) + u"\t "_s, true},
        {"one character", u"x"_s, true},
        {"1,001 characters", repeated(u"a"_s, 1001), false},
        {"1,001 characters of several code units each", repeated(thumb, 1001), false},
        {"absent", std::nullopt, false},
        {"empty", u""_s, false},
        {"only spaces and line breaks", u"  \n\t "_s, false},
        {"with a NUL character", u"fits\0well"_s, false},
    };
    const Desk director_ = director();
    const Desk designer_ = designer();
    const Desk* recipients[] = {nullptr, &director_, &designer_};
    for (const Case& c : cases) {
        for (const Desk* recipient : recipients) {
            const auto failure = StaffingPolicy::validate(StaffingWorkKind::design, c.reason, recipient);
            EXPECT_EQ(failure ? std::optional(failure->message) : std::nullopt,
                      c.passes ? std::nullopt : std::optional(reasonMessage))
                << c.label << " to " << (recipient ? recipient->name.toStdString() : "a remote office");
        }
    }
}

// The owner reads the reason after "refused because", without the instructions to the director.
TEST(StaffingPolicy, TellsTheOwnerWhyInAClause)
{
    const Desk designer_ = designer();
    const Desk liaison_ = liaison();
    struct Case {
        const char* label;
        std::optional<QString> reason;
        const Desk* target;
        QString because;
    };
    const Case cases[] = {
        {"unsuited department", reason, &designer_, u"Dana belongs to Design & Brand and is not suited to Engineering work"_s},
        {"liaison", reason, &liaison_, u"Lou is an office liaison, who coordinates but does not do Engineering work"_s},
        {"no reason", std::nullopt, &designer_, u"the plan does not explain why its recipient fits it"_s},
        {"reason too long", repeated(u"a"_s, 1001), nullptr,
         u"the plan’s explanation of why its recipient fits it is too long or unreadable"_s},
    };
    for (const Case& c : cases) {
        const auto failure = StaffingPolicy::validate(StaffingWorkKind::engineering, c.reason, c.target);
        ASSERT_TRUE(failure.has_value()) << c.label;
        EXPECT_EQ(failure->because, c.because) << c.label;
    }
}

TEST(StaffingPolicy, ChecksNothingWithoutAWorkKind)
{
    const Desk d = designer();
    EXPECT_EQ(StaffingPolicy::validate(std::nullopt, std::nullopt, &d), std::nullopt);
    EXPECT_EQ(StaffingPolicy::validate(std::nullopt, u""_s, nullptr), std::nullopt);
}

TEST(StaffingPolicy, FailureDescribesItselfByItsMessage)
{
    const StaffingFailure failure(u"Kim belongs to Engineering…"_s);
    EXPECT_EQ(failure.localizedDescription(), u"Kim belongs to Engineering…"_s);
    EXPECT_STREQ(failure.what(), "Kim belongs to Engineering…");
}

} // namespace lnh::staffing_policy_test
