#include "viewblocks/floor-art/IsoInk.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <tuple>
#include <utility>

namespace lnh {

namespace {

QColor colour(quint32 rgb)
{
    return QColor::fromRgb(QRgb(rgb));
}

using Pair = std::pair<quint32, quint32>;

// floor, floorSide, leftWall, rightWall, desk, deskShade, fabric, fabricShade
using Colours = std::array<quint32, 8>;

Colours byStyle(OfficeStyle style)
{
    switch (style) {
    case OfficeStyle::atelier:
        return Colours{0x81837E, 0x414C4B, 0x945B49, 0x566768, 0xC2955D, 0x795C3D, 0xB96740, 0x784331};
    case OfficeStyle::garden:
        return Colours{0xD0B485, 0x806744, 0x315F50, 0xE2D7B5, 0xB78C56, 0x795C3D, 0xC27F54, 0x8B503A};
    case OfficeStyle::automatic:
    case OfficeStyle::executive:
        break;
    }
    return Colours{0x9E7854, 0x513E32, 0x294B4D, 0x79634E, 0xB28A5C, 0x674D37, 0x3D7672, 0x264F51};
}

// Finish colours in the order of each finish's cases.
constexpr Pair floorColours[] = {
    {0xB08A60, 0x715337}, // oak
    {0x795B44, 0x49382E}, // walnut
    {0xD0C8AE, 0x8B826C}, // limestone
    {0x81837E, 0x414C4B}, // concrete
};
constexpr Pair wallColours[] = {
    {0x294B4D, 0x79634E}, // teal
    {0xAAA18B, 0xE5DBC2}, // ivory
    {0x426958, 0xD5DDBD}, // sage
    {0x945B49, 0x566768}, // brick
    {0x283B52, 0x526477}, // midnight
    {0x9E7768, 0xDEC7A9}, // clay
};
constexpr Pair deskColours[] = {
    {0xC2955D, 0x795C3D}, // oak
    {0x876046, 0x513C30}, // walnut
    {0xE2DDCB, 0xA7A695}, // white
    {0x68736F, 0x3B4B48}, // graphite
};
static_assert(std::size(floorColours) == std::size(json::EnumNames<OfficeFloorFinish>::names));
static_assert(std::size(wallColours) == std::size(json::EnumNames<OfficeWallFinish>::names));
static_assert(std::size(deskColours) == std::size(json::EnumNames<OfficeDeskFinish>::names));

} // namespace

IsoPalette::IsoPalette(OfficeStyle style, const std::optional<OfficeFurnishing>& furnishing)
{
    const Colours colours = byStyle(style);
    floor = colours[0];
    floorSide = colours[1];
    leftWall = colours[2];
    rightWall = colours[3];
    desk = colours[4];
    deskShade = colours[5];
    fabric = colours[6];
    fabricShade = colours[7];
    if (!furnishing)
        return;
    std::tie(floor, floorSide) = floorColours[int(furnishing->floor)];
    std::tie(leftWall, rightWall) = wallColours[int(furnishing->walls)];
    std::tie(desk, deskShade) = deskColours[int(furnishing->desks)];
}

IsoInk::IsoInk(QPainter& context, OfficeProjection projection, std::optional<OfficeFurnishing> furnishing)
    : context(context), projection(projection), furnishing(std::move(furnishing))
{
    context.save();
}

IsoInk::~IsoInk()
{
    context.restore();
}

void IsoInk::polygon(std::span<const QPointF> corners, quint32 fill, std::optional<quint32> outline) const
{
    if (corners.empty())
        return;
    // Snapped corners keep neighbouring faces built from the same floor points edge to edge,
    // with neither a gap nor an overlap between them.
    QVarLengthArray<QPointF, 8> snapped;
    for (const QPointF& corner : corners)
        snapped.append(QPointF(std::round(corner.x()), std::round(corner.y())));

    context.setRenderHint(QPainter::Antialiasing, false);
    context.setPen(Qt::NoPen);
    context.setBrush(colour(fill));
    context.drawPolygon(snapped.constData(), int(snapped.size()), Qt::WindingFill);
    if (!outline)
        return;
    context.setRenderHint(QPainter::Antialiasing, true);
    context.setPen(QPen(colour(*outline), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    context.setBrush(Qt::NoBrush);
    context.drawPolygon(snapped.constData(), int(snapped.size()), Qt::WindingFill);
}

void IsoInk::faces(qreal x0, qreal x1, qreal y0, qreal y1, qreal z0, qreal z1, quint32 top, quint32 left,
                   quint32 right) const
{
    polygon({point(x0, y1, z0), point(x1, y1, z0), point(x1, y1, z1), point(x0, y1, z1)}, left);
    polygon({point(x1, y0, z0), point(x1, y1, z0), point(x1, y1, z1), point(x1, y0, z1)}, right);
    polygon({point(x0, y0, z1), point(x1, y0, z1), point(x1, y1, z1), point(x0, y1, z1)}, top);
}

void IsoInk::box(const QRectF& rect, qreal bottom, qreal height, quint32 top, quint32 left, quint32 right) const
{
    const QRectF r = rect.normalized();
    faces(r.left(), r.right(), r.top(), r.bottom(), bottom, bottom + height, top, left, right);
}

void IsoInk::softBox(const QRectF& rect, qreal bottom, qreal height, quint32 top, quint32 left,
                     quint32 right) const
{
    const QRectF r = rect.normalized();
    const qreal x0 = r.left(), x1 = r.right(), y0 = r.top(), y1 = r.bottom();
    const qreal body = bottom + 2 + std::max(height - 4, qreal(1));
    const qreal cap = bottom + std::max(height - 2, qreal(2));
    faces(x0 + 1, x1 - 1, y0 + 1, y1 - 1, bottom, bottom + 2, top, left, right);
    faces(x0, x1, y0, y1, bottom + 2, body, top, left, right);
    faces(x0 + 1, x1 - 1, y0 + 1, y1 - 1, cap, cap + 2, top, left, right);

    context.setRenderHint(QPainter::Antialiasing, true);
    context.setPen(QPen(colour(right), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    context.drawLine(point(x0 + 3, y1 - 1, bottom + height), point(x1 - 3, y1 - 1, bottom + height));
}

void IsoInk::mug(QPointF at, qreal z) const
{
    // The body, its dark top the coffee, then the handle on its right.
    box(QRectF(at.x() - 3, at.y() - 3, 7, 7), z, 7, 0x5B4D37, 0xD2C8A8, 0xECE0BD);
    box(QRectF(at.x() + 4, at.y() - 1, 3, 4), z + 2, 3, 0xD0C2A1, 0x9E9F83, 0xE8D9B6);
}

} // namespace lnh
