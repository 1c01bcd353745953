#include "tessik/views/TessikConnectionPage.h"

#include "tessik/views/TessikOfficeState.h"

namespace lnh {

// Stub: the page is being built.
TessikConnectionPage::TessikConnectionPage(TessikOfficeState& state, QWidget* parent) : QWidget(parent), state_(state)
{
}

void TessikConnectionPage::signIn() {}

} // namespace lnh
