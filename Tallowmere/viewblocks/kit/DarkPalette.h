#pragma once

#include <QPalette>

namespace lnh::office {

// The window is dark whatever the system's theme: `palette` with the office's dark colours.
QPalette darkPalette(QPalette palette);

} // namespace lnh::office
