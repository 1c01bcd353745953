#pragma once

// The ink seen from one piece's anchor: furniture is written as fixed offsets from the point it
// stands on, and a piece that turns round is the same offsets with y mirrored across the
// anchor. Ranges stay ordered under the mirror (c…d becomes −d…−c), so a mirrored block is still
// an ordinary block with its own visible faces.

#include "viewblocks/floor-art/IsoInk.h"

#include <QPointF>
#include <QRectF>
#include <QVarLengthArray>

#include <initializer_list>
#include <span>
#include <utility>

namespace lnh {

// Every detail panel of the furniture carries this outline.
inline constexpr quint32 isoOutline = 0x263637;

class AnchoredInk {
public:
    // A world point as an offset from the anchor at height z.
    struct Offset {
        qreal x = 0, y = 0, z = 0;
    };

    AnchoredInk(const IsoInk& ink, QPointF anchor, bool mirrored = false)
        : ink(ink), anchor(anchor), sign(mirrored ? -1 : 1)
    {
    }

    const IsoInk& ink;

    // The canvas point of an offset.
    QPointF point(qreal x, qreal y, qreal z) const { return ink.point(anchor.x() + x, anchor.y() + sign * y, z); }

    // A block over x a…b, y c…d, from z e to f, with its faces' colours in left, right, top order.
    void box(qreal a, qreal b, qreal c, qreal d, qreal e, qreal f, quint32 left, quint32 right, quint32 top) const
    {
        const auto [y0, y1] = ys(c, d);
        ink.box(QRectF(anchor.x() + a, anchor.y() + y0, b - a, y1 - y0), e, f - e, top, left, right);
    }

    // A soft block over the rectangle (x, y, w, h) from `bottom` up by `height`.
    void softBox(qreal x, qreal y, qreal w, qreal h, qreal bottom, qreal height, quint32 top, quint32 left,
                 quint32 right) const
    {
        const auto [y0, y1] = ys(y, y + h);
        ink.softBox(QRectF(anchor.x() + x, anchor.y() + y0, w, y1 - y0), bottom, height, top, left, right);
    }

    // An outlined panel standing on the plane x = k over y c…d and z e…f.
    void panelX(qreal k, qreal c, qreal d, qreal e, qreal f, quint32 fill) const
    {
        const auto [y0, y1] = ys(c, d);
        const qreal x = anchor.x() + k;
        ink.polygon({ink.point(x, anchor.y() + y0, e), ink.point(x, anchor.y() + y1, e),
                     ink.point(x, anchor.y() + y1, f), ink.point(x, anchor.y() + y0, f)},
                    fill, isoOutline);
    }

    // An outlined panel standing on the plane y = k over x a…b and z e…f.
    void panelY(qreal k, qreal a, qreal b, qreal e, qreal f, quint32 fill) const
    {
        const qreal y = anchor.y() + sign * k;
        ink.polygon({ink.point(anchor.x() + a, y, e), ink.point(anchor.x() + b, y, e),
                     ink.point(anchor.x() + b, y, f), ink.point(anchor.x() + a, y, f)},
                    fill, isoOutline);
    }

    // A free polygon through offsets, filled without outline.
    void polygon(std::initializer_list<Offset> corners, quint32 fill) const
    {
        QVarLengthArray<QPointF, 12> points;
        for (const Offset& corner : corners)
            points.append(point(corner.x, corner.y, corner.z));
        ink.polygon(std::span<const QPointF>(points.constData(), points.size()), fill);
    }

    // A smoothed line between two offsets; its ends are not snapped.
    void line(Offset from, Offset to, quint32 colour, qreal width) const;

    void mug(qreal x, qreal y, qreal z) const { ink.mug(QPointF(anchor.x() + x, anchor.y() + sign * y), z); }

private:
    std::pair<qreal, qreal> ys(qreal c, qreal d) const { return sign > 0 ? std::pair{c, d} : std::pair{-d, -c}; }

    QPointF anchor;
    qreal sign;
};

} // namespace lnh
