#include "viewblocks/floor-art/OfficeRoomShell.h"

#include "viewblocks/floor-art/IsoInk.h"
#include "viewblocks/floor-art/PaintRecorder.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace lnh::office_room_shell_test {
namespace {

// A furnishing of the template with the given finishes and no decor, so that both walls stay
// free from 24 (left) and 40 (rear) to the same distance from their far ends.
OfficeFurnishing bare(OfficeRoomTemplate roomTemplate, OfficeWallFinish walls = OfficeWallFinish::teal,
                      OfficeFloorFinish floor = OfficeFloorFinish::oak)
{
    OfficeFurnishing furnishing = defaults(roomTemplate);
    furnishing.walls = walls;
    furnishing.floor = floor;
    furnishing.decor.clear();
    return furnishing.normalized();
}

// An office without agents, resized to `size` when one is given.
OfficeFloorPlan plan(OfficeStyle style, const std::optional<OfficeFurnishing>& furnishing = std::nullopt,
                     QSizeF size = {})
{
    OfficeFloorPlan result(style, {}, furnishing);
    if (!size.isEmpty())
        result.worldSize = size;
    return result;
}

OfficeProjection projectionOf(const OfficeFloorPlan& plan)
{
    return {plan.worldSize, 128};
}

QList<PaintedShape> recorded(const OfficeFloorPlan& plan, const QString& name = {}, int floor = 0)
{
    PaintRecorder device;
    QPainter painter(&device);
    OfficeIsometricArt::drawShell(plan, floor, painter, projectionOf(plan), name);
    painter.end();
    return device.shapes();
}

QImage painted(const OfficeFloorPlan& plan, int floor, const QString& name)
{
    const QSizeF size = plan.worldSize;
    QImage image(int(size.width() + size.height() + 80), int(128 + (size.width() + size.height()) / 2 + 72),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    OfficeIsometricArt::drawShell(plan, floor, painter, projectionOf(plan), name);
    return image;
}

// The projection of a floor point for a plan H deep: (H + 40 + x − y, 160 + (x + y) / 2 − z).
QPointF exact(const OfficeFloorPlan& plan, qreal x, qreal y, qreal z)
{
    return projectionOf(plan).point(x, y, z);
}

QList<QPointF> patch(const OfficeFloorPlan& plan, const QRectF& r)
{
    const QPointF lift(0, -0.3);
    return {exact(plan, r.left(), r.top(), 0) + lift, exact(plan, r.right(), r.top(), 0) + lift,
            exact(plan, r.right(), r.bottom(), 0) + lift, exact(plan, r.left(), r.bottom(), 0) + lift};
}

struct Corner {
    qreal x, y, z;
};

QList<QPointF> snappedPanel(const OfficeFloorPlan& plan, std::initializer_list<Corner> corners)
{
    QList<QPointF> result;
    for (const Corner& c : corners) {
        const QPointF p = exact(plan, c.x, c.y, c.z);
        result.append({std::round(p.x()), std::round(p.y())});
    }
    return result;
}

QList<QPointF> rear(const OfficeFloorPlan& plan, qreal c, qreal x0, qreal x1, qreal z0, qreal z1)
{
    return snappedPanel(plan, {{x0, c, z0}, {x1, c, z0}, {x1, c, z1}, {x0, c, z1}});
}

QList<QPointF> left(const OfficeFloorPlan& plan, qreal c, qreal y0, qreal y1, qreal z0, qreal z1)
{
    return snappedPanel(plan, {{c, y0, z0}, {c, y1, z0}, {c, y1, z1}, {c, y0, z1}});
}

qsizetype indexOfFill(const QList<PaintedShape>& shapes, const QList<QPointF>& corners, quint32 fill)
{
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (shapes[i].kind == PaintedShape::Kind::polygon && shapes[i].fill == fill && shapes[i].points == corners)
            return i;
    return -1;
}

qsizetype countFilled(const QList<PaintedShape>& shapes, quint32 fill)
{
    return std::count_if(shapes.begin(), shapes.end(), [&](const PaintedShape& shape) {
        return shape.kind == PaintedShape::Kind::polygon && shape.fill == fill;
    });
}

QList<PaintedShape> linesOf(const QList<PaintedShape>& shapes, quint32 pen)
{
    QList<PaintedShape> lines;
    for (const PaintedShape& shape : shapes)
        if (shape.kind == PaintedShape::Kind::line && shape.pen == pen)
            lines.append(shape);
    return lines;
}

QList<PaintedShape> textsOf(const QList<PaintedShape>& shapes)
{
    QList<PaintedShape> texts;
    for (const PaintedShape& shape : shapes)
        if (shape.kind == PaintedShape::Kind::text)
            texts.append(shape);
    return texts;
}

TEST(OfficeRoomShell, EveryFloorAndEveryRunPaintTheSamePicture)
{
    const OfficeFloorPlan plans[] = {
        plan(OfficeStyle::executive),
        plan(OfficeStyle::atelier),
        plan(OfficeStyle::garden),
        plan(OfficeStyle::executive, defaults(OfficeRoomTemplate::library)),
        plan(OfficeStyle::executive, defaults(OfficeRoomTemplate::conservatory)),
        plan(OfficeStyle::executive, defaults(OfficeRoomTemplate::workshop)),
    };
    for (const OfficeFloorPlan& p : plans) {
        SCOPED_TRACE(int(p.style));
        const QImage first = painted(p, 0, u"Night Shift"_s);
        EXPECT_EQ(painted(p, 0, u"Night Shift"_s), first);
        EXPECT_EQ(painted(p, 3, u"Night Shift"_s), first);
    }
}

TEST(OfficeRoomShell, FurnishedFloorPiecesByFinish)
{
    struct Case {
        OfficeFloorFinish finish;
        QRectF piece; // before its 0.7 inset
        quint32 colour;
    };
    const Case cases[] = {
        {OfficeFloorFinish::oak, {0, 0, 128, 32}, 0x9C7450},    // Z = 0 is a multiple of 3
        {OfficeFloorFinish::oak, {0, 32, 64, 32}, 0xB08A60},    // from −64, clipped; Z = −1
        {OfficeFloorFinish::oak, {64, 32, 128, 32}, 0x9C7450},  // Z = 3
        {OfficeFloorFinish::oak, {640, 0, 50, 32}, 0xB08A60},   // clipped at the right; Z = 20
        {OfficeFloorFinish::walnut, {128, 0, 128, 32}, 0x795B44},
        {OfficeFloorFinish::walnut, {576, 96, 114, 32}, 0x6F513D}, // Z = 21
        {OfficeFloorFinish::limestone, {70, 70, 70, 70}, 0xD0C8AE}, // tiles are not staggered
        {OfficeFloorFinish::limestone, {140, 70, 70, 70}, 0xC4BDA6},
        {OfficeFloorFinish::concrete, {630, 0, 60, 70}, 0x777F7B},  // clipped from 700; Z = 9
        {OfficeFloorFinish::concrete, {630, 560, 60, 6}, 0x81837E}, // the last row, clipped at 566
    };
    for (const Case& c : cases) {
        const OfficeFloorPlan p = plan(OfficeStyle::executive, bare(OfficeRoomTemplate::studio, OfficeWallFinish::teal, c.finish),
                                       QSizeF(690, 566));
        const QList<PaintedShape> shapes = recorded(p);
        EXPECT_GE(indexOfFill(shapes, patch(p, c.piece.adjusted(0.7, 0.7, -0.7, -0.7)), c.colour), 0)
            << int(c.finish) << " " << c.piece.x() << ", " << c.piece.y();
    }
}

TEST(OfficeRoomShell, PlanksHaveSeamsAndTilesNone)
{
    struct Case {
        std::optional<OfficeFurnishing> furnishing;
        OfficeStyle style;
        qreal seamDepth; // into the row; 0 for none
        quint32 seam;
    };
    const Case cases[] = {
        {bare(OfficeRoomTemplate::studio, OfficeWallFinish::teal, OfficeFloorFinish::oak), OfficeStyle::executive, 24, 0x946B47},
        {bare(OfficeRoomTemplate::studio, OfficeWallFinish::teal, OfficeFloorFinish::walnut), OfficeStyle::executive, 24, 0x5A4235},
        {bare(OfficeRoomTemplate::studio, OfficeWallFinish::teal, OfficeFloorFinish::limestone), OfficeStyle::executive, 0, 0},
        {bare(OfficeRoomTemplate::studio, OfficeWallFinish::teal, OfficeFloorFinish::concrete), OfficeStyle::executive, 0, 0},
        {std::nullopt, OfficeStyle::executive, 25, 0x946B47},
        {std::nullopt, OfficeStyle::garden, 25, 0xBFA277},
    };
    for (const Case& c : cases) {
        const OfficeFloorPlan p = plan(c.style, c.furnishing, QSizeF(480, 360));
        const QList<PaintedShape> shapes = recorded(p);
        SCOPED_TRACE(c.furnishing ? int(c.furnishing->floor) : -1);
        QList<PaintedShape> floorLines;
        for (const PaintedShape& shape : shapes)
            if (shape.kind == PaintedShape::Kind::line && shape.pen != 0xA77156u) // not the board's threads
                floorLines.append(shape);
        if (c.seamDepth == 0) {
            EXPECT_TRUE(floorLines.isEmpty());
            continue;
        }
        // The first plank's seam, and the clipped half plank's at the start of the second row.
        const QPointF lift(0, -0.2);
        const QList<QList<QPointF>> seams{
            {exact(p, 6, c.seamDepth, 0) + lift, exact(p, 122, c.seamDepth, 0) + lift},
            {exact(p, 6, 32 + c.seamDepth, 0) + lift, exact(p, 58, 32 + c.seamDepth, 0) + lift},
        };
        for (const QList<QPointF>& seam : seams)
            EXPECT_TRUE(std::any_of(floorLines.begin(), floorLines.end(), [&](const PaintedShape& line) {
                return line.points == seam && line.pen == c.seam && line.penWidth == 1;
            })) << seam[0].x() << ", " << seam[0].y();
        // Ceil(360 / 32) rows: 12 rows, four pieces to a row (five in the staggered ones), one seam each.
        EXPECT_EQ(floorLines.size(), 6 * 4 + 6 * 5);
    }
}

TEST(OfficeRoomShell, UnfurnishedExecutiveFloor)
{
    const OfficeFloorPlan p = plan(OfficeStyle::executive);
    ASSERT_EQ(p.worldSize, QSizeF(480, 360));
    const QList<PaintedShape> shapes = recorded(p);
    const QPointF a = p.amenityPoint;
    EXPECT_GE(indexOfFill(shapes, patch(p, {62, 190, 270, 143}), 0x293D3A), 0);           // the big rug
    EXPECT_GE(indexOfFill(shapes, patch(p, {a.x() - 59, a.y() - 37, 118, 108}), 0x675B57), 0); // the corner rug
    EXPECT_GE(indexOfFill(shapes, rear(p, 2, 62.4 - 5, 62.4 + 206.4 + 5, 31, 120), 0x253B3C), 0); // window
    EXPECT_GE(indexOfFill(shapes, left(p, 3, 223.2, 223.2 + 96, 61, 111), 0xB89B6C), 0);        // pinboard
    EXPECT_GE(indexOfFill(shapes, rear(p, 2, 480 - 54 - 15, 480 - 54 + 15, 87, 117), 0x253C3B), 0); // clock
    // Panelled, not brick: grooves at y = 22, 90, … 294 and the chair rail.
    EXPECT_EQ(countFilled(shapes, 0x203D40), 5);
    EXPECT_GE(indexOfFill(shapes, left(p, 1, 0, 360, 40, 44), 0x587778), 0);
    EXPECT_EQ(countFilled(shapes, 0x6E453A), 0);
}

TEST(OfficeRoomShell, UnfurnishedAtelierIsBareConcreteAndBrick)
{
    const OfficeFloorPlan p = plan(OfficeStyle::atelier, std::nullopt, QSizeF(540, 360));
    const QList<PaintedShape> shapes = recorded(p);
    // Joints every 90 up to and including the far edges.
    const QList<PaintedShape> across = linesOf(shapes, 0x606C68), along = linesOf(shapes, 0x707974);
    ASSERT_EQ(across.size(), 7);
    ASSERT_EQ(along.size(), 5);
    const QPointF lift(0, -0.2);
    EXPECT_EQ(across.last().points, QList<QPointF>({exact(p, 540, 0, 0) + lift, exact(p, 540, 360, 0) + lift}));
    EXPECT_EQ(along.last().points, QList<QPointF>({exact(p, 0, 360, 0) + lift, exact(p, 540, 360, 0) + lift}));

    const QRectF bay(p.amenityPoint.x() - 68, p.amenityPoint.y() - 45, 136, 90);
    EXPECT_GE(indexOfFill(shapes, patch(p, bay), 0x455A54), 0);
    EXPECT_EQ(countFilled(shapes, 0xD5B95E), 2 * 9); // marks at +4, +19, … +124
    EXPECT_EQ(countFilled(shapes, 0x293D3A), 0);     // no rugs
    EXPECT_EQ(countFilled(shapes, 0xA47D57) + countFilled(shapes, 0x9C7450), 0); // no planks
    EXPECT_GT(countFilled(shapes, 0x6E453A), 0);     // brick courses
    EXPECT_EQ(countFilled(shapes, 0x587778), 0);     // and no chair rail
    EXPECT_EQ(countFilled(shapes, 0x658B98), 1);     // the atelier's window glass
    EXPECT_EQ(countFilled(shapes, 0x3D5C5C), 1);     // and pinboard
}

TEST(OfficeRoomShell, BrickCoursesAndStaggeredJoints)
{
    const OfficeFloorPlan p = plan(OfficeStyle::executive, bare(OfficeRoomTemplate::studio, OfficeWallFinish::brick),
                                   QSizeF(480, 120));
    const QList<PaintedShape> shapes = recorded(p);
    // Courses at 12, 30, … 120; joints of even courses from 0 and of odd ones from 25, stopping
    // before y = H − 2.
    EXPECT_EQ(countFilled(shapes, 0x6E453A), 7);
    EXPECT_GE(indexOfFill(shapes, left(p, 1, 1, 119, 120, 122), 0x6E453A), 0);
    EXPECT_GE(indexOfFill(shapes, left(p, 1, 0, 2, 12, 30), 0x754838), 0);   // z/18 = 0: even
    EXPECT_GE(indexOfFill(shapes, left(p, 1, 25, 27, 30, 48), 0x754838), 0); // z/18 = 1: odd
    EXPECT_GE(indexOfFill(shapes, left(p, 1, 100, 102, 12, 30), 0x754838), 0);
    EXPECT_EQ(indexOfFill(shapes, left(p, 1, 0, 2, 30, 48), 0x754838), -1);
    EXPECT_EQ(indexOfFill(shapes, left(p, 1, 125, 127, 30, 48), 0x754838), -1);
    EXPECT_EQ(countFilled(shapes, 0x754838), 3 + 2 + 3 + 2 + 3 + 2 + 3);
}

TEST(OfficeRoomShell, FurnishedBrickInTheGardenLook)
{
    const OfficeFloorPlan p = plan(OfficeStyle::executive, bare(OfficeRoomTemplate::conservatory, OfficeWallFinish::brick));
    ASSERT_EQ(p.style, OfficeStyle::garden);
    const QList<PaintedShape> shapes = recorded(p);
    const IsoPalette palette(OfficeStyle::garden, p.furnishing);
    const qreal h = p.worldSize.height();
    EXPECT_GE(indexOfFill(shapes, left(p, 0, 0, h, 0, 128), palette.leftWall), 0);
    EXPECT_GT(countFilled(shapes, 0x6E453A), 0);
    EXPECT_EQ(countFilled(shapes, 0x8CA47C), 0); // no panelling
    EXPECT_GT(countFilled(shapes, 0xEFE2C0), 0); // the garden's coping tops
    EXPECT_GT(countFilled(shapes, 0x668870), 0);
    EXPECT_EQ(countFilled(shapes, 0x213F35), h - 48 >= 160 ? 2 : 1); // garden windows on the left
    EXPECT_EQ(countFilled(shapes, 0x527461), 1);                     // the evidence board at the rear
    EXPECT_EQ(countFilled(shapes, 0x253B3C), 0);                     // and no city window
    EXPECT_EQ(countFilled(shapes, 0xB89B6C), 0);                     // nor pinboard
}

TEST(OfficeRoomShell, FurnishedFixturesFollowTheFreeWallRanges)
{
    struct Case {
        OfficeRoomTemplate roomTemplate;
        QSizeF size;
        QList<qreal> leftStarts; // pinboards or garden windows
        qreal leftWidth;
        std::optional<qreal> rearStart; // the window or the evidence board
        qreal rearWidth;
    };
    const Case cases[] = {
        // Free left wall 24…H − 24, free rear wall 40…W − 40.
        {OfficeRoomTemplate::studio, {480, 360}, {132}, 96, 40 + (400 - 210) / 2.0, 210},
        {OfficeRoomTemplate::studio, {480, 111}, {}, 0, 40 + (400 - 210) / 2.0, 210}, // 63 < 64
        {OfficeRoomTemplate::studio, {480, 112}, {24 + 4}, 56, 40 + (400 - 210) / 2.0, 210},
        {OfficeRoomTemplate::studio, {199, 360}, {132}, 96, std::nullopt, 0}, // 119 < 120
        {OfficeRoomTemplate::studio, {200, 360}, {132}, 96, 40 + 8, 104},
        {OfficeRoomTemplate::conservatory, {480, 207}, {24 + 159 / 2.0 - 27}, 54, 40 + (400 - 230) / 2.0, 230},
        {OfficeRoomTemplate::conservatory, {480, 208}, {24 + 160 / 3.0 - 27, 24 + 320 / 3.0 - 27}, 54,
         40 + (400 - 230) / 2.0, 230},
        {OfficeRoomTemplate::conservatory, {199, 100}, {}, 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const OfficeFloorPlan p = plan(OfficeStyle::executive, bare(c.roomTemplate), c.size);
        const QList<PaintedShape> shapes = recorded(p);
        const bool garden = p.style == OfficeStyle::garden;
        SCOPED_TRACE(QString(u"%1 at %2 × %3"_s).arg(int(c.roomTemplate)).arg(c.size.width()).arg(c.size.height()).toStdString());
        const quint32 leftFrame = garden ? 0x213F35 : 0xB89B6C;
        EXPECT_EQ(countFilled(shapes, leftFrame), c.leftStarts.size());
        for (const qreal start : c.leftStarts) {
            const QList<QPointF> frame = garden ? left(p, 2, start - 4, start + c.leftWidth + 4, 29, 120)
                                                : left(p, 3, start, start + c.leftWidth, 61, 111);
            EXPECT_GE(indexOfFill(shapes, frame, leftFrame), 0) << start;
        }
        const quint32 rearFrame = garden ? 0x527461 : 0x253B3C;
        EXPECT_EQ(countFilled(shapes, rearFrame), c.rearStart ? 1 : 0);
        if (c.rearStart) {
            const qreal s = *c.rearStart;
            const QList<QPointF> frame = garden ? rear(p, 2, s - 4, s + c.rearWidth + 4, 32, 118)
                                                : rear(p, 2, s - 5, s + c.rearWidth + 5, 31, 120);
            EXPECT_GE(indexOfFill(shapes, frame, rearFrame), 0);
        }
    }
}

TEST(OfficeRoomShell, RugsByTemplate)
{
    struct Case {
        OfficeRoomTemplate roomTemplate;
        std::optional<quint32> body;
    };
    const Case cases[] = {
        {OfficeRoomTemplate::library, 0x80514C},
        {OfficeRoomTemplate::executive, 0x385A65},
        {OfficeRoomTemplate::studio, std::nullopt},
        {OfficeRoomTemplate::loft, std::nullopt},
    };
    for (const Case& c : cases) {
        const OfficeFloorPlan p = plan(OfficeStyle::executive, bare(c.roomTemplate), QSizeF(690, 566));
        const QList<PaintedShape> shapes = recorded(p);
        SCOPED_TRACE(int(c.roomTemplate));
        EXPECT_EQ(countFilled(shapes, 0x293D3A), c.body ? 1 : 0);
        if (c.body) {
            EXPECT_GE(indexOfFill(shapes, patch(p, QRectF(60, 566 - 117, 450, 104).adjusted(5, 5, -5, -5)), *c.body), 0);
        }
    }
}

TEST(OfficeRoomShell, NameSignShowsTheFirstTwentyFourCharacters)
{
    // Twenty-nine characters, three of them an accented letter written with a combining mark.
    const QString accented = u"Se\u0301ance Re\u0301sume\u0301 Office Partners"_s;
    struct Case {
        QString name;
        QString shown; // empty: no sign at all
    };
    const Case cases[] = {
        {u""_s, u""_s},
        {u"Night Shift"_s, u"NIGHT SHIFT"_s},
        {u"Harbourside Research Partners"_s.leftJustified(30, u'!'), u"HARBOURSIDE RESEARCH PAR"_s},
        {accented, u"SE\u0301ANCE RE\u0301SUME\u0301 OFFICE PAR"_s},
    };
    const OfficeFloorPlan p = plan(OfficeStyle::executive);
    const qreal s = 0.61 * 480, w = std::min(0.25 * 480, 145.0);
    for (const Case& c : cases) {
        const QList<PaintedShape> shapes = recorded(p, c.name);
        SCOPED_TRACE(c.name.toStdString());
        const QList<PaintedShape> texts = textsOf(shapes);
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(texts.isEmpty());
            EXPECT_EQ(countFilled(shapes, 0x253D3C), 0); // not even the plaque
            continue;
        }
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0].text, c.shown);
        EXPECT_GE(indexOfFill(shapes, rear(p, 3, s, s + w, 87, 113), 0x253D3C), 0);
        EXPECT_EQ(shapes.last().kind, PaintedShape::Kind::text); // over everything else
    }
}

