#include "viewblocks/kit/Rules.h"

#include "viewblocks/kit/OfficeColors.h"

#include <QPainter>

namespace lnh {

Divider::Divider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), OfficeColors::line());
}

} // namespace lnh
