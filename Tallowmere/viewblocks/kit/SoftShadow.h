#pragma once

// The soft drop shadow of the cards that float over other views: layers of the card's rounded
// shape, each a pixel larger and fainter, from `blur` inside its edge to `blur` outside, so the
// edge itself gets half the opacity.

#include <QMargins>
#include <QRectF>

class QPainter;

namespace lnh {

struct SoftShadow {
    qreal blur;
    qreal drop;
    qreal opacity;

    // The room the shadow takes around the body: the blur on either side, less the drop above
    // and more below.
    QMargins margins() const;
};

void paintSoftShadow(QPainter& painter, const QRectF& body, qreal radius, const SoftShadow& shadow);

} // namespace lnh
