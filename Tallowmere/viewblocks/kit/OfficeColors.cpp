#include "viewblocks/kit/OfficeColors.h"

#include "viewblocks/kit/OfficeAppearance.h"

#include <QScrollBar>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace lnh::OfficeColors {

namespace {

// Packed 0xRRGGBB values of one colour under each theme.
struct Themed {
    quint32 voq;
    quint32 classicGold;

    quint32 in(InterfaceTheme theme) const { return theme == InterfaceTheme::classicGold ? classicGold : voq; }
};

constexpr Themed deskValues{0x060608, 0x121214};
constexpr Themed railValues{0x0B0B0F, 0x1B1B1E};
constexpr Themed panelValues{0x171719, 0x1C1C1F};
constexpr Themed lineValues{0x252529, 0x303034};
constexpr Themed mutedValues{0x99999D, 0x96958F};
constexpr Themed mintValues{0xAEFE01, 0xF0C65B};
constexpr Themed accentShadeValues{0x9CE300, 0xD8B35A};
constexpr Themed onAccentValues{0x060608, 0x29251D};

QColor themed(const Themed& values)
{
    const quint32 value = values.in(OfficeAppearance::shared().theme());
    return QColor::fromRgb(qRed(value), qGreen(value), qBlue(value));
}

} // namespace

QColor desk() { return themed(deskValues); }
QColor rail() { return themed(railValues); }
QColor panel() { return themed(panelValues); }
QColor line() { return themed(lineValues); }
QColor muted() { return themed(mutedValues); }
QColor mint() { return themed(mintValues); }
QColor accentShade() { return themed(accentShadeValues); }
QColor onAccent() { return themed(onAccentValues); }
QColor green() { return QColor::fromRgb(136, 198, 165); }
QColor orange() { return QColor::fromRgb(255, 159, 10); }
QColor teal() { return QColor::fromRgb(64, 200, 224); }
QColor red() { return QColor::fromRgb(255, 69, 58); }

std::array<quint32, 4> swatches(InterfaceTheme theme)
{
    return {deskValues.in(theme), panelValues.in(theme), lineValues.in(theme), mintValues.in(theme)};
}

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

void thinScrollBar(QScrollBar* bar)
{
    // The handle stands out from the dark columns by three to one, as a control that tells of more
    // below should: a fainter one goes unseen.
    bar->setStyleSheet(
        u"QScrollBar:vertical { width: 5px; background: transparent; margin: 0; }"
        u"QScrollBar::handle:vertical { background: rgba(255, 255, 255, 102); border-radius: 2px; min-height: 18px; }"
        u"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        u"QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"_s);
}

} // namespace lnh::OfficeColors
