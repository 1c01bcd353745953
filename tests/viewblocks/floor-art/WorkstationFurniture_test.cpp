#include "viewblocks/floor-art/WorkstationFurniture.h"

#include "viewblocks/floor-art/InkRecording.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <ranges>

namespace lnh::workstation_furniture_test {
namespace {

const OfficeProjection floorView{QSizeF(480, 360), 128};
// Fractional, so that an offset applied after rounding instead of before shows.
const QPointF anchor(200.5, 150.25);
constexpr quint32 outline = 0x263637;

QList<PaintedShape> recorded(const std::function<void(const IsoInk&)>& draw,
                             const std::optional<OfficeFurnishing>& furnishing = std::nullopt)
{
    return recordedInk(floorView, draw, furnishing);
}

QList<PaintedShape> desk(bool manager, bool active, bool selected, int variant,
                         OfficeStyle style = OfficeStyle::executive,
                         std::optional<OfficeFurnishing> furnishing = std::nullopt)
{
    return recorded([&](const IsoInk& ink) { IsoFurniture::desk(ink, anchor, manager, active, selected, style, variant); },
                    std::move(furnishing));
}

QList<PaintedShape> chair(bool manager, OfficeStyle style = OfficeStyle::executive,
                          std::optional<OfficeFurnishing> furnishing = std::nullopt)
{
    return recorded([&](const IsoInk& ink) { IsoFurniture::chair(ink, anchor, manager, style); },
                    std::move(furnishing));
}

bool filled(const PaintedShape& shape)
{
    return shape.kind == PaintedShape::Kind::polygon && shape.fill.has_value();
}

QList<quint32> fills(const QList<PaintedShape>& shapes)
{
    QList<quint32> result;
    for (const PaintedShape& shape : shapes)
        if (filled(shape))
            result.append(*shape.fill);
    return result;
}

QList<PaintedShape> filledWith(const QList<PaintedShape>& shapes, quint32 colour)
{
    QList<PaintedShape> result;
    for (const PaintedShape& shape : shapes)
        if (filled(shape) && *shape.fill == colour)
            result.append(shape);
    return result;
}

// Canvas corners as the ink snaps them, sorted so that faces compare whatever corner they start at.
QList<QPointF> cornerSet(std::initializer_list<QPointF> corners)
{
    QList<QPointF> result;
    for (const QPointF& corner : corners)
        result.append(QPointF(std::round(corner.x()), std::round(corner.y())));
    std::ranges::sort(result, [](QPointF a, QPointF b) { return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y()); });
    return result;
}

QList<QPointF> cornerSet(const PaintedShape& shape)
{
    QList<QPointF> result = shape.points;
    std::ranges::sort(result, [](QPointF a, QPointF b) { return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y()); });
    return result;
}

QPointF at(qreal x, qreal y, qreal z)
{
    return floorView.point(anchor.x() + x, anchor.y() + y, z);
}

// The faces of a block over offsets x a…b, y c…d, z e…f that show.
QList<QPointF> topFace(qreal a, qreal b, qreal c, qreal d, qreal f)
{
    return cornerSet({at(a, c, f), at(b, c, f), at(b, d, f), at(a, d, f)});
}
QList<QPointF> leftFace(qreal a, qreal b, qreal d, qreal e, qreal f)
{
    return cornerSet({at(a, d, e), at(b, d, e), at(b, d, f), at(a, d, f)});
}
QList<QPointF> panelY(qreal k, qreal a, qreal b, qreal e, qreal f)
{
    return cornerSet({at(a, k, e), at(b, k, e), at(b, k, f), at(a, k, f)});
}

// The fill of the first filled polygon over exactly these corners; none when there is none.
std::optional<quint32> fillOver(const QList<PaintedShape>& shapes, const QList<QPointF>& corners)
{
    for (const PaintedShape& shape : shapes)
        if (filled(shape) && cornerSet(shape) == corners)
            return shape.fill;
    return std::nullopt;
}

// ---- Desk ------------------------------------------------------------------------------------------

// Working or not, the desk is the same apart from its screen: the screen and what shows on it,
// in that order, and nothing else changes.
TEST(WorkstationDesk, ActiveChangesOnlyTheScreen)
{
    const QList<quint32> idleScreen{0x263E46, 0x627D7E, 0x44666B, 0x889D8E};
    const QList<quint32> activeScreen{0x254C51, 0xA1CFAD, 0x72B4A2, 0xC7C995, 0x72B4A2, 0xC7C995, 0xB8E1AA};
    for (const auto& [manager, variant] : {std::pair{false, 0}, std::pair{true, 3}}) {
        SCOPED_TRACE(testing::Message() << "manager " << manager << " variant " << variant);
        const QList<PaintedShape> idle = desk(manager, false, false, variant);
        const QList<PaintedShape> active = desk(manager, true, false, variant);

        const auto [idleEnd, activeEnd] = std::ranges::mismatch(idle, active);
        const qsizetype head = idleEnd - idle.begin();
        const auto [idleBack, activeBack] = std::ranges::mismatch(idle | std::views::reverse, active | std::views::reverse);
        const qsizetype tail = idleBack - (idle | std::views::reverse).begin();
        ASSERT_GT(head, 0);
        ASSERT_GT(tail, 0) << "the keyboard and what follows are the same";

        const QList<PaintedShape> idleMiddle = idle.mid(head, idle.size() - head - tail);
        const QList<PaintedShape> activeMiddle = active.mid(head, active.size() - head - tail);
        EXPECT_EQ(fills(idleMiddle), idleScreen);
        EXPECT_EQ(fills(activeMiddle), activeScreen);
        for (const PaintedShape& shape : idleMiddle + activeMiddle) {
            if (!filled(shape)) {
                EXPECT_EQ(shape.pen, outline);
            }
        }
    }
}

