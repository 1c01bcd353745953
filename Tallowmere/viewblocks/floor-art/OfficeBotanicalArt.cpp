#include "viewblocks/floor-art/OfficeBotanicalArt.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace lnh {

namespace {

using Palette = OfficeBotanicalArt::Palette;
using LeafKind = OfficeBotanicalArt::LeafKind;
using Ink = OfficeBotanicalArt::Ink;

QColor colour(quint32 rgb, qreal opacity = 1)
{
    QColor result = QColor::fromRgb(QRgb(rgb));
    result.setAlphaF(float(opacity));
    return result;
}

QPoint snapped(QPointF point)
{
    return {int(std::round(point.x())), int(std::round(point.y()))};
}

// A leaf outline as (t, w): t from 0 at the stalk to 1 at the tip, w the signed half-width.
using Outline = std::span<const QPointF>;

constexpr QPointF ovalOutline[] = {{0, 0},      {0.1, -0.5}, {0.26, -0.85}, {0.43, -1},  {0.61, -0.88},
                                   {0.78, -0.65}, {0.9, -0.3}, {1, 0},      {0.86, 0.4}, {0.7, 0.78},
                                   {0.5, 0.95},  {0.31, 0.85}, {0.14, 0.57}};
constexpr QPointF heartOutline[] = {{0, 0},       {0.04, -0.4}, {0.02, -0.75}, {0.15, -1},  {0.3, -1.05},
                                    {0.5, -0.87}, {0.72, -0.55}, {0.9, -0.23}, {1, 0},     {0.85, 0.28},
                                    {0.66, 0.69}, {0.41, 1},    {0.19, 1.08},  {0.04, 0.8}, {0.04, 0.4}};
constexpr QPointF splitOutline[] = {
    {0, 0},        {0.08, -0.42}, {0.18, -0.81}, {0.3, -1.05},  {0.36, -0.97}, {0.41, -0.38}, {0.45, -1.06},
    {0.53, -0.96}, {0.58, -0.37}, {0.63, -0.92}, {0.72, -0.76}, {0.76, -0.29}, {0.8, -0.66},  {0.91, -0.34},
    {1, 0},        {0.89, 0.42},  {0.81, 0.74},  {0.77, 0.3},   {0.72, 0.94},  {0.64, 1.05},  {0.58, 0.37},
    {0.53, 1.08},  {0.44, 1.15},  {0.39, 0.41},  {0.33, 1.06},  {0.21, 0.89},  {0.11, 0.48}};
constexpr QPointF slenderOutline[] = {{0, 0},      {0.13, -0.45}, {0.38, -0.77}, {0.64, -0.75}, {0.84, -0.48},
                                      {1, 0},      {0.78, 0.46},  {0.5, 0.64},   {0.27, 0.52},  {0.09, 0.3}};
constexpr QPointF highlightOutline[] = {{0.2, 0.13},  {0.32, 0.48}, {0.55, 0.57}, {0.76, 0.38},
                                        {0.89, 0.12}, {0.63, 0.2},  {0.4, 0.12}};
constexpr qreal veinPositions[] = {0.3, 0.48, 0.66};

Outline outline(LeafKind kind)
{
    switch (kind) {
    case LeafKind::oval:
        return ovalOutline;
    case LeafKind::heart:
        return heartOutline;
    case LeafKind::split:
        return splitOutline;
    case LeafKind::slender:
        break;
    }
    return slenderOutline;
}

// The axis of a leaf or frond: a point (t, s) lies t of the way from `origin` along `reach` and s
// across it, to the right of the reach as seen on the canvas.
struct Axis {
    QPointF origin;
    QPointF reach;
    QPointF normal;

    Axis(QPointF from, QPointF to) : origin(from), reach(to - from)
    {
        const qreal length = std::max(std::hypot(reach.x(), reach.y()), qreal(1));
        normal = QPointF(-reach.y() / length, reach.x() / length);
    }

