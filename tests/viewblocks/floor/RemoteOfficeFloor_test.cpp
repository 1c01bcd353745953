#include "viewblocks/floor/RemoteOfficeFloor.h"

#include "FloorDesks.h"
#include "viewblocks/floor/FloorView.h"

#include <QSignalSpy>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::remote_office_floor_test {
namespace {

TEST(RemoteOfficeFloor, FirstMemberWithADeskIdSpeaksForItAndOtherDesksReadTheFallback)
{
    Desk twin = agent(1);
    twin.name = u"Twin"_s;
    const QList<RemoteFloorMember> members{
        {agent(1), u"Working"_s, Qt::green, u"Writing the brief"_s},
        {twin, u"Idle"_s, Qt::blue, u"Nothing"_s},
        {agent(2), u"Idle"_s, Qt::blue, QString()},
    };
    FloorViewInputs inputs;
    seatMembers(inputs, members, u"Unknown"_s, Qt::gray);

    // Every member keeps its seat, in order, even one that shares its desk id.
    ASSERT_EQ(inputs.agents.size(), 3);
    EXPECT_EQ(inputs.agents.at(1).name, u"Twin"_s);
    EXPECT_EQ(inputs.status(twin), u"Working"_s);
    EXPECT_EQ(inputs.color(twin), QColor(Qt::green));
    EXPECT_EQ(inputs.activity(twin), u"Writing the brief"_s);
    EXPECT_EQ(inputs.status(agent(2)), u"Idle"_s);
    EXPECT_EQ(inputs.status(agent(9)), u"Unknown"_s);
    EXPECT_EQ(inputs.color(agent(9)), QColor(Qt::gray));
    EXPECT_EQ(inputs.activity(agent(9)), QString());
}

// A list whose rows tell what a stand-in view knows at the moment they are read.
struct TeamList : ::testing::Test {
    QString status = u"Working"_s;
    QString detail = u"Office lead"_s;
    RemoteTeamLook look;
    RemoteTeamList list{u"teamList"_s, look, [this](const Desk&, int) {
        RemoteTeamRow row;
        row.details = {detail};
        row.toolTip = status;
        row.selected = status == u"Working"_s;
        return row;
    }, nullptr};

    TeamList() { list.resize(250, 400); }

    QVariant data(int row, int role) const { return list.model()->index(row, 0).data(role); }
    int height(int row) const
    {
        return list.itemDelegate()->sizeHint(QStyleOptionViewItem(), list.model()->index(row, 0)).height();
    }
};

TEST_F(TeamList, RowsTellWhatTheViewKnowsWhenTheyAreRead)
{
    list.setDesks({agent(1)});
    EXPECT_EQ(data(0, Qt::DisplayRole).toString(), u"Agent 1"_s);
    EXPECT_EQ(data(0, RemoteTeamList::firstDetailRole).toString(), u"Office lead"_s);
    EXPECT_TRUE(data(0, RemoteTeamList::selectedRole).toBool());
    // The team went stale between two refreshes: the row says so without being set again.
    status = u"Unavailable"_s;
    EXPECT_EQ(data(0, Qt::ToolTipRole).toString(), u"Unavailable"_s);
    EXPECT_FALSE(data(0, RemoteTeamList::selectedRole).toBool());
    EXPECT_FALSE(data(0, RemoteTeamList::secondDetailRole).isValid());
}

TEST_F(TeamList, TheSameDesksRepaintAndOtherDesksResetTheRows)
{
    list.setDesks({agent(1), agent(2)});
    QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(list.model(), &QAbstractItemModel::dataChanged);

    // A refresh of the same team keeps the rows, and with them the list's scroll position.
    list.setDesks({agent(1), agent(2)});
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(changes.size(), 1);

    list.setDesks({agent(2), agent(1)});
    EXPECT_EQ(resets.size(), 1);
    ASSERT_NE(list.desk(0), nullptr);
    EXPECT_EQ(list.desk(0)->id, agent(2).id);
    EXPECT_EQ(list.desk(2), nullptr);
}

TEST_F(TeamList, AnEmptyOneLineDetailKeepsTheRowsHeight)
{
    list.setDesks({agent(1)});
    const int withDetail = height(0);
    detail.clear();
    EXPECT_EQ(height(0), withDetail);
}

TEST_F(TeamList, APressOrReturnOnARowPicksItsMember)
{
    list.setDesks({agent(1), agent(2)});
    QSignalSpy picked(&list, &RemoteTeamList::picked);
    Q_EMIT list.clicked(list.model()->index(1, 0));
    Q_EMIT list.activated(list.model()->index(0, 0));
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked.at(0).at(0).value<Desk>().id, agent(2).id);
    EXPECT_EQ(picked.at(1).at(0).value<Desk>().id, agent(1).id);
}

} // namespace
} // namespace lnh::remote_office_floor_test
