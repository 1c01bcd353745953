#include "viewblocks/floor-art/LoungeFurniture.h"

#include "viewblocks/floor-art/AnchoredInk.h"

#include <array>

namespace lnh::IsoFurniture {

void armchair(const IsoInk& ink, QPointF at, OfficeStyle)
{
    const AnchoredInk piece(ink, at);
    for (const auto& [x0, x1] : {std::pair{-23, -18}, std::pair{20, 25}})
        for (const auto& [y0, y1] : {std::pair{-17, -12}, std::pair{18, 23}})
            piece.box(x0, x1, y0, y1, 0, 8, 0x4D4432, 0x665139, 0x856444);
    piece.softBox(-30, -24, 60, 50, 7, 14, 0xAD7857, 0x805039, 0x986447);
    piece.softBox(-29, -26, 58, 13, 20, 31, 0xC79771, 0xA66F50, 0x976448);
    for (const qreal x : {-31, 20})
        piece.softBox(x, -20, 12, 48, 18, 18, 0xC79872, 0xAB7554, 0x976449);
    piece.softBox(-17, -11, 34, 34, 21, 8, 0xD1A57E, 0xB0805B, 0xB58762);
    piece.softBox(-11, -15, 23, 12, 29, 15, 0xB9BF91, 0x889A70, 0x9DA77C);
}

void sofa(const IsoInk& ink, QPointF at, OfficeStyle style, OfficeIsometricProp::Facing facing)
{
    const bool terracotta = style == OfficeStyle::atelier || style == OfficeStyle::garden;
    const std::array<quint32, 3> u =
        terracotta ? std::array<quint32, 3>{0xC78C65, 0xB47555, 0x88523C} : std::array<quint32, 3>{0x6B9788, 0x518475, 0x365D56};
    const IsoPalette palette(style, ink.furnishing);
    const bool turned = facing == OfficeIsometricProp::Facing::negativeY;
    const AnchoredInk piece(ink, at, turned);

    for (const auto& [x0, x1] : {std::pair{-45, -39}, std::pair{42, 48}})
        for (const auto& [y0, y1] : {std::pair{-19, -14}, std::pair{19, 24}})
            piece.box(x0, x1, y0, y1, 0, 7, 0x3D4036, 0x4C4E3E, 0x706047);
    piece.softBox(-53, -25, 106, 52, 6, 15, u[1], u[2], palette.fabricShade);
    // The back is the piece's tallest part: turned towards the viewer it must come after the
    // seat, the pillows and the blanket it hides, not before them.
    const auto back = [&] { piece.softBox(-53, -27, 106, 12, 19, 31, u[0], u[1], u[2]); };
    if (!turned)
        back();
    for (const qreal x : {-53, 43})
        piece.softBox(x, -22, 11, 50, 18, 18, u[0], u[1], u[2]);
    for (const qreal x : {-39, -11, 17}) {
        piece.softBox(x, -12, 25, 33, 21, 8, u[0], u[1], u[2]);
        piece.line({x + 2, 17, 29}, {x + 22, 17, 29}, u[1], 1);
    }
    piece.softBox(-34, -16, 17, 11, 29, 14, 0xD5B07C, 0xB59368, 0xC09F6B);
    piece.softBox(24, -16, 16, 12, 29, 13, 0xB4C293, 0x85976E, 0x9EAC7D);

    // A blanket thrown over the left arm, hanging down its outer side.
    piece.box(-54, -41, 1, 22, 36, 37, 0xA99E80, 0xD1C6A5, 0xC7BEA0);
    piece.panelX(-54, 1, 22, 22, 37, 0xADA98D);
    for (const qreal y : {4, 9, 14, 19})
        piece.panelX(-54.3, y, y + 1, 23, 36, 0xD9CDB0);
    if (turned)
        back();
}

void bookcase(const IsoInk& ink, QPointF at, OfficeStyle style)
{
    static constexpr quint32 spines[] = {0x9A5D49, 0xC0A16C, 0x527E77, 0x849478, 0xA59098, 0xC3B993};
    const IsoPalette palette(style, ink.furnishing);
    const AnchoredInk piece(ink, at);

    piece.box(-16, 16, -54, 54, 0, 91, palette.deskShade, 0x896C49, 0xBA9462);
    piece.panelX(16.2, -49, 49, 8, 85, 0x263D38);
    for (int row = 0; row < 4; ++row) {
        const qreal base = 12 + 18 * row;
        for (int book = 0; book < 13; ++book) {
            const qreal y0 = -45 + 7 * book;
            const qreal y1 = y0 + (book % 3 == 0 ? 5 : 4);
            piece.panelX(16.5, y0, y1, base, base + 11 + book % 4, spines[(book + 2 * row) % 6]);
            piece.panelX(16.7, y0 + 1, y1 - 1, base + 3, base + 4, 0xDFC89C);
        }
        piece.panelX(17, -51, 51, base - 3, base, 0xC3A473);
    }
    piece.box(-18, 18, -56, 56, 91, 95, 0x715A40, 0x97764C, 0xD0AF7E);
}

void coffeeBar(const IsoInk& ink, QPointF at, OfficeStyle style)
{
    const bool garden = style == OfficeStyle::garden;
    const IsoPalette palette(style, ink.furnishing);
    const AnchoredInk piece(ink, at);

    piece.box(-60, 60, -19, 19, 0, 36, palette.deskShade, 0x8A7253, palette.desk);
    for (const qreal x : {-56, -27, 2, 31}) {
        piece.panelY(19.2, x, x + 25, 5, 31, garden ? 0x8A9B78 : 0x997A55);
        piece.panelY(19.8, x + 25 - 9, x + 25 - 4, 25, 27, 0xD2C6A1);
    }
    piece.box(-63, 63, -21, 21, 36, 41, 0x9C967A, 0xB1A789, 0xD4C6A2);

    if (!garden) {
        // The espresso corner: the machine with its panel, display, drip tray and a cup under
        // the spout; a cup beside it; the sink with its tap.
        piece.box(-48, -16, -13, 12, 41, 71, 0x253E3D, 0x48645C, 0x758D85);
        piece.panelY(12.5, -44, -20, 52, 67, 0x1D3435);
        piece.panelY(13, -42, -22, 65, 68, 0xC5D1B8);
        piece.box(-44, -19, 11, 18, 44, 46, 0x3E5C50, 0x597263, 0x899E8C);
        piece.mug(-32, 9, 46);
        piece.mug(-2, 7, 41);
        piece.box(17, 47, -11, 11, 41, 43, 0x324F45, 0x6F8575, 0x586F66);
        piece.box(27, 31, -16, -12, 43, 60, 0x8BA392, 0xA5BAA5, 0xC1CAB4);
        piece.box(27, 31, -16, -4, 57, 60, 0x8BA392, 0xA5BAA5, 0xC1CAB4);
        return;
    }

    // The tea corner: two jars of different heights with lids and labels, a teapot, two cups.
    piece.softBox(-44, -12, 14, 13, 41, 15, 0xD3C9A8, 0xA9B08E, 0xBFC3A0);
    piece.box(-45, -29, -13, 2, 56, 58, 0x2D503D, 0x5B7F60, 0x476C55);
    piece.panelY(1, -41, -33, 46, 52, 0x718D68);
    piece.softBox(-23, -12, 14, 13, 41, 19, 0xD3C9A8, 0xA9B08E, 0xBFC3A0);
    piece.box(-24, -8, -13, 2, 60, 62, 0x2D503D, 0x5B7F60, 0x476C55);
    piece.panelY(1, -20, -12, 46, 52, 0x718D68);
    piece.softBox(1, -6, 22, 18, 41, 16, 0xE6D5B3, 0xC0B390, 0xD5C6A0);
    piece.box(2, 22, -5, 11, 57, 59, 0x587654, 0x6C8C67, 0x88A080);
    piece.box(10, 15, 1, 5, 59, 62, 0x7D946F, 0x9FAE87, 0xB6BB95);
    piece.box(22, 31, -1, 4, 48, 53, 0xC0B48F, 0xD2C7A1, 0xE3D3AE);
    piece.mug(-8, 11, 41);
    piece.mug(41, 7, 41);
}

void table(const IsoInk& ink, const QRectF& footprint, OfficeStyle style)
{
    const QRectF f = footprint.normalized();
    const IsoPalette palette(style, ink.furnishing);
    const AnchoredInk corner(ink, f.topLeft());

    const qreal far = f.width() - 12, deep = f.height() - 11;
    for (const auto& [x, y] : {std::pair<qreal, qreal>{7, 6}, {7, deep}, {far, 6}, {far, deep}})
        corner.box(x, x + 5, y, y + 5, 0, 28, 0x3D4C40, 0x57624B, palette.deskShade);
    corner.box(0, f.width(), 0, f.height(), 28, 33, palette.deskShade, 0x8F7349, palette.desk);

    const AnchoredInk centre(ink, f.center());
    centre.box(-24, -2, -7, 9, 33, 35, 0xA4AA8E, 0xB9B59B, 0xE4D8B4);
    centre.box(-20, -7, -4, -2, 35, 35.4, 0x647C70, 0x647C70, 0x647C70);
    centre.box(4, 24, -3, 11, 33, 37, 0x254C4E, 0x8D9B7A, 0x3D6966);
    centre.mug(25, 8, 33);
}

void toolBench(const IsoInk& ink, QPointF at)
{
    const AnchoredInk piece(ink, at);

    piece.box(-16, 16, -54, 54, 0, 44, 0x8D4438, 0xA65A42, 0x566D67);
    for (const auto& [bottom, fill] : {std::pair<qreal, quint32>{5, 0xA55D44}, {17, 0x974D3D}, {29, 0xA55D44}}) {
        piece.panelX(16.2, -49, 49, bottom, bottom + 10, fill);
        for (const auto& [y0, y1] : {std::pair{-29, -12}, std::pair{18, 35}})
            piece.panelX(17, y0, y1, bottom + 6, bottom + 8, 0xB6C0A7);
    }
    piece.box(-18, 18, -56, 56, 44, 49, 0x6C6550, 0x8C7A57, 0xC2A16E);
    bool low = true;
    for (const qreal y : {-44, -21, 2, 25}) {
        piece.box(-8, 8, y, y + 16, 49, low ? 55 : 64, 0x304B49, 0x5E7A6D, low ? 0x809B8C : 0x4C6B67);
        low = !low;
    }
    piece.panelX(-14, -52, 52, 63, 98, 0x3A5551);
    for (int tool = 0; tool < 6; ++tool) {
        const qreal y = -42 + 15 * tool;
        const qreal bottom = tool % 2 == 0 ? 70 : 75;
        piece.panelX(-13, y, y + 3, bottom, bottom + 18, 0xA9B7A0);
    }
}

void sourceCabinet(const IsoInk& ink, QPointF at)
{
    const AnchoredInk piece(ink, at);

    piece.box(-16, 16, -54, 54, 0, 46, 0x52705B, 0x789076, 0xA8B393);
    for (const qreal opening : {7, 25}) {
        piece.panelX(16.2, -49, 49, opening, opening + 14, 0x324F43);
        for (int folder = 0; folder < 8; ++folder) {
            const qreal y = -45 + 11 * folder;
            const qreal bottom = opening + 2;
            const quint32 fill = folder % 3 == 0 ? 0xB98C66 : folder % 2 == 0 ? 0xD3C8A3 : 0x9CAB8D;
            piece.panelX(16.6, y, y + 8, bottom, opening + 13, fill);
            piece.panelX(16.9, y + 2, y + 6, bottom + 5, bottom + 7, 0xE8DFBF);
        }
    }
    piece.box(-18, 18, -56, 56, 46, 50, 0x87977D, 0xA9B093, 0xD2C7A6);
    piece.box(-8, 10, -15, 13, 50, 54, 0x3D6450, 0xC6C3A0, 0x648773);
    piece.box(-5, 5, -12, -11, 54, 54.5, 0xDDCEAA, 0xDDCEAA, 0xDDCEAA);
}

} // namespace lnh::IsoFurniture
