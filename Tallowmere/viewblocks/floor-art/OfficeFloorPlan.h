#pragma once

// The geometry of one office's floor: its size, the workstation of every agent and the floor of
// the building it sits on, the department rooms that group the desks, where the furnishing's
// bookcases, coffee bars, lounges and plants stand, and the places idle agents walk to. A plain
// value, built in one pass from the office's style, its agents and its furnishing; the same input
// always gives the same plan.
//
// Positions are points of the unprojected floor: the origin is the back corner where the two
// walls meet, x runs along the rear wall (y = 0) and y along the left wall (x = 0).

#include "model/Desk.h"
#include "model/OfficeFurnishing.h"
#include "model/WorkRecords.h"
#include "viewblocks/floor-art/WalkRoutes.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

struct OfficeFloorPlan {
    struct Room {
        // A department's room, the management room, or a room of shared amenities (declared for
        // the floor's art; the plan makes none).
        struct Kind {
            enum class Type { department, management, amenity };
            Type type = Type::management;
            std::optional<Department> department; // set for a department's room only

            bool operator==(const Kind&) const = default;
        };

        QString id; // a department's raw value, or "management"
        Kind kind;
        QRectF rect;           // the area the room's seats cover; the zero rectangle without seats
        bool opensDown = true; // every room the plan makes opens towards the front
        QString title;
        QList<QPointF> seats; // distinct workstation points, by y and then x

        bool operator==(const Room&) const = default;
    };

    struct Station {
        QUuid id; // the agent's desk
        int floor = 0;
        QString roomID;
        QPointF point; // the workstation on its floor

        bool operator==(const Station&) const = default;
    };

    // A closed range of one wall's coordinate.
    struct WallRange {
        qreal lower = 0;
        qreal upper = 0;

        bool operator==(const WallRange&) const = default;
    };

    // Builds the plan. With a furnishing its room template decides the style and its density how
    // many workstations a floor holds; archived desks and repeated desk ids get no workstation.
    OfficeFloorPlan(OfficeStyle style, const QList<Desk>& agents, const std::optional<OfficeFurnishing>& furnishing);

    OfficeStyle style = OfficeStyle::executive; // never automatic
    std::optional<OfficeFurnishing> furnishing; // normalized
    QSizeF worldSize;
    QList<QPointF> workstationSlots; // one floor's workstations; every floor has the same
    QPointF amenityPoint;
    QList<Room> rooms;       // always six: the five departments, then management
    QList<Station> stations; // one per placed agent, coordinators first
    int floorCount = 1;

    // The same plan: what a view that is handed its plan again compares to tell a change.
    bool operator==(const OfficeFloorPlan&) const = default;

    std::optional<Station> station(const QUuid& deskID) const;
    QList<Station> stationsOn(int floor) const;

    // The places idle agents walk to, with what they do there.
    QList<OfficeSocialSpot> socialDestinations() const;
    QList<QPointF> socialSpots() const;

    // Where the furnishing's decor stands; all empty without a furnishing.
    QList<QPointF> bookcasePoints() const;
    QList<QPointF> coffeeBarPoints() const;
    QList<QPointF> loungePoints() const;
    QList<QPointF> plantPoints() const;

    // The free stretch of the left wall (a range of y) and of the rear wall (a range of x) where
    // wall displays may hang; none when nothing is left free.
    std::optional<WallRange> leftWallDisplayRange() const;
    std::optional<WallRange> rearWallDisplayRange() const;

private:
    qint64 decorCount(OfficeDecorItem item) const;
    bool furnishedWith(OfficeRoomTemplate roomTemplate) const;
};

} // namespace lnh
