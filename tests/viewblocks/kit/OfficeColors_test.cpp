#include "viewblocks/kit/OfficeColors.h"

#include "model/AccountRecords.h"
#include "viewblocks/kit/OfficeAppearance.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

// The theme picker's samples, against the palette each theme paints with.
TEST(OfficeColors, TheSwatchesOfEachThemeAreItsDeskPanelLineAndMint)
{
    const struct {
        InterfaceTheme theme;
        std::array<quint32, 4> swatches;
    } themes[] = {
        {InterfaceTheme::voq, {0x060608, 0x171719, 0x252529, 0xAEFE01}},
        {InterfaceTheme::classicGold, {0x121214, 0x1C1C1F, 0x303034, 0xF0C65B}},
    };
    const InterfaceTheme before = OfficeAppearance::shared().theme();
    for (const auto& row : themes) {
        SCOPED_TRACE(rawValue(row.theme).toString().toStdString());
        EXPECT_EQ(OfficeColors::swatches(row.theme), row.swatches);
        // The samples preview exactly what the views draw with under that theme.
        OfficeAppearance::shared().setTheme(row.theme);
        const std::array<QColor, 4> drawn{OfficeColors::desk(), OfficeColors::panel(), OfficeColors::line(),
                                          OfficeColors::mint()};
        for (std::size_t index = 0; index < drawn.size(); ++index)
            EXPECT_EQ(drawn[index].rgb() & 0xFFFFFF, row.swatches[index]) << "swatch " << index;
    }
    OfficeAppearance::shared().setTheme(before);
}

} // namespace
} // namespace lnh
