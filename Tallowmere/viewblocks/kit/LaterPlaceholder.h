#pragma once

// Where a view that is not built yet will stand, a quiet line says so, so that the window is usable
// and honest meanwhile.

#include <QString>

class QDialog;
class QWidget;

namespace lnh::kit {

// A muted, centred, wrapping label: "<what> is not available yet."
QWidget* laterPlaceholder(const QString& what, QWidget* parent = nullptr);
// The answer of a control whose part of the office is not built yet, so that no control does
// nothing: opens a sheet over `control`'s window that holds only such a line about `what` and
// "Close". The sheet deletes itself when closed; it is returned so that a caller can tell whether it
// is still open.
QDialog* showLater(const QString& what, QWidget* control);

} // namespace lnh::kit
