#include "ui/floor/OfficeColors.h"

#include "ui/floor/OfficeAppearance.h"

#include <QWidget>

namespace lnh::OfficeColors {

namespace {

// Packed 0xRRGGBB values of one colour under each theme.
QColor themed(QRgb voq, QRgb classicGold)
{
    const QRgb value = OfficeAppearance::shared().theme() == InterfaceTheme::classicGold ? classicGold : voq;
    return QColor::fromRgb(qRed(value), qGreen(value), qBlue(value));
}

} // namespace

QColor desk() { return themed(0x060608, 0x121214); }
QColor rail() { return themed(0x0B0B0F, 0x1B1B1E); }
QColor panel() { return themed(0x171719, 0x1C1C1F); }
QColor line() { return themed(0x252529, 0x303034); }
QColor muted() { return themed(0x99999D, 0x96958F); }
QColor mint() { return themed(0xAEFE01, 0xF0C65B); }
QColor accentShade() { return themed(0x9CE300, 0xD8B35A); }
QColor onAccent() { return themed(0x060608, 0x29251D); }
QColor green() { return QColor::fromRgb(136, 198, 165); }
QColor orange() { return QColor::fromRgb(255, 159, 10); }
QColor teal() { return QColor::fromRgb(64, 200, 224); }
QColor red() { return QColor::fromRgb(255, 69, 58); }

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

void fillBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace lnh::OfficeColors