// Selection lays the rug, grown past the top, before anything else of the desk and adds nothing more.
TEST(WorkstationDesk, SelectedAddsOnlyTheRugUnderneath)
{
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "idle");
        const QList<PaintedShape> rug = recorded([](const IsoInk& ink) {
            ink.rug(QRectF(anchor.x() - 42, anchor.y() - 31, 84, 62), 0x557E70, 0xE0BF70);
        });
        ASSERT_FALSE(rug.isEmpty());
        EXPECT_EQ(desk(false, active, true, 1), rug + desk(false, active, false, 1));
    }
}

// The desk's item by variant, and what a manager's desk adds to every variant.
TEST(WorkstationDesk, ItemsByVariantAndManager)
{
    constexpr quint32 mugTop = 0x5B4D37, notepadTop = 0xE4DBC1, bookTop = 0x6C8B83, cupTop = 0x927B55,
                      managerBlockTop = 0xC8B47A;
    struct Case {
        int variant;
        bool manager;
        QList<quint32> items; // the tops of the items that show
    };
    const Case cases[] = {
        {0, false, {mugTop}},
        {1, false, {notepadTop}},
        {2, false, {bookTop}},
        {3, false, {cupTop}},
        {0, true, {mugTop, managerBlockTop}},
        {1, true, {mugTop, notepadTop, managerBlockTop}},
        {2, true, {mugTop, bookTop, managerBlockTop}},
        {3, true, {mugTop, cupTop, managerBlockTop}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << (c.manager ? " manager" : ""));
        const QList<PaintedShape> shapes = desk(c.manager, false, false, c.variant);
        QList<quint32> shown;
        for (const quint32 top : {mugTop, notepadTop, bookTop, cupTop, managerBlockTop})
            for (qsizetype n = filledWith(shapes, top).size(); n > 0; --n)
                shown.append(top);
        EXPECT_EQ(shown, c.items);
    }
}

// Where the items stand: the mug on the top at the front left, the pens of the cup at their three
// heights, the manager's block at the back right.
TEST(WorkstationDesk, ItemsStandOnTheTop)
{
    const QList<PaintedShape> cup = desk(true, false, false, 3);
    EXPECT_EQ(fillOver(cup, topFace(-28, -21, 0, 7, 38)), 0x5B4D37u) << "the mug at (−25, +3) on the top at 31";
    EXPECT_EQ(fillOver(cup, topFace(24, 30, -14, -4, 39)), 0xC8B47Au);
    const QList<PaintedShape> pens = filledWith(cup, 0xBCA771);
    ASSERT_EQ(pens.size(), 3);
    EXPECT_EQ(cornerSet(pens[0]), topFace(-28, -27, -2, -1, 41));
    EXPECT_EQ(cornerSet(pens[1]), topFace(-26, -25, -2, -1, 43));
    EXPECT_EQ(cornerSet(pens[2]), topFace(-24, -23, -2, -1, 41));

    const QList<PaintedShape> notepad = desk(false, false, false, 1);
    EXPECT_EQ(fillOver(notepad, topFace(-31, -19, -7, 9, 33)), 0xE4DBC1u);
    EXPECT_EQ(fillOver(notepad, topFace(-23, -22, -2, 7, 33.7)), 0x865A42u) << "the pencil";
}

