#pragma once

// How wide the task inspector opens: 860 points where there is room, narrower on a small screen or
// in a small window, never narrower than 520.

#include <optional>

namespace lnh::JobInspectorSizing {

// Read anew from the application's main window and its screen.
int width();
// The same from given readings: the visible width of the main window's screen (none without a
// screen) and the width of its content (none without a main window).
int widthFor(std::optional<int> screenWidth, std::optional<int> windowWidth);

} // namespace lnh::JobInspectorSizing
