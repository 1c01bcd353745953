#include "viewblocks/floor-art/LoungeFurniture.h"

#include "base/FunctionRef.h"
#include "viewblocks/floor-art/PaintRecorder.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace lnh::lounge_furniture_test {
namespace {

using Facing = OfficeIsometricProp::Facing;

const OfficeProjection floorView{QSizeF(480, 360), 128};
// Fractional, so that a mirror or an offset applied on the wrong side of rounding shows.
const QPointF anchor(200.5, 150.25);
constexpr quint32 outline = 0x263637;

QList<PaintedShape> recorded(FunctionRef<void(const IsoInk&)> draw,
                             std::optional<OfficeFurnishing> furnishing = std::nullopt)
{
    PaintRecorder device;
    QPainter painter(&device);
    {
        const IsoInk ink(painter, floorView, std::move(furnishing));
        draw(ink);
    }
    painter.end();
    return device.shapes();
}

// The fills of the filled (not outline-only) polygons, in painting order.
QList<quint32> fills(const QList<PaintedShape>& shapes)
{
    QList<quint32> result;
    for (const PaintedShape& shape : shapes)
        if (shape.kind == PaintedShape::Kind::polygon && shape.fill)
            result.append(*shape.fill);
    return result;
}

// The filled polygons whose fill is one of `colours`, in painting order.
QList<PaintedShape> filledWith(const QList<PaintedShape>& shapes, std::initializer_list<quint32> colours)
{
    QList<PaintedShape> result;
    for (const PaintedShape& shape : shapes)
        if (shape.kind == PaintedShape::Kind::polygon && shape.fill && std::ranges::count(colours, *shape.fill) > 0)
            result.append(shape);
    return result;
}

// The polygon on the plane x = k over y0…y1 and z0…z1 as the art must give its corners.
QList<QPointF> panelX(const IsoInk& ink, qreal k, qreal y0, qreal y1, qreal z0, qreal z1)
{
    QList<QPointF> corners;
    for (const QPointF& corner : {ink.point(k, y0, z0), ink.point(k, y1, z0), ink.point(k, y1, z1), ink.point(k, y0, z1)})
        corners.append(QPointF(std::round(corner.x()), std::round(corner.y())));
    return corners;
}

// ---- Sofa ------------------------------------------------------------------------------------------

// The sofa written out from its plan, with the turn applied by hand: for `negativeY` a range
// c…d becomes −d…−c, a rectangle (x, y, w, h) becomes (x, −y − h, w, h) and the seams lie at −17;
// the back, then nearest the viewer, comes last so that it hides the seat behind it.
void plannedSofa(const IsoInk& ink, QPointF p, Facing facing, std::array<quint32, 3> u, quint32 fabricShade)
{
    const bool turned = facing == Facing::negativeY;
    const auto ys = [&](qreal c, qreal d) { return turned ? std::pair{-d, -c} : std::pair{c, d}; };
    const auto box = [&](qreal a, qreal b, qreal c, qreal d, qreal e, qreal f, quint32 l, quint32 r, quint32 t) {
        const auto [y0, y1] = ys(c, d);
        ink.box(QRectF(p.x() + a, p.y() + y0, b - a, y1 - y0), e, f - e, t, l, r);
    };
    const auto soft = [&](qreal x, qreal y, qreal w, qreal h, qreal bottom, qreal height, quint32 t, quint32 l,
                          quint32 r) {
        ink.softBox(QRectF(p.x() + x, p.y() + (turned ? -y - h : y), w, h), bottom, height, t, l, r);
    };
    const auto panel = [&](qreal k, qreal c, qreal d, qreal e, qreal f, quint32 fill) {
        const auto [y0, y1] = ys(c, d);
        ink.polygon({ink.point(p.x() + k, p.y() + y0, e), ink.point(p.x() + k, p.y() + y1, e),
                     ink.point(p.x() + k, p.y() + y1, f), ink.point(p.x() + k, p.y() + y0, f)},
                    fill, outline);
    };

    box(-45, -39, -19, -14, 0, 7, 0x3D4036, 0x4C4E3E, 0x706047);
    box(-45, -39, 19, 24, 0, 7, 0x3D4036, 0x4C4E3E, 0x706047);
    box(42, 48, -19, -14, 0, 7, 0x3D4036, 0x4C4E3E, 0x706047);
    box(42, 48, 19, 24, 0, 7, 0x3D4036, 0x4C4E3E, 0x706047);
    soft(-53, -25, 106, 52, 6, 15, u[1], u[2], fabricShade);
    if (!turned)
        soft(-53, -27, 106, 12, 19, 31, u[0], u[1], u[2]);
    soft(-53, -22, 11, 50, 18, 18, u[0], u[1], u[2]);
    soft(43, -22, 11, 50, 18, 18, u[0], u[1], u[2]);
    const qreal seam = turned ? -17 : 17;
    for (const qreal x : {-39, -11, 17}) {
        soft(x, -12, 25, 33, 21, 8, u[0], u[1], u[2]);
        ink.context.setRenderHint(QPainter::Antialiasing, true);
        ink.context.setPen(QPen(QColor::fromRgb(QRgb(u[1])), 1));
        ink.context.drawLine(ink.point(p.x() + x + 2, p.y() + seam, 29), ink.point(p.x() + x + 22, p.y() + seam, 29));
    }
    soft(-34, -16, 17, 11, 29, 14, 0xD5B07C, 0xB59368, 0xC09F6B);
    soft(24, -16, 16, 12, 29, 13, 0xB4C293, 0x85976E, 0x9EAC7D);
    box(-54, -41, 1, 22, 36, 37, 0xA99E80, 0xD1C6A5, 0xC7BEA0);
    panel(-54, 1, 22, 22, 37, 0xADA98D);
    for (const qreal y : {4, 9, 14, 19})
        panel(-54.3, y, y + 1, 23, 36, 0xD9CDB0);
    if (turned)
        soft(-53, -27, 106, 12, 19, 31, u[0], u[1], u[2]);
}

TEST(LoungeFurniture, SofaFollowsItsPlanAndTurnsByMirroringAcrossTheAnchor)
{
    const std::array<quint32, 3> teal{0x6B9788, 0x518475, 0x365D56};
    const std::array<quint32, 3> terracotta{0xC78C65, 0xB47555, 0x88523C};
    struct Case {
        OfficeStyle style;
        Facing facing;
        std::array<quint32, 3> upholstery;
    };
    const Case cases[] = {
        {OfficeStyle::executive, Facing::positiveY, teal},
        {OfficeStyle::executive, Facing::negativeY, teal},
        {OfficeStyle::automatic, Facing::negativeY, teal},
        {OfficeStyle::atelier, Facing::positiveY, terracotta},
        {OfficeStyle::garden, Facing::negativeY, terracotta},
    };
    for (const Case& c : cases) {
        const quint32 fabricShade = IsoPalette(c.style).fabricShade;
        const QList<PaintedShape> expected =
            recorded([&](const IsoInk& ink) { plannedSofa(ink, anchor, c.facing, c.upholstery, fabricShade); });
        const QList<PaintedShape> drawn =
            recorded([&](const IsoInk& ink) { IsoFurniture::sofa(ink, anchor, c.style, c.facing); });
        ASSERT_EQ(drawn.size(), expected.size()) << int(c.style) << (c.facing == Facing::negativeY ? " turned" : "");
        for (qsizetype i = 0; i < drawn.size(); ++i) {
            // The seam pens may differ in cap and join, which a one-point line does not show.
            EXPECT_EQ(drawn[i].points, expected[i].points) << "shape " << i;
            EXPECT_EQ(drawn[i].fill, expected[i].fill) << "shape " << i;
            EXPECT_EQ(drawn[i].pen, expected[i].pen) << "shape " << i;
            EXPECT_EQ(drawn[i].penWidth, expected[i].penWidth) << "shape " << i;
        }
    }
}

// ---- Styles and finishes ---------------------------------------------------------------------------

using Piece = std::function<void(const IsoInk&, OfficeStyle)>;

const std::pair<const char*, Piece> pieces[] = {
    {"armchair", [](const IsoInk& ink, OfficeStyle style) { IsoFurniture::armchair(ink, anchor, style); }},
    {"sofa", [](const IsoInk& ink, OfficeStyle style) { IsoFurniture::sofa(ink, anchor, style, Facing::positiveY); }},
    {"bookcase", [](const IsoInk& ink, OfficeStyle style) { IsoFurniture::bookcase(ink, anchor, style); }},
    {"coffee bar", [](const IsoInk& ink, OfficeStyle style) { IsoFurniture::coffeeBar(ink, anchor, style); }},
    {"table", [](const IsoInk& ink, OfficeStyle style) { IsoFurniture::table(ink, QRectF(150, 120, 96, 64), style); }},
    {"tool bench", [](const IsoInk& ink, OfficeStyle) { IsoFurniture::toolBench(ink, anchor); }},
    {"source cabinet", [](const IsoInk& ink, OfficeStyle) { IsoFurniture::sourceCabinet(ink, anchor); }},
};

constexpr OfficeStyle styles[] = {OfficeStyle::automatic, OfficeStyle::executive, OfficeStyle::atelier,
                                  OfficeStyle::garden};

TEST(LoungeFurniture, AutomaticIsDrawnLikeExecutive)
{
    for (const auto& [name, draw] : pieces)
        EXPECT_EQ(recorded([&](const IsoInk& ink) { draw(ink, OfficeStyle::automatic); }),
                  recorded([&](const IsoInk& ink) { draw(ink, OfficeStyle::executive); }))
            << name;
}

TEST(LoungeFurniture, ArmchairLooksTheSameInEveryStyleAndFinish)
{
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::loft);
    furnishing.desks = OfficeDeskFinish::graphite;
    const QList<PaintedShape> reference =
        recorded([](const IsoInk& ink) { IsoFurniture::armchair(ink, anchor, OfficeStyle::executive); });
    for (const OfficeStyle style : styles)
        EXPECT_EQ(recorded([&](const IsoInk& ink) { IsoFurniture::armchair(ink, anchor, style); }, furnishing), reference)
            << int(style);
}