// The flat details on the fronts of the drawers and the monitor, each outlined.
TEST(WorkstationDesk, PanelsLieInTheirPlanes)
{
    struct Panel {
        const char* name;
        bool active;
        qreal k, a, b, e, f;
        quint32 fill;
    };
    const Panel panels[] = {
        {"lower drawer", false, 17.5, -29, -17, 5, 13, 0x92724E},
        {"upper drawer", false, 17.5, -29, -17, 14, 22, 0x92724E},
        {"lower handle", false, 18, -25, -20, 10, 11, 0xD6BB8B},
        {"upper handle", false, 18, -25, -20, 19, 20, 0xD6BB8B},
        {"idle screen", false, -10, -15, 15, 40, 57, 0x263E46},
        {"idle block", false, -9.5, -6, 6, 43, 48, 0x44666B},
        {"idle power light", false, -9.5, 12, 14, 38, 39, 0x889D8E},
        {"working screen", true, -10, -15, 15, 40, 57, 0x254C51},
        {"first line", true, -9.5, -11, 5, 50, 51, 0x72B4A2},
        {"last line", true, -9.5, -9, 9, 44, 45, 0xC7C995},
        {"working power light", true, -9.5, 12, 14, 38, 39, 0xB8E1AA},
    };
    for (const Panel& panel : panels) {
        SCOPED_TRACE(panel.name);
        const QList<PaintedShape> shapes = desk(false, panel.active, false, 0);
        const QList<QPointF> corners = panelY(panel.k, panel.a, panel.b, panel.e, panel.f);
        const auto found = std::ranges::find_if(shapes, [&](const PaintedShape& s) {
            return filled(s) && *s.fill == panel.fill && cornerSet(s) == corners;
        });
        ASSERT_NE(found, shapes.end());
        const auto next = std::next(found);
        ASSERT_NE(next, shapes.end());
        EXPECT_EQ(next->pen, outline);
        EXPECT_EQ(cornerSet(*next), corners);
    }
}

// Wood comes from the palette of the style and the furnishing's desk finish; `automatic` is the
// executive look.
TEST(WorkstationFurniture, FinishesFollowThePalette)
{
    OfficeFurnishing graphite = defaults(OfficeRoomTemplate::loft);
    graphite.desks = OfficeDeskFinish::graphite;
    OfficeFurnishing white = defaults(OfficeRoomTemplate::conservatory);
    white.desks = OfficeDeskFinish::white;
    struct Case {
        OfficeStyle style;
        std::optional<OfficeFurnishing> furnishing;
        OfficeStyle looksLike;
    };
    const Case cases[] = {
        {OfficeStyle::executive, std::nullopt, OfficeStyle::executive},
        {OfficeStyle::atelier, std::nullopt, OfficeStyle::atelier},
        {OfficeStyle::garden, std::nullopt, OfficeStyle::garden},
        {OfficeStyle::automatic, std::nullopt, OfficeStyle::executive},
        {OfficeStyle::atelier, graphite, OfficeStyle::atelier},
        {OfficeStyle::garden, white, OfficeStyle::garden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << int(c.style) << (c.furnishing ? " furnished" : ""));
        const IsoPalette palette(c.looksLike, c.furnishing);
        const QList<PaintedShape> table = desk(false, false, false, 0, c.style, c.furnishing);
        EXPECT_EQ(fillOver(table, topFace(-34, 34, -24, 24, 31)), palette.desk);
        EXPECT_EQ(fillOver(table, leftFace(-34, 34, 24, 25, 31)), palette.deskShade);
        EXPECT_EQ(fillOver(table, topFace(-31, -15, -18, 17, 23)), palette.desk) << "the pedestal";
        EXPECT_EQ(fillOver(table, leftFace(-31, -15, 17, 0, 23)), palette.deskShade) << "the pedestal";

        const QList<PaintedShape> seat = chair(false, c.style, c.furnishing);
        EXPECT_EQ(fillOver(seat, topFace(-12, 12, -11, 12, 21)), palette.fabric);
        EXPECT_EQ(fillOver(seat, leftFace(-12, 12, 12, 16, 21)), palette.fabricShade);
        EXPECT_EQ(fillOver(seat, leftFace(-12, 12, 12, 21, 36)), palette.fabric) << "the back's front face";
    }
}

// ---- Chair -----------------------------------------------------------------------------------------

TEST(WorkstationChair, ManagerHasTallerBackAndArmrests)
{
    struct Case {
        bool manager;
        qreal backTop;
        QList<QList<QPointF>> armrests;
    };
    const Case cases[] = {
        {false, 36, {}},
        {true, 41, {topFace(-14, -11, -6, 7, 28), topFace(12, 15, -6, 7, 28)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manager ? "manager" : "staff");
        const QList<PaintedShape> shapes = chair(c.manager);
        EXPECT_EQ(fillOver(shapes, topFace(-12, 12, 8, 12, c.backTop)), 0x78958Au);
        QList<QList<QPointF>> armrests;
        for (const PaintedShape& shape : filledWith(shapes, 0x9AA58D))
            armrests.append(cornerSet(shape));
        EXPECT_EQ(armrests, c.armrests);

        QList<QList<QPointF>> legs;
        for (const PaintedShape& shape : filledWith(shapes, 0x64766E))
            legs.append(cornerSet(shape));
        EXPECT_EQ(legs, (QList<QList<QPointF>>{topFace(-8, -5, -8, -5, 16), topFace(7, 10, -8, -5, 16),
                                               topFace(-8, -5, 7, 10, 16), topFace(7, 10, 7, 10, 16)}));
    }
}

} // namespace
} // namespace lnh::workstation_furniture_test
