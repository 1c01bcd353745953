#include "viewblocks/floor-art/OfficeFloorPlan.h"

#include "viewblocks/floor-art/FloorMath.h"

#include <QSet>

#include <algorithm>
#include <span>

namespace lnh {

namespace {

struct Geometry {
    QSizeF size;
    std::span<const QPointF> slots;
    QPointF amenity;
};

constexpr QPointF executive5[] = {{365, 110}, {100, 100}, {230, 100}, {100, 235}, {230, 235}};
constexpr QPointF atelier5[] = {{100, 250}, {100, 100}, {250, 100}, {390, 100}, {250, 250}};
constexpr QPointF garden5[] = {{105, 100}, {250, 95}, {390, 155}, {140, 240}, {285, 255}};
constexpr QPointF executive9[] = {{500, 105}, {100, 95},  {235, 95},  {370, 95}, {100, 225},
                                  {235, 225}, {370, 225}, {100, 355}, {235, 355}};
constexpr QPointF atelier9[] = {{525, 90},  {105, 130}, {245, 130}, {385, 130}, {105, 300},
                                {245, 300}, {385, 300}, {525, 235}, {525, 365}};
constexpr QPointF garden9[] = {{105, 100}, {250, 95},  {390, 120}, {525, 105}, {140, 240},
                               {285, 255}, {435, 260}, {105, 365}, {260, 365}};
constexpr QPointF executive13[] = {{625, 105}, {345, 105}, {480, 105}, {125, 235}, {255, 235}, {355, 235}, {465, 235},
                                   {595, 235}, {125, 365}, {255, 365}, {355, 365}, {465, 365}, {595, 365}};
constexpr QPointF atelier13[] = {{635, 100}, {365, 100}, {500, 100}, {105, 220}, {235, 220}, {365, 220}, {495, 220},
                                 {625, 220}, {105, 370}, {235, 370}, {365, 370}, {495, 370}, {625, 370}};
// The garden's largest floor holds 12 workstations, not 13.
constexpr QPointF garden12[] = {{105, 95},  {235, 95},  {370, 95},  {570, 120}, {145, 230}, {285, 250},
                                {430, 210}, {650, 260}, {100, 370}, {245, 370}, {390, 365}, {535, 365}};
// The small library and loft rooms arrange five desks their own way.
constexpr QPointF library5[] = {{365, 110}, {155, 100}, {155, 235}, {290, 235}, {420, 235}};
constexpr QPointF loft5[] = {{105, 100}, {250, 100}, {390, 100}, {105, 250}, {250, 250}};

Geometry geometry(OfficeStyle style, qsizetype count)
{
    if (count <= 5) {
        switch (style) {
        case OfficeStyle::atelier: return {{480, 360}, atelier5, {390, 260}};
        case OfficeStyle::garden: return {{480, 360}, garden5, {395, 285}};
        default: return {{480, 360}, executive5, {375, 255}};
        }
    }
    if (count <= 9) {
        switch (style) {
        case OfficeStyle::atelier: return {{600, 420}, atelier9, {105, 45}};
        case OfficeStyle::garden: return {{600, 420}, garden9, {500, 355}};
        default: return {{600, 420}, executive9, {500, 285}};
        }
    }
    switch (style) {
    case OfficeStyle::atelier: return {{720, 480}, atelier13, {105, 90}};
    case OfficeStyle::garden: return {{720, 480}, garden12, {625, 400}};
    default: return {{720, 480}, executive13, {110, 100}};
    }
}

OfficeStyle effectiveStyle(OfficeStyle style, const std::optional<OfficeFurnishing>& furnishing)
{
    if (!furnishing)
        return style == OfficeStyle::automatic ? OfficeStyle::executive : style;
    switch (furnishing->roomTemplate) {
    case OfficeRoomTemplate::workshop: return OfficeStyle::atelier;
    case OfficeRoomTemplate::conservatory:
    case OfficeRoomTemplate::loft: return OfficeStyle::garden;
    case OfficeRoomTemplate::studio:
    case OfficeRoomTemplate::library:
    case OfficeRoomTemplate::executive: break;
    }
    return OfficeStyle::executive;
}

// The desks that get a workstation, in seating order: coordinators, then by home department, then
// by id.
QList<Desk> seatedAgents(const QList<Desk>& agents)
{
    QList<Desk> kept;
    QSet<QUuid> seen;
    for (const Desk& desk : agents) {
        if (desk.archived.value_or(false) || seen.contains(desk.id))
            continue;
        seen.insert(desk.id);
        kept.append(desk);
    }
    struct Keyed {
        bool coordinator;
        QString department;
        QString id;
        qsizetype index;
    };
    std::vector<Keyed> keys;
    keys.reserve(std::size_t(kept.size()));
    for (qsizetype i = 0; i < kept.size(); ++i)
        keys.push_back({kept[i].isCoordinator(), rawValue(kept[i].homeDepartment()).toString(), floorIDText(kept[i].id), i});
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.coordinator != b.coordinator)
            return a.coordinator;
        if (a.department != b.department)
            return a.department < b.department;
        return a.id < b.id;
    });
    QList<Desk> sorted;
    sorted.reserve(kept.size());
    for (const Keyed& key : keys)
        sorted.append(kept[key.index]);
    return sorted;
}

