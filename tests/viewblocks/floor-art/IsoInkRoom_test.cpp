#include "viewblocks/floor-art/IsoInk.h"

#include "base/FunctionRef.h"
#include "viewblocks/floor-art/PaintRecorder.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A 480 × 360 floor with the usual walls (its projection is tested with the pen's primitives).
const OfficeProjection floorView{QSizeF(480, 360), 128};

QPointF exact(qreal x, qreal y, qreal z)
{
    return floorView.point(x, y, z);
}

// Where a polygon's corner lands: halves away from zero.
QPointF snapped(qreal x, qreal y, qreal z)
{
    const QPointF point = exact(x, y, z);
    return {std::round(point.x()), std::round(point.y())};
}

// The snapped corners of a panel on the rear wall (plane y = c) and on the left wall (x = c).
QList<QPointF> rear(qreal c, qreal x0, qreal x1, qreal z0, qreal z1)
{
    return {snapped(x0, c, z0), snapped(x1, c, z0), snapped(x1, c, z1), snapped(x0, c, z1)};
}

QList<QPointF> left(qreal c, qreal y0, qreal y1, qreal z0, qreal z1)
{
    return {snapped(c, y0, z0), snapped(c, y1, z0), snapped(c, y1, z1), snapped(c, y0, z1)};
}

QList<PaintedShape> recorded(FunctionRef<void(const IsoInk&)> draw)
{
    PaintRecorder device;
    QPainter painter(&device);
    {
        const IsoInk ink(painter, floorView);
        draw(ink);
    }
    painter.end();
    return device.shapes();
}

// Where the filled polygon with these corners and this colour was drawn; -1 when it was not.
qsizetype indexOfFace(const QList<PaintedShape>& shapes, const QList<QPointF>& corners, quint32 fill)
{
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        const PaintedShape& shape = shapes[i];
        if (shape.kind == PaintedShape::Kind::polygon && shape.fill == fill && shape.points == corners)
            return i;
    }
    return -1;
}

// A filled panel followed by its #263637 outline, 1.5 wide and smoothed, over the same corners.
bool hasOutlinedPanel(const QList<PaintedShape>& shapes, const QList<QPointF>& corners, quint32 fill)
{
    const qsizetype at = indexOfFace(shapes, corners, fill);
    if (at < 0 || at + 1 >= shapes.size())
        return false;
    const PaintedShape& outline = shapes[at + 1];
    return !shapes[at].antialiased && outline.points == corners && !outline.fill && outline.pen == 0x263637u
           && outline.penWidth == 1.5 && outline.antialiased;
}

qsizetype countFilled(const QList<PaintedShape>& shapes, quint32 fill)
{
    return std::count_if(shapes.begin(), shapes.end(), [&](const PaintedShape& shape) {
        return shape.kind == PaintedShape::Kind::polygon && shape.fill == fill;
    });
}

// A floor patch as the pen must fill it: the projected corners lifted by 0.3, not snapped.
QList<QPointF> patch(const QRectF& r)
{
    const QPointF lift(0, -0.3);
    return {exact(r.left(), r.top(), 0) + lift, exact(r.right(), r.top(), 0) + lift,
            exact(r.right(), r.bottom(), 0) + lift, exact(r.left(), r.bottom(), 0) + lift};
}

TEST(IsoInkRoom, FloorPatchKeepsItsCornersLiftedAndUnsnapped)
{
    const QList<PaintedShape> shapes = recorded([](const IsoInk& ink) { ink.floor(QRectF(10.25, 20, 30, 40.5), 0x152B2B, 0.2); });
    ASSERT_EQ(shapes.size(), 1);
    EXPECT_EQ(shapes[0].kind, PaintedShape::Kind::polygon);
    EXPECT_EQ(shapes[0].points, patch(QRectF(10.25, 20, 30, 40.5)));
    EXPECT_EQ(shapes[0].fill, 0x152B2Bu);
    EXPECT_FALSE(shapes[0].pen);
    EXPECT_FALSE(shapes[0].antialiased);
}

