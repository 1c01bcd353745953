#include "viewblocks/floor-art/OfficeIsometricArt.h"

#include "viewblocks/floor-art/InkRecording.h"
#include "viewblocks/floor-art/LoungeFurniture.h"
#include "viewblocks/floor-art/OfficeBotanicalArt.h"
#include "viewblocks/floor-art/ScaleModelDisplay.h"
#include "viewblocks/floor-art/WorkstationFurniture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Kind = OfficeIsometricProp::Kind;
using Facing = OfficeIsometricProp::Facing;

const OfficeProjection floorView{QSizeF(480, 360), 128};
// Fractional, so that an offset applied after rounding instead of before shows.
const QPointF anchor(200.5, 150.25);
constexpr quint32 outline = 0x263637;

OfficeIsometricProp prop(Kind kind, QRectF footprint, QString id = u"piece"_s, bool manager = false,
                         Facing facing = Facing::positiveY)
{
    return {std::move(id), kind, manager, anchor, footprint, std::nullopt, facing};
}

// A footprint of the given size centred on the anchor.
QRectF around(qreal width, qreal depth)
{
    return {anchor.x() - width / 2, anchor.y() - depth / 2, width, depth};
}

QList<PaintedShape> drawn(const OfficeIsometricProp& piece, bool active, bool selected,
                          OfficeStyle style = OfficeStyle::executive,
                          const std::optional<OfficeFurnishing>& furnishing = std::nullopt)
{
    PaintRecorder device;
    QPainter painter(&device);
    OfficeIsometricArt::draw(piece, painter, floorView, style, furnishing, active, selected);
    painter.end();
    return device.shapes();
}

QList<PaintedShape> recorded(const std::function<void(const IsoInk&)>& draw,
                             const std::optional<OfficeFurnishing>& furnishing = std::nullopt)
{
    return recordedInk(floorView, draw, furnishing);
}

bool filled(const PaintedShape& shape)
{
    return shape.kind == PaintedShape::Kind::polygon && shape.fill.has_value();
}

QList<QPointF> snapped(std::initializer_list<QPointF> corners)
{
    QList<QPointF> result;
    for (const QPointF& corner : corners)
        result.append(QPointF(std::round(corner.x()), std::round(corner.y())));
    return result;
}

// ---- Dispatch --------------------------------------------------------------------------------------

