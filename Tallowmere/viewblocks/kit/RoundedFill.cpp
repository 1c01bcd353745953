#include "viewblocks/kit/RoundedFill.h"

#include "viewblocks/kit/OfficeColors.h"

#include <QPainter>
#include <QPainterPath>

namespace lnh {

RoundedFill::RoundedFill(Colour colour, qreal radius, QWidget* parent, qreal opacity)
    : QWidget(parent), colour_(colour), radius_(radius), opacity_(opacity)
{
}

void RoundedFill::setEdge(Colour colour, qreal opacity)
{
    edge_ = colour;
    edgeOpacity_ = opacity;
    update();
}

void RoundedFill::paintEvent(QPaintEvent*)
{
    const auto faint = [](QColor colour, qreal opacity) {
        return opacity < 1 ? OfficeColors::withAlpha(colour, opacity) : colour;
    };
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = faint(colour_(), opacity_);
    if (edge_) {
        paintEdgedBody(painter, QRectF(rect()), radius_, fill, faint(edge_(), edgeOpacity_));
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(path, fill);
}

void paintEdgedBody(QPainter& painter, const QRectF& body, qreal radius, const QColor& fill, const QColor& edge)
{
    QPainterPath shape;
    shape.addRoundedRect(body, radius, radius);
    painter.fillPath(shape, fill);
    QPainterPath line;
    line.addRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
}

} // namespace lnh
