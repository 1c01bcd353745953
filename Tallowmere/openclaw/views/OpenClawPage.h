#pragma once

// The page of an OpenClaw office in the office window's page area.

namespace lnh {

class OfficePageView;
struct PageMaking;

namespace openclaw {

// The page of the shown office, on its connection form where the window asked for it; none
// without an office. The view follows the store itself, so there is nothing to refresh from the
// window.
OfficePageView* officePage(const PageMaking& making);

} // namespace openclaw

} // namespace lnh
