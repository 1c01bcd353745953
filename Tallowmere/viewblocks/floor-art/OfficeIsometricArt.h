#pragma once

// The one way a piece of furniture gets onto a floor picture: a soft shadow on the floor, then
// the piece itself. The animated floor calls it once per prop in depth order, the room miniature
// calls it with every desk idle and unselected.

#include "model/OfficeFurnishing.h"
#include "model/WorkRecords.h"
#include "viewblocks/floor-art/OfficeIsometricProp.h"
#include "viewblocks/floor-art/OfficeProjection.h"

#include <optional>

class QPainter;

namespace lnh::OfficeIsometricArt {

// Draws `prop` through `projection`. `active` (the desk's agent is working) and `selected` reach
// only a workstation's desk. The painter's state is left as it was found.
void draw(const OfficeIsometricProp& prop, QPainter& context, const OfficeProjection& projection, OfficeStyle style,
          const std::optional<OfficeFurnishing>& furnishing, bool active, bool selected);

} // namespace lnh::OfficeIsometricArt
