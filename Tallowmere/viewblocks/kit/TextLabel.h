#pragma once

// The office's plain labels: text shown as written, never as markup (agents and the owner write
// it), with an object name, a font and a text colour; the time of day they show; the lists'
// scroll area of rows and what stands in a list's place while it has nothing to show.

#include "model/Date.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QLabel;
class QLocale;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace lnh::kit {

QLabel* textLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent);
// Showing `text` from the start, wrapped onto more lines when `wrap`; an invalid colour keeps the
// one the label inherits, for views that colour their labels themselves.
QLabel* textLabel(const QString& name, const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
                  bool wrap = false);
// A command for the owner to copy into a terminal as it stands: monospaced, wrapping, selectable.
QLabel* commandLabel(const QString& name, const QString& command, QWidget* parent);
// The parent's font at a design size and weight.
QLabel* textLabel(const QString& name, qreal size, QFont::Weight weight, const QColor& colour, QWidget* parent);
// A symbol before a wrapping line of text, both in `colour` at `size`, 6 apart, the symbol at the
// top. The text's label, named `name` + "Text", is handed back in `text`; it can be selected when
// `selectable`, so that the owner can copy a failure.
QWidget* symbolLine(const QString& name, const QString& symbol, const QColor& colour, qreal size, QLabel*& text,
                    QWidget* parent, bool selectable = false);

// The time of day of `date` on this computer's clock, short, in `locale`.
QString timeOfDay(const QLocale& locale, const Date& date);
// What the line breaks of a wrapped text do: stand as the text has them, for texts made single-line
// beforehand, or each start a new line, the last line shown then taking the rest with spaces for them.
enum class LineBreaks { asWritten, kept };
// The lines of `text` wrapped at `width` in `font`, at most `lines` of them: the last one shown
// takes the rest of the text, cut with an ellipsis.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int lines,
                         LineBreaks breaks = LineBreaks::asWritten);
// The day of `date` on this computer's clock as the locale writes a long date, without the
// weekday and with the month's name cut short ("5 Jan 2026").
QString abbreviatedDate(const Date& date);

// A borderless, vertically scrolling area on the background behind it. Its layout of rows holds
// only a stretch: rows put before it stand from the top, rows added after it gather at the bottom.
struct RowsScroll {
    QScrollArea* area = nullptr;
    QVBoxLayout* rows = nullptr;
};
RowsScroll rowsScroll(const QString& name, int spacing, QWidget* parent);

// A centred symbol, title and optional description where a list has nothing to show. The title
// label is handed back, for views that change it later.
QWidget* unavailableView(const QString& name, const QString& symbol, QLabel*& title, const QString& description,
                         QWidget* parent);

} // namespace lnh::kit
