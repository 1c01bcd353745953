#pragma once

// The pages of the office window, one row each: what routing, the page factory, the sidebar and
// the icon rail read. A new page is a value of `OfficePage::Kind` and its row here; a feature's
// page is made in its views folder.

#include "viewblocks/state/OfficeWindowState.h"

#include <QList>
#include <QString>

namespace lnh {

class OfficePageContext;
class OfficePageView;
struct PageMaking;

// Which offices a page serves.
enum class PageOffices {
    // A local office's page. Beside a remote office its row is off, and the remote office's own
    // view stands in the page area.
    local,
    // Every office's row, but a remote office shows its own view in its place.
    remoteOwnView,
    // The same page for every office.
    every,
};

struct OfficePageInfo {
    OfficePage::Kind kind;
    // The page's kind in routing and the start of its identity.
    QString id;
    // The row's title in the sidebar and the rail.
    QString title;
    QString symbol;
    PageOffices offices;
    // The places of its rows from the top, or -1 without one (an agent's page, the settings,
    // which have rows of their own).
    int sidebarOrder;
    int railOrder;
    // Makes the page for the window's current state.
    OfficePageView* (*make)(const PageMaking& making) = nullptr;
};

namespace office {

const OfficePageInfo& pageInfo(OfficePage::Kind kind);
// Every page, in the order of the enumeration.
const QList<OfficePageInfo>& pages();
// The pages with a sidebar row, in its order.
QList<const OfficePageInfo*> sidebarPages();
// The pages with a rail button, in its order.
QList<const OfficePageInfo*> railPages();

// What the page area shows for the window's state: the page's kind ("remote" for a remote
// office's own view, "none" without an office) and its identity, which is that kind, a hyphen
// and the upper-case id of the office (an agent's page: of the agent). A new view is made whenever
// the identity changes, so a page's own state starts again for another office or agent.
struct PageRoute {
    QString kind;
    QString key;
    // A remote office's view opens on its connection form: the window asked for it, once.
    bool connectionForm = false;
};
PageRoute pageRoute(const OfficeWindowState& state);
// The view of a route; none for "none".
OfficePageView* makePage(OfficePageContext& context, const OfficePage& page, const PageRoute& route);

} // namespace office

} // namespace lnh
