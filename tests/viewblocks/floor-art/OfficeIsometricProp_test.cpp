#include "viewblocks/floor-art/OfficeIsometricProp.h"

#include "base/FunctionRef.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace Qt::StringLiterals;

namespace lnh {

void PrintTo(const OfficeIsometricProp& prop, std::ostream* out)
{
    *out << prop.id.toStdString() << " kind " << int(prop.kind) << (prop.manager ? " manager" : "") << " at ("
         << prop.position.x() << ", " << prop.position.y() << ") over (" << prop.footprint.x() << ", "
         << prop.footprint.y() << ", " << prop.footprint.width() << " × " << prop.footprint.height() << ")"
         << (prop.agentID ? " agent " + prop.agentID->toString().toStdString() : "")
         << (prop.facing == OfficeIsometricProp::Facing::negativeY ? " facing back" : "");
}

namespace {

using Kind = OfficeIsometricProp::Kind;
using Facing = OfficeIsometricProp::Facing;
using OfficeIsometricArt::PropSite;
using OfficeIsometricArt::PropStation;

const QList<QPointF> executiveSlots{{365, 110}, {100, 100}, {230, 100}, {100, 235}, {230, 235}};

QUuid agent(int number)
{
    return QUuid::fromString(u"a1b2c3d4-0000-4e5f-8a9b-%1"_s.arg(number, 12, 10, QChar(u'0')));
}

// The stations of the first `count` slots, each in engineering.
QList<PropStation> seated(const QList<QPointF>& slots, int count)
{
    QList<PropStation> stations;
    for (int i = 0; i < count; ++i)
        stations.append({agent(i + 1), u"engineering"_s, slots[i]});
    return stations;
}

// An office of up to five without furnishing, as the floor plan lays it out for each style.
PropSite unfurnished(OfficeStyle style, QList<PropStation> stations = {})
{
    PropSite site;
    site.style = style;
    site.worldSize = QSizeF(480, 360);
    switch (style) {
    case OfficeStyle::atelier:
        site.workstationSlots = {{100, 250}, {100, 100}, {250, 100}, {390, 100}, {250, 250}};
        site.amenityPoint = {390, 260};
        break;
    case OfficeStyle::garden:
        site.workstationSlots = {{105, 100}, {250, 95}, {390, 155}, {140, 240}, {285, 255}};
        site.amenityPoint = {395, 285};
        break;
    case OfficeStyle::automatic:
    case OfficeStyle::executive:
        site.workstationSlots = executiveSlots;
        site.amenityPoint = {375, 255};
        break;
    }
    site.stations = std::move(stations);
    return site;
}

// A furnished office of up to five on a 690 × 520 floor, with no decor unless a test adds it.
PropSite furnished(OfficeRoomTemplate roomTemplate, QList<PropStation> stations = {})
{
    PropSite site;
    site.style = roomTemplate == OfficeRoomTemplate::workshop ? OfficeStyle::atelier
        : roomTemplate == OfficeRoomTemplate::conservatory || roomTemplate == OfficeRoomTemplate::loft
        ? OfficeStyle::garden
        : OfficeStyle::executive;
    site.furnishedTemplate = roomTemplate;
    site.worldSize = QSizeF(690, 520);
    for (const QPointF& slot : executiveSlots)
        site.workstationSlots.append(slot + QPointF(60, 30));
    site.amenityPoint = {615, 249.6};
    site.stations = std::move(stations);
    return site;
}

OfficeIsometricProp piece(const QString& id, Kind kind, QPointF position, QRectF footprint,
                          Facing facing = Facing::positiveY)
{
    OfficeIsometricProp prop;
    prop.id = id;
    prop.kind = kind;
    prop.position = position;
    prop.footprint = footprint;
    prop.facing = facing;
    return prop;
}

bool isStation(const OfficeIsometricProp& prop)
{
    return prop.kind == Kind::workstation || prop.kind == Kind::chair;
}

QList<OfficeIsometricProp> only(const QList<OfficeIsometricProp>& props,
                                FunctionRef<bool(const OfficeIsometricProp&)> wanted)
{
    QList<OfficeIsometricProp> kept;
    for (const OfficeIsometricProp& prop : props)
        if (wanted(prop))
            kept.append(prop);
    return kept;
}

QStringList ids(const QList<OfficeIsometricProp>& props)
{
    QStringList list;
    for (const OfficeIsometricProp& prop : props)
        list.append(prop.id);
    return list;
}

TEST(OfficePropLayout, UnfurnishedExecutiveFloorFromBackToFront)
{
    PropStation station{QUuid::fromString(u"{a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d}"_s), u"design"_s, {365, 110}};
    OfficeIsometricProp desk = piece(u"desk-A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"_s, Kind::workstation, {365, 110},
                                     {331, 86, 68, 48});
    desk.agentID = station.id;

    const QList<OfficeIsometricProp> expected{
        piece(u"plant-back"_s, Kind::plant, {24, 27}, {12, 15, 24, 24}),                   // depth 51
        piece(u"library"_s, Kind::bookcase, {24, 111.6}, {8, 57.6, 32, 108}),              // 135.6
        piece(u"shared-table"_s, Kind::table, {100, 100}, {50, 70, 100, 60}),              // 200
        piece(u"reading-chair"_s, Kind::sofa, {230, 100}, {199, 73, 62, 54}),              // 330
        piece(u"coffee"_s, Kind::coffeeBar, {375, 26}, {315, 7, 120, 38}),                 // 401
        desk,                                                                              // 475
        piece(u"chair-A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"_s, Kind::chair, {365, 144},
              {353, 132, 24, 24}),                                                         // 509 − 2
        piece(u"lounge-sofa"_s, Kind::sofa, {375, 255}, {320, 226, 110, 58}),              // 630
        piece(u"lounge-table"_s, Kind::table, {375, 317}, {341, 300, 68, 34}),             // 692
        piece(u"plant-front"_s, Kind::plant, {451, 332}, {439, 320, 24, 24}),              // 783
    };
    EXPECT_EQ(OfficeIsometricArt::props(unfurnished(OfficeStyle::executive, {station})), expected);
}

TEST(OfficePropLayout, UnfurnishedDecorFollowsTheStyle)
{
    struct Case {
        OfficeStyle style;
        Kind shelf;
        QList<OfficeIsometricProp> corner; // what stands at the amenity point and after it
    };
    const QList<OfficeIsometricProp> lounge{
        piece(u"lounge-sofa"_s, Kind::sofa, {375, 255}, {320, 226, 110, 58}),
        piece(u"lounge-table"_s, Kind::table, {375, 317}, {341, 300, 68, 34}),
    };
    const Case cases[] = {
        {OfficeStyle::executive, Kind::bookcase, lounge},
        {OfficeStyle::automatic, Kind::bookcase, lounge},
        {OfficeStyle::atelier, Kind::toolBench, {piece(u"gallery-car"_s, Kind::car, {390, 260}, {334, 229, 112, 62})}},
        {OfficeStyle::garden, Kind::sourceCabinet,
         {piece(u"winter-tree"_s, Kind::planter, {395, 285}, {342, 245, 106, 80})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        // No agents: the decor alone, both free-place pieces included.
        const QList<OfficeIsometricProp> props = OfficeIsometricArt::props(unfurnished(c.style));
        EXPECT_EQ(only(props, isStation), QList<OfficeIsometricProp>{});
        EXPECT_EQ(only(props, [](const auto& prop) { return prop.id == u"library"; }).value(0).kind, c.shelf);

        const QStringList cornerIDs = ids(c.corner);
        EXPECT_EQ(only(props, [&](const auto& prop) { return cornerIDs.contains(prop.id); }), c.corner);
        QStringList others{u"library"_s, u"coffee"_s, u"plant-back"_s, u"plant-front"_s, u"shared-table"_s,
                           u"reading-chair"_s};
        others += cornerIDs;
        QStringList present = ids(props);
        present.sort();
        others.sort();
        EXPECT_EQ(present, others);
    }
}

TEST(OfficePropLayout, FreeWorkstationPlacesTakeASharedTableAndAReadingChair)
{
    struct Case {
        int agents;
        std::optional<QPointF> sharedTable;
        std::optional<QPointF> readingChair;
    };
    const Case cases[] = {
        {3, QPointF(100, 235), QPointF(230, 235)},
        {4, QPointF(230, 235), std::nullopt},
        {5, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agents);
        const QList<OfficeIsometricProp> props =
            OfficeIsometricArt::props(unfurnished(OfficeStyle::executive, seated(executiveSlots, c.agents)));
        const auto positionOf = [&](const QString& id) -> std::optional<QPointF> {
            const QList<OfficeIsometricProp> found = only(props, [&](const auto& prop) { return prop.id == id; });
            return found.isEmpty() ? std::nullopt : std::optional(found.first().position);
        };
        EXPECT_EQ(positionOf(u"shared-table"_s), c.sharedTable);
        EXPECT_EQ(positionOf(u"reading-chair"_s), c.readingChair);
    }

    // A slot counts as taken only when a station stands exactly on it.
    QList<PropStation> nearly = seated(executiveSlots, 5);
    nearly[4].point += QPointF(0.5, 0);
    const QList<OfficeIsometricProp> props = OfficeIsometricArt::props(unfurnished(OfficeStyle::executive, nearly));
    EXPECT_EQ(only(props, [](const auto& prop) { return prop.id == u"shared-table"; }).size(), 1);
}

TEST(OfficePropLayout, StationsMakeADeskWithTheAgentAndAChairWithout)
{
    const QList<PropStation> stations{{agent(1), u"management"_s, {100, 100}}, {agent(2), u"research"_s, {240, 100}}};
    const QList<OfficeIsometricProp> desks = only(OfficeIsometricArt::props(unfurnished(OfficeStyle::atelier, stations)),
                                                  isStation);
    ASSERT_EQ(desks.size(), 4);
    for (const OfficeIsometricProp& prop : desks) {
        SCOPED_TRACE(prop.id.toStdString());
        const bool first = prop.id.endsWith(u"000000000001");
        EXPECT_EQ(prop.manager, first);
        EXPECT_EQ(prop.agentID, prop.kind == Kind::workstation ? std::optional(first ? agent(1) : agent(2))
                                                               : std::nullopt);
        EXPECT_EQ(prop.facing, Facing::positiveY);
    }
}

TEST(OfficePropLayout, BenchLinksJoinNeighbouringWorkbenchesInPairs)
{
    const auto row = [](qreal y, std::initializer_list<qreal> xs) {
        QList<PropStation> stations;
        for (const qreal x : xs)
            stations.append({agent(int(stations.size()) + 1), u"engineering"_s, {x, y}});
        return stations;
    };
    const auto link = [](const QString& id, qreal x0, qreal x1, qreal y) {
        const qreal gap = x1 - x0 - 68;
        return piece(id, Kind::benchLink, {(x0 + x1) / 2, y}, {(x0 + x1) / 2 - gap / 2, y - 16, gap, 32});
    };
    struct Case {
        const char* name;
        OfficeStyle style;
        QList<PropStation> stations;
        QList<OfficeIsometricProp> links;
    };
    QList<PropStation> withManager = row(200, {100, 200, 300});
    withManager[0].roomID = u"management"_s;
    QList<PropStation> twoRows = row(210.7, {100, 200});
    twoRows += row(120, {300, 400});

    const Case cases[] = {
        {"gap 32", OfficeStyle::atelier, row(200, {100, 200}), {link(u"bench-link-200-0"_s, 100, 200, 200)}},
        {"listed right to left", OfficeStyle::atelier, row(200, {200, 100}), {link(u"bench-link-200-0"_s, 100, 200, 200)}},
        {"gap 21", OfficeStyle::atelier, row(200, {100, 189}), {link(u"bench-link-200-0"_s, 100, 189, 200)}},
        {"gap 94", OfficeStyle::atelier, row(200, {100, 262}), {link(u"bench-link-200-0"_s, 100, 262, 200)}},
        {"gap exactly 20", OfficeStyle::atelier, row(200, {100, 188}), {}},
        {"gap exactly 95", OfficeStyle::atelier, row(200, {100, 263}), {}},
        {"alone", OfficeStyle::atelier, row(200, {100}), {}},
        {"three", OfficeStyle::atelier, row(200, {100, 200, 300}), {link(u"bench-link-200-0"_s, 100, 200, 200)}},
        {"four: 0–1 and 2–3, never 1–2", OfficeStyle::atelier, row(200, {100, 200, 300, 400}),
         {link(u"bench-link-200-0"_s, 100, 200, 200), link(u"bench-link-200-2"_s, 300, 400, 200)}},
        {"management stands apart", OfficeStyle::atelier, withManager, {link(u"bench-link-200-0"_s, 200, 300, 200)}},
        {"rows by exact y, the id's y truncated", OfficeStyle::atelier, twoRows,
         {link(u"bench-link-210-0"_s, 100, 200, 210.7), link(u"bench-link-120-0"_s, 300, 400, 120)}},
        {"same y apart by a fraction", OfficeStyle::atelier, row(200, {100}) + row(200.5, {200}), {}},
        {"executive look", OfficeStyle::executive, row(200, {100, 200}), {}},
        {"garden look", OfficeStyle::garden, row(200, {100, 200}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<OfficeIsometricProp> props = OfficeIsometricArt::props(unfurnished(c.style, c.stations));
        EXPECT_EQ(only(props, [](const auto& prop) { return prop.kind == Kind::benchLink; }), c.links);
    }
}

TEST(OfficePropLayout, FurnishedDecorStandsAtItsPointsAndReplacesTheDefaults)
{
    PropSite site = furnished(OfficeRoomTemplate::studio);
    site.bookcasePoints = {{18, 96}};
    site.coffeeBarPoints = {{606, 21}};
    site.loungePoints = {{310, 400}};
    site.plantPoints = {{18, 18}, {665, 494}};

    const QList<OfficeIsometricProp> expected{
        piece(u"custom-plant-0"_s, Kind::plant, {18, 18}, {6, 6, 24, 24}),
        piece(u"custom-books-0"_s, Kind::bookcase, {18, 96}, {0, 40, 36, 112}),
        piece(u"custom-coffee-0"_s, Kind::coffeeBar, {606, 21}, {543, 0, 126, 42}),
        // The lounge table stands behind its sofa, which faces the rear wall.
        piece(u"custom-table-0"_s, Kind::table, {310, 336}, {276, 322, 68, 28}),
        piece(u"custom-sofa-0"_s, Kind::sofa, {310, 400}, {255, 371, 110, 58}, Facing::negativeY),
        piece(u"custom-plant-1"_s, Kind::plant, {665, 494}, {653, 482, 24, 24}),
    };
    // Every workstation place is free, yet a furnished floor gets no shared table.
    EXPECT_EQ(OfficeIsometricArt::props(site), expected);

    site.loungePoints = {{145, 480}, {310, 480}, {475, 480}};
    const QList<OfficeIsometricProp> lounges = only(OfficeIsometricArt::props(site), [](const auto& prop) {
        return prop.kind == Kind::sofa || prop.kind == Kind::table;
    });
    EXPECT_EQ(ids(lounges), (QStringList{u"custom-table-0"_s, u"custom-sofa-0"_s, u"custom-table-1"_s,
                                         u"custom-sofa-1"_s, u"custom-table-2"_s, u"custom-sofa-2"_s}));
}

TEST(OfficePropLayout, EachTemplateAddsItsOwnExtra)
{
    // Two workbenches 32 apart, which only the workshop's atelier look links.
    const QList<PropStation> stations{{agent(1), u"engineering"_s, {160, 130}}, {agent(2), u"design"_s, {260, 130}}};
    const OfficeIsometricProp link =
        piece(u"bench-link-130-0"_s, Kind::benchLink, {210, 130}, {194, 114, 32, 32});
    struct Case {
        OfficeRoomTemplate roomTemplate;
        QList<OfficeIsometricProp> extras;
    };
    const Case cases[] = {
        {OfficeRoomTemplate::executive,
         {piece(u"director-screen"_s, Kind::glassPartition, {615, 249.6}, {560, 247.1, 110, 5})}},
        {OfficeRoomTemplate::conservatory,
         {piece(u"winter-tree"_s, Kind::planter, {615, 249.6}, {562, 209.6, 106, 80})}},
        {OfficeRoomTemplate::workshop,
         {piece(u"workshop-tools"_s, Kind::toolBench, {18, 96}, {0, 40, 36, 112}), link,
          piece(u"gallery-car"_s, Kind::car, {615, 249.6}, {559, 218.6, 112, 62})}},
        {OfficeRoomTemplate::studio, {}},
        {OfficeRoomTemplate::library, {}},
        {OfficeRoomTemplate::loft, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.roomTemplate));
        const QList<OfficeIsometricProp> props = OfficeIsometricArt::props(furnished(c.roomTemplate, stations));
        EXPECT_EQ(only(props, isStation).size(), 4);
        EXPECT_EQ(only(props, [](const auto& prop) { return !isStation(prop); }), c.extras);
    }
}

TEST(OfficePropLayout, DepthOrderPutsChairsFirstAndKeepsTiesInOrder)
{
    // The desk of agent 1 is listed first; agent 2's chair stands at (100, 134), x + y = 234.
    struct Case {
        qreal deskX; // agent 1's desk at (deskX, 100)
        QStringList order;
    };
    const QString desk1 = u"desk-"_s + agent(1).toString(QUuid::WithoutBraces).toUpper();
    const QString chair2 = u"chair-"_s + agent(2).toString(QUuid::WithoutBraces).toUpper();
    const Case cases[] = {
        {132.5, {chair2, desk1}}, // the chair is 1.5 deeper by x + y yet goes first
        {132, {desk1, chair2}},   // 2 deeper: a tie, kept in the order they were made
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deskX);
        PropSite site = furnished(OfficeRoomTemplate::studio,
                                  {{agent(1), u"engineering"_s, {c.deskX, 100}}, {agent(2), u"engineering"_s, {100, 100}}});
        const QStringList order = ids(only(OfficeIsometricArt::props(site), [&](const auto& prop) {
            return prop.id == desk1 || prop.id == chair2;
        }));
        EXPECT_EQ(order, c.order);
    }

    // Pieces of equal depth keep the order they were made in, whichever stands further left.
    for (const QList<QPointF>& plants : {QList<QPointF>{{100, 50}, {50, 100}}, QList<QPointF>{{50, 100}, {100, 50}}}) {
        PropSite site = furnished(OfficeRoomTemplate::studio);
        site.plantPoints = plants;
        const QList<OfficeIsometricProp> props = OfficeIsometricArt::props(site);
        EXPECT_EQ(ids(props), (QStringList{u"custom-plant-0"_s, u"custom-plant-1"_s}));
        EXPECT_EQ(props.value(0).position, plants[0]);
    }
}

} // namespace
} // namespace lnh

namespace lnh {
namespace {

// Every floor of a plan gets the same decor; only the workstations are each floor's own.
TEST(OfficeIsometricPlanProps, EveryFloorGetsTheSameDecorAndItsOwnStations)
{
    QList<Desk> agents;
    for (int n = 1; n <= 7; ++n) {
        Desk desk;
        desk.id = QUuid::fromString(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 16, QLatin1Char('0')));
        desk.name = u"Agent %1"_s.arg(n);
        desk.department = Department::design;
        agents.append(desk);
    }
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::studio);
    furnishing.density = OfficeSpaceDensity::spacious;
    const OfficeFloorPlan plan(OfficeStyle::executive, agents, furnishing);
    ASSERT_EQ(plan.floorCount, 2);

