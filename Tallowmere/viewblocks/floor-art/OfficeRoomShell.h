#pragma once

// The fixed part of an office picture, painted before any furniture or person: the floor slab
// and its boards, tiles or concrete, the rugs, the left and rear walls with their skirting,
// finish, coping and corner posts, the fixtures that hang on them, the shadows the walls cast and,
// when a name is given, the office's name sign. What it paints follows only from the plan's style,
// furnishing, size, amenity corner and free wall ranges, so every floor of an office has the same
// shell.

#include "viewblocks/floor-art/OfficeFloorPlan.h"
#include "viewblocks/floor-art/OfficeProjection.h"

#include <QString>

class QPainter;

namespace lnh::OfficeIsometricArt {

// Paints the shell of `plan` through `projection`, whose wall height is also the walls' height.
// The floor index is not used. An empty office name shows no sign (the animated floor passes
// none; the room miniature passes the office's name). Leaves the painter's state as it was.
void drawShell(const OfficeFloorPlan& plan, int floor, QPainter& context, const OfficeProjection& projection,
               const QString& officeName);

} // namespace lnh::OfficeIsometricArt
