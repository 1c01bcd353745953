#pragma once

// A warning for something the owner asked for that could not be done, and what they can do
// instead: a message over the window of the control it came from, modal to that window only.

#include <QString>

class QWidget;

namespace lnh {

// Shows the warning `text` titled `title`, with `detail` below it, over `near`'s window (the active
// window when there is none); it goes when answered. Its texts can be selected, so that an address
// or a path in them can be copied. `name` names the message for tests and the gallery.
void showWindowWarning(QWidget* near, const QString& name, const QString& title, const QString& text,
                       const QString& detail);

} // namespace lnh
