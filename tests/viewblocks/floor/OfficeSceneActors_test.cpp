#include "viewblocks/floor/OfficeSceneActors.h"

#include "viewblocks/floor-art/FloorMath.h"
#include "viewblocks/floor-art/OfficeIsometricProp.h"

#include "viewblocks/floor/FloorDesks.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Activity = OfficeAmbientActivity;
using Direction = IsoPersonDirection;
using Pose = IsoPersonPose;

qreal distanceBetween(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

const Date t0{800'000'000};
const OfficeProjection projection{QSizeF(480, 360), 128};

// An agent whose workstation stands at (100, 100), so that it sits at (100, 134) and walks out
// along +x, which on the screen is down and to the right.
OfficeSceneActor straightActor(QList<OfficeWalkRoute::Stop> stops = {}, qreal length = 200)
{
    const Desk desk = agent(1);
    return {desk, {desk.id, 0, u"engineering"_s, QPointF(100, 100)}, {{{100, 134}, {100 + length, 134}}, stops}};
}

qint64 seedOf(const OfficeSceneActor& actor)
{
    return IsoPersonArt::seed(actor.desk);
}

// The first idle second at which the actor has walked out `distance` along its route.
double secondsUntilOut(const OfficeSceneActor& actor, qreal distance)
{
    double before = 0;
    double after = 0;
    while (actor.route.idleDistance(after, seedOf(actor)) < distance) {
        before = after;
        after += 0.05;
    }
    for (int i = 0; i < 60; ++i) {
        const double middle = (before + after) / 2;
        (actor.route.idleDistance(middle, seedOf(actor)) < distance ? before : after) = middle;
    }
    return after;
}

// An idle second at which the actor stands still `distance` along its route for a while.
double secondsStandingAt(const OfficeSceneActor& actor, qreal distance)
{
    for (double elapsed = 0;; elapsed += 0.05) {
        if (actor.route.idleDistance(elapsed, seedOf(actor)) == distance
            && actor.route.idleDistance(elapsed + 0.2, seedOf(actor)) == distance)
            return elapsed + 0.05;
    }
}

TEST(OfficeSceneActor, ActorsFollowTheStationsAndTakeCachedRoutes)
{
    QList<Desk> desks = agents(4);
    Desk repeated = agent(2);
    repeated.name = u"Second of the same id"_s;
    desks.append(repeated);
    const OfficeFloorPlan plan(OfficeStyle::executive, desks, std::nullopt);
    const QList<OfficeIsometricProp> props = OfficeIsometricArt::props(plan, 0);

    // Agent 3 left after the plan was made: its station stays empty.
    QList<Desk> present = desks;
    present.removeAt(2);
    const OfficeWalkRoute cached{{{1, 2}}, {}};
    const QList<OfficeSceneActor> actors =
        OfficeSceneActor::make(plan, 0, present, props, QHash<QUuid, OfficeWalkRoute>{{numberedID(2), cached}});

    QList<QUuid> expected;
    for (const OfficeFloorPlan::Station& station : plan.stationsOn(0)) {
        if (station.id != numberedID(3))
            expected.append(station.id);
    }
    QList<QUuid> ids;
    for (const OfficeSceneActor& actor : actors) {
        ids.append(actor.id());
        EXPECT_EQ(actor.station, *plan.station(actor.id()));
        if (actor.id() == numberedID(2)) {
            EXPECT_EQ(actor.route, cached);
            EXPECT_EQ(actor.desk.name, u"Agent 2"_s);
        } else {
            EXPECT_EQ(actor.route.points.value(0), actor.station.point + QPointF(0, 34));
        }
    }
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(OfficeSceneActor::make(plan, 1, present, props).isEmpty());
}

// Each agent walks from its seat past three of the destinations in turn, beginning with the one
// its seed picks, going round the furniture but off its own chair.
TEST(OfficeSceneActor, RoutesVisitThreeDestinationsInTurnFromTheAgentsSeed)
{
    const struct {
        const char* name;
        OfficeStyle style;
        std::optional<OfficeFurnishing> furnishing;
    } plans[] = {
        {"unfurnished", OfficeStyle::garden, std::nullopt},
        {"furnished", OfficeStyle::executive, defaults(OfficeRoomTemplate::studio)},
    };
    for (const auto& row : plans) {
        SCOPED_TRACE(row.name);
        const OfficeFloorPlan plan(row.style, agents(6), row.furnishing);
        const QList<OfficeIsometricProp> props = OfficeIsometricArt::props(plan, 0);
        const QList<OfficeSocialSpot> destinations = plan.socialDestinations();
        const qint64 n = destinations.size();
        for (const OfficeSceneActor& actor : OfficeSceneActor::make(plan, 0, agents(6), props)) {
            SCOPED_TRACE(actor.desk.name.toStdString());
            const OfficeWalkRoute& route = actor.route;
            ASSERT_EQ(route.stops.size(), 3);
            EXPECT_EQ(route.points.first(), actor.seat());
            qint64 k = qint64(IsoPersonArt::seed(actor.desk)) % n;
            qreal walked = 0;
            qsizetype stop = 0;
            for (qsizetype i = 1; i < route.points.size(); ++i) {
                // The walker keeps 4 clear of the furniture and 12 inside the walls; only the chair
                // it gets up from may stand where it starts.
                const QPointF a = route.points[i - 1];
                const QPointF b = route.points[i];
                for (qreal t = 0; t <= 1; t += 1 / std::max<qreal>(1, distanceBetween(a, b))) {
                    const QPointF p = a + (b - a) * t;
                    EXPECT_TRUE(containsHalfOpen(QRectF(QPointF(12, 12), plan.worldSize - QSizeF(24, 24)), p));
                    for (const OfficeIsometricProp& prop : props) {
                        if (!containsHalfOpen(prop.footprint, actor.seat())) {
                            ASSERT_FALSE(containsHalfOpen(prop.footprint.adjusted(-4, -4, 4, 4), p)) << prop.id.toStdString();
                        }
                    }
                }
                walked += distanceBetween(a, b);
                if (stop < 3 && std::abs(walked - route.stops[stop].distance) < 1e-9) {
                    // Each stop lies at the end of a leg, next to the destination it is for.
                    EXPECT_EQ(route.stops[stop].activity, destinations[k].activity);
                    EXPECT_LT(distanceBetween(route.points[i], destinations[k].point), 12 * std::sqrt(2.0));
                    ++stop;
                    k = (k + 1) % n;
                }
            }
            EXPECT_EQ(stop, 3);
            EXPECT_DOUBLE_EQ(route.stops.last().distance, route.length());
        }
    }
}

TEST(OfficeSceneMotion, SynchronizeKeepsOneClockPerActorChangedOnlyByANewStatus)
{
    OfficeSceneActor first = straightActor();
    OfficeSceneActor second = straightActor();
    second.desk = agent(2);
    second.station.id = second.desk.id;

    OfficeSceneMotion motion;
    motion.synchronize({first, second}, {{first.id(), u"Working"_s}}, t0);
    EXPECT_EQ(motion.clocks.value(first.id()), (OfficeMotionClock{u"Working"_s, t0, t0, 0}));
    EXPECT_EQ(motion.clocks.value(second.id()), (OfficeMotionClock{u"Unknown"_s, t0, t0, 0}));

    // The same texts again, later: nothing moves. The second agent leaves the floor.
    motion.synchronize({first}, {{first.id(), u"Working"_s}}, t0.addingSeconds(30));
    EXPECT_EQ(motion.clocks.keys(), QList<QUuid>{first.id()});
    EXPECT_EQ(motion.clocks.value(first.id()), (OfficeMotionClock{u"Working"_s, t0, t0, 0}));

    // Sitting at its desk, an agent that turns idle may wander at once.
    const Date later = t0.addingSeconds(40);
    motion.synchronize({first}, {{first.id(), u"Idle"_s}}, later);
    EXPECT_EQ(motion.clocks.value(first.id()), (OfficeMotionClock{u"Idle"_s, later, later, 0}));
    motion.synchronize({first}, {{first.id(), u"Idle"_s}}, later.addingSeconds(500));
    EXPECT_EQ(motion.clocks.value(first.id()), (OfficeMotionClock{u"Idle"_s, later, later, 0}));
}

// An idle agent 50 out on its route is told to work: it walks back at 73.6 a second, facing back
// along the route, and types once at its seat; told to idle again half way, it wanders only once
// it would have sat down.
TEST(OfficeSceneMotion, AnAgentCalledBackWalksToItsSeatBeforeItTypesOrWandersAgain)
{
    const OfficeSceneActor actor = straightActor();
    OfficeSceneMotion motion;
    motion.appearedAt = t0;
    motion.synchronize({actor}, {{actor.id(), u"Idle"_s}}, t0);

    const Date called = t0.addingSeconds(secondsUntilOut(actor, 50));
    const OfficeScenePose out = motion.pose(actor, called.addingSeconds(-0.5), projection, {{actor.id(), u"Idle"_s}}, true);
    EXPECT_EQ(out.pose, Pose::walking);
    EXPECT_EQ(out.direction, Direction::frontRight);

    const OfficeSceneStatuses working{{actor.id(), u"Working"_s}};
    motion.synchronize({actor}, working, called);
    const OfficeMotionClock clock = motion.clocks.value(actor.id());
    const double back = 50 / 73.6;
    EXPECT_NEAR(clock.returnDistance, 50, 1e-6);
    EXPECT_EQ(clock.returnSince, called);
    EXPECT_NEAR(clock.idleSince.secondsSince(called), back, 1e-6);

    const struct {
        double after;
        Pose pose;
        Direction direction;
        qreal x;
    } walkBack[] = {
        {0, Pose::walking, Direction::backLeft, 150},
        {back / 2, Pose::walking, Direction::backLeft, 125},
        {back - 0.05, Pose::walking, Direction::backLeft, 103.68},
        {back + 1e-6, Pose::typing, Direction::backRight, 100},
        {back + 60, Pose::typing, Direction::backRight, 100},
    };
    for (const auto& row : walkBack) {
        SCOPED_TRACE(row.after);
        const OfficeScenePose pose = motion.pose(actor, called.addingSeconds(row.after), projection, working, true);
        EXPECT_EQ(pose.pose, row.pose);
        EXPECT_EQ(pose.direction, row.direction);
        EXPECT_NEAR(pose.world.x(), row.x, 1e-4);
        EXPECT_EQ(pose.world.y(), 134);
        EXPECT_EQ(pose.screen, projection.point(pose.world.x(), pose.world.y()));
        EXPECT_FALSE(pose.ambient);
    }

    const Date idleAgain = called.addingSeconds(0.2);
    const OfficeSceneStatuses idle{{actor.id(), u"Idle"_s}};
    motion.synchronize({actor}, idle, idleAgain);
    EXPECT_NEAR(motion.clocks.value(actor.id()).returnDistance, 50 - 0.2 * 73.6, 1e-4);
    EXPECT_NEAR(motion.clocks.value(actor.id()).idleSince.secondsSince(called), back, 1e-4);
    EXPECT_EQ(motion.pose(actor, idleAgain.addingSeconds(0.1), projection, idle, true).pose, Pose::walking);
    const OfficeScenePose seated = motion.pose(actor, called.addingSeconds(back + 1e-6), projection, idle, true);
    EXPECT_EQ(seated.pose, Pose::seated);
    EXPECT_EQ(seated.world, actor.seat());
}

TEST(OfficeSceneMotion, WithoutMotionEveryAgentSitsFacingItsDesk)
{
    const OfficeSceneActor actor = straightActor();
    OfficeSceneMotion motion;
    // Mid-walk by its clock: without motion that does not matter.
    motion.clocks.insert(actor.id(), OfficeMotionClock{u"Idle"_s, t0, t0, 120});
    const struct {
        std::optional<QString> state;
        Pose pose;
    } cases[] = {
        {u"Working"_s, Pose::typing}, {u"Sleeping"_s, Pose::sleeping}, {u"Idle"_s, Pose::seated},
        {u"Ready"_s, Pose::seated},   {u"Unknown"_s, Pose::seated},    {u"working"_s, Pose::seated},
        {std::nullopt, Pose::seated},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.state.value_or(u"(none)"_s).toStdString());
        OfficeSceneStatuses states;
        if (row.state)
            states.insert(actor.id(), *row.state);
        const OfficeScenePose pose = motion.pose(actor, t0, projection, states, false);
        EXPECT_EQ(pose.pose, row.pose);
        EXPECT_EQ(pose.direction, Direction::backRight);
        EXPECT_EQ(pose.world, QPointF(100, 134));
        EXPECT_EQ(pose.screen, QPointF(360 + 40 + 100 - 134, 128 + 32 + 117));
        EXPECT_FALSE(pose.ambient);
    }
}

