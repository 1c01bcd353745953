#pragma once

// The application's type sizes. The designs give sizes in device-independent pixels; a Qt point
// is 1/72 inch, which at the usual 96 dots per inch is 4/3 of such a pixel. Every view sizes its
// text through these, so that all of it keeps one scale.

#include <QFont>

namespace lnh::OfficeFonts {

// The Qt point size of a design size.
constexpr qreal pointSize(qreal size)
{
    return size * 0.75;
}
// `base` at a design size and weight.
QFont sized(QFont base, qreal size, QFont::Weight weight = QFont::Normal);
// The application's font at a design size and weight.
QFont system(qreal size, QFont::Weight weight = QFont::Normal);

} // namespace lnh::OfficeFonts