TEST(IsoInkRoom, FloorPatchIsSeeThroughByItsOpacity)
{
    QImage image(900, 600, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        const IsoInk ink(painter, floorView);
        ink.floor(QRectF(0, 0, 100, 100), 0x000000, 0.25);
    }
    // The patch's centre, (50, 50) on the floor, is a quarter dark.
    const QColor centre = image.pixelColor(exact(50, 50, 0).toPoint());
    EXPECT_NEAR(centre.red(), 191, 2);
}

TEST(IsoInkRoom, RugLaysShadowTrimBodyAndFringe)
{
    struct Case {
        qreal width;
        QList<qreal> tassels; // offsets of the fringe's tassels from the rug's left edge
    };
    const Case cases[] = {
        {14, {}},       // the first tassel would need x < maxX − 6
        {15, {8}},
        {100, {8, 20, 32, 44, 56, 68, 80, 92}},
    };
    for (const Case& c : cases) {
        const QRectF rect(30, 40, c.width, 60);
        const QList<PaintedShape> shapes = recorded([&](const IsoInk& ink) { ink.rug(rect, 0x3C6262, 0xA8A77F); });
        QList<PaintedShape> expected;
        const auto add = [&](const QRectF& r, quint32 fill) {
            PaintedShape shape;
            shape.kind = PaintedShape::Kind::polygon;
            shape.points = patch(r);
            shape.fill = fill;
            shape.windingFill = true;
            expected.append(shape);
        };
        add(rect, 0x293D3A);
        add(rect.adjusted(2, 2, -2, -2), 0xA8A77F);
        add(rect.adjusted(5, 5, -5, -5), 0x3C6262);
        for (const qreal offset : c.tassels) {
            add(QRectF(30 + offset, 47, 4, 2), 0xA8A77F);
            add(QRectF(30 + offset, 91, 4, 2), 0xA8A77F);
        }
        EXPECT_EQ(shapes, expected) << "width " << c.width;
    }
}

TEST(IsoInkRoom, WindowSkylineBuildingsAndLitRows)
{
    // The unfurnished executive floor's window: buildings 196.4 / 9 − 2 wide, 196.4 / 9 apart.
    const qreal s = 62.4, w = 206.4;
    const QList<PaintedShape> shapes = recorded([&](const IsoInk& ink) { ink.window(s, w, OfficeStyle::executive); });
    const qreal b = (w - 10) / 9 - 2;
    const qreal x3 = s + 5 + (w - 10) * 3 / 9;
    EXPECT_NEAR(b, 19.82, 0.01);

    EXPECT_TRUE(hasOutlinedPanel(shapes, rear(5, x3, x3 + b, 40, 84), 0x2C4359)); // the fourth, 44 high
    EXPECT_TRUE(hasOutlinedPanel(shapes, rear(5, s + 5, s + 5 + b, 40, 64), 0x365267));
    // Its lights: rows from 45 up to 77 (stopping below 80), columns while x < x0 + b − 2.
    for (const qreal z : {45, 53, 61, 69, 77})
        for (const qreal dx : {3, 9, 15})
            EXPECT_TRUE(hasOutlinedPanel(shapes, rear(6, x3 + dx, x3 + dx + 2, z, z + 3), 0xB7C4A2)) << z << " " << dx;
    EXPECT_EQ(indexOfFace(shapes, rear(6, x3 + 3, x3 + 5, 85, 88), 0xB7C4A2), -1);
    EXPECT_EQ(indexOfFace(shapes, rear(6, x3 + 21, x3 + 23, 45, 48), 0xB7C4A2), -1);
    // The fifth building's lights are the warm ones.
    const qreal x4 = s + 5 + (w - 10) * 4 / 9;
    EXPECT_TRUE(hasOutlinedPanel(shapes, rear(6, x4 + 3, x4 + 5, 45, 48), 0xD0AC6B));
}

