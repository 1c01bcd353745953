#include "viewblocks/kit/JobInspectorSizing.h"

#include "viewblocks/kit/MainWindowReading.h"

#include <algorithm>

namespace lnh::JobInspectorSizing {

int widthFor(std::optional<int> screenWidth, std::optional<int> windowWidth)
{
    const int screen = screenWidth ? *screenWidth - 80 : 1200;
    const int window = windowWidth ? *windowWidth - 40 : 880;
    return std::max(520, std::min({860, screen, window}));
}

int width()
{
    const MainWindowReading reading = MainWindowReading::now();
    return widthFor(reading.screen ? std::optional(reading.screen->width()) : std::nullopt,
                    reading.content ? std::optional(reading.content->width()) : std::nullopt);
}

} // namespace lnh::JobInspectorSizing
