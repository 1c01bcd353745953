#include "viewblocks/panels/RecipientPicker.h"

#include "base/FunctionRef.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QLineEdit>
#include <QTest>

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

const auto coordinator = [](Desk& d) { d.kind = DeskKind::coordinator; };

RecipientLookups lookups()
{
    return {[](const Desk&) { return u"Work account"_s; },
            [](const Desk& d) { return d.name == u"Bo"_s ? u"gpt-5"_s : u"sonnet"_s; },
            [](const Desk&) { return u"cpu"_s; },
            [](const Desk&) { return u"Idle"_s; },
            [](const Desk&) { return OfficeColors::muted(); }};
}

class RecipientPickerTest : public ::testing::Test {
protected:
    RecipientPickerTest()
    {
        picker.setInputs(agents, agents[0], lookups());
        QObject::connect(&picker, &RecipientPicker::chosen, [this](const Desk& d) { chosen << d.name; });
        picker.show();
    }

    void search(const QString& text) { picker.menu()->searchField()->setText(text); }

    QStringList shown() const
    {
        QStringList names;
        for (const QUuid& id : picker.menu()->shownAgents())
            for (const Desk& d : agents)
                if (d.id == id)
                    names << d.name;
        return names;
    }

    const QList<Desk> agents{
        desk(u"Ana"_s, [](Desk& d) { d.department = Department::quality; }),
        desk(u"Cal"_s, coordinator),
        desk(u"Bo"_s, [](Desk& d) { d.role = u"Writes the release notes"_s; }),
        desk(u"Lou"_s, [](Desk& d) { d.officeTargets = QList<QUuid>{newID()}; }),
        desk(u"Dee"_s, [](Desk& d) { d.department = Department::design; }),
    };
    RecipientPicker picker;
    QStringList chosen;
};

