#pragma once

// The pages of the office window, one row each: what routing, the page factory, the sidebar and
// the icon rail read. A new page is a value of `OfficePage::Kind` and its row here; a feature's
// page is made in its views folder.

#include "viewblocks/state/OfficeWindowState.h"

#include <QList>
#include <QString>
#include <QUuid>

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
    // A page of local offices that a remote office shown on it keeps, rather than giving way to the
    // remote office's own view: the Automations page says itself that a remote office's
    // automations come from the local one. Its rows stay those of a local office's page.
    bool keptByRemote = false;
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

// What the page area shows for the window's state, and whose it is. A new view is made whenever
// the route changes, so a page's own state starts again for another office or agent.
struct PageRoute {
    enum class Area {
        // No office to show.
        none,
        // A page of the table.
        page,
        // A remote office's own view, in place of a page that it does not keep.
        remoteOffice,
        // The chosen cloud office's page, whatever the page.
        cloudOffice,
    };
    Area area = Area::none;
    // The page shown, for `Area::page`.
    OfficePage::Kind page = OfficePage::Kind::floor;
    // Whose view it is: the office's, an agent's page its agent's.
    QUuid owner;
    // The cloud office's id on the team server, for `Area::cloudOffice`.
    QString cloudOfficeID;
    // A remote office's view opens on its connection form: the window asked for it, once. The form
    // is a state of the same view, so it is no part of the view's identity.
    bool connectionForm = false;

    // Whether the area shows this page of the table.
    bool shows(OfficePage::Kind kind) const { return area == Area::page && page == kind; }
    bool sameView(const PageRoute& other) const
    {
        return area == other.area && page == other.page && owner == other.owner && cloudOfficeID == other.cloudOfficeID;
    }
};
PageRoute pageRoute(const OfficeWindowState& state);
// The view of a route; none without an office.
OfficePageView* makePage(OfficePageContext& context, const OfficePage& page, const PageRoute& route);

} // namespace office

} // namespace lnh
