#include "ui/extensions/ExtensionConfigurationSheet.h"

namespace lnh {

ExtensionConfigurationSheet::ExtensionConfigurationSheet(ManagedExtension item, ExtensionCenter& center, QWidget* parent)
    : QDialog(parent), item_(std::move(item)), center_(center)
{
    setWindowModality(Qt::WindowModal);
}

} // namespace lnh
