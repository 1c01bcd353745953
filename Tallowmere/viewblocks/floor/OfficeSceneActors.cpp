#include "viewblocks/floor/OfficeSceneActors.h"

#include "viewblocks/floor-art/FloorMath.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QColor>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// How far apart, along the route, a walker must be within a tenth of a second to count as moving.
constexpr double lookAhead = 0.1;
constexpr qreal movingThreshold = 0.1;
// A shorter leg is not worth the walk.
constexpr qreal shortestLeg = 35;
constexpr qsizetype stopsPerRoute = 3;

IsoPersonDirection screenDirection(QPointF from, QPointF to)
{
    const bool left = to.x() < from.x();
    if (to.y() < from.y())
        return left ? IsoPersonDirection::backLeft : IsoPersonDirection::backRight;
    return left ? IsoPersonDirection::frontLeft : IsoPersonDirection::frontRight;
}

IsoPersonPose breakPose(OfficeAmbientActivity activity)
{
    switch (activity) {
    case OfficeAmbientActivity::coffee:
        return IsoPersonPose::coffee;
    case OfficeAmbientActivity::reading:
        return IsoPersonPose::reading;
    case OfficeAmbientActivity::stretching:
        return IsoPersonPose::stretching;
    case OfficeAmbientActivity::window:
        return IsoPersonPose::idle;
    }
    return IsoPersonPose::idle;
}

QString breakText(OfficeAmbientActivity activity)
{
    switch (activity) {
    case OfficeAmbientActivity::coffee:
        return u"Coffee break"_s;
    case OfficeAmbientActivity::reading:
        return u"In the reading corner"_s;
    case OfficeAmbientActivity::stretching:
        return u"Stretching"_s;
    case OfficeAmbientActivity::window:
        return u"Taking a short break"_s;
    }
    return {};
}

QColor rgb(int red, int green, int blue, qreal opacity = 1)
{
    QColor colour(red, green, blue);
    colour.setAlphaF(float(opacity));
    return colour;
}

// The walkable area and grid of every agent's walks on the plan, round `props` but those for which
// `leaveOut` holds.
template <typename LeaveOut>
OfficeNavigation floorNavigation(const OfficeFloorPlan& plan, const QList<OfficeIsometricProp>& props, LeaveOut&& leaveOut)
{
    OfficeNavigation navigation;
    navigation.bounds = QRectF(QPointF(0, 0), plan.worldSize).adjusted(12, 12, -12, -12);
    navigation.cellSize = 12;
    for (const OfficeIsometricProp& prop : props) {
        const QRectF& footprint = prop.footprint;
        if (leaveOut(footprint) || !(footprint.width() > 0) || !(footprint.height() > 0))
            continue;
        navigation.obstacles.append(footprint.adjusted(-4, -4, 4, 4));
    }
    return navigation;
}

// A route from the seat past up to three of the destinations, starting at a different one for
// each agent so that neighbours do not all head the same way. `steps` knows the grid round all
// of the furniture, which every agent's obstacles are among.
OfficeWalkRoute findRoute(const OfficeFloorPlan& plan, QPointF seat, const QList<OfficeIsometricProp>& props,
                          quint32 seed, OfficeClearSteps& steps)
{
    // The agent's own chair stands on its seat; leaving it out keeps the seat reachable.
    OfficeNavigation navigation =
        floorNavigation(plan, props, [&](const QRectF& footprint) { return containsHalfOpen(footprint, seat); });
    navigation.clearSteps = &steps;

    const QList<OfficeSocialSpot> destinations = plan.socialDestinations();
    const qint64 count = destinations.size();
    OfficeWalkRoute route;
    route.points = {seat};
    for (qint64 attempt = 0; attempt < count && route.stops.size() < stopsPerRoute; ++attempt) {
        const OfficeSocialSpot& spot = destinations.at((qint64(seed) + attempt) % count);
        const OfficeWalkRoute leg = navigation.route(route.points.constLast(), spot.point);
        if (!(leg.length() > shortestLeg))
            continue;
        route.points.append(leg.points.mid(1));
        route.stops.append({route.length(), spot.activity});
    }
    return route;
}

} // namespace

QString sceneStatus(const OfficeSceneStatuses& statuses, const QUuid& id)
{
    const auto found = statuses.constFind(id);
    return found == statuses.cend() ? u"Unknown"_s : found.value();
}