    const auto split = [](const QList<OfficeIsometricProp>& pieces) {
        QList<OfficeIsometricProp> decor;
        QList<QUuid> seated;
        for (const OfficeIsometricProp& piece : pieces) {
            if (piece.kind == OfficeIsometricProp::Kind::workstation)
                seated.append(*piece.agentID);
            else if (piece.kind != OfficeIsometricProp::Kind::chair)
                decor.append(piece);
        }
        return std::pair{decor, seated};
    };
    const auto [groundDecor, groundSeated] = split(OfficeIsometricArt::props(plan, 0));
    const auto [upperDecor, upperSeated] = split(OfficeIsometricArt::props(plan, 1));
    EXPECT_FALSE(groundDecor.isEmpty());
    EXPECT_EQ(groundDecor, upperDecor);
    QList<QUuid> onGround;
    for (const OfficeFloorPlan::Station& station : plan.stationsOn(0))
        onGround.append(station.id);
    QList<QUuid> upstairs;
    for (const OfficeFloorPlan::Station& station : plan.stationsOn(1))
        upstairs.append(station.id);
    EXPECT_EQ(QSet<QUuid>(groundSeated.begin(), groundSeated.end()), QSet<QUuid>(onGround.begin(), onGround.end()));
    EXPECT_EQ(QSet<QUuid>(upperSeated.begin(), upperSeated.end()), QSet<QUuid>(upstairs.begin(), upstairs.end()));
    EXPECT_EQ(groundSeated.size() + upperSeated.size(), 7);
}

} // namespace
} // namespace lnh
