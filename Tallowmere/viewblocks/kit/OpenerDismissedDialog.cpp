#include "viewblocks/kit/OpenerDismissedDialog.h"

namespace lnh {

OpenerDismissedDialog::OpenerDismissedDialog(std::function<void()> close, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), close_(std::move(close))
{
}

void OpenerDismissedDialog::reject()
{
    dismiss();
}

void OpenerDismissedDialog::dismiss()
{
    if (close_)
        close_();
    else
        QDialog::reject();
}

} // namespace lnh
