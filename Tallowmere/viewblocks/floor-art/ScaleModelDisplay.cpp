#include "viewblocks/floor-art/ScaleModelDisplay.h"

#include "viewblocks/floor-art/AnchoredInk.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace lnh::IsoFurniture {

namespace {

constexpr qreal wheelAxle = 39; // the height of every wheel's centre

qreal radians(qreal degrees)
{
    return degrees * std::numbers::pi / 180;
}

// A wheel standing in the plane parallel to x at offset (dx, dy): the tyre, the hub (lighter on
// the near side, which faces the viewer) and five spokes.
void wheel(const AnchoredInk& piece, qreal dx, qreal dy, bool front)
{
    QVarLengthArray<QPointF, 12> tyre;
    for (int k = 0; k < 12; ++k) {
        const qreal angle = radians(30 * k);
        tyre.append(piece.point(dx + 10 * std::cos(angle), dy, wheelAxle + 10 * std::sin(angle)));
    }
    piece.ink.polygon(std::span<const QPointF>(tyre.constData(), tyre.size()), 0x20332F, 0x172923);

    QVarLengthArray<QPointF, 8> hub;
    for (int k = 0; k < 8; ++k) {
        const qreal angle = radians(45 * k);
        hub.append(piece.point(dx + 5.8 * std::cos(angle), dy + 0.3, wheelAxle + 5.8 * std::sin(angle)));
    }
    piece.ink.polygon(std::span<const QPointF>(hub.constData(), hub.size()), front ? 0xC5C8AD : 0x839B89, 0x516D5C);

    for (int k = 0; k < 5; ++k) {
        const qreal angle = radians(72 * k);
        piece.line({dx, dy + 0.6, wheelAxle}, {dx + 5 * std::cos(angle), dy + 0.6, wheelAxle + 5 * std::sin(angle)},
                   0x6B8271, 1);
    }
}

// The plaque's words on the table's front: the line is sheared to run along the world x axis.
void plaqueText(const AnchoredInk& piece)
{
    QPainter& context = piece.ink.context;
    context.save();
    const QPointF origin = piece.point(-22, 31.5, 23);
    context.setTransform(QTransform(1, 0.5, 0, 1, origin.x(), origin.y()), true);
    QFont font = OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 5.5, QFont::Bold);
    font.setStyleHint(QFont::TypeWriter);
    context.setFont(font);
    context.setPen(QColor::fromRgb(QRgb(0xE8D5A5)));
    context.drawText(QRectF(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, scaleModelPlaque());
    context.restore();
}

} // namespace

QString scaleModelPlaque()
{
    return QCoreApplication::translate("ScaleModelDisplay", "SCALE MODEL");
}

