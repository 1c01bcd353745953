#pragma once

// The window-modal sheet that confirms removing an extension from an office and says what goes and
// what stays.

#include "extensions/ExtensionRecords.h"

#include <QDialog>
#include <QString>

#include <functional>

namespace lnh {

class ExtensionRemovalSheet : public QDialog {
    Q_OBJECT

public:
    // `remove` carries out the removal; the sheet closes (accepted) after a success and shows a
    // failure. "Cancel" and Escape close it rejected.
    ExtensionRemovalSheet(QString name, QString symbol, QString officeName, int grantCount,
                          std::function<ExtensionExpected<void>()> remove, QWidget* parent = nullptr);

private:
    std::function<ExtensionExpected<void>()> remove_;
};

} // namespace lnh