QList<OfficeSceneActor> OfficeSceneActor::make(const OfficeFloorPlan& plan, int floor, const QList<Desk>& agents,
                                               const QList<OfficeIsometricProp>& props,
                                               const std::optional<QHash<QUuid, OfficeWalkRoute>>& routes)
{
    QHash<QUuid, const Desk*> byID;
    for (const Desk& agent : agents)
        if (!byID.contains(agent.id))
            byID.insert(agent.id, &agent);

    // Made when the first agent needs a route.
    std::optional<OfficeClearSteps> steps;
    QList<OfficeSceneActor> actors;
    for (const OfficeFloorPlan::Station& station : plan.stationsOn(floor)) {
        const Desk* agent = byID.value(station.id);
        if (!agent)
            continue;
        OfficeSceneActor actor{*agent, station, {}};
        if (routes && routes->contains(agent->id)) {
            actor.route = routes->value(agent->id);
        } else {
            if (!steps)
                steps.emplace(floorNavigation(plan, props, [](const QRectF&) { return false; }));
            actor.route = findRoute(plan, actor.seat(), props, IsoPersonArt::seed(*agent), *steps);
        }
        actors.append(std::move(actor));
    }
    return actors;
}

void OfficeSceneMotion::synchronize(const QList<OfficeSceneActor>& actors, const OfficeSceneStatuses& states, Date now)
{
    QHash<QUuid, OfficeMotionClock> next;
    for (const OfficeSceneActor& actor : actors) {
        const QString status = sceneStatus(states, actor.id());
        OfficeMotionClock clock = clocks.value(actor.id(), OfficeMotionClock{status, now, now, 0});
        clock.observe(status, actor.route, IsoPersonArt::seed(actor.desk), now);
        next.insert(actor.id(), clock);
    }
    clocks = std::move(next);
}

OfficeScenePose OfficeSceneMotion::pose(const OfficeSceneActor& actor, Date at, const OfficeProjection& projection,
                                        const OfficeSceneStatuses& states, bool motion) const
{
    const QString state = sceneStatus(states, actor.id());
    const OfficeMotionClock clock = clocks.value(actor.id(), OfficeMotionClock{state, appearedAt, appearedAt, 0});
    const qint64 seed = IsoPersonArt::seed(actor.desk);

    qreal d = 0;
    qreal ahead = 0;
    if (motion) {
        d = clock.distance(actor.route, seed, at);
        ahead = clock.distance(actor.route, seed, at.addingSeconds(lookAhead));
    }

    OfficeScenePose pose;
    pose.actor = actor;
    // Close to the seat the person sits exactly on it, whatever the route's first point.
    pose.world = motion && d >= 0.5 ? actor.route.pointAt(d) : actor.seat();
    const QPointF next = actor.route.pointAt(ahead);
    pose.screen = projection.point(pose.world.x(), pose.world.y());
    const QPointF nextScreen = projection.point(next.x(), next.y());

    if (std::abs(d - ahead) > movingThreshold) {
        pose.pose = IsoPersonPose::walking;
        pose.direction = screenDirection(pose.screen, nextScreen);
        return pose;
    }

    pose.direction = d < 1 ? IsoPersonDirection::backRight : IsoPersonDirection::frontLeft;
    if (d >= 1) {
        pose.pose = IsoPersonPose::idle;
        if (motion && isIdleStatus(state)) {
            for (const OfficeWalkRoute::Stop& stop : actor.route.stops) {
                if (std::abs(stop.distance - d) < 0.5) {
                    pose.ambient = stop.activity;
                    pose.pose = breakPose(stop.activity);
                    break;
                }
            }
        }
    } else if (state == "Sleeping"_L1) {
        pose.pose = IsoPersonPose::sleeping;
    } else if (state == "Working"_L1) {
        pose.pose = IsoPersonPose::typing;
    } else {
        pose.pose = IsoPersonPose::seated;
    }
    return pose;
}

QList<OfficeScenePose> OfficeSceneMotion::socialPoses(const QList<OfficeScenePose>& poses, double phase)
{
    QList<OfficeScenePose> result;
    result.reserve(poses.size());
    for (const OfficeScenePose& pose : poses) {
        OfficeScenePose shown = pose;
        const quint32 seed = IsoPersonArt::seed(pose.actor.desk);
        if (pose.ambient && std::fmod(phase + double(seed % 7), 12.0) < 2) {
            for (const OfficeScenePose& other : poses) {
                if (other.actor.id() == pose.actor.id() || !other.ambient)
                    continue;
                const QPointF delta = other.world - pose.world;
                const qreal apart = std::hypot(delta.x(), delta.y());
                if (apart > 18 && apart < 64) {
                    shown.pose = IsoPersonPose::waving;
                    shown.direction = other.screen.x() >= pose.screen.x() ? IsoPersonDirection::frontRight
                                                                          : IsoPersonDirection::frontLeft;
                    break;
                }
            }
        }
        result.append(std::move(shown));
    }
    return result;
}

