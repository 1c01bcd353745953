#pragma once

// Small pieces that the automation page, its event section and their sheets build alike.

#include "viewblocks/kit/OfficeSelectOption.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QScrollArea;
class QWidget;

namespace lnh {

class OfficeSelect;
class SpacedLabel;

namespace automationviews {

// `font` with its letters `spacing` points apart (negative draws them closer).
QFont spaced(QFont font, qreal spacing);

// A label named `objectName` showing the symbol `name` in `colour` at `points`, centred; the
// symbol's name and colour stay on the label as the properties "symbolName" and "symbolColour".
QLabel* symbol(const QString& name, const QString& objectName, const QColor& colour, qreal points, QWidget* parent);

// A wrapping text named `name` whose lines stand `gap` points apart.
SpacedLabel* spacedText(const QString& name, const QString& text, const QFont& font, const QColor& colour, qreal gap,
                        QWidget* parent);

// A choice of a sheet's form, empty until an option is chosen.
OfficeSelect* select(const QString& title, const QString& name, QWidget* parent);

// The numbers from 0 to `count` - 1 as two-digit options, for hours and minutes.
QList<OfficeSelectOption> numberOptions(int count);

// A whole number as the owner writes it in the current locale, group separators allowed; nothing
// for any other text.
std::optional<qint64> wholeNumber(const QString& text);

// The scrolling part of a sheet between its header and its footer, named "form": no frame, no
// horizontal scroll bar, and no background of its own, so that the sheet's shows through.
QScrollArea* formScroll(QWidget* parent);

// A refusal under a list: an orange mark before `text`, which is named "issue".
QWidget* issueLine(const QString& text, QWidget* parent);

// Takes a sheet off the screen and forgets it. It is deleted after the current event, since the
// sheet may be the one whose button asked to close.
template <class Sheet>
void dismiss(QPointer<Sheet>& sheet)
{
    if (Sheet* shown = sheet) {
        sheet = nullptr;
        shown->hide();
        shown->deleteLater();
    }
}

} // namespace automationviews

} // namespace lnh
