#pragma once

// A sheet that leaves its dismissal to its opener, so that the opener can keep one sheet at a time
// and know when it goes.

#include <QDialog>

#include <functional>

namespace lnh {

// "Cancel", the close button and Escape call `close`. Without one the sheet closes itself.
class OpenerDismissedDialog : public QDialog {
    Q_OBJECT

public:
    explicit OpenerDismissedDialog(std::function<void()> close, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

public Q_SLOTS:
    void reject() override;

protected:
    // Asks the opener to close the sheet.
    void dismiss();

private:
    std::function<void()> close_;
};

} // namespace lnh