    qreal length() const { return std::max(std::hypot(reach.x(), reach.y()), qreal(1)); }
    QPointF at(qreal t, qreal s) const { return origin + reach * t + normal * s; }
};

qreal bow(qreal bend, qreal t)
{
    return bend * std::sin(std::numbers::pi * t);
}

// The small and large pot: half-width, rim level and rim top.
struct PotSize {
    qreal e, g, c;
};

PotSize potSize(bool large)
{
    return large ? PotSize{13, -16, -20} : PotSize{9, -12, -15};
}

// A filled grid rectangle with its top-left corner at (x, y).
void square(const Ink& ink, qreal x, qreal y, qreal width, qreal height, quint32 rgb)
{
    ink.poly({{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}}, rgb);
}

// The front lip of the pot, drawn over the stems.
void lip(const Ink& ink, bool large, const Palette& palette)
{
    const auto [e, g, rimTop] = potSize(large);
    ink.poly({{-e, g}, {1 - e, g - 1}, {0, g + 3}, {e - 1, g - 1}, {e, g}, {0, g + 4}}, palette.potLight);
    ink.line({{-e, g}, {0, g + 4}, {e, g}}, palette.potOutline, 1);
    square(ink, large ? -6 : -4, g - 1, 1, 1, 0xA99472);
    square(ink, large ? 5 : 3, g, 1, 1, 0x9A8667);
}

struct LeafPlacement {
    QPointF from, to;
    qreal width;
    bool lit;
    qreal bend;
};

void leaves(const Ink& ink, const Palette& palette, LeafKind kind, std::span<const LeafPlacement> placements)
{
    for (const LeafPlacement& placed : placements)
        OfficeBotanicalArt::leaf(ink, placed.from, placed.to, placed.width, palette, kind, placed.lit, placed.bend);
}

} // namespace

Palette Palette::of(OfficeStyle style)
{
    switch (style) {
    case OfficeStyle::atelier:
        return {0x28443B, 0x3B5944, 0x587956, 0x819663, 0xABB77C, 0x68563E,
                0x988063, 0x8F5C48, 0xB47B59, 0xD3A078, 0x5E4B42};
    case OfficeStyle::garden:
        return {0x2D5140, 0x416E4A, 0x63905B, 0x8AAD70, 0xB9CA8B, 0x526B3F,
                0x8A9B57, 0x9E6850, 0xC48963, 0xE0AD80, 0x6E5341};
    case OfficeStyle::automatic:
    case OfficeStyle::executive:
        break;
    }
    return {0x274C40, 0x3D6850, 0x628C61, 0x8EAC77, 0xBAC995, 0x5F6241,
            0x969266, 0xA9AC98, 0xC8C8AE, 0xE9E2C7, 0x6B796A};
}

void Ink::poly(std::span<const QPointF> points, quint32 rgb, qreal opacity) const
{
    if (points.empty())
        return;
    QVarLengthArray<QPoint, 32> corners;
    for (const QPointF& point : points)
        corners.append(snapped(point));
    context.setRenderHint(QPainter::Antialiasing, false);
    context.setPen(Qt::NoPen);
    context.setBrush(colour(rgb, opacity));
    context.drawPolygon(corners.constData(), int(corners.size()), Qt::WindingFill);
}

void Ink::line(std::span<const QPointF> points, quint32 rgb, int width) const
{
    if (points.size() < 2)
        return;
    // One path for the whole line: its squares overlap where segments meet and a wide line's
    // neighbours overlap too, and the non-zero rule fills every overlap once.
    QPainterPath squares;
    squares.setFillRule(Qt::WindingFill);
    for (size_t index = 1; index < points.size(); ++index) {
        QPoint cell = snapped(points[index - 1]);
        const QPoint end = snapped(points[index]);
        const int dx = std::abs(end.x() - cell.x()), dy = -std::abs(end.y() - cell.y());
        const int stepX = cell.x() < end.x() ? 1 : -1, stepY = cell.y() < end.y() ? 1 : -1;
        int error = dx + dy;
        while (true) {
            squares.addRect(cell.x(), cell.y(), width, width);
            if (cell == end)
                break;
            const int doubled = 2 * error;
            if (doubled >= dy) {
                error += dy;
                cell.rx() += stepX;
            }
            if (doubled <= dx) {
                error += dx;
                cell.ry() += stepY;
            }
        }
    }
    context.setRenderHint(QPainter::Antialiasing, false);
    context.fillPath(squares, colour(rgb));
}

void OfficeBotanicalArt::draw(QPainter& context, QPointF at, bool large, OfficeStyle style)
{
    if (!std::isfinite(at.x()) || !std::isfinite(at.y()))
        return;
    context.save();
    context.translate(at);
    context.scale(2, 2);
    const Ink ink(context);
    const Palette palette = Palette::of(style);
    pot(ink, large, palette);
    switch (style) {
    case OfficeStyle::atelier:
        large ? rubberTree(ink, palette) : snakePlant(ink, palette);
        break;
    case OfficeStyle::garden:
        large ? monstera(ink, palette) : fern(ink, palette);
        break;
    case OfficeStyle::automatic:
    case OfficeStyle::executive:
        large ? ficus(ink, palette) : philodendron(ink, palette);
        break;
    }
    lip(ink, large, palette);
    context.restore();
}

