#include "ui/extensions/ExtensionDetailSections.h"

namespace lnh {

ExtensionGrantsSection::ExtensionGrantsSection(ExtensionDetailState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
}

void ExtensionGrantsSection::refresh() {}

ExtensionToolMarksSection::ExtensionToolMarksSection(ExtensionDetailState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
}

void ExtensionToolMarksSection::refresh() {}

ExtensionActivitySection::ExtensionActivitySection(ExtensionDetailState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
}

void ExtensionActivitySection::refresh() {}

} // namespace lnh
