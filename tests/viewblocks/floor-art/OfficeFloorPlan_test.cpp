#include "viewblocks/floor-art/OfficeFloorPlan.h"

#include "viewblocks/floor/FloorDesks.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

OfficeFurnishing furnished(OfficeRoomTemplate roomTemplate, OfficeSpaceDensity density,
                           QMap<OfficeDecorItem, qint64> decor = {})
{
    OfficeFurnishing furnishing = defaults(roomTemplate);
    furnishing.density = density;
    furnishing.decor = decor;
    return furnishing;
}

QList<QPointF> moved(QList<QPointF> points, QPointF by)
{
    for (QPointF& p : points)
        p += by;
    return points;
}

const QList<QPointF> executive5{{365, 110}, {100, 100}, {230, 100}, {100, 235}, {230, 235}};
const QList<QPointF> atelier5{{100, 250}, {100, 100}, {250, 100}, {390, 100}, {250, 250}};
const QList<QPointF> executive9{{500, 105}, {100, 95},  {235, 95},  {370, 95}, {100, 225},
                                {235, 225}, {370, 225}, {100, 355}, {235, 355}};

TEST(OfficeFloorPlan, SizeSlotsAndFloorsFollowHeadCountStyleAndDensity)
{
    using D = OfficeSpaceDensity;
    using T = OfficeRoomTemplate;
    const struct {
        const char* name;
        OfficeStyle style;
        int heads;
        std::optional<OfficeFurnishing> furnishing;
        OfficeStyle effective;
        QSizeF size;
        qsizetype slots;
        int floors;
        QPointF amenity;
    } cases[] = {
        {"no agents", OfficeStyle::executive, 0, std::nullopt, OfficeStyle::executive, {480, 360}, 5, 1, {375, 255}},
        {"automatic draws as executive", OfficeStyle::automatic, 3, std::nullopt, OfficeStyle::executive, {480, 360}, 5, 1, {375, 255}},
        {"atelier for five", OfficeStyle::atelier, 5, std::nullopt, OfficeStyle::atelier, {480, 360}, 5, 1, {390, 260}},
        {"garden for six", OfficeStyle::garden, 6, std::nullopt, OfficeStyle::garden, {600, 420}, 9, 1, {500, 355}},
        {"atelier for nine", OfficeStyle::atelier, 9, std::nullopt, OfficeStyle::atelier, {600, 420}, 9, 1, {105, 45}},
        {"executive for ten", OfficeStyle::executive, 10, std::nullopt, OfficeStyle::executive, {720, 480}, 13, 1, {110, 100}},
        {"fourteen executive agents", OfficeStyle::executive, 14, std::nullopt, OfficeStyle::executive, {720, 480}, 13, 2, {110, 100}},
        {"thirteen in the garden", OfficeStyle::garden, 13, std::nullopt, OfficeStyle::garden, {720, 480}, 12, 2, {625, 400}},
        {"atelier for forty", OfficeStyle::atelier, 40, std::nullopt, OfficeStyle::atelier, {720, 480}, 13, 4, {105, 90}},
        // Furnished: the template decides the style; width + 210, height at least base + 160.
        {"spacious with seven", OfficeStyle::garden, 7, furnished(T::studio, D::spacious), OfficeStyle::executive, {810, 580}, 6, 2, {735, 278.4}},
        {"balanced with twenty", OfficeStyle::executive, 20, furnished(T::conservatory, D::balanced), OfficeStyle::garden, {810, 608}, 9, 3, {735, 291.84}},
        {"compact with thirteen", OfficeStyle::executive, 13, furnished(T::workshop, D::compact), OfficeStyle::atelier, {930, 640}, 13, 1, {855, 307.2}},
        {"workshop with three bookcases", OfficeStyle::garden, 4, furnished(T::workshop, D::balanced, {{OfficeDecorItem::bookcases, 3}}), OfficeStyle::atelier, {690, 566}, 5, 1, {615, 271.68}},
        {"executive with two bookcases", OfficeStyle::atelier, 5, furnished(T::executive, D::compact, {{OfficeDecorItem::bookcases, 2}}), OfficeStyle::executive, {690, 520}, 5, 1, {615, 249.6}},
        {"loft", OfficeStyle::executive, 2, furnished(T::loft, D::compact), OfficeStyle::garden, {690, 520}, 5, 1, {615, 249.6}},
        {"library", OfficeStyle::garden, 2, furnished(T::library, D::compact), OfficeStyle::executive, {690, 520}, 5, 1, {615, 249.6}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const OfficeFloorPlan plan(row.style, agents(row.heads), row.furnishing);
        EXPECT_EQ(plan.style, row.effective);
        EXPECT_EQ(plan.worldSize, row.size);
        EXPECT_EQ(plan.workstationSlots.size(), row.slots);
        EXPECT_EQ(plan.floorCount, row.floors);
        EXPECT_DOUBLE_EQ(plan.amenityPoint.x(), row.amenity.x());
        EXPECT_DOUBLE_EQ(plan.amenityPoint.y(), row.amenity.y());
        EXPECT_EQ(plan.stations.size(), row.heads);
        ASSERT_EQ(plan.rooms.size(), 6);
        // Slot i of every floor is the same workstation.
        for (qsizetype i = 0; i < plan.stations.size(); ++i) {
            EXPECT_EQ(plan.stations[i].floor, i / row.slots);
            EXPECT_EQ(plan.stations[i].point, plan.workstationSlots[i % row.slots]);
        }
    }
}

TEST(OfficeFloorPlan, SlotTablesAndTheFurnishedShift)
{
    using D = OfficeSpaceDensity;
    using T = OfficeRoomTemplate;
    const QList<QPointF> library5{{365, 110}, {155, 100}, {155, 235}, {290, 235}, {420, 235}};
    const QList<QPointF> loft5{{105, 100}, {250, 100}, {390, 100}, {105, 250}, {250, 250}};
    const struct {
        const char* name;
        int heads;
        std::optional<OfficeFurnishing> furnishing;
        QList<QPointF> slots;
    } cases[] = {
        {"unfurnished executive", 3, std::nullopt, executive5},
        {"workshop", 5, furnished(T::workshop, D::compact), moved(atelier5, {60, 30})},
        {"studio for five", 5, furnished(T::studio, D::spacious), moved(executive5, {60, 30})},
        {"library for five, spacious", 5, furnished(T::library, D::spacious), moved(library5, {60, 30})},
        {"library for five, compact", 5, furnished(T::library, D::compact), moved(library5, {60, 30})},
        {"library for six", 6, furnished(T::library, D::balanced), moved(executive9, {60, 30})},
        {"library for seven, spacious", 7, furnished(T::library, D::spacious), moved(executive9.mid(0, 6), {60, 30})},
        {"loft for one", 1, furnished(T::loft, D::balanced), moved(loft5, {60, 30})},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OfficeFloorPlan(OfficeStyle::executive, agents(row.heads), row.furnishing).workstationSlots, row.slots);
    }
}

