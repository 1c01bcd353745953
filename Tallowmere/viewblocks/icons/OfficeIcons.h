#pragma once

// The window's symbols, drawn from the project's own SVG files. A symbol is asked for by its name
// ("hand.raised"); each name has one file, compiled in as a resource, drawn as a shape in the
// colour the caller gives.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace lnh::OfficeIcons {

// Whether a symbol of that name exists.
bool has(const QString& name);
// Every symbol name, sorted.
QStringList names();
// The symbol at `points` square in `colour`, for a screen of that pixel ratio; an empty pixmap
// for an unknown name.
QPixmap pixmap(const QString& name, const QColor& colour, qreal points, qreal devicePixelRatio = 1);

} // namespace lnh::OfficeIcons