TEST(IsoInkRoom, WindowColoursByStyle)
{
    struct Case {
        OfficeStyle style;
        quint32 glass, innerGlass, evenBuilding, mullion;
        bool lit;
    };
    const Case cases[] = {
        {OfficeStyle::executive, 0x253A50, 0x1D344B, 0x365267, 0x9BA9A3, true},
        {OfficeStyle::automatic, 0x253A50, 0x1D344B, 0x365267, 0x9BA9A3, true},
        {OfficeStyle::atelier, 0x253A50, 0x658B98, 0x365267, 0x9BA9A3, true},
        {OfficeStyle::garden, 0xBBD8C7, 0xC4E0CE, 0x6B9B79, 0x6C8C79, false},
    };
    const qreal s = 100, w = 190;
    for (const Case& c : cases) {
        const QList<PaintedShape> shapes = recorded([&](const IsoInk& ink) { ink.window(s, w, c.style); });
        SCOPED_TRACE(int(c.style));
        EXPECT_TRUE(hasOutlinedPanel(shapes, rear(2, s - 5, s + w + 5, 31, 120), 0x253B3C));
        EXPECT_TRUE(hasOutlinedPanel(shapes, rear(3, s, s + w, 35, 116), c.glass));
        EXPECT_TRUE(hasOutlinedPanel(shapes, rear(4, s + 4, s + w - 4, 39, 112), c.innerGlass));
        EXPECT_TRUE(hasOutlinedPanel(shapes, rear(5, s + 5, s + 5 + 18, 40, 64), c.evenBuilding));
        for (const qreal m : {s, s + w / 2 - 2, s + w - 4})
            EXPECT_TRUE(hasOutlinedPanel(shapes, rear(7, m, m + 4, 35, 116), c.mullion)) << m;
        EXPECT_EQ(countFilled(shapes, 0xB7C4A2) + countFilled(shapes, 0xD0AC6B) > 0, c.lit);
        // The sill is the last block but one, under the glare streak, and has no outline.
        const QList<PaintedShape> sill = shapes.mid(shapes.size() - 5, 3);
        EXPECT_EQ(sill[0].fill, 0x8B795Cu);
        EXPECT_EQ(sill[0].points, QList<QPointF>({snapped(s - 7, 12, 29), snapped(s + w + 7, 12, 29),
                                                  snapped(s + w + 7, 12, 35), snapped(s - 7, 12, 35)}));
        EXPECT_EQ(sill[1].fill, 0x9E8B67u);
        EXPECT_EQ(sill[2].fill, 0xD0BF97u);
        EXPECT_TRUE(hasOutlinedPanel(shapes, rear(8, s + 7, s + 7 + (w / 2 - 15), 103, 105),
                                     c.style == OfficeStyle::garden ? 0xE1EFE0 : 0x92B8B5));
    }
}

TEST(IsoInkRoom, EvidenceBoardCardsAndThreads)
{
    const qreal s = 50, w = 230;
    const QList<PaintedShape> shapes = recorded([&](const IsoInk& ink) { ink.evidenceBoard(s, w); });
    EXPECT_TRUE(hasOutlinedPanel(shapes, rear(2, s - 4, s + w + 4, 32, 118), 0x527461));
    EXPECT_TRUE(hasOutlinedPanel(shapes, rear(3, s, s + w, 36, 114), 0xD5CFAC));
    // Cards 65 wide at s + 9, s + 82 and s + 155, the colours alternating like a chequerboard.
    struct Card {
        qreal x0, z;
        quint32 colour;
    };
    const Card cards[] = {
        {s + 9, 77, 0xF0E4C5},  {s + 82, 77, 0xB8C7A3},  {s + 155, 77, 0xF0E4C5},
        {s + 9, 44, 0xB8C7A3}, {s + 82, 44, 0xF0E4C5}, {s + 155, 44, 0xB8C7A3},
    };
    qsizetype previous = -1;
    for (const Card& card : cards) {
        const qsizetype at = indexOfFace(shapes, rear(4, card.x0, card.x0 + 65, card.z, card.z + 26), card.colour);
        EXPECT_GT(at, previous) << card.x0 << " " << card.z; // the upper row first, left to right
        previous = at;
        EXPECT_TRUE(hasOutlinedPanel(shapes, rear(5, card.x0 + 6, card.x0 + 59, card.z + 18, card.z + 20), 0x668475));
        EXPECT_TRUE(hasOutlinedPanel(shapes, rear(5, card.x0 + 32.5, card.x0 + 35.5, card.z + 23, card.z + 27), 0xB46F4C));
    }
    QList<PaintedShape> threads;
    for (const PaintedShape& shape : shapes)
        if (shape.kind == PaintedShape::Kind::line)
            threads.append(shape);
    ASSERT_EQ(threads.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const qreal shift = i * 73;
        EXPECT_EQ(threads[i].points, QList<QPointF>({exact(s + 77 + shift, 6, 89), exact(s + 86 + shift, 6, 58)}));
        EXPECT_EQ(threads[i].pen, 0xA77156u);
        EXPECT_EQ(threads[i].penWidth, 1);
    }
}