TEST_F(RecipientPickerTest, TheSearchFiltersAndGroupsTheAgents)
{
    picker.click();
    ASSERT_TRUE(picker.menu());
    const struct {
        const char* query;
        QStringList rows;
        QStringList groups;
        int height;
    } cases[] = {
        {"", {u"Cal"_s, u"Ana"_s, u"Bo"_s, u"Lou"_s, u"Dee"_s}, {u"ORCHESTRATORS"_s, u"AGENTS"_s}, 350},
        {"   ", {u"Cal"_s, u"Ana"_s, u"Bo"_s, u"Lou"_s, u"Dee"_s}, {u"ORCHESTRATORS"_s, u"AGENTS"_s}, 350},
        {"assurance", {u"Ana"_s}, {u"AGENTS"_s}, 142},
        {"BRAND", {u"Dee"_s}, {u"AGENTS"_s}, 142},
        {"cal", {u"Cal"_s}, {u"ORCHESTRATORS"_s}, 142},
        {"gpt", {u"Bo"_s}, {u"AGENTS"_s}, 142},
        {"operations", {u"Cal"_s, u"Bo"_s, u"Lou"_s}, {u"ORCHESTRATORS"_s, u"AGENTS"_s}, 278},
        {"zzz", {}, {}, 110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        search(QString::fromUtf8(c.query));
        EXPECT_EQ(shown(), c.rows);
        EXPECT_EQ(picker.menu()->groupTitles(), c.groups);
        EXPECT_EQ(picker.menu()->showsNoMatch(), c.rows.isEmpty());
        EXPECT_EQ(picker.menu()->listHeight(), c.height);
        // The clear button follows the untrimmed text, so blanks show it too.
        EXPECT_EQ(picker.menu()->clearButton()->isVisibleTo(picker.menu()), !QString::fromUtf8(c.query).isEmpty());
    }

    search(u"assurance"_s);
    picker.menu()->clearButton()->click();
    EXPECT_TRUE(picker.menu()->searchField()->text().isEmpty());
    EXPECT_EQ(shown().size(), agents.size());
}

TEST_F(RecipientPickerTest, TheListGrowsWithTheAgentsWithinItsBounds)
{
    picker.click();
    const struct {
        qsizetype agents;
        int height;
    } cases[] = {{0, 110}, {1, 142}, {4, 346}, {5, 350}};
    for (const auto& c : cases) {
        picker.menu()->setInputs(agents.first(c.agents), agents[0].id, lookups());
        EXPECT_EQ(picker.menu()->listHeight(), c.height) << c.agents << " agents";
        EXPECT_EQ(picker.menu()->height(), picker.menu()->sizeHint().height()) << "the popup follows its list";
    }
}

TEST_F(RecipientPickerTest, PickingReportsTheAgentAndCloses)
{
    picker.click();
    ASSERT_TRUE(picker.isExpanded());
    EXPECT_EQ(picker.accessibleDescription(), u"Open"_s);
    EXPECT_TRUE(picker.menu()->isMarked(agents[0].id));
    EXPECT_FALSE(picker.menu()->isMarked(agents[2].id));

    QAbstractButton* bo = picker.menu()->row(agents[2].id);
    ASSERT_TRUE(bo);
    QTest::mouseClick(bo, Qt::LeftButton, {}, QPoint(bo->width() - 4, bo->height() / 2));
    EXPECT_EQ(chosen, QStringList{u"Bo"_s});
    EXPECT_FALSE(picker.isExpanded());
    EXPECT_EQ(picker.accessibleDescription(), u"Closed"_s);

    // The current recipient may be picked again; a new opening starts with an empty search.
    picker.click();
    EXPECT_TRUE(picker.menu()->searchField()->text().isEmpty());
    picker.menu()->row(agents[0].id)->click();
    EXPECT_EQ(chosen, (QStringList{u"Bo"_s, u"Ana"_s}));
    EXPECT_FALSE(picker.isExpanded());

    // Clicking the card again closes an open menu without a pick.
    picker.click();
    picker.click();
    EXPECT_FALSE(picker.isExpanded());
    EXPECT_EQ(chosen.size(), 2);
}

TEST_F(RecipientPickerTest, ReturnChoosesTheFirstCandidateNotTheFirstRow)
{
    picker.click();
    search(u"a"_s); // Ana and Cal; Cal is listed first as a director
    EXPECT_EQ(shown().first(), u"Cal"_s);
    QTest::keyClick(picker.menu()->searchField(), Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{u"Ana"_s});
    EXPECT_FALSE(picker.isExpanded());

    picker.click();
    search(u"nobody"_s);
    QTest::keyClick(picker.menu()->searchField(), Qt::Key_Return);
    EXPECT_TRUE(chosen.size() == 1 && picker.isExpanded()) << "nothing to choose";
}

TEST_F(RecipientPickerTest, ARecipientOutsideTheCandidatesStillFillsTheCard)
{
    const Desk elsewhere = desk(u"Remote Rae"_s);
    picker.setInputs(agents, elsewhere, lookups());
    EXPECT_EQ(picker.accessibleName(), u"Choose recipient: Remote Rae"_s);
    auto* figure = picker.findChild<AgentGlyph*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->desk().id, elsewhere.id);
    picker.click();
    for (const Desk& d : agents)
        EXPECT_FALSE(picker.menu()->isMarked(d.id)) << d.name.toStdString();
}

TEST_F(RecipientPickerTest, TheOpenMenuFollowsNewInputsAndKeepsItsRows)
{
    picker.click();
    search(u"operations"_s);
    QAbstractButton* lou = picker.menu()->row(agents[3].id);
    picker.setInputs(agents, agents[3], lookups());
    EXPECT_EQ(picker.menu()->row(agents[3].id), lou) << "the same row, updated";
    EXPECT_EQ(lou->findChild<AgentGlyph*>()->desk().id, agents[3].id);
    EXPECT_TRUE(picker.menu()->isMarked(agents[3].id));
    EXPECT_EQ(picker.menu()->searchField()->text(), u"operations"_s);

    picker.setInputs(agents.mid(0, 3), agents[0], lookups());
    EXPECT_EQ(shown(), (QStringList{u"Cal"_s, u"Bo"_s})) << "Lou left the office";
}

} // namespace
} // namespace lnh
