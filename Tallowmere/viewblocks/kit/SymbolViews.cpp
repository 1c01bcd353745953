#include "viewblocks/kit/SymbolViews.h"

#include "viewblocks/icons/OfficeIcons.h"

#include <QLabel>

#include <cmath>

namespace lnh::kit {

QLabel* symbolLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* symbolLabel(const QString& symbol, const QColor& colour, qreal points, QWidget* parent, int room)
{
    auto* label = symbolLabel(QString(), parent);
    label->setPixmap(OfficeIcons::pixmap(symbol, colour, points, label->devicePixelRatioF()));
    const int side = int(std::ceil(points)) + 2 * room;
    label->setFixedSize(side, side);
    return label;
}

} // namespace lnh::kit
