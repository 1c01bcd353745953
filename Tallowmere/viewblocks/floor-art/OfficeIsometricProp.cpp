#include "viewblocks/floor-art/OfficeIsometricProp.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

using Kind = OfficeIsometricProp::Kind;
using Facing = OfficeIsometricProp::Facing;

const QString managementRoom = QStringLiteral("management");

QRectF centred(QPointF at, qreal width, qreal height)
{
    return QRectF(at.x() - width / 2, at.y() - height / 2, width, height);
}

OfficeIsometricProp piece(QString id, Kind kind, QPointF position, QRectF footprint,
                          Facing facing = Facing::positiveY)
{
    OfficeIsometricProp prop;
    prop.id = std::move(id);
    prop.kind = kind;
    prop.position = position;
    prop.footprint = footprint;
    prop.facing = facing;
    return prop;
}

void addStations(QList<OfficeIsometricProp>& pieces, const QList<OfficeIsometricArt::PropStation>& stations)
{
    for (const OfficeIsometricArt::PropStation& station : stations) {
        const QString uuid = station.id.toString(QUuid::WithoutBraces).toUpper();
        const bool manager = station.roomID == managementRoom;
        const QPointF p = station.point;

        OfficeIsometricProp desk = piece(u"desk-"_s + uuid, Kind::workstation, p, centred(p, 68, 48));
        desk.manager = manager;
        desk.agentID = station.id;
        pieces.append(desk);

        const QPointF seat(p.x(), p.y() + 34);
        OfficeIsometricProp chair = piece(u"chair-"_s + uuid, Kind::chair, seat, centred(seat, 24, 24));
        chair.manager = manager;
        pieces.append(chair);
    }
}

// Neighbouring workbenches of a row are paired off from the left, and a pair that stands neither
// too close nor too far apart gets a bench between them. Management desks stand apart.
void addBenchLinks(QList<OfficeIsometricProp>& pieces, const QList<OfficeIsometricArt::PropStation>& stations)
{
    std::map<qreal, QList<qreal>> rows; // the xs of each row, by y
    for (const OfficeIsometricArt::PropStation& station : stations)
        if (station.roomID != managementRoom)
            rows[station.point.y()].append(station.point.x());

    for (auto& [y, xs] : rows) {
        std::stable_sort(xs.begin(), xs.end());
        for (qsizetype i = 0; i + 1 < xs.size(); i += 2) {
            const qreal x0 = xs[i], x1 = xs[i + 1];
            const qreal gap = x1 - x0 - 68;
            if (!(gap > 20 && gap < 95))
                continue;
            const QPointF position((x0 + x1) / 2, y);
            const QString id = u"bench-link-%1-%2"_s.arg(qint64(std::trunc(y))).arg(i);
            pieces.append(piece(id, Kind::benchLink, position, QRectF(position.x() - gap / 2, y - 16, gap, 32)));
        }
    }
}

void addFurnishedDecor(QList<OfficeIsometricProp>& pieces, const OfficeIsometricArt::PropSite& site,
                       OfficeRoomTemplate roomTemplate)
{
    for (qsizetype k = 0; k < site.bookcasePoints.size(); ++k) {
        const QPointF p = site.bookcasePoints[k];
        pieces.append(piece(u"custom-books-"_s + QString::number(k), Kind::bookcase, p, centred(p, 36, 112)));
    }
    for (qsizetype k = 0; k < site.coffeeBarPoints.size(); ++k) {
        const QPointF p = site.coffeeBarPoints[k];
        pieces.append(piece(u"custom-coffee-"_s + QString::number(k), Kind::coffeeBar, p, centred(p, 126, 42)));
    }
    for (qsizetype k = 0; k < site.loungePoints.size(); ++k) {
        // The sofa faces the rear wall, its table behind it.
        const QPointF p = site.loungePoints[k];
        pieces.append(piece(u"custom-sofa-"_s + QString::number(k), Kind::sofa, p, centred(p, 110, 58),
                            Facing::negativeY));
        const QPointF table(p.x(), p.y() - 64);
        pieces.append(piece(u"custom-table-"_s + QString::number(k), Kind::table, table, centred(table, 68, 28)));
    }
    for (qsizetype k = 0; k < site.plantPoints.size(); ++k) {
        const QPointF p = site.plantPoints[k];
        pieces.append(piece(u"custom-plant-"_s + QString::number(k), Kind::plant, p, centred(p, 24, 24)));
    }

    const QPointF a = site.amenityPoint;
    switch (roomTemplate) {
    case OfficeRoomTemplate::executive:
        pieces.append(piece(u"director-screen"_s, Kind::glassPartition, a, centred(a, 110, 5)));
        break;
    case OfficeRoomTemplate::conservatory:
        pieces.append(piece(u"winter-tree"_s, Kind::planter, a, centred(a, 106, 80)));
        break;
    case OfficeRoomTemplate::workshop:
        pieces.append(piece(u"gallery-car"_s, Kind::car, a, centred(a, 112, 62)));
        pieces.append(piece(u"workshop-tools"_s, Kind::toolBench, QPointF(18, 96), QRectF(0, 40, 36, 112)));
        break;
    case OfficeRoomTemplate::studio:
    case OfficeRoomTemplate::library:
    case OfficeRoomTemplate::loft:
        break;
    }
}

