#pragma once

// Labels that show one of the office's symbols.

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace lnh::kit {

// An empty label named `name` that centres the symbol its view gives it later, for views whose
// symbol follows their state.
QLabel* symbolLabel(const QString& name, QWidget* parent);
// A label showing `symbol` in `colour` at `points`, centred in a square of the symbol's size with
// `room` pixels more on every side.
QLabel* symbolLabel(const QString& symbol, const QColor& colour, qreal points, QWidget* parent, int room = 0);

} // namespace lnh::kit