void OfficeBotanicalArt::leaf(const Ink& ink, QPointF from, QPointF to, qreal width, const Palette& palette,
                              LeafKind kind, bool lit, qreal bend)
{
    const Axis axis(from, to);
    const Outline shape = outline(kind);
    // The body and the shaded half sit a little inside the outline, so that its edge shows.
    const auto inner = [](qreal t) { return 0.95 * t + 0.025; };

    QVarLengthArray<QPointF, 32> points;
    for (const QPointF& pair : shape)
        points.append(axis.at(pair.x(), width * pair.y() + bow(bend, pair.x())));
    ink.poly(points, palette.leafEdge);

    points.clear();
    for (const QPointF& pair : shape)
        points.append(axis.at(inner(pair.x()), 0.87 * width * pair.y() + bow(bend, inner(pair.x()))));
    ink.poly(points, lit ? palette.leafLight : palette.leafBody);

    // The half on the negative side: down the midrib from the tip, then back up the outline's
    // leading pairs until the outline crosses to the other side.
    points.clear();
    for (const qreal t : {1.0, 0.8, 0.6, 0.4, 0.2, 0.0})
        points.append(axis.at(t, bow(bend, t)));
    for (const QPointF& pair : shape) {
        if (pair.y() > 0)
            break;
        points.append(axis.at(inner(pair.x()), 0.8 * width * pair.y() + bow(bend, inner(pair.x()))));
    }
    ink.poly(points, lit ? palette.leafBody : palette.leafShade);

    points.clear();
    for (const QPointF& pair : highlightOutline)
        points.append(axis.at(pair.x(), width * pair.y() + bow(bend, pair.x())));
    ink.poly(points, lit ? palette.leafGlow : palette.leafLight);

    points.clear();
    for (int i = 0; i <= 6; ++i) {
        const qreal t = (7 + 12 * i) / 100.0;
        points.append(axis.at(t, bow(bend, t)));
    }
    ink.line(points, lit ? palette.leafShade : palette.stemLight, 1);

    if (axis.length() <= 12 || kind == LeafKind::slender)
        return;
    for (const qreal t : veinPositions) {
        const QPointF start = axis.at(t, bow(bend, t));
        ink.line({start, axis.at(t + 0.11, 0.53 * width + bow(bend, t + 0.11))}, lit ? palette.leafBody : palette.leafShade,
                 1);
        if (kind == LeafKind::split)
            ink.line({start, axis.at(t + 0.1, bow(bend, t + 0.1) - 0.57 * width)}, palette.leafEdge, 1);
    }
}

void OfficeBotanicalArt::pot(const Ink& ink, bool large, const Palette& palette)
{
    const auto [e, g, c] = potSize(large);
    ink.poly({{-3 - e, 0}, {-4, -5}, {e + 3, -1}, {e + 6, 2}, {4, 6}, {-3 - e, 3}}, 0x2C4338, 0.13);
    ink.poly({{-e, 0}, {0, -4}, {e + 2, 0}, {5, 3}, {-4, 4}}, 0x344A3C, 0.1);
    ink.poly({{-e, g}, {0, g + 4}, {e, g}, {e - 3, -3}, {0, 1}, {3 - e, -3}}, palette.potOutline);
    ink.poly({{1 - e, g + 1}, {-1, g + 5}, {-1, -1}, {4 - e, -4}}, palette.potShade);
    ink.poly({{0, g + 5}, {e - 1, g + 1}, {e - 4, -4}, {0, 0}}, palette.potBody);
    ink.poly({{1, g + 6}, {3, g + 5}, {3, -2}, {1, -1}}, palette.potLight, 0.55);
    ink.line({{3 - e, g + 3}, {5 - e, -5}, {-2, -3}}, palette.potOutline, 1);
    ink.poly({{4 - e, -3}, {0, 0}, {e - 4, -3}, {e - 4, -1}, {0, 3}, {4 - e, -1}}, palette.potOutline);
    ink.poly({{4 - e, -2}, {0, 1}, {e - 4, -2}, {0, 2}}, palette.potShade);
    ink.poly({{0, c - 1}, {e + 1, g - 1}, {e + 1, g + 1}, {0, g + 6}, {-1 - e, g + 1}, {-1 - e, g - 1}},
             palette.potOutline);
    ink.poly({{0, c}, {e, g}, {0, g + 4}, {-e, g}}, palette.potLight);
    ink.poly({{0, c + 2}, {e - 2, g}, {0, g + 3}, {2 - e, g}}, 0x514C3B);
    ink.poly({{0, c + 2}, {e - 3, g}, {-1, g + 1}, {3 - e, g}}, 0x6D6349);
    square(ink, -3, g - 1, 2, 1, 0x8B7B55);
    square(ink, 3, g, 1, 1, 0x978463);
}