TEST(OfficeSceneMotion, AnAgentWithoutAClockIsTimedFromTheFloorsAppearance)
{
    const OfficeSceneActor actor = straightActor();
    OfficeSceneMotion motion;
    motion.appearedAt = t0.addingSeconds(-secondsUntilOut(actor, 50));
    const OfficeScenePose pose = motion.pose(actor, t0, projection, {{actor.id(), u"Idle"_s}}, true);
    EXPECT_EQ(pose.pose, Pose::walking);
    EXPECT_NEAR(pose.world.x(), 150, 1e-6);
    // Working from the start, it never left its desk.
    EXPECT_EQ(motion.pose(actor, t0, projection, {{actor.id(), u"Working"_s}}, true).pose, Pose::typing);
}

TEST(OfficeSceneMotion, AnIdleAgentStandingAtAStopTakesItsBreak)
{
    const struct {
        Activity activity;
        Pose pose;
    } cases[] = {
        {Activity::coffee, Pose::coffee},
        {Activity::reading, Pose::reading},
        {Activity::stretching, Pose::stretching},
        {Activity::window, Pose::idle},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(int(row.activity));
        const OfficeSceneActor actor = straightActor({{100, row.activity}});
        OfficeSceneMotion motion;
        motion.appearedAt = t0.addingSeconds(-secondsStandingAt(actor, 100));
        for (const QString& state : {u"Idle"_s, u"Ready"_s}) {
            const OfficeScenePose pose = motion.pose(actor, t0, projection, {{actor.id(), state}}, true);
            EXPECT_EQ(pose.pose, row.pose);
            EXPECT_EQ(pose.direction, Direction::frontLeft);
            EXPECT_EQ(pose.ambient, row.activity);
            EXPECT_EQ(pose.world, QPointF(200, 134));
        }
    }

    // At the far end, where no stop is, the agent just stands about.
    const OfficeSceneActor actor = straightActor({{100, Activity::coffee}}, 300);
    OfficeSceneMotion motion;
    motion.appearedAt = t0.addingSeconds(-secondsStandingAt(actor, 300));
    const OfficeScenePose atEnd = motion.pose(actor, t0, projection, {{actor.id(), u"Idle"_s}}, true);
    EXPECT_EQ(atEnd.pose, Pose::idle);
    EXPECT_EQ(atEnd.direction, Direction::frontLeft);
    EXPECT_FALSE(atEnd.ambient);
}

