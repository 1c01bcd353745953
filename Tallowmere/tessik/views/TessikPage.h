#pragma once

// The page of a Tessik office in the office window's page area.

namespace lnh {

class OfficePageView;
struct PageMaking;

namespace tessik {

// The page of the shown office, on its connection page where the window asked for it; none
// without an office. The view follows the store itself.
OfficePageView* officePage(const PageMaking& making);

} // namespace tessik

} // namespace lnh
