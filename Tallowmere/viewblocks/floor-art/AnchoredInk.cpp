#include "viewblocks/floor-art/AnchoredInk.h"

#include <QColor>
#include <QPainter>
#include <QPen>

namespace lnh {

void AnchoredInk::line(Offset from, Offset to, quint32 colour, qreal width) const
{
    QPainter& context = ink.context;
    context.setRenderHint(QPainter::Antialiasing, true);
    context.setPen(QPen(QColor::fromRgb(QRgb(colour)), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    context.drawLine(point(from.x, from.y, from.z), point(to.x, to.y, to.z));
}

} // namespace lnh