OfficeScenePose onBreak(int n, QPointF world, std::optional<Activity> ambient = Activity::coffee)
{
    OfficeScenePose pose;
    pose.actor.desk = agent(n);
    pose.actor.station.id = pose.actor.desk.id;
    pose.world = world;
    pose.screen = projection.point(world.x(), world.y());
    pose.pose = ambient ? Pose::coffee : Pose::idle;
    pose.direction = Direction::frontLeft;
    pose.ambient = ambient;
    return pose;
}

TEST(OfficeSceneMotion, AgentsOnABreakWaveAtANeighbourWithinTheirOwnWindow)
{
    const QPointF here(200, 200);
    const double s = IsoPersonArt::seed(agent(1)) % 7;
    const double inWindow = 1200 + 1 - s;
    const double outOfWindow = 1200 + 5 - s;
    const struct {
        const char* name;
        QList<OfficeScenePose> others;
        double phase;
        bool ownBreak;
        Pose pose;
        Direction direction;
    } cases[] = {
        {"18 apart is too close", {onBreak(2, here + QPointF(18, 0))}, inWindow, true, Pose::coffee, Direction::frontLeft},
        {"18.5 apart to the right", {onBreak(2, here + QPointF(18.5, 0))}, inWindow, true, Pose::waving, Direction::frontRight},
        {"18.5 apart to the left", {onBreak(2, here + QPointF(0, 18.5))}, inWindow, true, Pose::waving, Direction::frontLeft},
        {"63.9 apart", {onBreak(2, here + QPointF(63.9, 0))}, inWindow, true, Pose::waving, Direction::frontRight},
        {"64 apart is too far", {onBreak(2, here + QPointF(64, 0))}, inWindow, true, Pose::coffee, Direction::frontLeft},
        {"outside its window", {onBreak(2, here + QPointF(30, 0))}, outOfWindow, true, Pose::coffee, Direction::frontLeft},
        {"the other is not on a break", {onBreak(2, here + QPointF(30, 0), std::nullopt)}, inWindow, true, Pose::coffee,
         Direction::frontLeft},
        {"not on a break itself", {onBreak(2, here + QPointF(30, 0))}, inWindow, false, Pose::idle, Direction::frontLeft},
        {"the first neighbour in range decides",
         {onBreak(2, here + QPointF(5, 0)), onBreak(3, here + QPointF(0, 40)), onBreak(4, here + QPointF(40, 0))},
         inWindow, true, Pose::waving, Direction::frontLeft},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QList<OfficeScenePose> poses{onBreak(1, here, row.ownBreak ? std::optional(Activity::coffee) : std::nullopt)};
        poses.append(row.others);
        const QList<OfficeScenePose> social = OfficeSceneMotion::socialPoses(poses, row.phase);
        ASSERT_EQ(social.size(), poses.size());
        EXPECT_EQ(social[0].pose, row.pose);
        EXPECT_EQ(social[0].direction, row.direction);
        EXPECT_EQ(social[0].world, poses[0].world);
        EXPECT_EQ(social[0].screen, poses[0].screen);
        EXPECT_EQ(social[0].ambient, poses[0].ambient);
    }

    // The same agent twice never greets itself.
    const QList<OfficeScenePose> alone{onBreak(1, here), onBreak(1, here + QPointF(30, 0))};
    EXPECT_EQ(OfficeSceneMotion::socialPoses(alone, inWindow)[0].pose, Pose::coffee);
}