OfficeFloorPlan::Room makeRoom(const QString& id, const QList<OfficeFloorPlan::Station>& stations)
{
    using Kind = OfficeFloorPlan::Room::Kind;
    OfficeFloorPlan::Room room;
    room.id = id;
    if (const auto department = enumFromRaw<Department>(id)) {
        room.kind = {Kind::Type::department, *department};
        room.title = departmentTitle(*department);
    } else {
        room.kind = {Kind::Type::management, std::nullopt};
        room.title = QStringLiteral("Management");
    }
    room.opensDown = true;

    std::optional<QRectF> area;
    QList<QPointF> seats;
    for (const auto& station : stations) {
        if (station.roomID != id)
            continue;
        const QPointF p = station.point;
        const QRectF around(p.x() - 44, p.y() - 30, 88, 88);
        area = area ? area->united(around) : around;
        // Seats are told apart by whole-number position.
        const QPointF seat(qreal(qint64(p.x())), qreal(qint64(p.y())));
        const bool known = std::any_of(seats.begin(), seats.end(), [&](QPointF other) {
            return other.x() == seat.x() && other.y() == seat.y();
        });
        if (!known)
            seats.append(seat);
    }
    std::sort(seats.begin(), seats.end(), [](QPointF a, QPointF b) {
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    room.rect = area.value_or(QRectF());
    room.seats = seats;
    return room;
}

} // namespace

OfficeFloorPlan::OfficeFloorPlan(OfficeStyle style, const QList<Desk>& agents,
                                 const std::optional<OfficeFurnishing>& furnishing)
{
    this->style = effectiveStyle(style, furnishing);
    if (furnishing)
        this->furnishing = furnishing->normalized();

    const QList<Desk> sorted = seatedAgents(agents);
    const qsizetype count = sorted.size();
    const qsizetype capacity = this->furnishing ? workstationsPerFloor(this->furnishing->density) : 13;

    const Geometry base = geometry(this->style, std::min(capacity, count));
    worldSize = base.size;
    amenityPoint = base.amenity;
    const std::size_t used = std::min(std::size_t(capacity), base.slots.size());
    for (std::size_t i = 0; i < used; ++i)
        workstationSlots.append(base.slots[i]);

    if (this->furnishing) {
        const OfficeRoomTemplate roomTemplate = this->furnishing->roomTemplate;
        if (count <= 5 && roomTemplate == OfficeRoomTemplate::library)
            workstationSlots = QList<QPointF>(std::begin(library5), std::end(library5));
        else if (count <= 5 && roomTemplate == OfficeRoomTemplate::loft)
            workstationSlots = QList<QPointF>(std::begin(loft5), std::end(loft5));
        // A furnished room has walls and a front strip of its own around the workstations.
        for (QPointF& slot : workstationSlots)
            slot += QPointF(60, 30);

        const qint64 bookcases = std::clamp<qint64>(decorCount(OfficeDecorItem::bookcases), 0, 3)
                                 + (roomTemplate == OfficeRoomTemplate::workshop ? 1 : 0);
        const qreal bookcaseSpan = bookcases == 0 ? 0 : qreal(bookcases * 130 + 46);
        qreal deepestSlot = 0;
        for (const QPointF& slot : workstationSlots)
            deepestSlot = std::max(deepestSlot, slot.y());
        const qreal rows = workstationSlots.isEmpty() ? 213 : deepestSlot + 213;
        const qreal height = std::max({base.size.height() + 160, rows, bookcaseSpan});
        const qreal width = base.size.width() + 210;
        worldSize = QSizeF(width, height);
        amenityPoint = QPointF(width - 75, height * 0.48);
    }

    const qsizetype perFloor = workstationSlots.size();
    for (qsizetype i = 0; i < count; ++i) {
        const Desk& desk = sorted[i];
        const QString roomID = desk.isCoordinator() ? QStringLiteral("management")
                                                    : rawValue(desk.homeDepartment()).toString();
        stations.append({desk.id, int(i / perFloor), roomID, workstationSlots[i % perFloor]});
    }
    floorCount = int(std::max<qsizetype>(1, (count + perFloor - 1) / perFloor));

    for (const Department department : allCases<Department>())
        rooms.append(makeRoom(rawValue(department).toString(), stations));
    rooms.append(makeRoom(QStringLiteral("management"), stations));
}

std::optional<OfficeFloorPlan::Station> OfficeFloorPlan::station(const QUuid& deskID) const
{
    for (const Station& candidate : stations) {
        if (candidate.id == deskID)
            return candidate;
    }
    return std::nullopt;
}

QList<OfficeFloorPlan::Station> OfficeFloorPlan::stationsOn(int floor) const
{
    QList<Station> result;
    for (const Station& candidate : stations) {
        if (candidate.floor == floor)
            result.append(candidate);
    }
    return result;
}

QList<OfficeSocialSpot> OfficeFloorPlan::socialDestinations() const
{
    const qreal w = worldSize.width();
    const qreal h = worldSize.height();
    if (!furnishing) {
        return {
            {{w - 105, 66}, OfficeAmbientActivity::coffee},  {{66, h * 0.31}, OfficeAmbientActivity::reading},
            {{w * 0.38, 48}, OfficeAmbientActivity::window}, {{w - 45, h - 35}, OfficeAmbientActivity::stretching},
            {{53, h - 35}, OfficeAmbientActivity::reading},  {{w * 0.52, h - 24}, OfficeAmbientActivity::stretching},
        };
    }
    QList<OfficeSocialSpot> spots{
        {{70, 34}, OfficeAmbientActivity::window},
        {{w - 80, h - 125}, OfficeAmbientActivity::stretching},
    };
    for (const QPointF& p : coffeeBarPoints())
        spots.append({p + QPointF(0, 53), OfficeAmbientActivity::coffee});
    for (const QPointF& p : bookcasePoints())
        spots.append({p + QPointF(56, 0), OfficeAmbientActivity::reading});
    for (const QPointF& p : loungePoints())
        spots.append({p + QPointF(67, -35), OfficeAmbientActivity::reading});
    return spots;
}

QList<QPointF> OfficeFloorPlan::socialSpots() const
{
    QList<QPointF> points;
    for (const OfficeSocialSpot& spot : socialDestinations())
        points.append(spot.point);
    return points;
}

qint64 OfficeFloorPlan::decorCount(OfficeDecorItem item) const
{
    if (!furnishing)
        return 0;
    return std::min<qint64>(std::max<qint64>(furnishing->decor.value(item, 0), 0), 3);
}

bool OfficeFloorPlan::furnishedWith(OfficeRoomTemplate roomTemplate) const
{
    return furnishing && furnishing->roomTemplate == roomTemplate;
}

QList<QPointF> OfficeFloorPlan::bookcasePoints() const
{
    // The workshop's bench takes the top of the left wall, so its shelves start one place lower.
    const qreal shift = furnishedWith(OfficeRoomTemplate::workshop) ? 130 : 0;
    QList<QPointF> points;
    for (qint64 k = 0; k < decorCount(OfficeDecorItem::bookcases); ++k)
        points.append({18, 96 + 130 * qreal(k) + shift});
    return points;
}

QList<QPointF> OfficeFloorPlan::coffeeBarPoints() const
{
    QList<QPointF> points;
    for (qint64 k = 0; k < decorCount(OfficeDecorItem::coffeeBar); ++k)
        points.append({worldSize.width() - 84 - 140 * qreal(k), 21});
    return points;
}

QList<QPointF> OfficeFloorPlan::loungePoints() const
{
    QList<QPointF> points;
    for (qint64 k = 0; k < decorCount(OfficeDecorItem::lounge); ++k)
        points.append({145 + 165 * qreal(k), worldSize.height() - 40});
    return points;
}

QList<QPointF> OfficeFloorPlan::plantPoints() const
{
    const qreal w = worldSize.width();
    const qreal h = worldSize.height();
    const QPointF corners[] = {{18, 18}, {w - 25, h - 26}, {w - 25, 105}};
    QList<QPointF> points;
    for (qint64 k = 0; k < decorCount(OfficeDecorItem::plants); ++k)
        points.append(corners[k]);
    return points;
}

std::optional<OfficeFloorPlan::WallRange> OfficeFloorPlan::leftWallDisplayRange() const
{
    qreal top = 0;
    if (const QList<QPointF> shelves = bookcasePoints(); !shelves.isEmpty())
        top = shelves.last().y() + 56;
    qreal lower = 0;
    if (furnishedWith(OfficeRoomTemplate::workshop))
        lower = top <= 152 ? 168 : std::max<qreal>(top + 16, 24);
    else
        lower = top <= 0 ? 24 : std::max<qreal>(top + 16, 24);
    const qreal upper = worldSize.height() - 24;
    if (!(lower < upper))
        return std::nullopt;
    return WallRange{lower, upper};
}

std::optional<OfficeFloorPlan::WallRange> OfficeFloorPlan::rearWallDisplayRange() const
{
    const qreal w = worldSize.width();
    qreal nearest = w;
    if (const QList<QPointF> bars = coffeeBarPoints(); !bars.isEmpty())
        nearest = bars.last().x() - 63;
    const qreal end = std::min(w - 40, nearest - 18);
    if (!(end > 40))
        return std::nullopt;
    return WallRange{40, end};
}

} // namespace lnh
