#pragma once

// What the office window's creation sheets share around their rows: a window-modal dialog of a
// fixed width on the panel colour, always dark, and a bottom row of a quiet "Cancel", which Escape
// also presses, and one primary button, which Return presses while it is enabled.

#include <QString>

class QBoxLayout;
class QDialog;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;

namespace OfficeSheetFrame {

void dress(QDialog& sheet, const QString& title, int width);
// Adds the button row to `column` and returns its "Cancel"; `cancelLeading` puts "Cancel" at the
// leading edge, else beside the primary button.
OfficeQuietButton* addButtons(QDialog& sheet, QBoxLayout& column, OfficePrimaryButton& primary, bool cancelLeading);
// Takes the height the shown rows need at the sheet's width, within the screen and the window.
void fitHeight(QDialog& sheet, int width);

} // namespace OfficeSheetFrame

} // namespace lnh