qreal fixedWidth(const QString& text, const QFont&)
{
    return 6.0 * text.size();
}

TEST(OfficeSceneOverlays, NamePlatesShowForEveryoneOnSmallFloorsElseForTheSelectedAndHovered)
{
    const OfficeScenePose pose = onBreak(1, QPointF(200, 200));
    const QUuid self = pose.actor.id();
    const QUuid someoneElse = numberedID(9);
    const struct {
        qsizetype count;
        std::optional<QUuid> selected;
        std::optional<QUuid> hovered;
        bool shown;
    } cases[] = {
        {5, std::nullopt, std::nullopt, true},  {5, someoneElse, someoneElse, true},
        {6, std::nullopt, std::nullopt, false}, {6, someoneElse, someoneElse, false},
        {6, self, std::nullopt, true},          {6, std::nullopt, self, true},
        {13, self, someoneElse, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.count << (row.selected == self) << (row.hovered == self));
        const OfficeSceneOverlays overlays{row.selected, false, fixedWidth};
        EXPECT_EQ(overlays.showsName(pose, row.count, row.hovered), row.shown);

        QImage image(600, 500, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            overlays.drawName(pose, painter, row.count, row.hovered);
        }
        // The plate's left end, clear of the name.
        const QRectF plate = OfficeSceneHitArea::nameplate(pose.screen, pose.actor.desk.name, fixedWidth);
        const QColor edge = image.pixelColor(QPointF(plate.left() + 1, plate.center().y()).toPoint());
        EXPECT_EQ(edge.alpha() > 0, row.shown);
        if (row.shown) {
            EXPECT_NEAR(edge.red(), 36, 2);
        }
    }
}