// What each style shows of the sofa and the coffee bar: the upholstery, the doors, and an
// espresso machine or a teapot on the worktop.
TEST(LoungeFurniture, SofaAndCoffeeBarChangeWithTheStyle)
{
    constexpr quint32 tealSeat = 0x6B9788, terracottaSeat = 0xC78C65;
    constexpr quint32 plainDoor = 0x997A55, gardenDoor = 0x8A9B78, machine = 0x758D85, teapot = 0xE6D5B3;
    struct Case {
        OfficeStyle style;
        quint32 seat;
        quint32 door;
        quint32 corner;
    };
    const Case cases[] = {
        {OfficeStyle::executive, tealSeat, plainDoor, machine},
        {OfficeStyle::atelier, terracottaSeat, plainDoor, machine},
        {OfficeStyle::garden, terracottaSeat, gardenDoor, teapot},
    };
    for (const Case& c : cases) {
        const QList<quint32> sofa =
            fills(recorded([&](const IsoInk& ink) { IsoFurniture::sofa(ink, anchor, c.style, Facing::positiveY); }));
        EXPECT_TRUE(sofa.contains(c.seat)) << int(c.style);
        EXPECT_FALSE(sofa.contains(c.seat == tealSeat ? terracottaSeat : tealSeat)) << int(c.style);

        const QList<quint32> bar = fills(recorded([&](const IsoInk& ink) { IsoFurniture::coffeeBar(ink, anchor, c.style); }));
        EXPECT_EQ(bar.count(c.door), 4) << int(c.style);
        EXPECT_EQ(bar.count(c.door == plainDoor ? gardenDoor : plainDoor), 0) << int(c.style);
        EXPECT_TRUE(bar.contains(c.corner)) << int(c.style);
        EXPECT_FALSE(bar.contains(c.corner == machine ? teapot : machine)) << int(c.style);
    }
}