void OfficeBotanicalArt::philodendron(const Ink& ink, const Palette& palette)
{
    ink.line({{0, -11}, {-1, -19}, {0, -25}, {1, -33}}, palette.stem, 2);
    ink.line({{0, -12}, {1, -20}, {1, -29}}, palette.stemLight, 1);
    ink.line({{-1, -19}, {-6, -22}, {-10, -27}}, palette.stem, 1);
    ink.line({{0, -24}, {5, -28}, {9, -32}}, palette.stem, 1);
    const LeafPlacement hearts[] = {
        {{0, -26}, {2, -37}, 3.3, true, 0.8},  {{0, -23}, {-11, -33}, 4, false, -0.8},
        {{1, -24}, {11, -31}, 4, true, 1},     {{-1, -19}, {-12, -23}, 4, false, -1},
        {{0, -18}, {11, -22}, 4.2, true, 1},
    };
    leaves(ink, palette, LeafKind::heart, hearts);
    ink.line({{-1, -16}, {-7, -15}, {-10, -11}}, palette.stem, 1);
    leaf(ink, {-7, -15}, {-10, -7}, 2.7, palette, LeafKind::heart, false, 0.5);
}

void OfficeBotanicalArt::snakePlant(const Ink& ink, const Palette& palette)
{
    const LeafPlacement blades[] = {
        {{-1, -11}, {-10, -33}, 2.7, false, -1.4}, {{2, -11}, {10, -29}, 2.6, false, 1},
        {{0, -12}, {1, -39}, 3.2, true, -0.5},     {{-2, -11}, {-5, -31}, 2.4, false, -0.7},
        {{2, -11}, {6, -35}, 2.9, true, 0.9},      {{0, -10}, {-1, -25}, 2.4, true, 0.6},
    };
    leaves(ink, palette, LeafKind::slender, blades);
    ink.line({{1, -17}, {2, -25}, {1, -31}}, palette.leafGlow, 1);
    ink.line({{4, -17}, {6, -25}, {6, -30}}, palette.leafLight, 1);
    square(ink, -7, -26, 2, 1, palette.leafLight);
    square(ink, -5, -22, 2, 1, palette.leafBody);
    square(ink, 3, -21, 2, 1, palette.leafShade);
    square(ink, 4, -27, 2, 1, palette.leafBody);
}

void OfficeBotanicalArt::fern(const Ink& ink, const Palette& palette)
{
    struct Frond {
        QPointF base, reach;
        qreal bend, leafletLength;
        bool oddLeafletsLit; // and a glowing tip line; otherwise no leaflet is lit and the tip is plain
    };
    const Frond fronds[] = {
        {{0, -11}, {-8, -24}, -1.4, 5, false}, {{0, -11}, {6, -26}, 1.2, 5, false},
        {{0, -12}, {-15, -13}, -1.2, 4, true}, {{0, -12}, {15, -13}, 1.1, 4, true},
        {{0, -11}, {1, -23}, 0.7, 5, true},    {{0, -11}, {-10, -6}, -0.8, 3, false},
        {{0, -11}, {11, -6}, 0.8, 3, true},
    };
    constexpr qreal leaflets[] = {0.24, 0.39, 0.54, 0.68, 0.8, 0.9};
    for (const Frond& frond : fronds) {
        const Axis axis(frond.base, frond.base + frond.reach);
        const auto stem = [&](qreal t) { return axis.at(t, bow(frond.bend, t)); };

        QVarLengthArray<QPointF, 11> points;
        for (int i = 0; i <= 10; ++i)
            points.append(stem(i / 10.0));
        ink.line(points, palette.stem, 1);

        for (int j = 0; j < int(std::size(leaflets)); ++j) {
            const qreal t = leaflets[j];
            for (const qreal side : {-1.0, 1.0}) {
                const QPointF tip = stem(t) + axis.normal * (frond.leafletLength * (1 - 0.8 * t) * side) +
                                    frond.reach * 0.16;
                leaf(ink, stem(t), tip, std::max(1.7 - t, 0.8), palette, LeafKind::slender,
                     frond.oddLeafletsLit && j % 2 == 1, 0.4 * side);
            }
        }
        ink.line({stem(0.7), frond.base + frond.reach}, frond.oddLeafletsLit ? palette.leafGlow : palette.leafLight,
                 1);
    }
}