// On a floor drawn at half its size the plate is drawn at its own size on screen, where a click
// finds it, with its name in the plate's type size rather than half of it.
TEST(OfficeSceneOverlays, APlateOnAShrunkenFloorIsDrawnAtItsOwnSizeOnScreen)
{
    const OfficeScenePose pose = onBreak(1, QPointF(400, 300));
    const OfficeSceneOverlays overlays{std::nullopt, false, fixedWidth, 0.5};
    QImage image(600, 500, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.scale(0.5, 0.5);
        overlays.drawName(pose, painter, 1, std::nullopt);
    }
    const QRectF plate = OfficeSceneHitArea::nameplate(pose.screen, pose.actor.desk.name, fixedWidth, 0.5);
    const QRectF onScreen(plate.topLeft() * 0.5, plate.size() * 0.5);
    EXPECT_EQ(onScreen.size(), QSizeF(6.0 * pose.actor.desk.name.size() + 16, 22));
    // The plate's colour fills it on screen up to its ends, and nothing is drawn beyond them.
    const int middle = int(onScreen.center().y());
    EXPECT_NEAR(image.pixelColor(int(onScreen.left()) + 2, middle).red(), 36, 2);
    EXPECT_NEAR(image.pixelColor(int(onScreen.right()) - 2, middle).red(), 36, 2);
    EXPECT_EQ(image.pixelColor(int(onScreen.right()) + 2, middle).alpha(), 0);
    EXPECT_EQ(image.pixelColor(int(onScreen.center().x()), int(onScreen.bottom()) + 2).alpha(), 0);
}