// Every kind gets its shadow first, the footprint moved by (+7, +8), and then exactly the piece
// the kind names, drawn with the prop's anchor, footprint, facing and flags. Working and selected
// are on throughout: they must reach nothing but the desk.
TEST(OfficeIsometricArt, EveryKindIsItsShadowThenItsPiece)
{
    const OfficeStyle style = OfficeStyle::atelier;
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::library);
    furnishing.desks = OfficeDeskFinish::walnut;
    const QRectF square = around(120, 120);

    struct Case {
        const char* name;
        OfficeIsometricProp piece;
        qreal shadowOpacity;
        std::function<void(const IsoInk&)> drawPiece;
    };
    const Case cases[] = {
        {"workstation", prop(Kind::workstation, square, u"desk-B"_s), 0.16,
         [&](const IsoInk& ink) { IsoFurniture::desk(ink, anchor, false, true, true, style, 2); }},
        {"manager's workstation", prop(Kind::workstation, square, u"desk-D"_s, true), 0.16,
         [&](const IsoInk& ink) { IsoFurniture::desk(ink, anchor, true, true, true, style, 0); }},
        {"chair", prop(Kind::chair, square), 0.16,
         [&](const IsoInk& ink) { IsoFurniture::chair(ink, anchor, false, style); }},
        {"manager's chair", prop(Kind::chair, square, u"chair"_s, true), 0.16,
         [&](const IsoInk& ink) { IsoFurniture::chair(ink, anchor, true, style); }},
        {"sofa just under 80 wide", prop(Kind::sofa, around(79.99, 120)), 0.16,
         [&](const IsoInk& ink) { IsoFurniture::armchair(ink, anchor, style); }},
        {"sofa 80 wide", prop(Kind::sofa, around(80, 120), u"sofa"_s, false, Facing::negativeY), 0.16,
         [&](const IsoInk& ink) { IsoFurniture::sofa(ink, anchor, style, Facing::negativeY); }},
        {"bookcase", prop(Kind::bookcase, square), 0.23,
         [&](const IsoInk& ink) { IsoFurniture::bookcase(ink, anchor, style); }},
        {"coffee bar", prop(Kind::coffeeBar, square), 0.23,
         [&](const IsoInk& ink) { IsoFurniture::coffeeBar(ink, anchor, style); }},
        {"table", prop(Kind::table, QRectF(150, 110, 110, 70)), 0.16,
         [&](const IsoInk& ink) { IsoFurniture::table(ink, QRectF(150, 110, 110, 70), style); }},
        {"plant", prop(Kind::plant, square), 0.16,
         [&](const IsoInk& ink) {
             OfficeBotanicalArt::draw(ink.context, ink.point(anchor.x(), anchor.y(), 0), false, style);
         }},
        {"planter", prop(Kind::planter, square), 0.23,
         [&](const IsoInk& ink) {
             OfficeBotanicalArt::draw(ink.context, ink.point(anchor.x(), anchor.y(), 0), true, style);
         }},
        {"car", prop(Kind::car, square), 0.16, [&](const IsoInk& ink) { IsoFurniture::car(ink, anchor); }},
        {"tool bench", prop(Kind::toolBench, square), 0.23,
         [&](const IsoInk& ink) { IsoFurniture::toolBench(ink, anchor); }},
        {"source cabinet", prop(Kind::sourceCabinet, square), 0.23,
         [&](const IsoInk& ink) { IsoFurniture::sourceCabinet(ink, anchor); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<PaintedShape> expected = recorded(
            [&](const IsoInk& ink) {
                ink.floor(c.piece.footprint.translated(7, 8), 0x152927, c.shadowOpacity);
                c.drawPiece(ink);
            },
            furnishing);
        EXPECT_EQ(drawn(c.piece, true, true, style, furnishing), expected);
    }
}

// The shadow's strength: heavy pieces cast a darker one. Read from the pixels just in front of
// the footprint, where only the shadow reaches.
TEST(OfficeIsometricArt, HeavyPiecesCastDarkerShadows)
{
    const std::pair<Kind, qreal> cases[] = {
        {Kind::workstation, 0.16}, {Kind::chair, 0.16},         {Kind::sofa, 0.16},      {Kind::bookcase, 0.23},
        {Kind::coffeeBar, 0.23},   {Kind::table, 0.16},         {Kind::plant, 0.16},     {Kind::car, 0.16},
        {Kind::toolBench, 0.23},   {Kind::benchLink, 0.16},     {Kind::planter, 0.23},   {Kind::glassPartition, 0.16},
        {Kind::sourceCabinet, 0.23},
    };
    const QRectF footprint = around(120, 120);
    const QPointF inShadowOnly = floorView.point(footprint.right() + 5, footprint.bottom() + 6, 0);
    for (const auto& [kind, opacity] : cases) {
        SCOPED_TRACE(int(kind));
        QImage image(900, 700, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        OfficeIsometricArt::draw(prop(kind, footprint), painter, floorView, OfficeStyle::executive, std::nullopt, false,
                                 false);
        painter.end();
        const QRgb pixel = image.pixel(inShadowOnly.toPoint());
        EXPECT_NEAR(qAlpha(pixel), opacity * 255, 1);
    }
}

// The desk's item is fixed by the sum of the identifier's UTF-8 bytes: "desk-" sums to 468, a
// multiple of 4. Non-ASCII letters count with every byte of their encoding, not as one character.
TEST(OfficeIsometricArt, DeskItemFollowsTheIdentifiersBytes)
{
    constexpr quint32 mugTop = 0x5B4D37, notepadTop = 0xE4DBC1, bookTop = 0x6C8B83, cupTop = 0x927B55;
    const std::pair<QString, quint32> cases[] = {
        {u"desk-D"_s, mugTop},     // 468 + 68
        {u"desk-A"_s, notepadTop}, // 468 + 65
        {u"desk-B"_s, bookTop},    // 468 + 66
        {u"desk-C"_s, cupTop},     // 468 + 67
        {u"desk-é"_s, mugTop},     // 468 + 0xC3 + 0xA9; one UTF-16 unit 0xE9 would give the notepad
        {u"desk-ü"_s, cupTop},     // 468 + 0xC3 + 0xBC; one unit 0xFC would give the mug
    };
    for (const auto& [id, item] : cases) {
        SCOPED_TRACE(id.toStdString());
        QList<quint32> items;
        for (const PaintedShape& shape : drawn(prop(Kind::workstation, around(68, 48), id), false, false))
            if (filled(shape) && std::ranges::count(std::initializer_list<quint32>{mugTop, notepadTop, bookTop, cupTop},
                                                    *shape.fill) > 0)
                items.append(*shape.fill);
        EXPECT_EQ(items, QList<quint32>{item});
    }
}

// ---- Inline pieces ---------------------------------------------------------------------------------

// The bench link's board covers its footprint whatever the post's place, with its edge light
// along the front; the wood is the palette's.
TEST(OfficeIsometricArt, BenchLinkBoardCoversTheFootprint)
{
    const QRectF footprint(170.5, 135.25, 60, 36);
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::workshop);
    furnishing.desks = OfficeDeskFinish::white;
    const IsoPalette palette(OfficeStyle::atelier, furnishing);
    const QList<PaintedShape> shapes =
        drawn(prop(Kind::benchLink, footprint), false, false, OfficeStyle::atelier, furnishing);

    const auto board = std::ranges::find_if(shapes, [&](const PaintedShape& s) {
        return filled(s) && s.points == snapped({floorView.point(footprint.left(), footprint.top(), 31),
                                                 floorView.point(footprint.right(), footprint.top(), 31),
                                                 floorView.point(footprint.right(), footprint.bottom(), 31),
                                                 floorView.point(footprint.left(), footprint.bottom(), 31)});
    });
    ASSERT_NE(board, shapes.end());
    EXPECT_EQ(board->fill, palette.desk);

    QList<PaintedShape> lines;
    for (const PaintedShape& shape : shapes)
        if (shape.kind == PaintedShape::Kind::line)
            lines.append(shape);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].points, (QList<QPointF>{floorView.point(footprint.left(), footprint.bottom() - 2, 31),
                                                floorView.point(footprint.right(), footprint.bottom() - 2, 31)}));
    EXPECT_EQ(lines[0].pen, 0xD3B381u);
    EXPECT_EQ(lines[1].points, (QList<QPointF>{floorView.point(anchor.x() - 8, anchor.y() - 4, 32),
                                                floorView.point(anchor.x() + 8, anchor.y() - 4, 32)}));
    EXPECT_EQ(lines[1].pen, 0xD7DECAu);
    for (const PaintedShape& line : lines) {
        EXPECT_EQ(line.penWidth, 1);
        EXPECT_TRUE(line.antialiased);
    }
    const auto firstLine = std::ranges::find(shapes, PaintedShape::Kind::line, &PaintedShape::kind);
    EXPECT_GT(firstLine - shapes.begin(), board - shapes.begin()) << "the edge light goes over the board";
}

