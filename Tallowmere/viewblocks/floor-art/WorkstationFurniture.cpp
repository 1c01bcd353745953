#include "viewblocks/floor-art/WorkstationFurniture.h"

#include "viewblocks/floor-art/AnchoredInk.h"

#include <QRectF>

namespace lnh::IsoFurniture {

void desk(const IsoInk& ink, QPointF at, bool manager, bool active, bool selected, OfficeStyle style, int variant)
{
    const IsoPalette palette(style, ink.furnishing);
    const AnchoredInk piece(ink, at);

    // The rug reaches a little past the top on every side.
    if (selected)
        ink.rug(QRectF(at.x() - 42, at.y() - 31, 84, 62), 0x557E70, 0xE0BF70);

    for (const qreal x : {-29, 26}) {
        piece.box(x, x + 4, -19, 19, 0, 25, 0x2A4240, 0x3D5751, 0x61716A);
        piece.box(x - 3, x + 7, -21, 21, 0, 3, 0x2A4240, 0x354F48, 0x6B7A70);
    }

    piece.box(-31, -15, -18, 17, 0, 23, palette.deskShade, 0x82623F, palette.desk);
    for (const qreal bottom : {5, 14}) {
        piece.panelY(17.5, -29, -17, bottom, bottom + 8, 0x92724E);
        piece.panelY(18, -25, -20, bottom + 5, bottom + 6, 0xD6BB8B);
    }

    piece.box(-34, 34, -24, 24, 25, 31, palette.deskShade, 0x896A45, palette.desk);
    piece.line({-31, 22, 31}, {31, 22, 31}, 0xD3B381, 1);

    piece.box(-10, 10, -11, 1, 31, 33, 0x273C3B, 0x354B45, 0x53615C);
    piece.box(-2, 2, -9, -5, 33, 37, 0x4D655C, 0x61796E, 0x9BAB9D);
    piece.box(-18, 18, -15, -11, 37, 60, 0x273A3C, 0x4E6461, 0x899B91);
    piece.panelY(-10, -15, 15, 40, 57, active ? 0x254C51 : 0x263E46);
    if (active) {
        piece.panelY(-9.5, -12, 12, 53, 54, 0xA1CFAD);
        piece.panelY(-9.5, -11, 5, 50, 51, 0x72B4A2);
        piece.panelY(-9.5, -9, 11, 48, 49, 0xC7C995);
        piece.panelY(-9.5, -11, 2, 46, 47, 0x72B4A2);
        piece.panelY(-9.5, -9, 9, 44, 45, 0xC7C995);
        piece.panelY(-9.5, 12, 14, 38, 39, 0xB8E1AA);
    } else {
        piece.panelY(-9.5, -12, 12, 53, 54, 0x627D7E);
        piece.panelY(-9.5, -6, 6, 43, 48, 0x44666B);
        piece.panelY(-9.5, 12, 14, 38, 39, 0x889D8E);
    }

    piece.box(-14, 14, 7, 18, 31, 33, 0x687C71, 0x8D9D8F, 0xC9C9B6);
    for (const qreal row : {10, 14})
        for (const qreal x : {-10, -5, 0, 5})
            piece.box(x, x + 3, row, row + 2, 33, 33.5, 0x758B7B, 0x758B7B, 0x758B7B);

    piece.box(20, 27, 9, 18, 31, 33, 0x708376, 0x9BAA97, 0xD0CDB7);

    if (variant == 0 || manager)
        piece.mug(-25, 3, 31);

    switch (variant) {
    case 1: // notepad with a ribbon and a pencil
        piece.box(-31, -19, -7, 9, 31, 33, 0xAAA98C, 0xB9B89C, 0xE4DBC1);
        piece.box(-28, -22, -4, -3, 33, 33.5, 0x759487, 0x759487, 0x759487);
        piece.box(-23, -22, -2, 7, 33, 33.7, 0x865A42, 0x865A42, 0x865A42);
        break;
    case 2: // book with a band
        piece.box(-31, -19, -8, 9, 31, 34, 0x365F59, 0xB6B295, 0x6C8B83);
        piece.box(-29, -21, -6, -5, 34, 34.5, 0xD2C39D, 0xD2C39D, 0xD2C39D);
        break;
    case 3: // pen cup with three pens of different lengths
        piece.box(-29, -22, -4, 3, 31, 37, 0xA99165, 0xC4B486, 0x927B55);
        for (const auto& [x, top] : {std::pair<qreal, qreal>{-28, 41}, {-26, 43}, {-24, 41}})
            piece.box(x, x + 1, -2, -1, 36, top, 0x52736D, 0x7D8B6C, 0xBCA771);
        break;
    default:
        break;
    }

    if (manager)
        piece.box(24, 30, -14, -4, 31, 39, 0x445C4C, 0x6D815F, 0xC8B47A);
}

void chair(const IsoInk& ink, QPointF at, bool manager, OfficeStyle style)
{
    const IsoPalette palette(style, ink.furnishing);
    const AnchoredInk piece(ink, at);

    for (const auto& [x, y] : {std::pair<qreal, qreal>{-8, -8}, {7, -8}, {-8, 7}, {7, 7}})
        piece.box(x, x + 3, y, y + 3, 0, 16, 0x273E3B, 0x415951, 0x64766E);
    piece.box(-12, 12, -11, 12, 16, 21, palette.fabricShade, 0x456862, palette.fabric);
    piece.box(-12, 12, 8, 12, 21, manager ? 41 : 36, palette.fabric, palette.fabricShade, 0x78958A);
    if (manager)
        for (const qreal x : {-14, 12})
            piece.box(x, x + 3, -6, 7, 25, 28, 0x526A5C, 0x526A5C, 0x9AA58D);
}

} // namespace lnh::IsoFurniture
