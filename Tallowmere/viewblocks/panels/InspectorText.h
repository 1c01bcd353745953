#pragma once

// The texts of the inspector's sections: verbatim labels (agents and the owner write what they
// show), in the sheet's text colour unless given one, and the monospaced type of times and
// receipts.

#include "model/Date.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace lnh::inspector {

// One line or a wrapped paragraph of plain text; an invalid colour keeps the sheet's.
QLabel* plainLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent);
// The same, wrapping at the width it is given.
QLabel* wrappingLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent);
// A wrapped paragraph the owner can select and copy.
QLabel* selectableLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent);
// The system's fixed-pitch type at a design size.
QFont monospaced(qreal size);
// The day with the month's short name and no weekday, then the short time of day, in the user's
// locale: "14 May 2025, 09:12" in British English.
QString shortDayAndTime(const Date& date);

} // namespace lnh::inspector