// The finish colours come from the palette of the style and of the ink's furnishing: a walnut desk
// finish shows on every piece that uses the desk pair, and the fabric shade follows the style.
TEST(LoungeFurniture, FinishColoursComeFromTheInksFurnishing)
{
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::studio);
    furnishing.desks = OfficeDeskFinish::walnut; // desk #876046, shade #513C30
    struct Case {
        const char* name;
        Piece draw;
        QList<quint32> colours;
        bool fromFinish; // absent without the furnishing
    };
    const Case cases[] = {
        {"bookcase", pieces[2].second, {0x513C30}, true},
        {"coffee bar", pieces[3].second, {0x876046, 0x513C30}, true},
        {"table", pieces[4].second, {0x876046, 0x513C30}, true},
        {"sofa", pieces[1].second, {IsoPalette(OfficeStyle::garden).fabricShade}, false},
    };
    for (const Case& c : cases) {
        const QList<quint32> plain = fills(recorded([&](const IsoInk& ink) { c.draw(ink, OfficeStyle::garden); }));
        const QList<quint32> furnished =
            fills(recorded([&](const IsoInk& ink) { c.draw(ink, OfficeStyle::garden); }, furnishing));
        for (const quint32 colour : c.colours) {
            EXPECT_TRUE(furnished.contains(colour)) << c.name << " " << std::hex << colour;
            EXPECT_EQ(plain.contains(colour), !c.fromFinish) << c.name << " " << std::hex << colour;
        }
    }
}

// ---- Pieces ------------------------------------------------------------------------------------------