TEST(OfficeSceneOverlays, BubbleTextsFollowStateActivityAndEmphasis)
{
    const QUuid self = numberedID(1);
    const OfficeScenePose atSeat = onBreak(1, QPointF(200, 200), std::nullopt);
    const OfficeScenePose atCoffee = onBreak(1, QPointF(200, 200), Activity::coffee);
    const OfficeScenePose atWindow = onBreak(1, QPointF(200, 200), Activity::window);
    const QString long32 = QString(32, u'x');
    enum Emphasis { none, selected, hovered };
    const struct {
        const char* name;
        OfficeScenePose pose;
        QString state;
        QString activity;
        Emphasis emphasis;
        bool showWorkActivity;
        std::optional<QString> expected;
    } cases[] = {
        {"idle at its seat, emphasised", atSeat, u"Idle"_s, {}, selected, false, u"Idle"_s},
        {"idle at its seat, not emphasised", atSeat, u"Idle"_s, {}, none, true, std::nullopt},
        {"idle on a coffee break, hovered", atCoffee, u"Idle"_s, {}, hovered, false, u"Coffee break · Idle"_s},
        {"ready at the window, selected", atWindow, u"Ready"_s, {}, selected, false, u"Taking a short break · Idle"_s},
        {"ready on a break, not emphasised", atCoffee, u"Ready"_s, {}, none, true, std::nullopt},
        {"working without activity, emphasised", atSeat, u"Working"_s, {}, selected, false, u"Working"_s},
        {"working without activity, shown work", atSeat, u"Working"_s, {}, none, true, u"Working"_s},
        {"working without activity, neither", atSeat, u"Working"_s, {}, none, false, std::nullopt},
        {"working with activity, hovered", atSeat, u"Working"_s, u"Reading the diff"_s, hovered, false,
         u"Reading the diff"_s},
        {"working with activity, shown work", atSeat, u"Working"_s, u"Reading the diff"_s, none, true,
         u"Reading the diff"_s},
        {"working with activity, neither", atSeat, u"Working"_s, u"Reading the diff"_s, none, false, std::nullopt},
        {"sleeping, not emphasised", atSeat, u"Sleeping"_s, u"Reading the diff"_s, none, false, u"z z z"_s},
        {"sleeping, emphasised", atSeat, u"Sleeping"_s, {}, selected, false, u"z z z"_s},
        {"an unknown state always shows", atSeat, u"Unknown"_s, {}, none, false, u"Unknown"_s},
        {"another word always shows", atSeat, u"Paused"_s, u"ignored"_s, none, false, u"Paused"_s},
        {"32 characters stay whole", atSeat, u"Working"_s, long32, selected, false, long32},
        {"33 characters become 31 and an ellipsis", atSeat, u"Working"_s, long32 + u"y"_s, selected, false,
         QString(31, u'x') + u"…"_s},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const OfficeSceneOverlays overlays{row.emphasis == selected ? std::optional(self) : std::nullopt,
                                           row.showWorkActivity, fixedWidth};
        const std::optional<QUuid> hover = row.emphasis == hovered ? std::optional(self) : std::optional(numberedID(7));
        EXPECT_EQ(overlays.activityText(row.pose, row.state, row.activity, hover), row.expected);
    }
}

