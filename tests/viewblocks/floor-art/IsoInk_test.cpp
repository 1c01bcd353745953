#include "viewblocks/floor-art/IsoInk.h"

#include "base/FunctionRef.h"
#include "viewblocks/floor-art/PaintRecorder.h"

#include <QImage>
#include <QPainter>
#include <QVector3D>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace lnh {
namespace {

// A 480 × 360 floor with the usual walls: a floor point (x, y, z) lands at
// (400 + x − y, 160 + (x + y) / 2 − z).
const OfficeProjection floorView{QSizeF(480, 360), 128};

QPointF exact(qreal x, qreal y, qreal z)
{
    return {400 + x - y, 160 + (x + y) / 2 - z};
}

QPointF snapped(qreal x, qreal y, qreal z)
{
    const QPointF point = exact(x, y, z);
    return {std::round(point.x()), std::round(point.y())};
}

PaintedShape face(QList<QPointF> corners, quint32 colour)
{
    PaintedShape shape;
    shape.kind = PaintedShape::Kind::polygon;
    shape.points = std::move(corners);
    shape.fill = colour;
    shape.windingFill = true;
    return shape;
}

// The three faces of a block as the art must paint them: left (y = y1), right (x = x1), top.
QList<PaintedShape> block(qreal x0, qreal x1, qreal y0, qreal y1, qreal z0, qreal z1, quint32 top, quint32 left,
                          quint32 right)
{
    return {
        face({snapped(x0, y1, z0), snapped(x1, y1, z0), snapped(x1, y1, z1), snapped(x0, y1, z1)}, left),
        face({snapped(x1, y0, z0), snapped(x1, y1, z0), snapped(x1, y1, z1), snapped(x1, y0, z1)}, right),
        face({snapped(x0, y0, z1), snapped(x1, y0, z1), snapped(x1, y1, z1), snapped(x0, y1, z1)}, top),
    };
}

QList<PaintedShape> recorded(FunctionRef<void(const IsoInk&)> draw)
{
    PaintRecorder device;
    QPainter painter(&device);
    {
        IsoInk ink(painter, floorView);
        draw(ink);
    }
    painter.end();
    return device.shapes();
}

TEST(IsoInk, ProjectsFloorPointsOntoTheDiamond)
{
    struct Case {
        OfficeProjection projection;
        QVector3D world;
        QPointF canvas;
    };
    const Case cases[] = {
        {floorView, {0, 0, 0}, {400, 160}},     // the back corner
        {floorView, {0, 360, 0}, {40, 340}},    // the left corner, 40 points in
        {floorView, {480, 0, 0}, {880, 400}},   // the right corner
        {floorView, {10, 20, 5}, {390, 170}},   // height lifts the point
        {{QSizeF(100, 50), 64}, {0, 0, 0}, {90, 96}},
        {{QSizeF(100, 50), 64}, {3, 0, 0}, {93, 97.5}}, // fractions stay until a polygon snaps them
    };
    for (const Case& c : cases) {
        PaintRecorder device;
        QPainter painter(&device);
        const IsoInk ink(painter, c.projection);
        EXPECT_EQ(ink.point(c.world.x(), c.world.y(), c.world.z()), c.canvas)
            << c.world.x() << ", " << c.world.y() << ", " << c.world.z();
    }
}

TEST(IsoInk, PolygonSnapsCornersToWholePointsHalvesAwayFromZero)
{
    const QList<PaintedShape> shapes = recorded([](const IsoInk& ink) {
        ink.polygon({{10.5, 2.5}, {-10.5, -2.5}, {3.49, 7.51}, {0.4999, -0.5}}, 0x123456);
    });
    EXPECT_EQ(shapes, QList<PaintedShape>{face({{11, 3}, {-11, -3}, {3, 8}, {0, -1}}, 0x123456)});
}

TEST(IsoInk, PolygonIsOutlinedOnlyWhenAnOutlineColourIsGiven)
{
    const QList<QPointF> corners{{20.5, 20}, {60, 20}, {60, 60.5}};
    const QList<QPointF> snappedCorners{{21, 20}, {60, 20}, {60, 61}};
    PaintedShape stroke;
    stroke.kind = PaintedShape::Kind::polygon;
    stroke.points = snappedCorners;
    stroke.pen = 0x000000;
    stroke.penWidth = 1.5;
    stroke.antialiased = true;
    stroke.windingFill = true;

    struct Case {
        std::optional<quint32> outline;
        QList<PaintedShape> shapes;
    };
    const Case cases[] = {
        {std::nullopt, {face(snappedCorners, 0x00FF00)}},
        {0x000000, {face(snappedCorners, 0x00FF00), stroke}}, // black is an outline like any other
    };
    for (const Case& c : cases) {
        const QList<PaintedShape> shapes = recorded([&](const IsoInk& ink) { ink.polygon(corners, 0x00FF00, c.outline); });
        EXPECT_EQ(shapes, c.shapes) << (c.outline ? "outlined" : "plain");
    }
}

TEST(IsoInk, BoxPaintsLeftRightAndTopWithoutOutlines)
{
    const QList<PaintedShape> expected = block(100, 140, 50, 70, 10, 40, 0xAAAAAA, 0x111111, 0x555555);
    for (const QRectF& rect : {QRectF(100, 50, 40, 20), QRectF(140, 70, -40, -20)}) {
        const QList<PaintedShape> shapes = recorded([&](const IsoInk& ink) {
            ink.box(rect, 10, 30, 0xAAAAAA, 0x111111, 0x555555);
        });
        EXPECT_EQ(shapes, expected) << rect.width() << " × " << rect.height();
    }
}

TEST(IsoInk, SoftBoxLayersPlinthBodyAndCapAndNeverStandsLowerThanFour)
{
    constexpr quint32 top = 0xCCCCCC, left = 0x333333, right = 0x777777;
    // Over the floor rectangle 100…130 × 60…80; the plinth and cap are inset to 101…129 × 61…79.
    struct Case {
        qreal height;
        std::array<qreal, 6> layers; // plinth, body and cap as bottom and top heights
        qreal highlight;
    };
    const Case cases[] = {
        {14, {7, 9, 9, 19, 19, 21}, 21},
        {2, {7, 9, 9, 10, 9, 11}, 9}, // the highlight stays at the given height, below the cap
    };
    for (const Case& c : cases) {
        QList<PaintedShape> expected = block(101, 129, 61, 79, c.layers[0], c.layers[1], top, left, right);
        expected += block(100, 130, 60, 80, c.layers[2], c.layers[3], top, left, right);
        expected += block(101, 129, 61, 79, c.layers[4], c.layers[5], top, left, right);
        PaintedShape line;
        line.kind = PaintedShape::Kind::line;
        line.points = {exact(103, 79, c.highlight), exact(127, 79, c.highlight)};
        line.pen = right;
        line.penWidth = 1;
        line.antialiased = true;
        expected.append(line);

        const QList<PaintedShape> shapes = recorded([&](const IsoInk& ink) {
            ink.softBox(QRectF(100, 60, 30, 20), 7, c.height, top, left, right);
        });
        EXPECT_EQ(shapes, expected) << "height " << c.height;
    }
}

TEST(IsoInk, MugIsABodyWithACoffeeTopAndAHandle)
{
    QList<PaintedShape> expected = block(197.5, 204.5, 97.25, 104.25, 30, 37, 0x5B4D37, 0xD2C8A8, 0xECE0BD);
    expected += block(204.5, 207.5, 99.25, 103.25, 32, 35, 0xD0C2A1, 0x9E9F83, 0xE8D9B6);
    EXPECT_EQ(recorded([](const IsoInk& ink) { ink.mug({200.5, 100.25}, 30); }), expected);
}

TEST(IsoInk, HandsThePainterBackAsItFoundIt)
{
    PaintRecorder device;
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(QColor(0xFF0000));
    painter.setPen(QPen(QColor(0x0000FF), 3));
    {
        const IsoInk ink(painter, floorView);
        ink.polygon({{0, 0}, {10, 0}, {10, 10}}, 0x00FF00, 0x000000);
        ink.softBox(QRectF(0, 0, 10, 10), 0, 6, 0x111111, 0x222222, 0x333333);
    }
    painter.drawPolygon(QPolygonF({{0, 0}, {10, 0}, {10, 10}}));
    painter.end();

    const PaintedShape& after = device.shapes().constLast();
    EXPECT_TRUE(after.antialiased);
    EXPECT_EQ(after.fill, 0xFF0000u);
    EXPECT_EQ(after.pen, 0x0000FFu);
    EXPECT_EQ(after.penWidth, 3);
}

// ---- Pixels --------------------------------------------------------------------------------------

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

quint32 at(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

TEST(IsoInk, BlockFacesAreHardEdgedAndEachInItsOwnColour)
{
    constexpr quint32 top = 0xE0C080, left = 0x604020, right = 0x208060;
    QImage image = blank(160, 110);
    {
        QPainter painter(&image);
        // A 40 × 40 floor with walls 20 high: (x, y, z) lands at (80 + x − y, 52 + (x + y) / 2 − z).
        const IsoInk ink(painter, {QSizeF(40, 40), 20});
        ink.box(QRectF(0, 0, 40, 40), 0, 20, top, left, right);
    }
    EXPECT_EQ(at(image, 80, 52), top);
    EXPECT_EQ(at(image, 60, 72), left);
    EXPECT_EQ(at(image, 100, 72), right);
    EXPECT_EQ(at(image, 10, 10), 0xFFFFFFu);

    // Smoothed faces would leave blends of two colours along every slanted edge.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const quint32 pixel = at(image, x, y);
            ASSERT_TRUE(pixel == top || pixel == left || pixel == right || pixel == 0xFFFFFF)
                << "blended pixel " << std::hex << pixel << " at " << std::dec << x << ", " << y;
        }
}

TEST(IsoInk, OutlineIsASmoothedStrokeAboutOneAndAHalfPointsWide)
{
    constexpr quint32 fill = 0x00C000;
    const auto painted = [&](std::optional<quint32> outline) {
        QImage image = blank(80, 80);
        QPainter painter(&image);
        const IsoInk ink(painter, floorView);
        ink.polygon({{20, 20}, {60, 20}, {60, 60}, {20, 60}}, fill, outline);
        return image;
    };

    const QImage plain = painted(std::nullopt);
    EXPECT_EQ(at(plain, 40, 19), 0xFFFFFFu);
    EXPECT_EQ(at(plain, 40, 20), fill);
    EXPECT_EQ(at(plain, 40, 40), fill);

    // The stroke straddles the edge at y = 20, covering three quarters of the rows on either side:
    // neither row is left clean, and neither turns fully black.
    const QImage outlined = painted(0x000000);
    for (const int row : {19, 20}) {
        const quint32 pixel = at(outlined, 40, row);
        EXPECT_NE(pixel, 0x000000u) << "row " << row;
        EXPECT_LT(qGray(QRgb(pixel)), qGray(QRgb(row == 19 ? 0xFFFFFF : fill)) / 2) << "row " << row;
    }
    EXPECT_EQ(at(outlined, 40, 18), 0xFFFFFFu);
    EXPECT_EQ(at(outlined, 40, 22), fill);
    EXPECT_EQ(at(outlined, 40, 40), fill);
}

// ---- Palette -------------------------------------------------------------------------------------

using Colours = std::array<quint32, 8>;

Colours colours(const IsoPalette& palette)
{
    return {palette.floor,   palette.floorSide, palette.leftWall, palette.rightWall,
            palette.desk,    palette.deskShade, palette.fabric,   palette.fabricShade};
}

TEST(IsoPalette, WithoutFurnishingTheStyleGivesEveryColour)
{
    const Colours executive{0x9E7854, 0x513E32, 0x294B4D, 0x79634E, 0xB28A5C, 0x674D37, 0x3D7672, 0x264F51};
    const std::pair<OfficeStyle, Colours> cases[] = {
        {OfficeStyle::executive, executive},
        {OfficeStyle::automatic, executive},
        {OfficeStyle::atelier, {0x81837E, 0x414C4B, 0x945B49, 0x566768, 0xC2955D, 0x795C3D, 0xB96740, 0x784331}},
        {OfficeStyle::garden, {0xD0B485, 0x806744, 0x315F50, 0xE2D7B5, 0xB78C56, 0x795C3D, 0xC27F54, 0x8B503A}},
    };
    for (const auto& [style, expected] : cases)
        EXPECT_EQ(colours(IsoPalette(style)), expected) << int(style);
}

TEST(IsoPalette, FurnishingFinishesReplaceTheirPairsAndTheStyleKeepsTheFabric)
{
    struct Case {
        OfficeStyle style;
        OfficeFurnishing furnishing;
        Colours expected;
    };
    const auto furnished = [](OfficeRoomTemplate roomTemplate, OfficeFloorFinish floor, OfficeWallFinish walls,
                              OfficeDeskFinish desks) {
        OfficeFurnishing furnishing = defaults(roomTemplate);
        furnishing.floor = floor;
        furnishing.walls = walls;
        furnishing.desks = desks;
        return furnishing;
    };
    OfficeFurnishing crowded =
        furnished(OfficeRoomTemplate::conservatory, OfficeFloorFinish::concrete, OfficeWallFinish::clay,
                  OfficeDeskFinish::walnut);
    crowded.decor = {{OfficeDecorItem::plants, 3}, {OfficeDecorItem::lounge, 2}};
    crowded.density = OfficeSpaceDensity::compact;

    const Case cases[] = {
        {OfficeStyle::garden,
         furnished(OfficeRoomTemplate::studio, OfficeFloorFinish::oak, OfficeWallFinish::teal, OfficeDeskFinish::white),
         {0xB08A60, 0x715337, 0x294B4D, 0x79634E, 0xE2DDCB, 0xA7A695, 0xC27F54, 0x8B503A}},
        {OfficeStyle::atelier,
         furnished(OfficeRoomTemplate::workshop, OfficeFloorFinish::walnut, OfficeWallFinish::midnight,
                   OfficeDeskFinish::graphite),
         {0x795B44, 0x49382E, 0x283B52, 0x526477, 0x68736F, 0x3B4B48, 0xB96740, 0x784331}},
        // Template, decor and density play no part.
        {OfficeStyle::automatic, crowded,
         {0x81837E, 0x414C4B, 0x9E7768, 0xDEC7A9, 0x876046, 0x513C30, 0x3D7672, 0x264F51}},
        {OfficeStyle::executive,
         furnished(OfficeRoomTemplate::loft, OfficeFloorFinish::limestone, OfficeWallFinish::sage,
                   OfficeDeskFinish::oak),
         {0xD0C8AE, 0x8B826C, 0x426958, 0xD5DDBD, 0xC2955D, 0x795C3D, 0x3D7672, 0x264F51}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colours(IsoPalette(c.style, c.furnishing)), c.expected) << int(c.style);
}

} // namespace
} // namespace lnh
