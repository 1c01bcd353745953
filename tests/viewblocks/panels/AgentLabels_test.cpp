#include "viewblocks/panels/AgentLabels.h"

#include "base/FunctionRef.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

Desk desk(const QString& name, FunctionRef<void(Desk&)> edit = {})
{
    Desk made;
    made.name = name;
    if (edit)
        edit(made);
    return made;
}

QStringList names(const QList<Desk>& desks)
{
    QStringList found;
    for (const Desk& d : desks)
        found << d.name;
    return found;
}

TEST(AgentLabels, TheRoleBadge)
{
    const struct {
        const char* name;
        Desk desk;
        QString title;
        QString compact;
        QString help;
    } cases[] = {
        {"director with targets", desk(u"Ava"_s, [](Desk& d) {
             d.kind = DeskKind::coordinator;
             d.officeTargets = QList<QUuid>{newID()};
         }),
         u"Director"_s, u"MD"_s, u"Managing Director"_s},
        {"liaison", desk(u"Lou"_s, [](Desk& d) { d.officeTargets = QList<QUuid>{newID()}; }), u"Liaison"_s, u"Liaison"_s,
         u"Office liaison"_s},
        {"no department word", desk(u"Kim"_s), u"Operations"_s, u"Ops"_s, u"Operations"_s},
        {"design", desk(u"Kim"_s, [](Desk& d) { d.department = Department::design; }), u"Design"_s, u"Design"_s,
         u"Design & Brand"_s},
        {"quality", desk(u"Kim"_s, [](Desk& d) { d.department = Department::quality; }), u"Quality Assurance"_s, u"QA"_s,
         u"Quality Assurance"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panels::roleBadgeTitle(c.desk, false), c.title);
        EXPECT_EQ(panels::roleBadgeTitle(c.desk, true), c.compact);
        EXPECT_EQ(panels::roleBadgeHelp(c.desk), c.help);
    }
}

TEST(AgentLabels, TheRecipientSearchAndItsGroups)
{
    const QList<Desk> agents{
        desk(u"Ana"_s, [](Desk& d) { d.department = Department::quality; }),
        desk(u"Cal"_s, [](Desk& d) { d.kind = DeskKind::coordinator; }),
        desk(u"Bo"_s, [](Desk& d) { d.role = u"Writes the release notes"_s; }),
        desk(u"Dee"_s, [](Desk& d) { d.department = Department::design; }),
    };
    const panels::RecipientTexts texts{[](const Desk& d) { return d.name == u"Bo"_s ? u"gpt-5"_s : u"sonnet"_s; },
                                       [](const Desk&) { return u"Work account"_s; }};
    const struct {
        const char* query;
        QStringList kept;
    } cases[] = {
        {"   ", {u"Ana"_s, u"Cal"_s, u"Bo"_s, u"Dee"_s}},
        {"ASSURANCE", {u"Ana"_s}},
        {"qa", {}}, // the badge text is not searched
        {"brand", {u"Dee"_s}},
        {"release", {u"Bo"_s}},
        {"GPT", {u"Bo"_s}},
        {"work", {u"Ana"_s, u"Cal"_s, u"Bo"_s, u"Dee"_s}},
        {"a", {u"Ana"_s, u"Cal"_s, u"Bo"_s, u"Dee"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(panels::matchingRecipients(agents, QString::fromUtf8(c.query), texts)), c.kept) << c.query;

    const QList<Desk> both = panels::matchingRecipients(agents, u"a"_s, texts);
    EXPECT_EQ(names(panels::orchestrators(both)), QStringList{u"Cal"_s});
    EXPECT_EQ(names(panels::otherAgents(both)), (QStringList{u"Ana"_s, u"Bo"_s, u"Dee"_s}));
}

TEST(AgentLabels, TheRecipientListGrowsWithinItsBounds)
{
    EXPECT_EQ(panels::recipientListHeight(0), 110);
    EXPECT_EQ(panels::recipientListHeight(1), 142);
    EXPECT_EQ(panels::recipientListHeight(4), 346);
    EXPECT_EQ(panels::recipientListHeight(5), 350);
}

} // namespace
} // namespace lnh
