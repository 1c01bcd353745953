#pragma once

// The page of a cloud office, which stands in the office window's page area while the owner has
// chosen a cloud office.

namespace lnh {

class OfficePageView;
struct PageMaking;

namespace cloud {

// The page of the chosen cloud office; none without the cloud office centre or while the team
// state does not list the office. The view follows the cloud office centre itself.
OfficePageView* officePage(const PageMaking& making);

} // namespace cloud

} // namespace lnh