TEST(LoungeFurniture, BookcaseRowsShiftTheirColoursAndEndWithAWideShortBook)
{
    constexpr quint32 spines[] = {0x9A5D49, 0xC0A16C, 0x527E77, 0x849478, 0xA59098, 0xC3B993};
    QList<PaintedShape> books;
    QList<QList<QPointF>> lastBooks;
    const QList<PaintedShape> shapes = recorded([&](const IsoInk& ink) {
        IsoFurniture::bookcase(ink, anchor, OfficeStyle::executive);
        // The last book of row r: y 39…44 (5 wide), from 12 + 18r up 11.
        for (int row = 0; row < 4; ++row)
            lastBooks.append(panelX(ink, anchor.x() + 16.5, anchor.y() + 39, anchor.y() + 44, 12 + 18 * row, 23 + 18 * row));
    });
    books = filledWith(shapes, {spines[0], spines[1], spines[2], spines[3], spines[4], spines[5]});
    ASSERT_EQ(books.size(), 52);

    const quint32 firsts[] = {0x9A5D49, 0x527E77, 0xA59098, 0x9A5D49};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(books[13 * row].fill, firsts[row]) << "row " << row;
        EXPECT_EQ(books[13 * row + 12].points, lastBooks[row]) << "row " << row;
    }
    // Each spine is outlined right away and then labelled.
    for (qsizetype i = 0; i + 2 < shapes.size(); ++i) {
        if (!shapes[i].fill || !std::ranges::count(spines, *shapes[i].fill))
            continue;
        EXPECT_EQ(shapes[i + 1].pen, outline) << "shape " << i;
        EXPECT_EQ(shapes[i + 1].points, shapes[i].points) << "shape " << i;
        EXPECT_EQ(shapes[i + 2].fill, 0xDFC89Cu) << "shape " << i;
    }
}

TEST(LoungeFurniture, TableStandsOnLegsInsetFromItsFootprintAndCarriesAMug)
{
    const QRectF footprint(0, 0, 100, 60);
    const QList<PaintedShape> drawn =
        recorded([&](const IsoInk& ink) { IsoFurniture::table(ink, footprint, OfficeStyle::executive); });
    const quint32 shade = IsoPalette(OfficeStyle::executive).deskShade, top = IsoPalette(OfficeStyle::executive).desk;
    const QList<PaintedShape> legsAndTop = recorded([&](const IsoInk& ink) {
        for (const QPointF corner : {QPointF(7, 6), QPointF(7, 49), QPointF(88, 6), QPointF(88, 49)})
            ink.box(QRectF(corner, QSizeF(5, 5)), 0, 28, shade, 0x3D4C40, 0x57624B);
        ink.box(footprint, 28, 5, top, shade, 0x8F7349);
    });
    const QList<PaintedShape> mug = recorded([](const IsoInk& ink) { ink.mug({75, 38}, 33); });

    ASSERT_GT(drawn.size(), legsAndTop.size() + mug.size());
    EXPECT_EQ(drawn.first(legsAndTop.size()), legsAndTop);
    EXPECT_EQ(drawn.last(mug.size()), mug);
}

// Sequences of details along a piece's front, from −y to +y.
TEST(LoungeFurniture, StorageDetailsFollowTheirPatterns)
{
    struct Case {
        const char* name;
        void (*draw)(const IsoInk&) = nullptr;
        std::initializer_list<quint32> colours;
        QList<quint32> sequence;
    };
    constexpr quint32 ochre = 0xB98C66, cream = 0xD3C8A3, sage = 0x9CAB8D;
    const QList<quint32> drawer{ochre, sage, cream, ochre, cream, sage, ochre, sage};
    const Case cases[] = {
        {"source cabinet folders", [](const IsoInk& ink) { IsoFurniture::sourceCabinet(ink, anchor); },
         {ochre, cream, sage}, drawer + drawer},
        {"tool bench bins, low and tall", [](const IsoInk& ink) { IsoFurniture::toolBench(ink, anchor); },
         {0x809B8C, 0x4C6B67}, {0x809B8C, 0x4C6B67, 0x809B8C, 0x4C6B67}},
        {"tool bench drawers", [](const IsoInk& ink) { IsoFurniture::toolBench(ink, anchor); },
         {0xA55D44, 0x974D3D}, {0xA55D44, 0x974D3D, 0xA55D44}},
    };
    for (const Case& c : cases) {
        QList<quint32> sequence;
        for (const PaintedShape& shape : filledWith(recorded(c.draw), c.colours))
            sequence.append(*shape.fill);
        EXPECT_EQ(sequence, c.sequence) << c.name;
    }
}

// ---- Pixels ------------------------------------------------------------------------------------------

QImage painted(const Piece& draw, OfficeStyle style)
{
    QImage image(620, 420, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const IsoInk ink(painter, floorView);
    draw(ink, style);
    return image;
}

TEST(LoungeFurniture, EveryPieceDrawsTheSamePictureEveryTime)
{
    const QImage blank = painted([](const IsoInk&, OfficeStyle) {}, OfficeStyle::executive);
    for (const auto& [name, draw] : pieces)
        for (const OfficeStyle style : styles) {
            const QImage first = painted(draw, style);
            EXPECT_NE(first, blank) << name << " " << int(style);
            EXPECT_EQ(painted(draw, style), first) << name << " " << int(style);
        }
}

} // namespace
} // namespace lnh::lounge_furniture_test