TEST(OfficeFloorPlan, OnlyTheFirstOfRepeatedDesksAndNoArchivedDeskIsPlaced)
{
    Desk first = agent(1);
    Desk repeated = agent(1, Department::design);
    Desk archived = agent(2);
    archived.archived = true;
    Desk kept = agent(3);
    kept.archived = false;
    const OfficeFloorPlan plan(OfficeStyle::executive, {first, repeated, archived, kept}, std::nullopt);

    ASSERT_EQ(plan.stations.size(), 2);
    EXPECT_EQ(plan.stations[0].id, first.id);
    EXPECT_EQ(plan.stations[0].roomID, "engineering");
    EXPECT_EQ(plan.stations[1].id, kept.id);
    EXPECT_FALSE(plan.station(archived.id));
}

TEST(OfficeFloorPlan, CoordinatorsSitFirstThenDepartmentsThenIDs)
{
    Desk coordinator = agent(9, Department::research);
    coordinator.kind = DeskKind::coordinator;
    // Given out of order; design sorts before engineering, operations, quality and research.
    const QList<Desk> desks{agent(5, Department::research), agent(4, Department::quality), agent(0xB, Department::design),
                            agent(0xA, Department::design), coordinator, agent(2, Department::engineering),
                            agent(3, Department::operations)};
    const OfficeFloorPlan plan(OfficeStyle::executive, desks, std::nullopt);

    const struct {
        int agent;
        QString room;
    } order[] = {{9, "management"}, {0xA, "design"},  {0xB, "design"},  {2, "engineering"},
                 {3, "operations"}, {4, "quality"}, {5, "research"}};
    ASSERT_EQ(plan.stations.size(), std::size(order));
    for (std::size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan.stations[qsizetype(i)].id, numberedID(order[i].agent));
        EXPECT_EQ(plan.stations[qsizetype(i)].roomID, order[i].room);
    }
    // The lone coordinator takes slot 0 of the first floor.
    EXPECT_EQ(plan.station(coordinator.id)->point, plan.workstationSlots[0]);
    EXPECT_EQ(plan.station(coordinator.id)->floor, 0);
}

