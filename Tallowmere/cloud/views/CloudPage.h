#pragma once

// The page of a cloud office, which stands in the office window's page area while the owner has
// chosen a cloud office, and the settings' Team & cloud section, as the window's tables make them.

class QWidget;

namespace lnh {

class OfficePageView;
struct PageMaking;
struct SectionMaking;

namespace cloud {

// The page of the chosen cloud office; none without the cloud office centre or while the team
// state does not list the office. The view follows the cloud office centre itself.
OfficePageView* officePage(const PageMaking& making);

// The Team & cloud section, the same for local and remote offices: the team connection is this
// computer's, and the delegation switches speak of the office whose settings are open. A line
// saying it is not available without the cloud office centre.
QWidget* teamSection(const SectionMaking& making);

} // namespace cloud

} // namespace lnh
