#include "viewblocks/floor-art/WalkRoutes.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

using Activity = OfficeAmbientActivity;

std::string describe(QPointF p)
{
    return "(" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + ")";
}

TEST(OfficeWalkRoute, PointAtFollowsThePolylineAndClampsAtBothEnds)
{
    const QList<QPointF> corner{{0, 0}, {10, 0}, {10, 10}};
    const struct {
        const char* name;
        QList<QPointF> points;
        qreal distance;
        QPointF expected;
    } cases[] = {
        {"no points", {}, 5, {0, 0}},
        {"one point", {{7, 3}}, 5, {7, 3}},
        {"negative distance", corner, -4, {0, 0}},
        {"on the first segment", corner, 4, {4, 0}},
        {"at the corner", corner, 10, {10, 0}},
        {"round the corner", corner, 15, {10, 5}},
        {"beyond the length", corner, 99, {10, 10}},
        {"a repeated point is passed over", {{0, 0}, {0, 0}, {0, 8}}, 2, {0, 2}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const QPointF at = OfficeWalkRoute{row.points, {}}.pointAt(row.distance);
        EXPECT_DOUBLE_EQ(at.x(), row.expected.x());
        EXPECT_DOUBLE_EQ(at.y(), row.expected.y());
    }
    EXPECT_DOUBLE_EQ((OfficeWalkRoute{{{0, 0}, {3, 4}, {3, 10}}, {}}.length()), 11);
    EXPECT_DOUBLE_EQ((OfficeWalkRoute{{{5, 5}}, {}}.length()), 0);
}

// A route 460 long walks out in 10 s; seed 0 waits 3 s, dwells 10 s and pauses 5 s per stop.
TEST(OfficeWalkRoute, IdleDistanceWaitsWalksOutDwellsAndWalksBackEachCycle)
{
    const OfficeWalkRoute straight{{{0, 0}, {460, 0}}, {}};
    const struct {
        double elapsed;
        qreal distance;
    } seedZero[] = {
        {-5, 0}, {0, 0}, {2.9, 0}, {3, 0}, {8, 230}, {13, 460}, {20, 460}, {23, 460},
        {28, 230}, {32, 46}, {33, 0}, {35.9, 0}, {41, 230}, {33 * 10 + 13, 460},
    };
    for (const auto& row : seedZero) {
        SCOPED_TRACE(row.elapsed);
        EXPECT_NEAR(straight.idleDistance(row.elapsed, 0), row.distance, 1e-9);
    }

    // Stops at the seat or within a point of the end are not paused at.
    const OfficeWalkRoute edgeStops{straight.points, {{0, Activity::coffee}, {459, Activity::window}}};
    for (const auto& row : seedZero)
        EXPECT_NEAR(edgeStops.idleDistance(row.elapsed, 0), row.distance, 1e-9) << row.elapsed;

    // Seed 10 waits 4 s, dwells 13 s and pauses 7 s at the stop half way; the cycle is 44 s and
    // the walk back does not pause.
    const OfficeWalkRoute withStop{straight.points, {{230, Activity::reading}}};
    const struct {
        double elapsed;
        qreal distance;
    } seedTen[] = {
        {3.9, 0}, {4, 0}, {6.5, 115}, {9, 230}, {15.9, 230}, {16, 230}, {18.5, 345},
        {21, 460}, {33.9, 460}, {39, 230}, {44, 0}, {53, 230},
    };
    for (const auto& row : seedTen) {
        SCOPED_TRACE(row.elapsed);
        EXPECT_NEAR(withStop.idleDistance(row.elapsed, 10), row.distance, 1e-9);
    }

    // Without length the walker only ever sits.
    const OfficeWalkRoute still{{{50, 50}}, {}};
    for (const double elapsed : {0.0, 3.0, 12.9, 13.0, 100.0})
        EXPECT_EQ(still.idleDistance(elapsed, 0), 0) << elapsed;
}

TEST(OfficeMotionClock, AStatusChangeWalksBackFasterAndRestartsTheCycleAtTheSeat)
{
    const OfficeWalkRoute straight{{{0, 0}, {460, 0}}, {}};
    const Date start{1000};
    OfficeMotionClock clock{QStringLiteral("Idle"), start, start, 0};
    EXPECT_NEAR(clock.distance(straight, 0, start.addingSeconds(8)), 230, 1e-9);

    // The same status again changes nothing.
    const OfficeMotionClock before = clock;
    clock.observe(QStringLiteral("Idle"), straight, 0, start.addingSeconds(8));
    EXPECT_EQ(clock, before);

    clock.observe(QStringLiteral("Working"), straight, 0, start.addingSeconds(8));
    EXPECT_NEAR(clock.returnDistance, 230, 1e-9);
    EXPECT_EQ(clock.returnSince, start.addingSeconds(8));
    EXPECT_NEAR(clock.idleSince.seconds, start.seconds + 8 + 230 / 73.6, 1e-9);
    EXPECT_NEAR(clock.distance(straight, 0, start.addingSeconds(9)), 230 - 73.6, 1e-9);
    // Back at the seat a working agent stays there.
    EXPECT_EQ(clock.distance(straight, 0, start.addingSeconds(60)), 0);

    // Idle again half way back: the walk back goes on from where the agent is, and the new idle
    // cycle starts when it reaches the seat.
    clock.observe(QStringLiteral("Ready"), straight, 0, start.addingSeconds(10));
    EXPECT_NEAR(clock.returnDistance, 230 - 2 * 73.6, 1e-9);
    const Date seated = clock.idleSince;
    EXPECT_NEAR(seated.seconds, start.seconds + 10 + (230 - 2 * 73.6) / 73.6, 1e-9);
    EXPECT_GT(clock.distance(straight, 0, start.addingSeconds(10.5)), 0);
    EXPECT_EQ(clock.distance(straight, 0, seated.addingSeconds(2)), 0);
    EXPECT_NEAR(clock.distance(straight, 0, seated.addingSeconds(8)), 230, 1e-6);

    // Other statuses never start the walk.
    const OfficeMotionClock sleeping{QStringLiteral("Sleeping"), start, start, 0};
    EXPECT_EQ(sleeping.distance(straight, 0, start.addingSeconds(8)), 0);
}

// A 480 × 360 floor inset by 12 with a cell size of 12, as the floor uses it.
OfficeNavigation floorNavigation(QList<QRectF> obstacles = {})
{
    return {QRectF(12, 12, 456, 336), std::move(obstacles), 12};
}

TEST(OfficeNavigation, ClearSegmentKeepsMinimumEdgesAndLeavesMaximumOnes)
{
    const OfficeNavigation navigation = floorNavigation({QRectF(100, 100, 50, 50)});
    const struct {
        const char* name;
        QPointF a, b;
        bool clear;
    } cases[] = {
        {"open floor", {30, 30}, {300, 40}, true},
        {"a single point", {30, 30}, {30, 30}, true},
        {"from the walkable area's minimum corner", {12, 12}, {12, 200}, true},
        {"onto the walkable area's maximum edge", {300, 30}, {468, 30}, false},
        {"along the walkable area's bottom edge", {30, 348}, {60, 348}, false},
        {"through the obstacle", {125, 50}, {125, 200}, false},
        {"along the obstacle's maximum edge", {150, 50}, {150, 200}, true},
        {"along the obstacle's minimum edge", {100, 50}, {100, 200}, false},
        {"ending inside the obstacle", {50, 120}, {101, 120}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(navigation.clearSegment(row.a, row.b), row.clear);
    }
}

// What every walk must be: it starts where asked, each leg is walkable, no point repeats and no
// straight horizontal or vertical run keeps a middle point.
void expectSoundWalk(const OfficeNavigation& navigation, const OfficeWalkRoute& route, QPointF from)
{
    ASSERT_FALSE(route.points.isEmpty());
    EXPECT_TRUE(route.stops.isEmpty());
    EXPECT_EQ(route.points.first(), from);
    for (qsizetype k = 1; k < route.points.size(); ++k) {
        const QPointF a = route.points[k - 1];
        const QPointF b = route.points[k];
        EXPECT_TRUE(navigation.clearSegment(a, b)) << describe(a) << " to " << describe(b);
        EXPECT_FALSE(a.x() == b.x() && a.y() == b.y()) << "repeated " << describe(a);
        if (k >= 2) {
            const QPointF before = route.points[k - 2];
            EXPECT_FALSE((before.x() == a.x() && a.x() == b.x()) || (before.y() == a.y() && a.y() == b.y()))
                << "middle point " << describe(a);
        }
    }
}

TEST(OfficeNavigation, RoutesGoRoundObstaclesAndReachTheirTarget)
{
    // Two desks and a long shelf with a gap under it.
    const OfficeNavigation navigation =
        floorNavigation({QRectF(96, 60, 88, 60), QRectF(250, 150, 88, 60), QRectF(200, 12, 30, 280)});
    const struct {
        const char* name;
        QPointF from, to;
    } cases[] = {
        {"across the open floor", {40, 300}, {430, 330}},
        {"past the shelf", {60, 40}, {420, 40}},
        {"back past the shelf", {420, 40}, {60, 40}},
        {"round a desk", {140, 40}, {140, 140}},
        {"between the desks", {50, 200}, {300, 100}},
        {"off the grid", {33.3, 41.7}, {412.5, 333.1}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const OfficeWalkRoute route = navigation.route(row.from, row.to);
        expectSoundWalk(navigation, route, row.from);
        EXPECT_EQ(route.points.last(), row.to);
        EXPECT_EQ(navigation.route(row.from, row.to), route);
    }

    // Obstacles as furniture may give them: reaching in from beyond the walkable area, with a
    // negative width, with edges on the grid's lines, or with no place at all (not a number). The
    // walk goes down through the one gap between the two walls and round the last obstacle.
    const OfficeNavigation awkward = floorNavigation({QRectF(-100, 100, 300, 12), QRectF(468, 200, -240, 12),
                                                      QRectF(120, 288, 120, 24), QRectF(qQNaN(), 50, 10, 10)});
    for (const auto& [from, to] : {std::pair{QPointF(40, 40), QPointF(150, 330)}, std::pair{QPointF(400, 330), QPointF(40, 40)}}) {
        SCOPED_TRACE(describe(from) + " to " + describe(to));
        const OfficeWalkRoute route = awkward.route(from, to);
        expectSoundWalk(awkward, route, from);
        EXPECT_EQ(route.points.last(), to);
    }

    // From a narrow gap between two walls the nearest grid point lies beyond a wall; the walk
    // joins the grid where it can step straight to.
    const OfficeNavigation gap = floorNavigation({QRectF(37, 12, 10, 300), QRectF(48, 12, 20, 300)});
    const OfficeWalkRoute out = gap.route({47.5, 300}, {20, 200});
    expectSoundWalk(gap, out, {47.5, 300});
    EXPECT_EQ(out.points.last(), QPointF(20, 200));
}

TEST(OfficeNavigation, WalksThatShareTheStepsOfAWiderNavigationComeOutAsAlone)
{
    // The furniture of a floor; each walker leaves out one piece, as an agent its own chair.
    const QList<QRectF> furniture{QRectF(96, 60, 88, 60), QRectF(250, 150, 88, 60), QRectF(200, 12, 30, 280),
                                  QRectF(60, 250, 30, 30)};
    OfficeClearSteps steps(floorNavigation(furniture));
    const struct {
        QPointF from, to;
    } walks[] = {{{40, 300}, {430, 330}}, {{60, 40}, {420, 40}}, {{140, 40}, {140, 140}}, {{75, 265}, {300, 100}}};
    for (qsizetype leftOut = 0; leftOut < furniture.size(); ++leftOut) {
        QList<QRectF> own = furniture;
        own.removeAt(leftOut);
        const OfficeNavigation alone = floorNavigation(own);
        OfficeNavigation sharing = alone;
        sharing.clearSteps = &steps;
        // On another grid the steps do not apply, and the walk is found without them.
        OfficeNavigation otherGrid{QRectF(12, 12, 456, 336), own, 10, &steps};
        const OfficeNavigation otherGridAlone{QRectF(12, 12, 456, 336), own, 10};
        for (const auto& walk : walks) {
            SCOPED_TRACE(describe(walk.from) + " to " + describe(walk.to) + " without piece " + std::to_string(leftOut));
            EXPECT_EQ(sharing.route(walk.from, walk.to), alone.route(walk.from, walk.to));
            EXPECT_EQ(otherGrid.route(walk.from, walk.to), otherGridAlone.route(walk.from, walk.to));
        }
    }
}

TEST(OfficeNavigation, AmongEqualWalksTheLowestGridIndexDecides)
{
    // Every staircase between two open cells is as short as any other; taking the lowest index
    // first turns the corner at the top row, in either direction.
    const OfficeNavigation navigation = floorNavigation();
    EXPECT_EQ(navigation.route({24, 24}, {120, 96}).points, (QList<QPointF>{{24, 24}, {120, 24}, {120, 96}}));
    EXPECT_EQ(navigation.route({120, 96}, {24, 24}).points, (QList<QPointF>{{120, 96}, {120, 24}, {24, 24}}));
    // Off the grid the walk joins the nearest cells at both ends.
    EXPECT_EQ(navigation.route({26, 22}, {118, 99}).points,
              (QList<QPointF>{{26, 22}, {24, 24}, {120, 24}, {120, 96}, {118, 99}}));
}

TEST(OfficeNavigation, AWalkThatCannotStartStaysAtItsStart)
{
    const QRectF desk(200, 200, 30, 30);
    const OfficeNavigation navigation = floorNavigation({desk});
    const struct {
        const char* name;
        QPointF from, to;
    } cases[] = {
        {"from inside an obstacle", {210, 210}, {40, 40}},
        {"from outside the walkable area", {5, 40}, {200, 40}},
        {"from the walkable area's maximum edge", {468, 40}, {200, 40}},
        {"to a place with no free cell within four cells", {40, 40}, {900, 900}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(navigation.route(row.from, row.to).points, QList<QPointF>{row.from});
    }

    // A start shut in by walls has no way out and stays too.
    const OfficeNavigation boxed = floorNavigation(
        {QRectF(80, 80, 100, 10), QRectF(80, 80, 10, 100), QRectF(80, 170, 100, 10), QRectF(170, 80, 10, 100)});
    EXPECT_EQ(boxed.route({130, 130}, {40, 40}).points, QList<QPointF>{QPointF(130, 130)});
}

TEST(OfficeNavigation, ATargetOutOfStraightReachEndsAtTheNearestCell)
{
    const QRectF desk(200, 200, 30, 30);
    const OfficeNavigation navigation = floorNavigation({desk});
    const OfficeWalkRoute route = navigation.route({40, 40}, {215, 215});
    expectSoundWalk(navigation, route, {40, 40});
    // The nearest free cells lie 23 away, above and left of the target; the first in row order wins.
    EXPECT_EQ(route.points.last(), QPointF(216, 192));
}

TEST(OfficeNavigation, TheLastColumnAndRowOnTheMaximumEdgesAreNeverWalked)
{
    // 456 and 336 are whole multiples of 12, so the last grid column and row lie on the maximum
    // edges of the walkable area.
    const OfficeNavigation navigation = floorNavigation();
    const struct {
        QPointF from, to;
    } cases[] = {
        {{467, 40}, {467, 300}},
        {{40, 347}, {400, 347}},
        {{466, 346}, {30, 30}},
    };
    for (const auto& row : cases) {
        const OfficeWalkRoute route = navigation.route(row.from, row.to);
        SCOPED_TRACE(describe(row.from) + " to " + describe(row.to));
        expectSoundWalk(navigation, route, row.from);
        for (const QPointF& p : route.points) {
            EXPECT_LT(p.x(), 468);
            EXPECT_LT(p.y(), 348);
        }
    }
}

} // namespace
} // namespace lnh
