#pragma once

// How an idle agent walks around the floor: the route it follows from its seat past the places it
// visits, where along that route it is after some seconds of idling, and a grid path finder that
// leads it around the furniture. All of it is plain values and pure functions, so that the same
// office always moves the same way.

#include "model/Date.h"
#include "model/Json.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

namespace lnh {

// What an agent does at a place it walks to.
LNH_ENUM(OfficeAmbientActivity, coffee, reading, stretching, window)

// A place an idle agent walks to, and what it does there.
struct OfficeSocialSpot {
    QPointF point;
    OfficeAmbientActivity activity = OfficeAmbientActivity::coffee;

    bool operator==(const OfficeSocialSpot&) const = default;
};

// A polyline from the agent's seat, with the places along it where the walker pauses.
struct OfficeWalkRoute {
    // The walker's speed, in floor points per second.
    static constexpr qreal walkingSpeed = 46;

    struct Stop {
        qreal distance = 0; // along the route from its first point
        OfficeAmbientActivity activity = OfficeAmbientActivity::coffee;

        bool operator==(const Stop&) const = default;
    };

    QList<QPointF> points;
    QList<Stop> stops; // in increasing distance

    bool operator==(const OfficeWalkRoute&) const = default;

    // The sum of the straight distances between consecutive points.
    qreal length() const;

    // The point `distance` along the route: the first point for a negative distance, the last one
    // past the end, and (0, 0) for a route without points.
    QPointF pointAt(qreal distance) const;

    // Where along the route the walker is `elapsed` seconds into its idle cycle. The cycle waits
    // at the desk, walks out pausing at each stop, stays at the end, walks back without pausing
    // and repeats; `seed` (not negative) varies the waits per agent.
    qreal idleDistance(double elapsed, qint64 seed) const;
};

// Whether an agent with this status text is free to wander the floor ("Idle" or "Ready").
bool isIdleStatus(const QString& status);

// The walk cycle of one agent as the floor follows it across status changes: when an agent stops
// idling it walks straight back to its seat, faster, and only when it is back does a new idle
// cycle start.
struct OfficeMotionClock {
    // The speed of the walk back to the seat, in floor points per second.
    static constexpr qreal returnSpeed = OfficeWalkRoute::walkingSpeed * 1.6;

    QString status;  // the agent's status text last seen
    Date idleSince;  // when the idle cycle is counted from
    Date returnSince; // when the current walk back began
    qreal returnDistance = 0; // the distance along the route the walk back began from

    bool operator==(const OfficeMotionClock&) const = default;

    // The agent's distance along its route at `now`.
    qreal distance(const OfficeWalkRoute& route, qint64 seed, Date now) const;

    // Takes a status text seen at `now`. When it differs from the recorded one, the agent turns
    // back from wherever it is, and the idle cycle is counted from the moment it reaches its seat.
    void observe(const QString& newStatus, const OfficeWalkRoute& route, qint64 seed, Date now);
};

class OfficeClearSteps;

// A path finder over a square grid of points in the walkable area, which keeps away from blocked
// areas. Rectangles hold their minimum edges and not their maximum ones.
struct OfficeNavigation {
    QRectF bounds;           // the walkable area
    QList<QRectF> obstacles; // blocked areas
    qreal cellSize = 12;     // the spacing of the grid
    // Steps between grid points already found clear of a wider set of obstacles, shared with the
    // walks of other navigations; taken when made for the same area and spacing. Its obstacles
    // must include all of these: a step clear of every one of them is clear of any of them.
    OfficeClearSteps* clearSteps = nullptr;

    // Whether a walker may go straight from `a` to `b`: points along the segment, at most 3 apart
    // and including both ends, all lie in the walkable area and in no obstacle.
    bool clearSegment(QPointF a, QPointF b) const;

    // A walk from `from` to `to` through the grid, without stops: `from`, the grid points, then
    // `to` when it can be reached straight from the last grid point. Straight horizontal and
    // vertical runs keep only their ends. Just [from] when `from` is not walkable or no way leads
    // to a grid point near `to`. Among equally promising grid points the lowest index is taken
    // first, so a walk comes out the same every time.
    OfficeWalkRoute route(QPointF from, QPointF to) const;
};

// What the walks over one floor learn of its grid, kept for the next walk: the floor's agents
// each walk round all of its furniture but their own chair, and most steps are clear of all of it.
// Each step is tested against the wider navigation's obstacles once, when a walk first asks.
class OfficeClearSteps {
public:
    explicit OfficeClearSteps(OfficeNavigation wider);

    // Whether a navigation's walks can take this one's word for its grid's steps.
    bool serves(const OfficeNavigation& navigation) const;
    // Whether the step from grid point `point` (its index in row order) in `direction` (left,
    // right, up, down), from `from` to `to`, is clear of the wider navigation's obstacles.
    bool clear(int point, int direction, QPointF from, QPointF to);

private:
    static constexpr qint8 unknown = -1;
    OfficeNavigation wider_;
    std::vector<qint8> known_; // per grid point and direction: unknown, 0 blocked, 1 clear
};

} // namespace lnh
