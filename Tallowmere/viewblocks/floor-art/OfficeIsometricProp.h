#pragma once

// The furniture that stands on one floor of an office: a workstation and a chair per seated
// agent, benches between neighbouring workbenches in the atelier look, and the room's decor,
// from the style's defaults or from the owner's furnishing. A plain function of values; the
// scene draws the pieces mixed with the people by depth, the walk routes treat their footprints
// as obstacles and the miniature draws them over the room shell.
//
// Positions and footprints are floor coordinates: x along the rear wall from the left wall, y
// from the rear wall towards the viewer.

#include "model/OfficeFurnishing.h"
#include "model/WorkRecords.h"
#include "viewblocks/floor-art/OfficeFloorPlan.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

struct OfficeIsometricProp {
    enum class Kind {
        workstation,
        chair,
        sofa,
        bookcase,
        coffeeBar,
        table,
        plant,
        car,
        toolBench,
        benchLink,
        planter,
        glassPartition,
        sourceCabinet,
    };
    enum class Facing { positiveY, negativeY };

    // Stable on its floor ("desk-" and "chair-" followed by the agent's upper-case identifier,
    // "bench-link-…", "coffee", …); also the scene's tie-break between equal depths.
    QString id;
    Kind kind = Kind::workstation;
    bool manager = false;           // a workstation or chair in the management room
    QPointF position;               // where the drawer anchors the piece, and what it is sorted by
    QRectF footprint;               // the floor area it covers
    std::optional<QUuid> agentID;   // set on workstations only
    Facing facing = Facing::positiveY;

    bool operator==(const OfficeIsometricProp&) const = default;
};

namespace OfficeIsometricArt {

// One agent's workstation on the floor being laid out.
struct PropStation {
    QUuid id;       // the agent's desk
    QString roomID; // "management" or a department
    QPointF point;
};

// What the layout reads of an office's floor plan, for one of its floors. The decor is the same
// on every floor; only the stations differ.
struct PropSite {
    OfficeStyle style = OfficeStyle::executive; // the plan's effective style
    std::optional<OfficeRoomTemplate> furnishedTemplate; // the template of the plan's furnishing; none when unfurnished
    QSizeF worldSize;
    QList<QPointF> workstationSlots;
    QPointF amenityPoint;
    // Where the furnishing's decor stands; empty without furnishing.
    QList<QPointF> bookcasePoints;
    QList<QPointF> coffeeBarPoints;
    QList<QPointF> loungePoints;
    QList<QPointF> plantPoints;
    QList<PropStation> stations; // those on this floor, in the plan's order
};

// The pieces of the floor, sorted from back to front (by x + y, a chair counting 2 less so that
// it goes before a piece at the same depth); pieces of equal depth keep the order they are
// made in: stations, bench links, decor.
QList<OfficeIsometricProp> props(const PropSite& site);

// The same for one floor of `plan`.
QList<OfficeIsometricProp> props(const OfficeFloorPlan& plan, int floor);

} // namespace OfficeIsometricArt

} // namespace lnh
