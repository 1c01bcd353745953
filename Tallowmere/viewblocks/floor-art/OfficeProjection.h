#pragma once

// The isometric view of one office floor. Floor coordinates start at the back corner where the
// rear wall (y = 0) and the left wall (x = 0) meet, x along the rear wall, y along the left wall,
// z upwards; the picture is a 2:1 diamond whose left corner lies 40 points from the canvas's left
// edge and whose back corner lies wallHeight + 32 points below its top edge.

#include <QPointF>
#include <QSizeF>

namespace lnh {

struct OfficeProjection {
    QSizeF worldSize;        // the floor's width (x) and depth (y) in floor units
    qreal wallHeight = 128;  // what every floor picture uses

    // The canvas point of the floor point (x, y) at height z.
    QPointF point(qreal x, qreal y, qreal z = 0) const
    {
        return {worldSize.height() + 40 + x - y, wallHeight + 32 + (x + y) / 2 - z};
    }
};

} // namespace lnh
