#include "ui/extensions/ManagedExtensionsView.h"

namespace lnh {

ManagedExtensionsView::ManagedExtensionsView(OfficeStore& store, Office office, ManagedExtensionScreen screen,
                                             QWidget* parent)
    : QWidget(parent), store_(store), office_(std::move(office)), screen_(screen)
{
}

} // namespace lnh
