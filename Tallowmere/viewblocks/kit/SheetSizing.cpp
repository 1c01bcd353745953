#include "viewblocks/kit/SheetSizing.h"

#include "viewblocks/kit/MainWindowReading.h"

#include <algorithm>

namespace lnh::SheetSizing {

int heightFor(int preferred, std::optional<int> screenHeight, std::optional<int> windowHeight)
{
    const int screen = screenHeight ? *screenHeight - 100 : 800;
    const int window = windowHeight ? *windowHeight - 32 : preferred;
    return std::max(360, std::min({preferred, screen, window}));
}

int height(int preferred)
{
    const MainWindowReading reading = MainWindowReading::now();
    return heightFor(preferred, reading.screen ? std::optional(reading.screen->height()) : std::nullopt,
                     reading.content ? std::optional(reading.content->height()) : std::nullopt);
}

} // namespace lnh::SheetSizing
