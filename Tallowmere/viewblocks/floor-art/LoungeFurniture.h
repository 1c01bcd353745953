#pragma once

// The furniture of the floor that is not a workstation: the lounge's armchair and sofa, the
// bookcase, the coffee bar, the meeting table, the tool bench and the source cabinet. Each is a
// fixed arrangement of flat-shaded blocks around its anchor (the prop's position), painted in a
// fixed order with the given ink; the prop's shadow is the caller's. Only the sofa turns, only
// the table scales, and finish colours come from the palette of the style and the ink's
// furnishing.

#include "model/WorkRecords.h"
#include "viewblocks/floor-art/IsoInk.h"
#include "viewblocks/floor-art/OfficeIsometricProp.h"

#include <QPointF>
#include <QRectF>

namespace lnh::IsoFurniture {

// Fixed upholstery: the style is taken for symmetry with the other pieces and does not show.
void armchair(const IsoInk& ink, QPointF at, OfficeStyle style);
// Teal in the `executive` look, terracotta for `atelier` and `garden`; `positiveY` has its back
// towards the rear wall, `negativeY` is its mirror across the anchor.
void sofa(const IsoInk& ink, QPointF at, OfficeStyle style, OfficeIsometricProp::Facing facing);
// Open on its +x side.
void bookcase(const IsoInk& ink, QPointF at, OfficeStyle style);
// Front on +y; an espresso machine and a sink on the worktop, or a tea corner for `garden`.
void coffeeBar(const IsoInk& ink, QPointF at, OfficeStyle style);
// Covers `footprint`, with a notebook, a book and a mug around its centre.
void table(const IsoInk& ink, const QRectF& footprint, OfficeStyle style);
// Front on +x, with a pegboard of tools along its back.
void toolBench(const IsoInk& ink, QPointF at);
// Front on +x: two drawers of folders under a tray.
void sourceCabinet(const IsoInk& ink, QPointF at);

} // namespace lnh::IsoFurniture
