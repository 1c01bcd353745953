#include "viewblocks/kit/JobInspectorSizing.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

TEST(JobInspectorSizing, TheNarrowestOfRoomScreenAndWindowButAtLeast520)
{
    const struct {
        std::optional<int> screen;
        std::optional<int> window;
        int width;
    } cases[] = {
        {1440, 1000, 860}, {1440, 700, 660}, {1440, 500, 520}, {900, std::nullopt, 820},
        {std::nullopt, std::nullopt, 860}, {600, 1000, 520},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.value_or(-1) << " " << c.window.value_or(-1));
        EXPECT_EQ(JobInspectorSizing::widthFor(c.screen, c.window), c.width);
    }
}

} // namespace
} // namespace lnh
