#include "ui/icons/OfficeIcons.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(OfficeIcons, ASymbolIsDrawnInTheCallersColour)
{
    EXPECT_TRUE(OfficeIcons::names().contains(u"hand.raised"_s));
    EXPECT_TRUE(OfficeIcons::has(u"bubble.left"_s));
    EXPECT_FALSE(OfficeIcons::has(u"no.such.symbol"_s));
    EXPECT_TRUE(OfficeIcons::pixmap(u"no.such.symbol"_s, Qt::red, 16).isNull());

    const QPixmap drawn = OfficeIcons::pixmap(u"checkmark.bubble"_s, QColor(174, 254, 1), 16, 2);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.size(), QSize(32, 32));
    EXPECT_EQ(drawn.devicePixelRatio(), 2);
    const QImage image = drawn.toImage();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255) {
                ++painted;
                EXPECT_EQ(pixel.rgb(), QColor(174, 254, 1).rgb());
            }
        }
    EXPECT_GT(painted, 20) << "the outline is drawn";
    EXPECT_LT(painted, 32 * 32 / 2) << "as an outline, not a filled square";
}

} // namespace
} // namespace lnh