TEST(OfficeFloorPlan, StationsByFloorAndByDesk)
{
    // Fourteen agents on an unfurnished executive floor: the fourteenth sits at slot 0 one floor up.
    const QList<Desk> desks = agents(14);
    const OfficeFloorPlan plan(OfficeStyle::executive, desks, std::nullopt);
    EXPECT_EQ(plan.stationsOn(0).size(), 13);
    ASSERT_EQ(plan.stationsOn(1).size(), 1);
    EXPECT_TRUE(plan.stationsOn(2).isEmpty());
    const auto last = plan.station(desks.last().id);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, plan.stationsOn(1).first());
    EXPECT_EQ(last->floor, 1);
    EXPECT_EQ(last->point, QPointF(625, 105));
    EXPECT_FALSE(plan.station(numberedID(99)));
}

TEST(OfficeFloorPlan, RoomsCoverTheirSeatsOnEveryFloor)
{
    const OfficeFloorPlan empty(OfficeStyle::executive, {}, std::nullopt);
    const QStringList ids{"engineering", "design", "quality", "operations", "research", "management"};
    const QStringList titles{"Engineering", "Design & Brand", "Quality Assurance", "Operations", "Research & Development",
                             "Management"};
    ASSERT_EQ(empty.rooms.size(), 6);
    for (qsizetype i = 0; i < 6; ++i) {
        SCOPED_TRACE(ids[i].toStdString());
        EXPECT_EQ(empty.rooms[i].id, ids[i]);
        EXPECT_EQ(empty.rooms[i].title, titles[i]);
        EXPECT_TRUE(empty.rooms[i].opensDown);
        EXPECT_EQ(empty.rooms[i].rect, QRectF());
        EXPECT_TRUE(empty.rooms[i].seats.isEmpty());
    }
    using Kind = OfficeFloorPlan::Room::Kind;
    EXPECT_EQ(empty.rooms[1].kind, (Kind{Kind::Type::department, Department::design}));
    EXPECT_EQ(empty.rooms[5].kind, (Kind{Kind::Type::management, std::nullopt}));

    // Seven designers on floors of six: the seventh shares slot 0 with the first, one floor up,
    // so the room has six distinct seats and its area covers them all.
    QList<Desk> designers;
    for (int n = 1; n <= 7; ++n)
        designers.append(agent(n, Department::design));
    const OfficeFloorPlan spacious(OfficeStyle::executive, designers,
                                   furnished(OfficeRoomTemplate::studio, OfficeSpaceDensity::spacious));
    EXPECT_EQ(spacious.floorCount, 2);
    const auto& design = spacious.rooms[1];
    EXPECT_EQ(design.seats, (QList<QPointF>{{160, 125}, {295, 125}, {430, 125}, {560, 135}, {160, 255}, {295, 255}}));
    EXPECT_EQ(design.rect, QRectF(116, 95, 488, 218));
    for (qsizetype i : {0, 2, 3, 4, 5})
        EXPECT_TRUE(spacious.rooms[i].seats.isEmpty()) << ids[i].toStdString();

    // A coordinator sits in management, not in its department.
    Desk lead = agent(9, Department::quality);
    lead.kind = DeskKind::coordinator;
    const OfficeFloorPlan led(OfficeStyle::executive, {agent(1, Department::design), lead, agent(2, Department::design)},
                              std::nullopt);
    EXPECT_EQ(led.rooms[5].seats, QList<QPointF>{QPointF(365, 110)});
    EXPECT_EQ(led.rooms[5].rect, QRectF(321, 80, 88, 88));
    EXPECT_EQ(led.rooms[1].seats, (QList<QPointF>{{100, 100}, {230, 100}}));
    EXPECT_EQ(led.rooms[1].rect, QRectF(56, 70, 218, 88));
    EXPECT_TRUE(led.rooms[2].seats.isEmpty());
}

