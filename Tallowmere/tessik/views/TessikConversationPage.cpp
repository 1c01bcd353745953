#include "tessik/views/TessikConversationPage.h"

#include "tessik/views/TessikOfficeState.h"

namespace lnh {

// Stub: the page is being built.
TessikComposer::TessikComposer(TessikOfficeState& state, QWidget* parent) : QWidget(parent), state_(state) {}

void TessikComposer::send() {}

TessikConversationPage::TessikConversationPage(TessikOfficeState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
}

} // namespace lnh
