#include "viewblocks/kit/RoundedFill.h"

#include "model/AccountRecords.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QImage>

#include <gtest/gtest.h>

namespace lnh {
namespace {

// `fill` drawn on black.
QImage drawn(RoundedFill& fill)
{
    QImage image(fill.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    fill.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void expectNear(const QColor& actual, const QColor& expected, const char* what)
{
    EXPECT_NEAR(actual.red(), expected.red(), 2) << what;
    EXPECT_NEAR(actual.green(), expected.green(), 2) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), 2) << what;
}

// The surface fills its rounded body and leaves the corners to what lies behind; the colour is the
// theme's at the time of painting, so a surface made before a change of theme shows the new one.
TEST(RoundedFill, FillsItsRoundedBodyInTheColourOfTheCurrentTheme)
{
    const InterfaceTheme before = OfficeAppearance::shared().theme();
    OfficeAppearance::shared().setTheme(InterfaceTheme::voq);
    RoundedFill fill(OfficeColors::panel, 10);
    fill.resize(80, 40);

    const QImage first = drawn(fill);
    expectNear(first.pixelColor(40, 20), OfficeColors::panel(), "the body");
    expectNear(first.pixelColor(0, 0), Qt::black, "a rounded corner");

    OfficeAppearance::shared().setTheme(InterfaceTheme::classicGold);
    expectNear(drawn(fill).pixelColor(40, 20), OfficeColors::panel(), "the body after the theme changed");
    OfficeAppearance::shared().setTheme(before);
}

// A faint fill lets what lies behind show through.
TEST(RoundedFill, LaysAFaintColourOnWhatLiesBehind)
{
    RoundedFill tint(OfficeColors::mint, 12, nullptr, 0.25);
    tint.resize(60, 60);
    const QColor mint = OfficeColors::mint();
    expectNear(drawn(tint).pixelColor(30, 30), QColor(qRound(mint.red() * 0.25), qRound(mint.green() * 0.25),
                                                      qRound(mint.blue() * 0.25)),
               "a quarter of the accent on black");
}

} // namespace
} // namespace lnh
