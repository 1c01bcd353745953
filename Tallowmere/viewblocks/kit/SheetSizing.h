#pragma once

// How tall the office's large sheets open: as tall as they would like, but never taller than the
// screen or the window they cover allow.

#include <optional>

namespace lnh::SheetSizing {

// The height for `preferred` points, read anew from the application's main window and its screen.
int height(int preferred);
// The same from given readings: the visible height of the window's screen (none without a
// screen) and the height of the window's content (none without a window).
int heightFor(int preferred, std::optional<int> screenHeight, std::optional<int> windowHeight);

} // namespace lnh::SheetSizing
