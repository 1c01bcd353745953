#include "viewblocks/kit/OfficeWidgetStyle.h"

#include "viewblocks/kit/OfficeColors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// What a control shows on the office's darkest surface.
QImage drawnOnDesk(QWidget& control, QSize size)
{
    control.resize(size);
    control.ensurePolished();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(OfficeColors::desk());
    control.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

struct Tally {
    int light = 0;  // lightness over a half: what a light theme's control would show
    int accent = 0; // the accent colour, give or take a little
    int edge = 0;   // neither the desk nor light: a visible dark edge or body
};

Tally tally(const QImage& image, QRect area)
{
    const QColor desk = OfficeColors::desk();
    const QColor mint = OfficeColors::mint();
    Tally counted;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - mint.red()) < 12 && std::abs(pixel.green() - mint.green()) < 12 &&
                std::abs(pixel.blue() - mint.blue()) < 12)
                ++counted.accent;
            else if (pixel.lightnessF() > 0.5)
                ++counted.light;
            else if (std::abs(pixel.lightness() - desk.lightness()) > 6)
                ++counted.edge;
        }
    return counted;
}

// Fusion drew the box's edge from the window colour, invisible on the office's near-black, and
// the drop-down's body as a grey slab; the office's style draws both dark with a visible edge,
// and a checked box in the accent.
TEST(OfficeWidgetStyle, CheckBoxesAndDropDownsAreDarkWithAVisibleEdgeAndTheAccentWhenChecked)
{
    OfficeWidgetStyle style;
    const int indicator = style.pixelMetric(QStyle::PM_IndicatorWidth);

    const struct {
        const char* name;
        Qt::CheckState state;
        bool accent;
    } boxes[] = {
        {"unchecked", Qt::Unchecked, false},
        {"checked", Qt::Checked, true},
        {"partly", Qt::PartiallyChecked, true},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.name);
        QCheckBox check;
        check.setStyle(&style);
        check.setTristate(true);
        check.setCheckState(box.state);
        const QImage image = drawnOnDesk(check, QSize(indicator + 4, indicator + 4));
        const Tally counted = tally(image, QRect(0, 0, indicator + 4, indicator + 4));
        EXPECT_EQ(counted.accent > indicator * indicator / 2, box.accent);
        if (!box.accent) {
            EXPECT_EQ(counted.light, 0);
            EXPECT_GT(counted.edge, indicator * 2) << "the box shows against the desk";
        }
    }

    QComboBox select;
    select.setStyle(&style);
    select.addItems({u"Office defaults"_s, u"Dana"_s});
    QPalette text = select.palette();
    text.setColor(QPalette::ButtonText, QColor(236, 236, 236));
    select.setPalette(text);
    const QImage image = drawnOnDesk(select, QSize(220, 30));
    // The body right of the text and left of the chevron.
    const Tally body = tally(image, QRect(150, 4, 30, 22));
    EXPECT_EQ(body.light, 0);
    EXPECT_EQ(body.accent, 0);
    EXPECT_GT(body.edge, 30 * 22 / 2) << "the body shows against the desk";
}

} // namespace
} // namespace lnh