TEST(OfficeRoomShell, PaintsFromTheFloorUpToTheShadowsAndTheSign)
{
    const OfficeFloorPlan p = plan(OfficeStyle::executive);
    const QList<PaintedShape> shapes = recorded(p, u"Night Shift"_s);
    const IsoPalette palette(OfficeStyle::executive);
    const qreal w = 480, h = 360;
    // The slab's three faces come first, its top the whole floor.
    ASSERT_GE(shapes.size(), 3);
    EXPECT_EQ(shapes[2].points, snappedPanel(p, {{0, 0, 0}, {480, 0, 0}, {480, 360, 0}, {0, 360, 0}}));
    EXPECT_EQ(shapes[2].fill, palette.floor);

    const qsizetype lastRug = indexOfFill(shapes, patch(p, {p.amenityPoint.x() - 59, p.amenityPoint.y() - 37, 118, 108}), 0x675B57);
    const qsizetype leftWall = indexOfFill(shapes, left(p, 0, 0, h, 0, 128), palette.leftWall);
    const qsizetype rearWall = indexOfFill(shapes, rear(p, 0, 0, w, 0, 128), palette.rightWall);
    const qsizetype skirting = indexOfFill(shapes, left(p, 1, 0, h, 0, 8), 0x243C3B);
    const qsizetype rail = indexOfFill(shapes, left(p, 1, 0, h, 40, 44), 0x587778);
    const qsizetype coping = indexOfFill(shapes, snappedPanel(p, {{-5, -5, 133}, {w + 5, -5, 133}, {w + 5, 3, 133}, {-5, 3, 133}}), 0xB4A080);
    const qsizetype window = indexOfFill(shapes, rear(p, 2, 62.4 - 5, 62.4 + 206.4 + 5, 31, 120), 0x253B3C);
    const qsizetype clock = indexOfFill(shapes, rear(p, 2, w - 69, w - 39, 87, 117), 0x253C3B);
    const qsizetype rearShadow = indexOfFill(shapes, patch(p, {0, 0, w, 12}), 0x152B2B);
    const qsizetype leftShadow = indexOfFill(shapes, patch(p, {0, 0, 12, h}), 0x152B2B);
    const qsizetype plaque = indexOfFill(shapes, rear(p, 3, 0.61 * w, 0.61 * w + 120, 87, 113), 0x253D3C);
    const QList<qsizetype> order{lastRug, leftWall, rearWall, skirting, rail, coping, window, clock, rearShadow, leftShadow, plaque};
    for (const qsizetype at : order)
        EXPECT_GE(at, 0);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(OfficeRoomShell, PostsAndCopingSitOnTheWallTop)
{
    const OfficeFloorPlan p = plan(OfficeStyle::garden);
    const QList<PaintedShape> shapes = recorded(p);
    const IsoPalette palette(OfficeStyle::garden);
    const qreal w = p.worldSize.width(), h = p.worldSize.height();
    // Front post: left face at y = H + 5, right face at x = 3, top at 128.
    EXPECT_GE(indexOfFill(shapes, snappedPanel(p, {{-5, h + 5, 0}, {3, h + 5, 0}, {3, h + 5, 128}, {-5, h + 5, 128}}), palette.leftWall), 0);
    EXPECT_GE(indexOfFill(shapes, snappedPanel(p, {{-5, h - 3, 128}, {3, h - 3, 128}, {3, h + 5, 128}, {-5, h + 5, 128}}), 0x7C9180), 0);
    // Rear post: right face at x = W + 5.
    EXPECT_GE(indexOfFill(shapes, snappedPanel(p, {{w + 5, -5, 0}, {w + 5, 3, 0}, {w + 5, 3, 128}, {w + 5, -5, 128}}), palette.rightWall), 0);
    // Left coping: its right face, at x = 3, in the left wall's colour; its top the garden's.
    EXPECT_GE(indexOfFill(shapes, snappedPanel(p, {{3, -5, 128}, {3, h + 5, 128}, {3, h + 5, 133}, {3, -5, 133}}), palette.leftWall), 0);
    EXPECT_GE(indexOfFill(shapes, snappedPanel(p, {{-5, -5, 133}, {3, -5, 133}, {3, h + 5, 133}, {-5, h + 5, 133}}), 0x668870), 0);
}

} // namespace
} // namespace lnh::office_room_shell_test
