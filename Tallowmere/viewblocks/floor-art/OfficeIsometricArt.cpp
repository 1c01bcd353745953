#include "viewblocks/floor-art/OfficeIsometricArt.h"

#include "viewblocks/floor-art/AnchoredInk.h"
#include "viewblocks/floor-art/IsoInk.h"
#include "viewblocks/floor-art/LoungeFurniture.h"
#include "viewblocks/floor-art/OfficeBotanicalArt.h"
#include "viewblocks/floor-art/ScaleModelDisplay.h"
#include "viewblocks/floor-art/WorkstationFurniture.h"

#include <QColor>
#include <QPainter>
#include <QPen>

namespace lnh::OfficeIsometricArt {

namespace {

using Kind = OfficeIsometricProp::Kind;

bool heavy(Kind kind)
{
    switch (kind) {
    case Kind::bookcase:
    case Kind::coffeeBar:
    case Kind::toolBench:
    case Kind::planter:
    case Kind::sourceCabinet:
        return true;
    default:
        return false;
    }
}

void line(const IsoInk& ink, QPointF from, QPointF to, quint32 colour)
{
    ink.context.setRenderHint(QPainter::Antialiasing, true);
    ink.context.setPen(QPen(QColor::fromRgb(QRgb(colour)), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    ink.context.drawLine(from, to);
}

// The board that joins two neighbouring workbenches, standing on a post at the anchor.
void benchLink(const IsoInk& ink, const OfficeIsometricProp& prop, OfficeStyle style)
{
    const IsoPalette palette(style, ink.furnishing);
    const AnchoredInk piece(ink, prop.position);
    const QRectF& f = prop.footprint;
    const qreal px = prop.position.x(), py = prop.position.y();

    piece.box(-2, 2, -15, 15, 0, 26, 0x2A4240, 0x3D5751, 0x61716A);
    ink.box(f, 26, 5, palette.desk, palette.deskShade, 0x896A45);
    line(ink, ink.point(f.left(), f.bottom() - 2, 31), ink.point(f.right(), f.bottom() - 2, 31), 0xD3B381);
    piece.box(-12, 12, -9, 6, 31, 32, 0x47696D, 0x85A4A1, 0x6E8E93);
    line(ink, ink.point(px - 8, py - 4, 32), ink.point(px + 8, py - 4, 32), 0xD7DECA);
}

// A rail over the footprint with a pane along x through the anchor's y, however deep the
// footprint is.
void glassPartition(const IsoInk& ink, const OfficeIsometricProp& prop)
{
    const QRectF& f = prop.footprint;
    const qreal py = prop.position.y();
    ink.box(f, 0, 3, 0x5D7972, 0x314E49, 0x314E49);
    ink.polygon({ink.point(f.left(), py, 4), ink.point(f.right(), py, 4), ink.point(f.right(), py, 49),
                 ink.point(f.left(), py, 49)},
                0x9BBCAD, isoOutline);
}

// The desk item of a workstation, 0 to 3: fixed per prop by its identifier, so that desks differ
// without anything random.
int deskVariant(const QString& propID)
{
    unsigned sum = 0;
    for (const char byte : propID.toUtf8())
        sum += static_cast<unsigned char>(byte);
    return int(sum % 4);
}

} // namespace

void draw(const OfficeIsometricProp& prop, QPainter& context, const OfficeProjection& projection, OfficeStyle style,
          const std::optional<OfficeFurnishing>& furnishing, bool active, bool selected)
{
    const IsoInk ink(context, projection, furnishing);
    const QPointF p = prop.position;

    ink.floor(prop.footprint.translated(7, 8), 0x152927, heavy(prop.kind) ? 0.23 : 0.16);

    switch (prop.kind) {
    case Kind::workstation:
        IsoFurniture::desk(ink, p, prop.manager, active, selected, style, deskVariant(prop.id));
        break;
    case Kind::chair:
        IsoFurniture::chair(ink, p, prop.manager, style);
        break;
    case Kind::sofa:
        if (prop.footprint.width() < 80)
            IsoFurniture::armchair(ink, p, style);
        else
            IsoFurniture::sofa(ink, p, style, prop.facing);
        break;
    case Kind::bookcase:
        IsoFurniture::bookcase(ink, p, style);
        break;
    case Kind::coffeeBar:
        IsoFurniture::coffeeBar(ink, p, style);
        break;
    case Kind::table:
        IsoFurniture::table(ink, prop.footprint, style);
        break;
    case Kind::plant:
    case Kind::planter:
        OfficeBotanicalArt::draw(context, ink.point(p.x(), p.y(), 0), prop.kind == Kind::planter, style);
        break;
    case Kind::car:
        IsoFurniture::car(ink, p);
        break;
    case Kind::toolBench:
        IsoFurniture::toolBench(ink, p);
        break;
    case Kind::benchLink:
        benchLink(ink, prop, style);
        break;
    case Kind::glassPartition:
        glassPartition(ink, prop);
        break;
    case Kind::sourceCabinet:
        IsoFurniture::sourceCabinet(ink, p);
        break;
    }
}

} // namespace lnh::OfficeIsometricArt
