#include "viewblocks/floor-art/OfficeBotanicalArt.h"

#include "base/FunctionRef.h"
#include "viewblocks/floor-art/PaintRecorder.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <utility>

namespace lnh::office_botanical_art_test {
namespace {

using Ink = OfficeBotanicalArt::Ink;
using LeafKind = OfficeBotanicalArt::LeafKind;
using Palette = OfficeBotanicalArt::Palette;
using Kind = PaintedShape::Kind;

// What an ink draws on an untransformed painter, so the recorded points are grid units.
QList<PaintedShape> recorded(FunctionRef<void(const Ink&)> draw)
{
    PaintRecorder device;
    QPainter painter(&device);
    draw(Ink(painter));
    painter.end();
    return device.shapes();
}

QImage blank(int width, int height, QColor background = Qt::white)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

quint32 at(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

// ---- Ink -----------------------------------------------------------------------------------------

TEST(OfficeBotanicalInk, PolySnapsPointsToWholeUnitsAndFillsHardByTheNonZeroRule)
{
    const QList<PaintedShape> shapes =
        recorded([](const Ink& ink) { ink.poly({{1.5, -2.5}, {0.49, 3.5}, {-0.5, 0.2}, {-1.5, -0.51}}, 0x628C61); });
    ASSERT_EQ(shapes.size(), 1);
    EXPECT_EQ(shapes[0].kind, Kind::polygon);
    EXPECT_EQ(shapes[0].points, (QList<QPointF>{{2, -3}, {0, 4}, {-1, 0}, {-2, -1}}));
    EXPECT_EQ(shapes[0].fill, 0x628C61u);
    EXPECT_EQ(shapes[0].pen, std::nullopt);
    EXPECT_FALSE(shapes[0].antialiased);
    EXPECT_TRUE(shapes[0].windingFill);

    EXPECT_TRUE(recorded([](const Ink& ink) { ink.poly({}, 0x628C61); }).isEmpty());
}

TEST(OfficeBotanicalInk, PolyBlendsAtItsOpacity)
{
    for (const qreal opacity : {1.0, 0.55, 0.13}) {
        QImage image = blank(8, 8);
        {
            QPainter painter(&image);
            Ink(painter).poly({{0, 0}, {8, 0}, {8, 8}, {0, 8}}, 0x000000, opacity);
        }
        EXPECT_NEAR(qRed(image.pixel(4, 4)), 255 * (1 - opacity), 1.5) << opacity;
    }
}

// The cells a line paints, drawn one pixel per grid unit with room for negative cells.
std::set<std::pair<int, int>> cellsOf(std::initializer_list<QPointF> points, int width)
{
    QImage image = blank(24, 24);
    {
        QPainter painter(&image);
        painter.translate(10, 10);
        Ink(painter).line(points, 0x000000, width);
    }
    std::set<std::pair<int, int>> cells;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const quint32 pixel = at(image, x, y);
            EXPECT_TRUE(pixel == 0 || pixel == 0xFFFFFF) << "blended pixel at " << x - 10 << ", " << y - 10;
            if (pixel == 0)
                cells.insert({x - 10, y - 10});
        }
    return cells;
}

TEST(OfficeBotanicalInk, LineFillsEveryCellOfItsWalkBothEndsIncluded)
{
    using Cells = std::set<std::pair<int, int>>;
    struct Case {
        const char* name;
        std::initializer_list<QPointF> points;
        int width;
        Cells cells;
    };
    const Case cases[] = {
        {"shallow", {{0, 0}, {5, 2}}, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {"shallow, walked back", {{5, 2}, {0, 0}}, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {"steep", {{0, 0}, {1, 4}}, 1, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {"up and left", {{0, 0}, {-3, -3}}, 1, {{0, 0}, {-1, -1}, {-2, -2}, {-3, -3}}},
        // Ends snap halves away from zero: (−1.5, 0.5) is (−2, 1) and (1.5, 0.5) is (2, 1).
        {"snapped ends", {{-1.5, 0.5}, {1.5, 0.5}}, 1, {{-2, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 1}}},
        {"through a corner", {{0, 0}, {2, 0}, {2, 2}}, 1, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}},
        {"one cell", {{3, 3}, {3.2, 2.8}}, 1, {{3, 3}}},
        // Each cell's square grows right and down from the cell.
        {"two wide", {{0, 0}, {2, 0}}, 2, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"a single point", {{1, 1}}, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cellsOf(c.points, c.width), c.cells) << c.name;
}

TEST(OfficeBotanicalInk, LineIsOneHardFilledShapeInItsColour)
{
    const QList<PaintedShape> shapes =
        recorded([](const Ink& ink) { ink.line({{0, 0}, {4, 1}, {4, 6}}, 0x5F6241, 2); });
    ASSERT_EQ(shapes.size(), 1);
    EXPECT_EQ(shapes[0].fill, 0x5F6241u);
    EXPECT_EQ(shapes[0].pen, std::nullopt);
    EXPECT_FALSE(shapes[0].antialiased);
}

// ---- Leaves --------------------------------------------------------------------------------------

const Palette executive = Palette::of(OfficeStyle::executive);

QList<PaintedShape> leafShapes(QPointF from, QPointF to, qreal width, LeafKind kind, bool lit, qreal bend = 0)
{
    return recorded([&](const Ink& ink) { OfficeBotanicalArt::leaf(ink, from, to, width, executive, kind, lit, bend); });
}

std::optional<quint32> fillOf(const PaintedShape& shape)
{
    return shape.fill;
}

QList<std::optional<quint32>> fills(const QList<PaintedShape>& shapes)
{
    QList<std::optional<quint32>> result;
    std::ranges::transform(shapes, std::back_inserter(result), fillOf);
    return result;
}

TEST(OfficeBotanicalArt, LeafLayersOutlineBodyShadeHighlightAndMidribInTheLitOrUnlitColours)
{
    const Palette& p = executive;
    // An oval leaf too short for veins, so only the five layers show.
    const QList<std::optional<quint32>> unlit{p.leafEdge, p.leafBody, p.leafShade, p.leafLight, p.stemLight};
    const QList<std::optional<quint32>> lit{p.leafEdge, p.leafLight, p.leafBody, p.leafGlow, p.leafShade};
    EXPECT_EQ(fills(leafShapes({0, 0}, {10, 0}, 3, LeafKind::oval, false)), unlit);
    EXPECT_EQ(fills(leafShapes({0, 0}, {10, 0}, 3, LeafKind::oval, true)), lit);
}

TEST(OfficeBotanicalArt, LeafShadeCoversTheNegativeHalfAndTheHighlightThePositiveOne)
{
    // Along +x the leaf's negative half-widths lie above the midrib (y < 0).
    for (const LeafKind kind : {LeafKind::oval, LeafKind::heart, LeafKind::split, LeafKind::slender}) {
        const QList<PaintedShape> shapes = leafShapes({0, 0}, {40, 0}, 10, kind, false);
        ASSERT_GE(shapes.size(), 5) << int(kind);
        const QList<QPointF>& outline = shapes[0].points;
        const QList<QPointF>& shade = shapes[2].points;
        const QList<QPointF>& highlight = shapes[3].points;
        const auto [top, bottom] = std::ranges::minmax(outline, {}, &QPointF::y);
        EXPECT_LE(top.y(), -8) << int(kind);
        EXPECT_GE(bottom.y(), 6) << int(kind);
        EXPECT_EQ(outline.first(), QPointF(0, 0)) << int(kind);
        // Down the midrib from the tip to the stalk, then up the outline's first half only.
        EXPECT_EQ(shade.first(), QPointF(40, 0)) << int(kind);
        EXPECT_EQ(shade[5], QPointF(0, 0)) << int(kind);
        EXPECT_GT(shade.size(), 8) << int(kind);
        for (const QPointF& point : shade)
            EXPECT_LE(point.y(), 0) << int(kind) << " shade point " << point.x() << ", " << point.y();
        for (const QPointF& point : highlight)
            EXPECT_GT(point.y(), 0) << int(kind) << " highlight point " << point.x() << ", " << point.y();
    }
}

TEST(OfficeBotanicalArt, PositiveBendBowsToTheRightOfTheWayFromStalkToTip)
{
    struct Case {
        QPointF tip;
        qreal bend;
        qreal least, most; // the outline's x range
    };
    // A leaf of no width is its bowed midrib: 3 · sin(πt) across at most.
    const Case cases[] = {
        {{0, -20}, 3, 0, 3},   // up the canvas, right is +x
        {{0, -20}, -3, -3, 0},
        {{0, 20}, 3, -3, 0},   // down the canvas, right is −x
    };
    for (const Case& c : cases) {
        const QList<PaintedShape> shapes = leafShapes({0, 0}, c.tip, 0, LeafKind::oval, false, c.bend);
        ASSERT_FALSE(shapes.isEmpty());
        const auto [least, most] = std::ranges::minmax(shapes[0].points, {}, &QPointF::x);
        EXPECT_EQ(least.x(), c.least) << c.tip.y() << " bend " << c.bend;
        EXPECT_EQ(most.x(), c.most) << c.tip.y() << " bend " << c.bend;
    }
}

TEST(OfficeBotanicalArt, OnlyLeavesLongerThanTwelveGetSideVeinsAndNeverSlenderOnes)
{
    const Palette& p = executive;
    const std::optional<quint32> vein = p.leafShade, cut = p.leafEdge, litVein = p.leafBody;
    struct Case {
        const char* name;
        QPointF from, to;
        LeafKind kind;
        bool lit;
        QList<std::optional<quint32>> veins; // the strokes after the midrib
    };
    const Case cases[] = {
        {"first philodendron leaf, 11.2 long", {0, -26}, {2, -37}, LeafKind::heart, true, {}},
        {"second philodendron leaf, 14.9 long", {0, -23}, {-11, -33}, LeafKind::heart, false, {vein, vein, vein}},
        {"lit heart", {0, 0}, {20, 0}, LeafKind::heart, true, {litVein, litVein, litVein}},
        {"oval of exactly 12", {0, 0}, {12, 0}, LeafKind::oval, false, {}},
        {"oval just over 12", {0, 0}, {12.1, 0}, LeafKind::oval, false, {vein, vein, vein}},
        {"long split leaf: a cut beside each vein", {0, 0}, {0, -30}, LeafKind::split, false,
         {vein, cut, vein, cut, vein, cut}},
        {"long slender leaf", {0, 0}, {0, -40}, LeafKind::slender, false, {}},
    };
    for (const Case& c : cases) {
        const QList<PaintedShape> shapes = leafShapes(c.from, c.to, 4, c.kind, c.lit);
        ASSERT_GE(shapes.size(), 5) << c.name;
        EXPECT_EQ(fills(shapes.mid(5)), c.veins) << c.name;
    }
}

// ---- Pots and plants -----------------------------------------------------------------------------

TEST(OfficeBotanicalArt, PotRimFollowsItsSize)
{
    struct Case {
        bool large;
        QList<QPointF> silhouette, top;
    };
    const Case cases[] = {
        {false,
         {{0, -16}, {10, -13}, {10, -11}, {0, -6}, {-10, -11}, {-10, -13}},
         {{0, -15}, {9, -12}, {0, -8}, {-9, -12}}},
        {true,
         {{0, -21}, {14, -17}, {14, -15}, {0, -10}, {-14, -15}, {-14, -17}},
         {{0, -20}, {13, -16}, {0, -12}, {-13, -16}}},
    };
    for (const Case& c : cases) {
        const QList<PaintedShape> shapes =
            recorded([&](const Ink& ink) { OfficeBotanicalArt::pot(ink, c.large, executive); });
        ASSERT_EQ(shapes.size(), 15) << c.large;
        EXPECT_EQ(shapes[9].points, c.silhouette) << c.large;
        EXPECT_EQ(shapes[9].fill, executive.potOutline) << c.large;
        EXPECT_EQ(shapes[10].points, c.top) << c.large;
        EXPECT_EQ(shapes[10].fill, executive.potLight) << c.large;
    }
}

using Plant = void (*)(const Ink&, const Palette&);

TEST(OfficeBotanicalArt, EachLookHasItsPlantsInItsColoursOverThePotAndUnderItsLip)
{
    struct Case {
        OfficeStyle style;
        bool large;
        Plant plant;
        quint32 potOutline;
    };
    const Case cases[] = {
        {OfficeStyle::executive, false, &OfficeBotanicalArt::philodendron, 0x6B796A},
        {OfficeStyle::automatic, false, &OfficeBotanicalArt::philodendron, 0x6B796A},
        {OfficeStyle::atelier, false, &OfficeBotanicalArt::snakePlant, 0x5E4B42},
        {OfficeStyle::garden, false, &OfficeBotanicalArt::fern, 0x6E5341},
        {OfficeStyle::executive, true, &OfficeBotanicalArt::ficus, 0x6B796A},
        {OfficeStyle::automatic, true, &OfficeBotanicalArt::ficus, 0x6B796A},
        {OfficeStyle::atelier, true, &OfficeBotanicalArt::rubberTree, 0x5E4B42},
        // The winter tree of a garden office.
        {OfficeStyle::garden, true, &OfficeBotanicalArt::monstera, 0x6E5341},
    };
    for (const Case& c : cases) {
        const Palette palette = Palette::of(c.style);
        EXPECT_EQ(palette.potOutline, c.potOutline) << int(c.style);
        const QList<PaintedShape> expected = recorded([&](const Ink& ink) {
            OfficeBotanicalArt::pot(ink, c.large, palette);
            c.plant(ink, palette);
        });

        PaintRecorder device;
        QPainter painter(&device);
        OfficeBotanicalArt::draw(painter, {300, 200}, c.large, c.style);
        painter.end();
        const QList<PaintedShape>& shapes = device.shapes();

        // The painter is only moved and scaled, so the recorder still sees grid units.
        ASSERT_EQ(shapes.size(), expected.size() + 4) << int(c.style) << " large " << c.large;
        EXPECT_EQ(shapes.first(expected.size()), expected) << int(c.style) << " large " << c.large;
        EXPECT_EQ(shapes[expected.size()].fill, palette.potLight) << "the lip";
    }
}

TEST(OfficeBotanicalArt, PlantStandsOnItsPointTwoCanvasPointsToAGridUnit)
{
    // The large garden pot's right face covers grid unit (6, −8), which lands on canvas points
    // 112…113 × 134…135 for a plant at (100, 150).
    QImage image = blank(200, 200);
    {
        QPainter painter(&image);
        OfficeBotanicalArt::draw(painter, {100, 150}, true, OfficeStyle::garden);
    }
    const quint32 body = Palette::of(OfficeStyle::garden).potBody;
    for (const auto& [x, y] : {std::pair{112, 134}, {113, 134}, {112, 135}, {113, 135}})
        EXPECT_EQ(at(image, x, y), body) << x << ", " << y;
    // Beyond the pot's shadow the floor stays clear.
    EXPECT_EQ(at(image, 150, 150), 0xFFFFFFu);
}

TEST(OfficeBotanicalArt, SamePlantTwiceIsTheSamePictureAndThePainterIsHandedBack)
{
    for (const OfficeStyle style : {OfficeStyle::automatic, OfficeStyle::executive, OfficeStyle::atelier,
                                    OfficeStyle::garden})
        for (const bool large : {false, true}) {
            const auto painted = [&] {
                QImage image = blank(160, 160);
                QPainter painter(&image);
                painter.setBrush(QColor(0xFF0000));
                painter.setRenderHint(QPainter::Antialiasing, true);
                OfficeBotanicalArt::draw(painter, {80.4, 140.6}, large, style);
                EXPECT_TRUE(painter.transform().isIdentity());
                EXPECT_EQ(painter.brush().color(), QColor(0xFF0000));
                EXPECT_TRUE(painter.testRenderHint(QPainter::Antialiasing));
                painter.end();
                return image;
            };
            const QImage first = painted();
            EXPECT_EQ(first, painted()) << int(style) << " large " << large;
            EXPECT_NE(first, blank(160, 160)) << int(style) << " large " << large;
        }
}

TEST(OfficeBotanicalArt, PlantAtAPointThatIsNotFiniteDrawsNothing)
{
    constexpr qreal nan = std::numeric_limits<qreal>::quiet_NaN(), inf = std::numeric_limits<qreal>::infinity();
    for (const QPointF point : {QPointF(nan, 10), QPointF(10, nan), QPointF(inf, 10), QPointF(10, -inf)}) {
        PaintRecorder device;
        QPainter painter(&device);
        OfficeBotanicalArt::draw(painter, point, true, OfficeStyle::garden);
        painter.end();
        EXPECT_TRUE(device.shapes().isEmpty()) << point.x() << ", " << point.y();
    }
}

} // namespace
} // namespace lnh::office_botanical_art_test
