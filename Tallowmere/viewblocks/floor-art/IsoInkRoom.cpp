// The room's own pieces of the pen: floor patches and rugs, and the fixtures that hang on the
// two walls.

#include "viewblocks/floor-art/IsoInk.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QColor>
#include <QFontDatabase>
#include <QPainter>
#include <QPen>
#include <QTextBoundaryFinder>
#include <QTransform>

#include <algorithm>
#include <array>

namespace lnh {

namespace {

constexpr quint32 outlineColour = 0x263637;

QColor colour(quint32 rgb, qreal opacity = 1)
{
    QColor c = QColor::fromRgb(QRgb(rgb));
    c.setAlphaF(float(opacity));
    return c;
}

// How many characters a reader sees in the text: combining marks and joined emoji count once.
qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

void IsoInk::leftPanel(qreal x, qreal y0, qreal y1, qreal z0, qreal z1, quint32 fill) const
{
    polygon({point(x, y0, z0), point(x, y1, z0), point(x, y1, z1), point(x, y0, z1)}, fill, outlineColour);
}

void IsoInk::rearPanel(qreal y, qreal x0, qreal x1, qreal z0, qreal z1, quint32 fill) const
{
    polygon({point(x0, y, z0), point(x1, y, z0), point(x1, y, z1), point(x0, y, z1)}, fill, outlineColour);
}

void IsoInk::floor(const QRectF& rect, quint32 color, qreal opacity) const
{
    const QRectF r = rect.normalized();
    const QPointF lift(0, -0.3);
    const QPointF corners[] = {
        point(r.left(), r.top(), 0) + lift,
        point(r.right(), r.top(), 0) + lift,
        point(r.right(), r.bottom(), 0) + lift,
        point(r.left(), r.bottom(), 0) + lift,
    };
    context.setRenderHint(QPainter::Antialiasing, false);
    context.setPen(Qt::NoPen);
    context.setBrush(colour(color, opacity));
    context.drawPolygon(corners, 4, Qt::WindingFill);
}

void IsoInk::rug(const QRectF& rect, quint32 color, quint32 trim) const
{
    const QRectF r = rect.normalized();
    floor(r, 0x293D3A, 0.25);
    floor(r.adjusted(2, 2, -2, -2), trim);
    floor(r.adjusted(5, 5, -5, -5), color);
    for (qreal x = r.left() + 8; x < r.right() - 6; x += 12) {
        floor(QRectF(x, r.top() + 7, 4, 2), trim);
        floor(QRectF(x, r.bottom() - 9, 4, 2), trim);
    }
}

void IsoInk::window(qreal start, qreal width, OfficeStyle style) const
{
    const qreal s = start, w = width;
    const bool garden = style == OfficeStyle::garden;
    rearPanel(2, s - 5, s + w + 5, 31, 120, 0x253B3C);
    rearPanel(3, s, s + w, 35, 116, garden ? 0xBBD8C7 : 0x253A50);
    rearPanel(4, s + 4, s + w - 4, 39, 112,
              garden ? 0xC4E0CE : style == OfficeStyle::atelier ? 0x658B98 : 0x1D344B);

    constexpr std::array<qreal, 9> heights{24, 36, 21, 44, 31, 19, 40, 26, 35};
    const qreal building = (w - 10) / 9 - 2;
    for (int k = 0; k < int(heights.size()); ++k) {
        const qreal x0 = s + 5 + (w - 10) * k / 9;
        const bool even = k % 2 == 0;
        rearPanel(5, x0, x0 + building, 40, 40 + heights[k],
                  garden ? (even ? 0x6B9B79 : 0x8BB291) : (even ? 0x365267 : 0x2C4359));
        if (garden)
            continue;
        const quint32 light = k % 3 == 0 ? 0xB7C4A2 : 0xD0AC6B;
        for (qreal z = 45; z < 40 + heights[k] - 4; z += 8)
            for (qreal x = x0 + 3; x < x0 + building - 2; x += 6)
                rearPanel(6, x, x + 2, z, z + 3, light);
    }

    const quint32 mullion = garden ? 0x6C8C79 : 0x9BA9A3;
    for (const qreal m : {s, s + w / 2 - 2, s + w - 4})
        rearPanel(7, m, m + 4, 35, 116, mullion);
    rearPanel(7, s, s + w, 77, 80, garden ? 0x7F9A82 : 0xA4B1A9);
    box(QRectF(s - 7, 0, w + 14, 12), 29, 6, 0xD0BF97, 0x8B795C, 0x9E8B67);
    rearPanel(8, s + 7, s + 7 + (w / 2 - 15), 103, 105, garden ? 0xE1EFE0 : 0x92B8B5);
}

void IsoInk::evidenceBoard(qreal start, qreal width) const
{
    const qreal s = start, w = width;
    rearPanel(2, s - 4, s + w + 4, 32, 118, 0x527461);
    rearPanel(3, s, s + w, 36, 114, 0xD5CFAC);

    const qreal card = (w - 35) / 3;
    constexpr std::array<qreal, 2> rowBases{77, 44}; // the upper row first
    for (int row = 0; row < int(rowBases.size()); ++row) {
        const qreal z = rowBases[row];
        for (int i = 0; i < 3; ++i) {
            const qreal x0 = s + 9 + (card + 8) * i;
            rearPanel(4, x0, x0 + card, z, z + 26, (row + i) % 2 == 1 ? 0xB8C7A3 : 0xF0E4C5);
            rearPanel(5, x0 + 6, x0 + card - 6, z + 18, z + 20, 0x668475);
            rearPanel(5, x0 + 6, x0 + card - 10, z + 13, z + 14, 0x95A28A);
            rearPanel(5, x0 + 6, x0 + card - 14, z + 10, z + 11, 0x95A28A);
            rearPanel(5, x0 + 6, x0 + card - 18, z + 7, z + 8, 0x95A28A);
            rearPanel(5, x0 + card / 2, x0 + card / 2 + 3, z + 23, z + 27, 0xB46F4C);
        }
    }

    context.setRenderHint(QPainter::Antialiasing, true);
    context.setPen(QPen(colour(0xA77156), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    context.setBrush(Qt::NoBrush);
    for (const qreal shift : {qreal(0), card + 8})
        context.drawLine(point(s + card + 12 + shift, 6, 89), point(s + card + 21 + shift, 6, 58));
}

void IsoInk::gardenWindow(qreal start, qreal width) const
{
    const qreal s = start, w = width;
    leftPanel(2, s - 4, s + w + 4, 29, 120, 0x213F35);
    leftPanel(3, s, s + w, 33, 116, 0xC7DCBF);
    leftPanel(4, s + 4, s + w - 4, 37, 112, 0xA9C9B1);
    constexpr std::array<qreal, 5> stalks{27, 42, 34, 49, 30};
    for (int i = 0; i < int(stalks.size()); ++i)
        leftPanel(5, s + 5 + 9 * i, s + 13 + 9 * i, 38, 38 + stalks[i], i % 2 == 0 ? 0x749E7A : 0x8CB08C);
    for (const qreal m : {s, s + w / 2 - 1.5, s + w - 3})
        leftPanel(6, m, m + 3, 33, 116, 0xE6DEC1);
    leftPanel(6, s, s + w, 76, 79, 0xDAD7B8);
    box(QRectF(0, s - 5, 11, w + 10), 27, 5, 0xE3D6B3, 0xAAB392, 0xC9C6A3);
}

void IsoInk::pinboard(qreal start, qreal width, OfficeStyle style) const
{
    const qreal s = start, w = width;
    leftPanel(3, s, s + w, 61, 111, 0xB89B6C);
    leftPanel(4, s + 4, s + w - 4, 65, 107,
              style == OfficeStyle::atelier ? 0x3D5C5C : style == OfficeStyle::garden ? 0xBFCBAA : 0x7C6953);
    const qreal note = std::min((w - 26) / 2, qreal(27));
    for (int i = 0; i < 4; ++i) {
        const qreal y0 = s + 10 + ((w - 20) / 2) * (i % 2);
        const qreal z = i < 2 ? 88 : 69;
        leftPanel(5, y0, y0 + note, z, z + 14, i == 0 || i == 3 ? 0xDEC084 : 0xE5DCC2);
        leftPanel(6, y0 + 3, y0 + 18, z + 8, z + 9, 0x8D9D8B);
        leftPanel(6, y0 + 3, y0 + 13, z + 5, z + 6, 0x84958B);
        leftPanel(6, y0 + 9, y0 + 12, z + 12, z + 15, 0xB56D50);
    }
}

void IsoInk::clock(qreal centre, OfficeStyle) const
{
    const qreal c = centre;
    rearPanel(2, c - 15, c + 15, 87, 117, 0x253C3B);
    rearPanel(3, c - 12, c + 12, 90, 114, 0xE4D7AF);
    rearPanel(4, c - 1, c + 1, 101, 110, 0x50615A);
    rearPanel(4, c - 1, c + 7, 101, 103, 0x50615A);
    rearPanel(4, c - 9, c - 7, 101, 103, 0x8B8B6C);
    rearPanel(4, c + 9, c + 11, 101, 103, 0x8B8B6C);
}

void IsoInk::sign(const QString& text, qreal start, qreal width, OfficeStyle style) const
{
    const qreal s = start, w = width;
    rearPanel(3, s, s + w, 87, 113, style == OfficeStyle::garden ? 0x315A4C : 0x253D3C);

    // The type shrinks so that longer texts still fit the plaque, and never grows past 10.
    const qreal size = std::min((w - 14) / qreal(std::max<qsizetype>(characterCount(text), 1)) * 1.6, qreal(10));
    QFont font = OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size, QFont::Bold);
    font.setStyleHint(QFont::Monospace);

    // The lines slope along the rear wall: x runs along the wall, which climbs half a point down
    // per point across.
    context.save();
    const QPointF origin = point(s + 7, 5, 106);
    context.setTransform(QTransform(1, 0.5, 0, 1, origin.x(), origin.y()), true);
    context.setFont(font);
    context.setPen(colour(0xE2C793));
    context.setRenderHint(QPainter::TextAntialiasing, true);
    context.drawText(QRectF(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine,
                     text.toUpper());
    context.restore();
}

} // namespace lnh