void OfficeBotanicalArt::ficus(const Ink& ink, const Palette& palette)
{
    ink.line({{-1, -15}, {-2, -29}, {0, -40}, {2, -51}}, palette.stem, 2);
    ink.line({{0, -16}, {-1, -29}, {1, -40}}, palette.stemLight, 1);
    ink.line({{-1, -29}, {-10, -37}, {-17, -45}}, palette.stem, 1);
    ink.line({{0, -34}, {11, -40}, {18, -47}}, palette.stem, 1);
    ink.line({{0, -39}, {-6, -46}, {-9, -52}}, palette.stem, 1);
    const LeafPlacement ovals[] = {
        {{0, -43}, {4, -59}, 4.6, true, 1},      {{-1, -40}, {-13, -56}, 5.1, false, -1},
        {{2, -42}, {16, -54}, 5.6, true, 1.5},   {{-2, -35}, {-21, -44}, 5.2, false, -1.2},
        {{2, -35}, {22, -43}, 5.3, true, 1.2},   {{0, -30}, {-18, -32}, 5, false, -1.4},
        {{1, -28}, {18, -31}, 5, true, 1.1},     {{-1, -37}, {-5, -48}, 4.2, true, -1},
        {{1, -34}, {11, -42}, 4.7, true, 0.8},
    };
    leaves(ink, palette, LeafKind::oval, ovals);
    ink.line({{2, -51}, {3, -55}}, palette.leafGlow, 1);
    ink.poly({{14, 1}, {17, 0}, {18, 1}, {16, 3}, {14, 2}}, palette.leafBody);
}

void OfficeBotanicalArt::rubberTree(const Ink& ink, const Palette& palette)
{
    ink.line({{0, -15}, {-1, -30}, {1, -45}, {0, -54}}, palette.stem, 2);
    ink.line({{1, -16}, {0, -30}, {2, -44}}, palette.stemLight, 1);
    ink.line({{0, -31}, {-8, -36}, {-14, -42}}, palette.stem, 1);
    ink.line({{1, -38}, {10, -43}, {16, -48}}, palette.stem, 1);
    const LeafPlacement ovals[] = {
        {{1, -43}, {-7, -58}, 4.3, false, -0.8}, {{2, -42}, {17, -53}, 5, true, 1},
        {{-1, -35}, {-22, -44}, 5.2, false, -1}, {{1, -32}, {21, -38}, 5.5, true, 1.3},
        {{0, -27}, {-16, -31}, 4.7, true, -1},   {{1, -23}, {15, -24}, 4.5, false, 1.2},
        {{0, -38}, {7, -49}, 4, true, 0.7},
    };
    leaves(ink, palette, LeafKind::oval, ovals);
    ink.poly({{-1, -48}, {-3, -52}, {-2, -59}, {0, -56}, {1, -51}}, 0x765047);
    ink.line({{-2, -57}, {-1, -52}}, 0xBC8465, 1);
}

void OfficeBotanicalArt::monstera(const Ink& ink, const Palette& palette)
{
    ink.line({{-1, -15}, {-3, -25}, {-1, -37}, {0, -48}}, palette.stem, 2);
    ink.line({{0, -15}, {1, -25}, {9, -34}, {17, -43}}, palette.stem, 1);
    ink.line({{-1, -21}, {-9, -29}, {-16, -39}}, palette.stem, 1);
    ink.line({{0, -17}, {8, -23}, {18, -29}}, palette.stemLight, 1);
    const LeafPlacement splits[] = {
        {{-1, -40}, {-7, -59}, 6.5, false, -1}, {{2, -36}, {18, -52}, 7.4, true, 1.1},
        {{-3, -31}, {-23, -41}, 7.2, false, -1.3}, {{4, -28}, {24, -36}, 7, true, 1.1},
        {{-2, -24}, {-17, -26}, 6.2, true, -0.7}, {{0, -31}, {7, -43}, 6.3, true, 0.7},
    };
    leaves(ink, palette, LeafKind::split, splits);
    ink.poly({{5, -46}, {4, -51}, {6, -57}, {8, -58}, {8, -54}, {6, -49}}, palette.leafShade);
    ink.line({{6, -49}, {6, -54}, {7, -56}}, palette.leafGlow, 1);
    ink.line({{-3, -18}, {-5, -14}, {-4, -11}}, palette.stemLight, 1);
}

} // namespace lnh
