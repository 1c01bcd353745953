#include "viewblocks/kit/SheetSizing.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

TEST(SheetSizing, ThePreferredHeightWhereScreenAndWindowAllow)
{
    const struct {
        std::optional<int> screen;
        std::optional<int> window;
        int height;
    } cases[] = {
        {1000, 900, 760}, {820, 900, 720}, {1000, 600, 568}, {std::nullopt, std::nullopt, 760}, {400, 300, 360},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.value_or(-1) << " " << c.window.value_or(-1));
        EXPECT_EQ(SheetSizing::heightFor(760, c.screen, c.window), c.height);
    }
}

} // namespace
} // namespace lnh
