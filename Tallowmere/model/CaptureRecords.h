#pragma once

// The capture hot key's combinations as they are stored: the app's preferences keep the owner's
// choice, and the capture subsystem binds it.

#include "model/Json.h"

namespace lnh {

LNH_ENUM(CaptureShortcutPreset, controlOptionShiftSpace, controlOptionShiftJ, controlOptionShiftK)

} // namespace lnh
