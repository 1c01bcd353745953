#pragma once

// A control that is off says why. Its tooltip tells the reason while it is disabled (and with it
// what assistive technology reads as its description); the tooltip it had before comes back once it
// is enabled again, so that no reason outlives the state it explained.

class QString;
class QWidget;

namespace lnh::kit {

// Enables `control` when `reason` is empty; otherwise disables it and makes `reason` its tooltip.
void setEnabledOr(QWidget* control, const QString& reason);

} // namespace lnh::kit