TEST(OfficeSceneOverlays, TheBubbleSitsAboveTheFigureSixteenWiderThanItsText)
{
    const OfficeScenePose pose = onBreak(1, QPointF(200, 200));
    QFont measuredIn;
    const OfficeSceneOverlays overlays{std::nullopt, false, [&](const QString& text, const QFont& font) {
                                           measuredIn = font;
                                           return text == u"wide"_s ? 400.0 : 100.0;
                                       }};
    const QPointF s = pose.screen;
    EXPECT_EQ(overlays.activityBubble(pose, u"z z z"_s), QRectF(s.x() - 58, s.y() - 89, 116, 23));
    EXPECT_EQ(measuredIn, OfficeSceneOverlays::activityFont());
    EXPECT_EQ(overlays.activityBubble(pose, u"wide"_s), QRectF(s.x() - 118, s.y() - 89, 236, 23));

    // Drawn in its paper colour, with nothing drawn when the agent shows no bubble.
    QImage image(600, 500, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        overlays.drawActivity(pose, painter, u"Idle"_s, {}, std::nullopt);
    }
    EXPECT_EQ(image, [] {
        QImage blank(600, 500, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }());
    {
        QPainter painter(&image);
        overlays.drawActivity(pose, painter, u"Sleeping"_s, {}, std::nullopt);
    }
    EXPECT_EQ(image.pixelColor(QPoint(int(s.x() - 55), int(s.y() - 80))), QColor(247, 239, 218));
    // The tail reaches below the bubble, over the shadow.
    EXPECT_EQ(image.pixelColor(QPoint(int(s.x()), int(s.y() - 89 + 23 + 2))), QColor(247, 239, 218));
}

} // namespace
} // namespace lnh
