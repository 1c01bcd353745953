#include "viewblocks/kit/CardRowButton.h"

#include "viewblocks/kit/OfficeColors.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace lnh {

CardRowButton::CardRowButton(qreal radius, QWidget* parent, qreal opacity)
    : OfficeNavigationButton(parent), radius_(radius), opacity_(opacity)
{
    setCursor(Qt::PointingHandCursor);
}

QSize CardRowButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : OfficeNavigationButton::sizeHint();
}

QSize CardRowButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : OfficeNavigationButton::minimumSizeHint();
}

bool CardRowButton::hasHeightForWidth() const
{
    return layout() && layout()->hasHeightForWidth();
}

int CardRowButton::heightForWidth(int width) const
{
    return layout() ? layout()->totalHeightForWidth(width) : OfficeNavigationButton::heightForWidth(width);
}

void CardRowButton::finishLabel()
{
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CardRowButton::paintEvent(QPaintEvent* event)
{
    if (opacity_ > 0) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(path, OfficeColors::withAlpha(OfficeColors::desk(), opacity_));
    }
    OfficeNavigationButton::paintEvent(event);
}

} // namespace lnh
