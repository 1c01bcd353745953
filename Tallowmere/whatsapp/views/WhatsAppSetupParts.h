#pragma once

// The small pieces the WhatsApp setup sheet and its linked channel page share: the numbered step
// heading, a review row of label and value, a counter, muted notes, a line of a symbol beside a
// text and the rounded boxes the sheet's blocks sit on. Texts given to them are shown as written.

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace lnh {

class SpacedLabel;

namespace whatsappviews {

// The step's number in a faint accent circle beside its title.
QWidget* stepHeading(const QString& number, const QString& title, QWidget* parent);

// One review row: the label, muted, at the leading edge and the value, selectable, at the trailing
// edge.
QWidget* fact(const QString& label, const QString& value, QWidget* parent);

// A count above its title; the count's label (named "metricValue") is handed back in `value` for
// views that change it.
QWidget* metric(const QString& title, int count, QLabel*& value, QWidget* parent);

// A muted text wrapping onto more lines, `lineGap` points apart.
SpacedLabel* note(const QString& name, const QString& text, qreal size, qreal lineGap, QWidget* parent);

// A symbol beside a wrapping text, both in `colour` at font `size`, the symbol named `name` +
// "Symbol" (its accessible name is the symbol) and the text `name` + "Text", handed back in `text`.
QWidget* symbolText(const QString& name, const QString& symbol, const QColor& colour, qreal size, qreal lineGap,
                    SpacedLabel*& text, QWidget* parent);

// Shows `symbol` in `colour` at `points` in the label and names it, so that tests can read it back.
void showSymbol(QLabel* label, const QString& symbol, const QColor& colour, qreal points);

// A rounded box in a theme colour (`colour` read at every paint) at `opacity`, holding a column or
// row its caller lays out.
QWidget* roundedBox(QColor (*colour)(), qreal radius, qreal opacity, QWidget* parent);

} // namespace whatsappviews

} // namespace lnh
