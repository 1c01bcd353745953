#pragma once

// Where a view that a later issue of this project builds will stand, a quiet line says so, so
// that the window is usable and honest meanwhile.

#include <QString>

class QDialog;
class QWidget;

namespace lnh::panels {

// A muted, centred, wrapping label: "<what> comes with issue <issue>.", or "<what> comes with a
// later issue." for an issue not yet filed (0).
QWidget* laterPlaceholder(const QString& what, int issue, QWidget* parent = nullptr);
// Its text.
QString laterText(const QString& what, int issue);
// A sheet over `parent`'s window that holds only such a line, `text`, and "Close", which rejects it.
// The caller opens it.
QDialog* laterSheet(const QString& text, QWidget* parent);

} // namespace lnh::panels