TEST(IsoInkRoom, GardenWindowFromFrameToSill)
{
    const qreal s = 36, w = 54;
    const QList<PaintedShape> shapes = recorded([&](const IsoInk& ink) { ink.gardenWindow(s, w); });
    ASSERT_GE(shapes.size(), 3);
    EXPECT_EQ(indexOfFace(shapes, left(2, s - 4, s + w + 4, 29, 120), 0x213F35), 0);
    EXPECT_TRUE(hasOutlinedPanel(shapes, left(3, s, s + w, 33, 116), 0xC7DCBF));
    EXPECT_TRUE(hasOutlinedPanel(shapes, left(5, s + 41, s + 49, 38, 68), 0x749E7A)); // the fifth stalk
    EXPECT_TRUE(hasOutlinedPanel(shapes, left(6, s + w / 2 - 1.5, s + w / 2 + 1.5, 33, 116), 0xE6DEC1));
    // The sill juts out from the wall below the frame: its faces come last, without outlines.
    const QList<PaintedShape> sill = shapes.mid(shapes.size() - 3);
    EXPECT_EQ(sill[0].points, QList<QPointF>({snapped(0, s + w + 5, 27), snapped(11, s + w + 5, 27),
                                              snapped(11, s + w + 5, 32), snapped(0, s + w + 5, 32)}));
    EXPECT_EQ(sill[0].fill, 0xAAB392u);
    EXPECT_EQ(sill[1].fill, 0xC9C6A3u);
    EXPECT_EQ(sill[2].fill, 0xE3D6B3u);
}

TEST(IsoInkRoom, PinboardNotesByWidthAndBoardByStyle)
{
    struct Case {
        qreal width;
        OfficeStyle style;
        qreal note;       // each note's width
        qreal secondNote; // the second column's left edge from the start
        quint32 board;
    };
    const Case cases[] = {
        {96, OfficeStyle::executive, 27, 48, 0x7C6953},
        {40, OfficeStyle::atelier, 7, 20, 0x3D5C5C},
        {80, OfficeStyle::garden, 27, 40, 0xBFCBAA},
        {60, OfficeStyle::automatic, 17, 30, 0x7C6953},
    };
    const qreal s = 200;
    for (const Case& c : cases) {
        const QList<PaintedShape> shapes = recorded([&](const IsoInk& ink) { ink.pinboard(s, c.width, c.style); });
        SCOPED_TRACE(c.width);
        EXPECT_TRUE(hasOutlinedPanel(shapes, left(3, s, s + c.width, 61, 111), 0xB89B6C));
        EXPECT_TRUE(hasOutlinedPanel(shapes, left(4, s + 4, s + c.width - 4, 65, 107), c.board));
        const qreal y1 = s + 10, y2 = s + c.secondNote;
        EXPECT_TRUE(hasOutlinedPanel(shapes, left(5, y1, y1 + c.note, 88, 102), 0xDEC084));
        EXPECT_TRUE(hasOutlinedPanel(shapes, left(5, y2, y2 + c.note, 88, 102), 0xE5DCC2));
        EXPECT_TRUE(hasOutlinedPanel(shapes, left(5, y1, y1 + c.note, 69, 83), 0xE5DCC2));
        EXPECT_TRUE(hasOutlinedPanel(shapes, left(5, y2, y2 + c.note, 69, 83), 0xDEC084));
        EXPECT_TRUE(hasOutlinedPanel(shapes, left(6, y2 + 9, y2 + 12, 81, 84), 0xB56D50)); // the last pin
    }
}