void car(const IsoInk& ink, QPointF at)
{
    const AnchoredInk piece(ink, at);

    // The display table: legs, top, felt, a card lying on the felt, and the plaque.
    for (const auto& [x0, x1] : {std::pair{-48, -43}, std::pair{43, 48}})
        for (const auto& [y0, y1] : {std::pair{-24, -19}, std::pair{19, 24}})
            piece.box(x0, x1, y0, y1, 0, 23, 0x354F46, 0x546C59, 0x77867B);
    piece.box(-56, 56, -31, 31, 23, 27, 0x8E7958, 0xA18C64, 0xC8B78D);
    piece.box(-54, 54, -29, 29, 27, 28, 0x3C584B, 0x526E5B, 0x7C9482);
    piece.box(-53, -29, -28, -16, 28, 28.5, 0xB4C9BD, 0xB4C9BD, 0xB4C9BD);
    piece.line({-49, -25, 28.6}, {-35, -25, 28.6}, 0x4F7B78, 1);
    piece.panelY(31.2, -26, 26, 16, 25, 0x3D5A4C);
    plaqueText(piece);

    // The far wheels go first, so that the body hides most of them.
    wheel(piece, -35, -24, false);
    wheel(piece, 35, -24, false);

    // The body, from its underside up, ten units above the felt.
    piece.polygon({{-55, -15, 38}, {-47, -23, 38}, {45, -23, 38}, {55, -14, 38}, {55, 14, 38}, {46, 23, 38},
                   {-47, 23, 38}, {-55, 15, 38}},
                  0x264B3D);
    piece.polygon({{-55, 15, 38}, {-47, 23, 38}, {46, 23, 38}, {55, 14, 38}, {52, 15, 51}, {43, 22, 51},
                   {-45, 22, 51}, {-53, 14, 48}},
                  0x315D49);
    piece.polygon({{55, -14, 38}, {55, 14, 38}, {52, 15, 51}, {52, -15, 51}}, 0x406F54);
    piece.polygon({{-53, -14, 48}, {-45, -22, 51}, {43, -22, 51}, {52, -15, 51}, {52, 15, 51}, {43, 22, 51},
                   {-45, 22, 51}, {-53, 14, 48}},
                  0x5B8C65);
    piece.polygon({{18, -19, 52}, {43, -19, 52}, {50, -13, 52}, {50, 13, 52}, {43, 19, 52}, {18, 19, 52}}, 0x739A72);
    piece.polygon({{-26, -19, 51}, {-18, -14, 67}, {8, -14, 67}, {19, -19, 51}}, 0x315849);
    piece.polygon({{-26, 19, 51}, {-18, 14, 67}, {8, 14, 67}, {19, 19, 51}}, 0x254D42);
    piece.polygon({{-23, 19.2, 53}, {-17, 14.3, 65}, {-5, 14.3, 65}, {-5, 18.5, 53}}, 0x9FC4B6);
    piece.polygon({{-2, 18.5, 53}, {-2, 14.3, 65}, {7, 14.3, 65}, {15, 19.2, 53}}, 0xB1D0BC);
    piece.polygon({{19, -19, 52}, {8, -14, 67}, {8, 14, 67}, {19, 19, 52}}, 0x9DBFB4);
    piece.polygon({{-26, -19, 52}, {-18, -14, 67}, {-18, 14, 67}, {-26, 19, 52}}, 0x749E94);
    piece.polygon({{-18, -14, 67}, {8, -14, 67}, {8, 14, 67}, {-18, 14, 67}}, 0x58815C);
    piece.polygon({{-15, -11, 68}, {5, -11, 68}, {5, 11, 68}, {-15, 11, 68}}, 0x789B70);
    piece.polygon({{12, -12, 62}, {14, -12, 59}, {14, 10, 59}, {12, 11, 62}}, 0xD0DFC8);
    // Details: side stripe, door handle, grille, headlights, bumper and tail light, flat on
    // their faces and without outlines like the rest of the body.
    const auto onY = [&](qreal k, qreal a, qreal b, qreal e, qreal f, quint32 fill) {
        piece.polygon({{a, k, e}, {b, k, e}, {b, k, f}, {a, k, f}}, fill);
    };
    const auto onX = [&](qreal k, qreal c, qreal d, qreal e, qreal f, quint32 fill) {
        piece.polygon({{k, c, e}, {k, d, e}, {k, d, f}, {k, c, f}}, fill);
    };
    onY(22.5, -43, 44, 44, 46, 0xB4C2A4);
    onY(20, -4, 3, 50, 52, 0xD8D3AA);
    onX(52, -10, 10, 43, 46, 0x254837);
    onX(52.3, -17, -11, 46, 50, 0xF2DCAA);
    onX(52.3, 11, 17, 46, 50, 0xF2DCAA);
    onX(53, -15, 15, 40, 42, 0xC3CBB0);
    piece.polygon({{-53, 14, 43}, {-47, 21, 43}, {-47, 21, 47}, {-53, 14, 47}}, 0xAD6046);

    // The near wheels last, in full view.
    wheel(piece, -35, 24, true);
    wheel(piece, 35, 24, true);
}

} // namespace lnh::IsoFurniture
