#include "viewblocks/kit/SoftShadow.h"

#include "viewblocks/kit/OfficeColors.h"

#include <QPainter>

#include <algorithm>

namespace lnh {

QMargins SoftShadow::margins() const
{
    const int spread = int(blur);
    const int dropped = int(drop);
    return {spread, spread - dropped, spread, spread + dropped};
}

void paintSoftShadow(QPainter& painter, const QRectF& body, qreal radius, const SoftShadow& shadow)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(OfficeColors::withAlpha(Qt::black, shadow.opacity / (2 * shadow.blur)));
    const QRectF shape = body.translated(0, shadow.drop);
    for (qreal grow = shadow.blur; grow > -shadow.blur; grow -= 1) {
        const qreal corner = std::max<qreal>(0, radius + grow);
        const QRectF layer = shape.adjusted(-grow, -grow, grow, grow);
        if (layer.width() > 0 && layer.height() > 0)
            painter.drawRoundedRect(layer, corner, corner);
    }
}

} // namespace lnh