TEST(OfficeFloorPlan, AmenitiesAndWallRangesFollowTheDecor)
{
    using D = OfficeSpaceDensity;
    using T = OfficeRoomTemplate;
    using I = OfficeDecorItem;
    using Range = std::optional<OfficeFloorPlan::WallRange>;
    const struct {
        const char* name;
        std::optional<OfficeFurnishing> furnishing;
        QList<QPointF> bookcases, coffeeBars, lounges, plants;
        Range left, rear;
    } cases[] = {
        {"unfurnished", std::nullopt, {}, {}, {}, {}, Range{{24, 336}}, Range{{40, 440}}},
        {"workshop with three bookcases", furnished(T::workshop, D::balanced, {{I::bookcases, 3}}),
         {{18, 226}, {18, 356}, {18, 486}}, {}, {}, {}, std::nullopt, Range{{40, 650}}},
        {"workshop without bookcases", furnished(T::workshop, D::balanced), {}, {}, {}, {}, Range{{168, 496}}, Range{{40, 650}}},
        {"executive with two bookcases", furnished(T::executive, D::balanced, {{I::bookcases, 2}}),
         {{18, 96}, {18, 226}}, {}, {}, {}, Range{{298, 496}}, Range{{40, 650}}},
        {"every decor at three", furnished(T::studio, D::balanced, {{I::bookcases, 3}, {I::coffeeBar, 3}, {I::lounge, 3}, {I::plants, 3}}),
         {{18, 96}, {18, 226}, {18, 356}}, {{606, 21}, {466, 21}, {326, 21}}, {{145, 480}, {310, 480}, {475, 480}},
         {{18, 18}, {665, 494}, {665, 105}}, Range{{428, 496}}, Range{{40, 245}}},
        {"one of each", furnished(T::studio, D::balanced, {{I::bookcases, 1}, {I::coffeeBar, 1}, {I::lounge, 1}, {I::plants, 1}}),
         {{18, 96}}, {{606, 21}}, {{145, 480}}, {{18, 18}}, Range{{168, 496}}, Range{{40, 525}}},
        {"counts beyond three", furnished(T::studio, D::balanced, {{I::coffeeBar, 7}, {I::plants, 5}}),
         {}, {{606, 21}, {466, 21}, {326, 21}}, {}, {{18, 18}, {665, 494}, {665, 105}}, Range{{24, 496}}, Range{{40, 245}}},
        {"negative counts", furnished(T::studio, D::balanced, {{I::coffeeBar, -2}, {I::plants, -1}}),
         {}, {}, {}, {}, Range{{24, 496}}, Range{{40, 650}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const OfficeFloorPlan plan(OfficeStyle::executive, agents(3), row.furnishing);
        EXPECT_EQ(plan.bookcasePoints(), row.bookcases);
        EXPECT_EQ(plan.coffeeBarPoints(), row.coffeeBars);
        EXPECT_EQ(plan.loungePoints(), row.lounges);
        EXPECT_EQ(plan.plantPoints(), row.plants);
        EXPECT_EQ(plan.leftWallDisplayRange(), row.left);
        EXPECT_EQ(plan.rearWallDisplayRange(), row.rear);
    }
}

TEST(OfficeFloorPlan, SocialDestinationsInTheirOrder)
{
    using A = OfficeAmbientActivity;
    const OfficeFloorPlan bare(OfficeStyle::garden, agents(2), std::nullopt);
    const QList<OfficeSocialSpot> bareSpots{
        {{375, 66}, A::coffee},      {{66, 111.6}, A::reading},  {{182.4, 48}, A::window},
        {{435, 325}, A::stretching}, {{53, 325}, A::reading},    {{249.6, 336}, A::stretching},
    };
    EXPECT_EQ(bare.socialDestinations(), bareSpots);

    const OfficeFloorPlan furnishedPlan(
        OfficeStyle::executive, agents(2),
        furnished(OfficeRoomTemplate::studio, OfficeSpaceDensity::balanced,
                  {{OfficeDecorItem::bookcases, 1}, {OfficeDecorItem::coffeeBar, 2}, {OfficeDecorItem::lounge, 2}}));
    const QList<OfficeSocialSpot> furnishedSpots{
        {{70, 34}, A::window},    {{610, 395}, A::stretching}, {{606, 74}, A::coffee},   {{466, 74}, A::coffee},
        {{74, 96}, A::reading},   {{212, 445}, A::reading},    {{377, 445}, A::reading},
    };
    EXPECT_EQ(furnishedPlan.socialDestinations(), furnishedSpots);
    QList<QPointF> points;
    for (const auto& spot : furnishedSpots)
        points.append(spot.point);
    EXPECT_EQ(furnishedPlan.socialSpots(), points);
}

TEST(OfficeFloorPlan, KeepsTheFurnishingNormalized)
{
    const OfficeFurnishing given =
        furnished(OfficeRoomTemplate::loft, OfficeSpaceDensity::compact, {{OfficeDecorItem::plants, 9}});
    const OfficeFloorPlan plan(OfficeStyle::executive, {}, given);
    ASSERT_TRUE(plan.furnishing);
    EXPECT_EQ(*plan.furnishing, given.normalized());
    EXPECT_FALSE(OfficeFloorPlan(OfficeStyle::garden, {}, std::nullopt).furnishing);
}

} // namespace
} // namespace lnh