void addDefaultDecor(QList<OfficeIsometricProp>& pieces, const OfficeIsometricArt::PropSite& site)
{
    const qreal w = site.worldSize.width(), h = site.worldSize.height();
    const QPointF a = site.amenityPoint;

    const Kind shelf = site.style == OfficeStyle::atelier ? Kind::toolBench
        : site.style == OfficeStyle::garden               ? Kind::sourceCabinet
                                                          : Kind::bookcase;
    pieces.append(piece(u"library"_s, shelf, QPointF(24, 0.31 * h), QRectF(8, 0.31 * h - 54, 32, 108)));
    pieces.append(piece(u"coffee"_s, Kind::coffeeBar, QPointF(w - 105, 26), QRectF(w - 165, 7, 120, 38)));
    const QPointF back(24, 27), front(w - 29, h - 28);
    pieces.append(piece(u"plant-back"_s, Kind::plant, back, centred(back, 24, 24)));
    pieces.append(piece(u"plant-front"_s, Kind::plant, front, centred(front, 24, 24)));

    if (site.style == OfficeStyle::garden) {
        pieces.append(piece(u"winter-tree"_s, Kind::planter, a, centred(a, 106, 80)));
    } else if (site.style == OfficeStyle::atelier) {
        pieces.append(piece(u"gallery-car"_s, Kind::car, a, centred(a, 112, 62)));
    } else {
        pieces.append(piece(u"lounge-sofa"_s, Kind::sofa, a, centred(a, 110, 58)));
        const QPointF table(a.x(), a.y() + 62);
        pieces.append(piece(u"lounge-table"_s, Kind::table, table, centred(table, 68, 34)));
    }

    // Workstation places nobody sits at on this floor take a shared table and a reading chair.
    QList<QPointF> free;
    for (const QPointF& slot : site.workstationSlots) {
        const bool taken = std::any_of(site.stations.begin(), site.stations.end(), [&](const auto& station) {
            return station.point.x() == slot.x() && station.point.y() == slot.y();
        });
        if (!taken)
            free.append(slot);
    }
    if (free.size() >= 1)
        pieces.append(piece(u"shared-table"_s, Kind::table, free[0], centred(free[0], 100, 60)));
    if (free.size() >= 2)
        pieces.append(piece(u"reading-chair"_s, Kind::sofa, free[1], centred(free[1], 62, 54)));
}

qreal depth(const OfficeIsometricProp& prop)
{
    return prop.position.x() + prop.position.y() - (prop.kind == Kind::chair ? 2 : 0);
}

} // namespace

QList<OfficeIsometricProp> OfficeIsometricArt::props(const PropSite& site)
{
    QList<OfficeIsometricProp> pieces;
    addStations(pieces, site.stations);
    if (site.style == OfficeStyle::atelier)
        addBenchLinks(pieces, site.stations);
    if (site.furnishedTemplate)
        addFurnishedDecor(pieces, site, *site.furnishedTemplate);
    else
        addDefaultDecor(pieces, site);
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const OfficeIsometricProp& a, const OfficeIsometricProp& b) { return depth(a) < depth(b); });
    return pieces;
}

QList<OfficeIsometricProp> OfficeIsometricArt::props(const OfficeFloorPlan& plan, int floor)
{
    PropSite site{plan.style,
                  plan.furnishing ? std::optional(plan.furnishing->roomTemplate) : std::nullopt,
                  plan.worldSize,
                  plan.workstationSlots,
                  plan.amenityPoint,
                  plan.bookcasePoints(),
                  plan.coffeeBarPoints(),
                  plan.loungePoints(),
                  plan.plantPoints(),
                  {}};
    for (const OfficeFloorPlan::Station& station : plan.stationsOn(floor))
        site.stations.append({station.id, station.roomID, station.point});
    return props(site);
}

} // namespace lnh
