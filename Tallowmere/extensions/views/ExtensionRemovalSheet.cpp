#include "extensions/views/ExtensionRemovalSheet.h"

namespace lnh {

ExtensionRemovalSheet::ExtensionRemovalSheet(QString name, QString symbol, QString officeName, int grantCount,
                                             std::function<ExtensionExpected<void>()> remove, QWidget* parent)
    : QDialog(parent), remove_(std::move(remove))
{
    Q_UNUSED(name);
    Q_UNUSED(symbol);
    Q_UNUSED(officeName);
    Q_UNUSED(grantCount);
    setWindowModality(Qt::WindowModal);
}

} // namespace lnh
