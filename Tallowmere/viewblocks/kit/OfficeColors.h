#pragma once

// The application's named colours. Each read looks up the current interface theme, so a view that
// reads them while painting follows a theme switch on its next repaint.

#include <QColor>

#include <array>

class QScrollBar;
class QWidget;

namespace lnh {
enum class InterfaceTheme;
}

namespace lnh::OfficeColors {

QColor desk();        // darkest background surface
QColor rail();        // background of the sidebar, rails and floor areas
QColor panel();       // raised panel surface
QColor line();        // borders and separators
QColor muted();       // secondary text
QColor mint();        // accent
QColor accentShade(); // darker accent, the lower stop of the accent gradient
QColor onAccent();    // text and icons drawn on the accent
QColor green();       // working state and finished work; the same in every theme
QColor orange();      // the system orange of what wants the owner's eye; the same in every theme
QColor teal();        // the system teal of work under way; the same in every theme
QColor red();         // the system red of failures; the same in every theme

// The samples that preview a theme beside the theme picker: its desk, panel, line and mint, each
// packed as 0xRRGGBB, in that order.
std::array<quint32, 4> swatches(InterfaceTheme theme);

// `colour` at the given opacity.
QColor withAlpha(QColor colour, qreal alpha);
// The colour a widget's text draws in, whatever role it reads it from (a label inside a button
// reads the button's text role); nothing changes when it already has it.
void setTextColour(QWidget* widget, const QColor& colour);
// Fills the widget's background with the colour.
void fillBackground(QWidget* widget, const QColor& colour);
// A thin vertical scroll bar without arrows, for a column whose own content needs the room.
void thinScrollBar(QScrollBar* bar);

} // namespace lnh::OfficeColors
