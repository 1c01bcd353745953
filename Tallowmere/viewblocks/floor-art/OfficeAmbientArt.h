#pragma once

// The small moving details that keep the floor alive while it animates: a cursor stepping
// across the monitor and a pulsing status light on the workstation of an agent at work, and
// wisps of steam rising from the coffee bar. The scene draws them right after their prop. The
// picture is a pure function of the phase, so the same moment always looks the same.

#include "model/WorkRecords.h"
#include "viewblocks/floor-art/OfficeIsometricProp.h"
#include "viewblocks/floor-art/OfficeProjection.h"

class QPainter;

namespace lnh {

class OfficeAmbientArt {
public:
    OfficeAmbientArt() = delete;

    // Draws the details of `prop` at `phase`, the animation time in seconds. `active` says, for a
    // workstation, that its agent is working; an idle workstation and every piece but the
    // workstation and the coffee bar get nothing, and so does a phase that is not finite. The
    // painter is left as it was found.
    static void draw(const OfficeIsometricProp& prop, QPainter& context, const OfficeProjection& projection,
                     OfficeStyle style, bool active, double phase);
};

} // namespace lnh
