#include "ui/panels/OfficeButtons.h"

#include "ui/floor/OfficeColors.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The row drawn on black.
QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// `colour` at `alpha` over black.
QColor overBlack(const QColor& colour, qreal alpha)
{
    return QColor::fromRgbF(float(colour.redF() * alpha), float(colour.greenF() * alpha), float(colour.blueF() * alpha));
}

void expectNear(const QColor& actual, const QColor& expected, const char* what)
{
    EXPECT_NEAR(actual.red(), expected.red(), 3) << what;
    EXPECT_NEAR(actual.green(), expected.green(), 3) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), 3) << what;
}

TEST(OfficeNavigationButton, TheSelectedRowHasItsMarkerAndAccentBackground)
{
    OfficeRailButton row(u"tray"_s, u"Inbox"_s);
    row.resize(230, 36);
    const int middle = 18;

    QImage image = rendered(row);
    expectNear(image.pixelColor(2, middle), Qt::black, "no marker while not selected");
    expectNear(image.pixelColor(120, 3), Qt::black, "no background while not selected");

    row.setSelected(true);
    image = rendered(row);
    expectNear(image.pixelColor(2, middle), OfficeColors::mint(), "the marker on the leading edge");
    expectNear(image.pixelColor(2, middle - 10), overBlack(OfficeColors::mint(), 0.1), "the marker is 17 tall");
    expectNear(image.pixelColor(120, 3), overBlack(OfficeColors::mint(), 0.1), "the accent background");

    // Pressing dims the whole row, also a disabled one.
    row.setEnabled(false);
    row.setDown(true);
    image = rendered(row);
    // The marker at 0.72 over the background at 0.72.
    expectNear(image.pixelColor(2, middle), overBlack(OfficeColors::mint(), 0.72 + 0.28 * 0.1 * 0.72), "a pressed row at 0.72");
}

TEST(OfficeNavigationButton, TheRowLabelFollowsSelectionAndState)
{
    OfficeRailButton row(u"tray"_s, u"Inbox"_s);
    EXPECT_EQ(row.accessibleName(), u"Inbox"_s);
    EXPECT_EQ(row.foreground().rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(row.foreground().alphaF(), 0.78, 0.01);
    EXPECT_EQ(row.labelFont().weight(), QFont::Medium);
    EXPECT_GE(row.sizeHint().height(), 36);

    row.setSelected(true);
    EXPECT_EQ(row.foreground(), OfficeColors::mint());
    EXPECT_EQ(row.labelFont().weight(), QFont::DemiBold);

    row.setEnabled(false);
    EXPECT_EQ(row.foreground().rgb(), OfficeColors::muted().rgb());
    EXPECT_LT(row.foreground().alphaF(), 0.5) << "a disabled row is dimmed, selected or not";

    const int shortWidth = row.sizeHint().width();
    row.setTitle(u"Inbox · 12"_s);
    EXPECT_GT(row.sizeHint().width(), shortWidth);
    EXPECT_EQ(row.accessibleName(), u"Inbox · 12"_s);
    EXPECT_LT(row.minimumSizeHint().width(), shortWidth) << "a long title is elided, not widening the column";
}

TEST(OfficeQuietButton, ASymbolAndAColourOfTheCallers)
{
    OfficeQuietButton button(u"Pause"_s);
    const QSize plain = button.sizeHint();
    button.setSymbol(u"pause"_s);
    EXPECT_GT(button.sizeHint().width(), plain.width());
    EXPECT_EQ(button.sizeHint().height(), plain.height());

    EXPECT_EQ(button.foreground(), QColor(228, 226, 220));
    button.setForeground(OfficeColors::orange());
    EXPECT_EQ(button.foreground(), OfficeColors::orange());
    button.setEnabled(false);
    EXPECT_EQ(button.foreground().rgb(), OfficeColors::muted().rgb()) << "disabled looks the same for every caller";
    button.setEnabled(true);
    button.setForeground(QColor());
    EXPECT_EQ(button.foreground(), QColor(228, 226, 220));
}

} // namespace
} // namespace lnh