// The pane stands along x through the anchor's y, even when the footprint is deeper and the
// anchor off its middle; it is the last thing drawn.
TEST(OfficeIsometricArt, GlassPaneRunsThroughTheAnchor)
{
    const QRectF footprint(150, 140, 100, 30);
    const QList<PaintedShape> shapes = drawn(prop(Kind::glassPartition, footprint), false, false);
    ASSERT_GE(shapes.size(), 2);
    const QList<QPointF> pane = snapped({floorView.point(150, anchor.y(), 4), floorView.point(250, anchor.y(), 4),
                                         floorView.point(250, anchor.y(), 49), floorView.point(150, anchor.y(), 49)});
    const PaintedShape& fill = shapes[shapes.size() - 2];
    const PaintedShape& edge = shapes.last();
    EXPECT_EQ(fill.points, pane);
    EXPECT_EQ(fill.fill, 0x9BBCADu);
    EXPECT_EQ(edge.points, pane);
    EXPECT_EQ(edge.pen, outline);

    const auto railTop = std::ranges::find_if(shapes, [&](const PaintedShape& s) {
        return filled(s) && s.points == snapped({floorView.point(150, 140, 3), floorView.point(250, 140, 3),
                                                 floorView.point(250, 170, 3), floorView.point(150, 170, 3)});
    });
    ASSERT_NE(railTop, shapes.end());
    EXPECT_EQ(railTop->fill, 0x5D7972u);
}

// Drawing leaves nothing of its own on the painter for the next piece.
TEST(OfficeIsometricArt, LeavesThePainterAsFound)
{
    for (const Kind kind : {Kind::workstation, Kind::benchLink, Kind::plant, Kind::glassPartition}) {
        SCOPED_TRACE(int(kind));
        QImage image(900, 700, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::red, 3));
        painter.setBrush(Qt::blue);
        painter.translate(5, 6);
        OfficeIsometricArt::draw(prop(kind, around(60, 40)), painter, floorView, OfficeStyle::garden, std::nullopt,
                                 true, true);
        EXPECT_TRUE(painter.testRenderHint(QPainter::Antialiasing));
        EXPECT_EQ(painter.pen(), QPen(Qt::red, 3));
        EXPECT_EQ(painter.brush(), QBrush(Qt::blue));
        EXPECT_EQ(painter.transform(), QTransform::fromTranslate(5, 6));
    }
}

} // namespace
} // namespace lnh
