#include "viewblocks/kit/OfficeFonts.h"

#include <QApplication>

namespace lnh::OfficeFonts {

QFont sized(QFont base, qreal size, QFont::Weight weight)
{
    base.setPointSizeF(pointSize(size));
    base.setWeight(weight);
    return base;
}

QFont system(qreal size, QFont::Weight weight)
{
    return sized(QApplication::font(), size, weight);
}

} // namespace lnh::OfficeFonts
