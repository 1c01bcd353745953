#include "viewblocks/kit/DisabledReason.h"

#include <QString>
#include <QVariant>
#include <QWidget>

namespace lnh::kit {

namespace {

// The control's own tooltip while a reason stands in its place, and that reason.
constexpr char usualToolTip[] = "lnhUsualToolTip";
constexpr char shownReason[] = "lnhDisabledReason";

} // namespace

void setEnabledOr(QWidget* control, const QString& reason)
{
    if (!control)
        return;
    const QVariant usual = control->property(usualToolTip);
    if (reason.isEmpty()) {
        if (usual.isValid()) {
            // A tooltip the control was given meanwhile is its own.
            if (control->toolTip() == control->property(shownReason).toString())
                control->setToolTip(usual.toString());
            control->setProperty(usualToolTip, QVariant());
            control->setProperty(shownReason, QVariant());
        }
        control->setEnabled(true);
        return;
    }
    // A tooltip the control was given since the last reason is its own now.
    if (!usual.isValid() || control->toolTip() != control->property(shownReason).toString())
        control->setProperty(usualToolTip, control->toolTip());
    control->setProperty(shownReason, reason);
    control->setToolTip(reason);
    control->setEnabled(false);
}

} // namespace lnh::kit
