#pragma once

// The Automations page of the office window.

namespace lnh {

class OfficePageView;
struct PageMaking;

namespace automations {

// The page of the shown office, drawn again from the document after every change. Its actions go
// to the store's automation operations; the page itself writes nothing.
OfficePageView* automationsPage(const PageMaking& making);

} // namespace automations

} // namespace lnh
