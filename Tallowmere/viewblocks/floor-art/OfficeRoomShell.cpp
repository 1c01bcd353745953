#include "viewblocks/floor-art/OfficeRoomShell.h"

#include "viewblocks/floor-art/IsoInk.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <optional>

namespace lnh::OfficeIsometricArt {

namespace {

constexpr qreal wallTop = 128; // the coping, posts and brick courses sit on walls this high

// How one floor is laid: pieces `length` long along x and `depth` deep along y; plank rows of odd
// index start half a plank to the left, so that their joints fall between the joints of the rows
// beside them.
struct Boards {
    qreal length = 128;
    qreal depth = 32;
    bool staggered = true;
    qreal inset = 0.7;               // the gap each piece leaves on every side
    std::optional<qreal> seamOffset; // how far into its row a plank's seam runs; none for tiles
    quint32 piece = 0;
    quint32 everyThird = 0;
    quint32 seam = 0;
};

// A line on the floor, lifted a little so that it stays above the patches under it.
void floorLine(const IsoInk& ink, QPointF from, QPointF to, quint32 colour)
{
    const QPointF lift(0, -0.2);
    ink.context.setRenderHint(QPainter::Antialiasing, true);
    ink.context.setPen(QPen(QColor::fromRgb(QRgb(colour)), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    ink.context.setBrush(Qt::NoBrush);
    ink.context.drawLine(ink.point(from.x(), from.y(), 0) + lift, ink.point(to.x(), to.y(), 0) + lift);
}

void layBoards(const IsoInk& ink, const Boards& boards, qreal w, qreal h)
{
    for (qreal n = 0; n < h; n += boards.depth) {
        const bool oddRow = int(std::trunc(n / 32)) % 2 != 0;
        const qreal offset = boards.staggered && oddRow ? -boards.length / 2 : 0;
        for (qreal q = offset; q < w; q += boards.length) {
            const qreal minX = std::max(q, qreal(0));
            const qreal maxX = std::min(q + boards.length, w);
            const QRectF piece(minX, n, maxX - minX, std::min(n + boards.depth, h) - n);
            // Every third piece along the diagonal is a shade darker; pieces cut off by the left
            // wall count from where they would have started.
            const qreal z = std::trunc((n + q) / boards.depth);
            const bool third = std::fmod(z, qreal(3)) == 0;
            ink.floor(piece.adjusted(boards.inset, boards.inset, -boards.inset, -boards.inset),
                      third ? boards.everyThird : boards.piece);
            if (boards.seamOffset)
                floorLine(ink, {minX + 6, n + *boards.seamOffset}, {maxX - 6, n + *boards.seamOffset}, boards.seam);
        }
    }
}

Boards furnishedBoards(OfficeFloorFinish finish)
{
    switch (finish) {
    case OfficeFloorFinish::walnut: return {128, 32, true, 0.7, 24, 0x795B44, 0x6F513D, 0x5A4235};
    case OfficeFloorFinish::limestone: return {70, 70, false, 0.7, std::nullopt, 0xD0C8AE, 0xC4BDA6, 0};
    case OfficeFloorFinish::concrete: return {70, 70, false, 0.7, std::nullopt, 0x81837E, 0x777F7B, 0};
    case OfficeFloorFinish::oak: break;
    }
    return {128, 32, true, 0.7, 24, 0xB08A60, 0x9C7450, 0x946B47};
}

void drawFurnishedFloor(const IsoInk& ink, const OfficeFurnishing& furnishing, qreal w, qreal h)
{
    layBoards(ink, furnishedBoards(furnishing.floor), w, h);
    std::optional<quint32> rug;
    if (furnishing.roomTemplate == OfficeRoomTemplate::library)
        rug = 0x80514C;
    else if (furnishing.roomTemplate == OfficeRoomTemplate::executive)
        rug = 0x385A65;
    if (rug)
        ink.rug(QRectF(60, h - 117, std::min(w - 120, qreal(450)), 104), *rug, 0xBDA87F);
}

// The atelier's bare concrete: a grid of expansion joints and a marked parking bay.
void drawConcreteFloor(const IsoInk& ink, QPointF amenity, qreal w, qreal h)
{
    for (qreal x = 0; x <= w; x += 90)
        floorLine(ink, {x, 0}, {x, h}, 0x606C68);
    for (qreal y = 0; y <= h; y += 90)
        floorLine(ink, {0, y}, {w, y}, 0x707974);

    const QRectF bay(amenity.x() - 68, amenity.y() - 45, 136, 90);
    ink.floor(bay, 0x455A54);
    for (qreal x = bay.left() + 4; x < bay.right() - 3; x += 15) {
        ink.floor(QRectF(x, bay.top() + 2, 7, 5), 0xD5B95E);
        ink.floor(QRectF(x, bay.bottom() - 7, 7, 5), 0xD5B95E);
    }
}

void drawPlankFloor(const IsoInk& ink, bool garden, QPointF amenity, qreal w, qreal h)
{
    const Boards boards = garden ? Boards{128, 32, true, 0.5, 25, 0xD1B88E, 0xC8A879, 0xBFA277}
                                 : Boards{128, 32, true, 0.5, 25, 0xA47D57, 0x9C7450, 0x946B47};
    layBoards(ink, boards, w, h);
    if (garden) {
        ink.rug(QRectF(65, 70, std::min(w - 130, qreal(255)), 122), 0x446A59, 0x9BAF88);
        ink.rug(QRectF(amenity.x() - 65, amenity.y() - 52, 130, 104), 0xB88D62, 0xE4C998);
    } else {
        ink.rug(QRectF(62, std::min(h - 170, qreal(190)), std::min(w - 124, qreal(270)), 143), 0x3C6262, 0xA8A77F);
        ink.rug(QRectF(amenity.x() - 64, amenity.y() - 42, 128, 118), 0x675B57, 0xC4A57B);
    }
}

void drawBrick(const IsoInk& ink, qreal h)
{
    for (qreal z = 12; z < wallTop; z += 18) {
        ink.leftPanel(1, 1, h - 1, z, z + 2, 0x6E453A);
        // Alternate courses shift their joints by half a brick.
        const qreal offset = int(std::trunc(z / 18)) % 2 != 0 ? 25 : 0;
        for (qreal y = offset; y < h - 2; y += 50)
            ink.leftPanel(1, y, y + 2, z, z + 18, 0x754838);
    }
}

void drawPanelling(const IsoInk& ink, bool garden, qreal h)
{
    for (qreal y = 22; y < h; y += 68) {
        ink.leftPanel(1, y, y + 3, 10, 120, garden ? 0x25483D : 0x203D40);
        ink.leftPanel(1, y + 3, y + 4, 10, 120, garden ? 0x52785F : 0x486467);
    }
    ink.leftPanel(1, 0, h, 40, 44, garden ? 0x8CA47C : 0x587778);
}

void hangFurnishedFixtures(const IsoInk& ink, const OfficeFloorPlan& plan, bool garden)
{
    if (const auto left = plan.leftWallDisplayRange()) {
        const qreal l = left->lower, s = left->upper - left->lower;
        if (s >= 64) {
            if (garden) {
                const int n = s >= 160 ? 2 : 1;
                for (int i = 1; i <= n; ++i)
                    ink.gardenWindow(l + s * i / (n + 1) - 27, 54);
            } else {
                const qreal w = std::min(s - 8, qreal(96));
                ink.pinboard(l + (s - w) / 2, w, plan.style);
            }
        }
    }
    if (const auto rear = plan.rearWallDisplayRange()) {
        const qreal l = rear->lower, s = rear->upper - rear->lower;
        if (s >= 120) {
            const qreal w = std::min(s - 16, qreal(garden ? 230 : 210));
            if (garden)
                ink.evidenceBoard(l + (s - w) / 2, w);
            else
                ink.window(l + (s - w) / 2, w, plan.style);
        }
    }
}

void hangDefaultFixtures(const IsoInk& ink, OfficeStyle style, qreal w, qreal h)
{
    if (style == OfficeStyle::garden) {
        ink.gardenWindow(0.1 * h, 54);
        ink.gardenWindow(0.57 * h, 54);
        ink.evidenceBoard(0.13 * w, std::min(0.46 * w, qreal(230)));
    } else {
        ink.window(0.13 * w, std::min(0.43 * w, qreal(210)), style);
        ink.pinboard(0.62 * h, std::min(0.28 * h, qreal(96)), style);
    }
}

// The name as far as the sign has room: its first 24 characters as a reader counts them.
QString signText(const QString& name)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    while (count < 24 && finder.toNextBoundary() > 0)
        ++count;
    return count < 24 ? name : name.left(finder.position());
}

} // namespace

void drawShell(const OfficeFloorPlan& plan, int, QPainter& context, const OfficeProjection& projection,
               const QString& officeName)
{
    const IsoInk ink(context, projection);
    const IsoPalette palette(plan.style, plan.furnishing);
    const qreal w = plan.worldSize.width();
    const qreal h = plan.worldSize.height();
    const QPointF amenity = plan.amenityPoint;
    const bool garden = plan.style == OfficeStyle::garden;

    // The slab: its top is the floor at z = 0, its sides show along the front and the right.
    ink.box(QRectF(0, 0, w, h), -14, 14, palette.floor, palette.floorSide, palette.floorSide);

    if (plan.furnishing)
        drawFurnishedFloor(ink, *plan.furnishing, w, h);
    else if (plan.style == OfficeStyle::atelier)
        drawConcreteFloor(ink, amenity, w, h);
    else
        drawPlankFloor(ink, garden, amenity, w, h);

    ink.leftPanel(0, 0, h, 0, projection.wallHeight, palette.leftWall);
    ink.rearPanel(0, 0, w, 0, projection.wallHeight, palette.rightWall);
    ink.leftPanel(1, 0, h, 0, 8, 0x243C3B);
    ink.rearPanel(1, 0, w, 0, 8, palette.floorSide);

    const bool brick = plan.furnishing ? plan.furnishing->walls == OfficeWallFinish::brick
                                       : plan.style == OfficeStyle::atelier;
    if (brick)
        drawBrick(ink, h);
    else
        drawPanelling(ink, garden, h);

    ink.box(QRectF(-5, -5, w + 10, 8), wallTop, 5, garden ? 0xEFE2C0 : 0xB4A080, palette.rightWall, 0x2E403F);
    ink.box(QRectF(-5, -5, 8, h + 10), wallTop, 5, garden ? 0x668870 : 0x59706D, 0x263D3B, palette.leftWall);
    ink.box(QRectF(-5, h - 3, 8, 8), 0, wallTop, 0x7C9180, palette.leftWall, 0x243C39);
    ink.box(QRectF(w - 3, -5, 8, 8), 0, wallTop, 0xB09F80, 0x394B45, palette.rightWall);

    if (plan.furnishing)
        hangFurnishedFixtures(ink, plan, garden);
    else
        hangDefaultFixtures(ink, plan.style, w, h);
    ink.clock(w - 54, plan.style);

    ink.floor(QRectF(0, 0, w, 12), 0x152B2B, 0.2);
    ink.floor(QRectF(0, 0, 12, h), 0x152B2B, 0.18);

    if (!officeName.isEmpty())
        ink.sign(signText(officeName), 0.61 * w, std::min(0.25 * w, qreal(145)), plan.style);
}

} // namespace lnh::OfficeIsometricArt
