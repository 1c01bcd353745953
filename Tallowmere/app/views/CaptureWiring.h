#pragma once

// Where the capture controller meets the rest of the app: the store makes it on first use, and it
// follows the hot-key choice kept in the lifecycle controller's preferences.

#include "capture/CaptureController.h"

namespace lnh {

class OfficeStore;

namespace capture {

// Lets the store make its capture controller on first use, with `setup`'s panels and hot key.
void install(OfficeStore& store, CaptureSetup setup);
// The store's capture controller when it is this one; null when none is installed.
CaptureController* controller(OfficeStore& store);

} // namespace capture

} // namespace lnh