bool OfficeSceneOverlays::showsName(const OfficeScenePose& pose, qsizetype count,
                                    const std::optional<QUuid>& hovered) const
{
    const QUuid id = pose.actor.id();
    return selected == id || hovered == id || count < 6;
}

void OfficeSceneOverlays::drawName(const OfficeScenePose& pose, QPainter& painter, qsizetype count,
                                   const std::optional<QUuid>& hovered) const
{
    if (!showsName(pose, count, hovered))
        return;
    const QString& name = pose.actor.desk.name;
    const QRectF plate = OfficeSceneHitArea::nameplate(pose.screen, name, measure, scale);
    // Drawn at its own size and grown as a whole, so that the type is laid out at the size it is seen.
    const qreal growth = OfficeSceneHitArea::nameplateGrowth(scale);
    const QRectF drawn(QPointF(0, 0), plate.size() / growth);
    painter.save();
    painter.translate(plate.topLeft());
    painter.scale(growth, growth);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(rgb(255, 255, 255, 0.16), 1));
    painter.setBrush(rgb(36, 38, 43, 0.94));
    painter.drawRoundedRect(drawn.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.setFont(OfficeSceneHitArea::nameplateFont());
    painter.setPen(pose.actor.desk.isCoordinator() ? rgb(241, 209, 133) : rgb(240, 238, 232));
    painter.drawText(drawn, Qt::AlignCenter | Qt::TextSingleLine, OfficeSceneHitArea::nameplateText(name));
    painter.restore();
}

std::optional<QString> OfficeSceneOverlays::activityText(const OfficeScenePose& pose, const QString& state,
                                                         const QString& activity,
                                                         const std::optional<QUuid>& hovered) const
{
    const QUuid id = pose.actor.id();
    const bool emphasised = selected == id || hovered == id;
    const bool working = state == "Working"_L1;
    const bool sleeping = state == "Sleeping"_L1;
    if (!emphasised && !((showWorkActivity && working) || sleeping || !(working || isIdleStatus(state))))
        return std::nullopt;

    QString text;
    if (working && !activity.isEmpty())
        text = activity;
    else if (sleeping)
        text = u"z z z"_s;
    else if (!emphasised)
        text = state;
    else if (isIdleStatus(state) && pose.ambient)
        text = breakText(*pose.ambient) + u" · Idle"_s;
    else
        text = state;
    return truncatedSceneText(text, 33, 31);
}

QRectF OfficeSceneOverlays::activityBubble(const OfficeScenePose& pose, const QString& text) const
{
    // The text is measured in a box 220 wide; a longer line would not widen the bubble.
    const qreal width = std::min<qreal>(measureSceneText(measure, text, activityFont()), 220);
    return {pose.screen.x() - width / 2 - 8, pose.screen.y() - 89, width + 16, 23};
}

void OfficeSceneOverlays::drawActivity(const OfficeScenePose& pose, QPainter& painter, const QString& state,
                                       const QString& activity, const std::optional<QUuid>& hovered) const
{
    const std::optional<QString> text = activityText(pose, state, activity, hovered);
    if (!text)
        return;
    const QRectF bubble = activityBubble(pose, *text);
    const QColor paper = rgb(247, 239, 218);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgb(0, 0, 0, 0.22));
    painter.drawRoundedRect(bubble.translated(0, 2), 6, 6);
    painter.setBrush(paper);
    painter.drawRoundedRect(bubble, 6, 6);
    const qreal middle = bubble.center().x();
    painter.drawPolygon(QPolygonF({QPointF(middle - 4, bubble.bottom() - 1), QPointF(middle, bubble.bottom() + 5),
                                   QPointF(middle + 4, bubble.bottom() - 1)}));
    painter.setFont(activityFont());
    painter.setPen(rgb(52, 50, 57));
    painter.drawText(bubble, Qt::AlignCenter | Qt::TextSingleLine, *text);
    painter.restore();
}

QFont OfficeSceneOverlays::activityFont()
{
    QFont font = OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10, QFont::Medium);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

} // namespace lnh
