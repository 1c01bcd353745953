#pragma once

// The workstation pieces: an agent's desk with its monitor and desk items, and the office chair
// in front of it. Fixed arrangements of flat-shaded blocks around the anchor (the prop's
// position); the prop's shadow is the caller's. Wood and upholstery come from the palette of the
// style and the ink's furnishing, everything else is fixed.

#include "model/WorkRecords.h"
#include "viewblocks/floor-art/IsoInk.h"

#include <QPointF>

namespace lnh::IsoFurniture {

// Faces +y: the monitor stands at the back, keyboard and chair side at the front. `active` lights
// the screen with lines of work, `selected` lays a rug under the whole desk. `variant` (0 to 3)
// picks the item on the desk's left: a mug, a notepad, a book or a pen cup; a manager's desk
// always has the mug as well, and a small block at the back right.
void desk(const IsoInk& ink, QPointF at, bool manager, bool active, bool selected, OfficeStyle style, int variant);

// The back stands at +y; a manager's back is taller and has armrests.
void chair(const IsoInk& ink, QPointF at, bool manager, OfficeStyle style);

} // namespace lnh::IsoFurniture
