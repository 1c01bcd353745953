#pragma once

// The column of a page that holds one form, such as a connection form: centred in the page, 30
// from its edges, no wider than the form's measure, with whatever room is left on either side.

#include <Qt>

class QString;
class QWidget;

namespace lnh::kit {

// Lays `page` out around a new, empty column named `name` and returns the column, for the form to
// give its own layout. `alignment` places the column in the page's height (none: the full height).
QWidget* formColumn(QWidget& page, const QString& name, int maximumWidth, Qt::Alignment alignment = {});

} // namespace lnh::kit
