#pragma once

// The per-agent logic of the floor scene: which agents stand on a floor and along which route each
// one wanders, the motion clocks that remember when an agent became idle and how far it still has
// to walk back, where each agent is and what it does at a given moment, the greeting between two
// agents on a break near each other, and the name plate and activity bubble drawn over an agent.
//
// Everything is a function of the agents' status texts, the motion clocks and the frame's date, so
// the same office at the same moment always looks the same.

#include "model/Date.h"
#include "model/Desk.h"
#include "viewblocks/floor-art/IsoPersonArt.h"
#include "viewblocks/floor-art/OfficeFloorPlan.h"
#include "viewblocks/floor-art/OfficeIsometricProp.h"
#include "viewblocks/floor-art/OfficeProjection.h"
#include "viewblocks/floor-art/WalkRoutes.h"
#include "viewblocks/floor/OfficeSceneHitTesting.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

class QPainter;

namespace lnh {

// Status text by agent; an agent without an entry counts as "Unknown".
using OfficeSceneStatuses = QHash<QUuid, QString>;

// The agent's status text, "Unknown" without an entry.
QString sceneStatus(const OfficeSceneStatuses& statuses, const QUuid& id);

// One agent placed on the floor: the agent, its workstation and its walk route, which starts at
// the seat (34 in front of the workstation).
struct OfficeSceneActor {
    static constexpr QPointF seatOffset{0, 34};

    Desk desk;
    OfficeFloorPlan::Station station;
    OfficeWalkRoute route;

    QUuid id() const { return desk.id; }
    QPointF seat() const { return station.point + seatOffset; }

    // The actors of `floor`, in the order of its stations. An agent takes the route `routes` holds
    // for it; otherwise a route is found from its seat past up to three of the plan's social
    // destinations, around the props' footprints. A station without an agent yields no actor; of
    // agents sharing an identifier the first counts.
    static QList<OfficeSceneActor> make(const OfficeFloorPlan& plan, int floor, const QList<Desk>& agents,
                                        const QList<OfficeIsometricProp>& props,
                                        const std::optional<QHash<QUuid, OfficeWalkRoute>>& routes = std::nullopt);
};

// One agent at one moment.
struct OfficeScenePose {
    OfficeSceneActor actor;
    QPointF world;  // where the person stands on the floor
    QPointF screen; // the same point in the scene
    IsoPersonPose pose = IsoPersonPose::seated;
    IsoPersonDirection direction = IsoPersonDirection::backRight;
    std::optional<OfficeAmbientActivity> ambient; // the break the agent is taking

    bool operator==(const OfficeScenePose&) const = default;
};

// The motion of a floor's agents: one clock per agent, and the moment the floor appeared, from
// which an agent without a clock yet is timed.
struct OfficeSceneMotion {
    QHash<QUuid, OfficeMotionClock> clocks;
    Date appearedAt;

    // Keeps a clock for exactly these actors. A new agent starts a clock at `now`; an agent whose
    // status text changed turns back from where it is, and becomes free to wander only once it
    // would be back at its seat; any other clock stays as it is.
    void synchronize(const QList<OfficeSceneActor>& actors, const OfficeSceneStatuses& states, Date now);

    // Where the actor is and what it does at `at`. Without `motion` (animation off or motion
    // reduced) every agent is at its seat, facing its desk.
    OfficeScenePose pose(const OfficeSceneActor& actor, Date at, const OfficeProjection& projection,
                         const OfficeSceneStatuses& states, bool motion) const;

    // Agents on a break wave at another agent on a break between 18 and 64 away, each during its
    // own two seconds of every twelve; `phase` is the frame's date in seconds. Same order as given.
    static QList<OfficeScenePose> socialPoses(const QList<OfficeScenePose>& poses, double phase);
};

// The name plate and activity bubble drawn over the agents of one frame.
struct OfficeSceneOverlays {
    std::optional<QUuid> selected;
    bool showWorkActivity = false;
    OfficeSceneTextMeasure measure; // empty: the fonts' own metrics
    // The floor's scale on screen; below 1 the name plates keep their size on screen.
    qreal scale = 1;

    // Whether the agent's name plate shows: always for the selected and the hovered agent, and for
    // everyone on a floor of fewer than six.
    bool showsName(const OfficeScenePose& pose, qsizetype count, const std::optional<QUuid>& hovered) const;
    // Draws the plate and the name, when shown.
    void drawName(const OfficeScenePose& pose, QPainter& painter, qsizetype count,
                  const std::optional<QUuid>& hovered) const;

    // The bubble's text, already cut to 32 characters; none when the agent shows no bubble.
    std::optional<QString> activityText(const OfficeScenePose& pose, const QString& state, const QString& activity,
                                        const std::optional<QUuid>& hovered) const;
    // The bubble (without its tail) that holds `text` over the pose.
    QRectF activityBubble(const OfficeScenePose& pose, const QString& text) const;
    // Draws the bubble with its shadow, tail and text, when shown.
    void drawActivity(const OfficeScenePose& pose, QPainter& painter, const QString& state, const QString& activity,
                      const std::optional<QUuid>& hovered) const;

    // The bubble's type: the monospaced system font at 10, medium.
    static QFont activityFont();
};

} // namespace lnh