TEST(IsoInkRoom, ClockIsTheSameInEveryStyle)
{
    const qreal c = 426;
    const QList<PaintedShape> executive = recorded([&](const IsoInk& ink) { ink.clock(c, OfficeStyle::executive); });
    EXPECT_EQ(indexOfFace(executive, rear(2, c - 15, c + 15, 87, 117), 0x253C3B), 0);
    EXPECT_TRUE(hasOutlinedPanel(executive, rear(4, c - 1, c + 7, 101, 103), 0x50615A));
    EXPECT_TRUE(hasOutlinedPanel(executive, rear(4, c + 9, c + 11, 101, 103), 0x8B8B6C));
    for (const OfficeStyle style : {OfficeStyle::atelier, OfficeStyle::garden, OfficeStyle::automatic})
        EXPECT_EQ(recorded([&](const IsoInk& ink) { ink.clock(c, style); }), executive) << int(style);
}

TEST(IsoInkRoom, SignTextIsUpperCasedAndShrinksToFit)
{
    // Twenty characters that take 24 code units: four letters with combining accents.
    const QString accented = u"Cafe\u0301 Re\u0301sume\u0301 Na\u0131\u0308ve"_s.leftJustified(24, u'x');
    struct Case {
        QString text;
        qreal width;
        QString shown;
        qreal size;
    };
    const Case cases[] = {
        {u"a"_s, 145, u"A"_s, 10}, // the cap
        {u"Northwind Research Group"_s, 145, u"NORTHWIND RESEARCH GROUP"_s, 131.0 / 24 * 1.6},
        {accented, 100, accented.toUpper(), 86.0 / 20 * 1.6},
        {u""_s, 145, u""_s, 10}, // counts as one character
    };
    for (const Case& c : cases) {
        const qreal s = 292;
        const QList<PaintedShape> shapes = recorded([&](const IsoInk& ink) {
            ink.sign(c.text, s, c.width, OfficeStyle::executive);
            EXPECT_TRUE(ink.context.transform().isIdentity()); // drawn in a copy
        });
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_TRUE(hasOutlinedPanel(shapes, rear(3, s, s + c.width, 87, 113), 0x253D3C));
        ASSERT_FALSE(shapes.isEmpty());
        if (c.shown.isEmpty())
            continue;
        const PaintedShape& text = shapes.last();
        ASSERT_EQ(text.kind, PaintedShape::Kind::text);
        EXPECT_EQ(text.text, c.shown);
        EXPECT_NEAR(text.textPointSize, OfficeFonts::pointSize(c.size), 0.01);
        EXPECT_EQ(text.pen, 0xE2C793u);
        // Set from the top-left corner at P(s + 7, 5, 106): its baseline starts right below it.
        const QPointF corner = exact(s + 7, 5, 106);
        ASSERT_EQ(text.points.size(), 1);
        EXPECT_DOUBLE_EQ(text.points[0].x(), corner.x());
        EXPECT_GT(text.points[0].y(), corner.y());
        EXPECT_LT(text.points[0].y(), corner.y() + 12);
    }
}

TEST(IsoInkRoom, SignPlaqueIsGreenInTheGarden)
{
    const QList<PaintedShape> shapes = recorded([](const IsoInk& ink) { ink.sign(u"Glasshouse"_s, 300, 120, OfficeStyle::garden); });
    EXPECT_TRUE(hasOutlinedPanel(shapes, rear(3, 300, 420, 87, 113), 0x315A4C));
}

TEST(IsoInkRoom, SignLinesSlopeAlongTheRearWall)
{
    QImage image(900, 600, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        const IsoInk ink(painter, floorView);
        ink.sign(u"MMMMMMMMMMMMMMMMMMMM"_s, 100, 145, OfficeStyle::executive);
    }
    // The mean height of the text's pixels in the first and the last fifth of its run: along the
    // rear wall, y grows by half of what x does.
    const auto isText = [](QRgb pixel) { return qRed(pixel) > 150 && qGreen(pixel) > 120 && qBlue(pixel) < 170; };
    int minX = image.width(), maxX = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isText(image.pixel(x, y))) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    ASSERT_GT(maxX - minX, 60);
    const int band = (maxX - minX) / 5;
    const auto meanY = [&](int from, int to) {
        double sum = 0;
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = from; x <= to; ++x)
                if (isText(image.pixel(x, y))) {
                    sum += y;
                    ++count;
                }
        return sum / std::max(count, 1);
    };
    const double slope = (meanY(maxX - band, maxX) - meanY(minX, minX + band)) / double(maxX - minX - band);
    EXPECT_NEAR(slope, 0.5, 0.1);
}

} // namespace
} // namespace lnh
