#pragma once

// Where a view that a later issue of this project builds will stand, a quiet line says so, so
// that the window is usable and honest meanwhile.

#include <QString>

class QWidget;

namespace lnh::panels {

// A muted, centred, wrapping label: "<what> comes with issue <issue>."
QWidget* laterPlaceholder(const QString& what, int issue, QWidget* parent = nullptr);
// Its text.
QString laterText(const QString& what, int issue);

} // namespace lnh::panels
