#include "viewblocks/kit/StatusDot.h"

#include <QPainter>

namespace lnh {

StatusDot::StatusDot(int size, QWidget* parent) : QWidget(parent)
{
    setFixedSize(size, size);
}

void StatusDot::setColour(const QColor& colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(rect()));
}

} // namespace lnh
