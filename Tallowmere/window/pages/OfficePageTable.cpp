#include "window/pages/OfficePageTable.h"

#include "automations/views/AutomationsPage.h"
#include "capabilities/views/CapabilityPages.h"
#include "cloud/views/CloudPage.h"
#include "knowledge/views/KnowledgeCenterView.h"
#include "model/OfficeDrivers.h"
#include "openclaw/views/OpenClawPage.h"
#include "portfolio/views/PortfolioPage.h"
#include "store/OfficeStore.h"
#include "tessik/views/TessikPage.h"
#include "window/pages/OfficeBoard.h"
#include "window/pages/OfficeInbox.h"
#include "window/pages/OfficePages.h"
#include "window/pages/WorkroomDashboard.h"
#include "window/settings/SettingsSections.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

using Kind = OfficePage::Kind;

template <class Page>
OfficePageView* plainPage(const PageMaking& making)
{
    return new Page(making.context);
}

// The page of a feature's view, made as View(office, store, parent) for the shown office; the window
// shows no page without an office.
template <class View>
OfficePageView* featurePage(const PageMaking& making)
{
    auto* made = new FeatureViewPage;
    made->setObjectName(office::pageInfo(making.page.kind).id + u"Page"_s);
    if (const std::optional<Office> office = making.context.state().office())
        made->setView(new View(*office, making.context.store(), made));
    return made;
}

OfficePageView* agentPage(const PageMaking& making)
{
    return new AgentPage(making.context, making.page.agentID);
}

// The view that stands in the page area for each kind of remote office, by its driver.
struct RemotePage {
    const QString& driver;
    OfficePageView* (*make)(const PageMaking& making);
};

// An office of a driver not listed here shows as OpenClaw's, the first row.
const RemotePage remotePages[] = {
    {.driver = officeDriver::openClaw, .make = openclaw::officePage},
    {.driver = officeDriver::tessik, .make = tessik::officePage},
};

const RemotePage& remotePageOf(const Office& office)
{
    for (const RemotePage& row : remotePages) {
        if (row.driver == office.driver)
            return row;
    }
    return remotePages[0];
}

// The row of each kind, none for the end of the list. A kind left out of the switch does not
// compile, and the table is the walk through it, so a new kind cannot go without its row.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
std::optional<OfficePageInfo> describe(Kind kind)
{
    using Row = OfficePageInfo;
    switch (kind) {
    case Kind::floor:
        return Row{.kind = kind, .id = u"floor"_s, .title = u"Office"_s, .symbol = u"square.grid.2x2"_s,
                   .offices = PageOffices::remoteOwnView, .sidebarOrder = 0, .railOrder = 0, .make = plainPage<FloorPage>};
    case Kind::overview:
        return Row{.kind = kind, .id = u"overview"_s, .title = u"Overview"_s, .symbol = u"rectangle.3.group"_s,
                   .offices = PageOffices::local, .sidebarOrder = 1, .railOrder = 1, .make = plainPage<WorkroomDashboard>};
    case Kind::projects:
        return Row{.kind = kind, .id = u"projects"_s, .title = u"Projects"_s, .symbol = u"folder"_s,
                   .offices = PageOffices::every, .sidebarOrder = 2, .railOrder = 2, .make = portfolio::portfolioPage};
    case Kind::results:
        return Row{.kind = kind, .id = u"results"_s, .title = u"Results"_s, .symbol = u"doc.text.image"_s,
                   .offices = PageOffices::every, .sidebarOrder = 3, .railOrder = 3, .make = portfolio::portfolioPage};
    case Kind::automations:
        return Row{.kind = kind, .id = u"automations"_s, .title = u"Automations"_s, .symbol = u"calendar.badge.clock"_s,
                   .offices = PageOffices::local, .keptByRemote = true, .sidebarOrder = 4, .railOrder = 7,
                   .make = automations::automationsPage};
    case Kind::board:
        return Row{.kind = kind, .id = u"board"_s, .title = u"Tasks"_s, .symbol = u"rectangle.split.3x1"_s,
                   .offices = PageOffices::local, .sidebarOrder = 5, .railOrder = 4, .make = plainPage<OfficeBoard>};
    case Kind::inbox:
        return Row{.kind = kind, .id = u"inbox"_s, .title = u"Inbox"_s, .symbol = u"tray"_s,
                   .offices = PageOffices::local, .sidebarOrder = 6, .railOrder = 5, .make = plainPage<OfficeInbox>};
    case Kind::memory:
        return Row{.kind = kind, .id = u"memory"_s, .title = u"Memory"_s, .symbol = u"text.book.closed"_s,
                   .offices = PageOffices::local, .sidebarOrder = 7, .railOrder = 6,
                   .make = featurePage<KnowledgeCenterView>};
    case Kind::capabilities:
        return Row{.kind = kind, .id = u"capabilities"_s, .title = u"Capabilities"_s, .symbol = u"square.stack.3d.up"_s,
                   .offices = PageOffices::every, .sidebarOrder = 8, .railOrder = 8, .make = capabilities::capabilitiesPage};
    case Kind::integrations:
        return Row{.kind = kind, .id = u"integrations"_s, .title = u"Integrations"_s,
                   .symbol = u"point.3.connected.trianglepath.dotted"_s, .offices = PageOffices::every,
                   .sidebarOrder = 9, .railOrder = 9, .make = capabilities::integrationsPage};
    case Kind::settings:
        return Row{.kind = kind, .id = u"settings"_s, .title = u"Settings"_s, .symbol = u"gearshape"_s,
                   .offices = PageOffices::every, .sidebarOrder = -1, .railOrder = -1, .make = plainPage<SettingsPage>};
    case Kind::agent:
        return Row{.kind = kind, .id = u"agent"_s, .offices = PageOffices::local, .sidebarOrder = -1, .railOrder = -1,
                   .make = agentPage};
    case Kind::count:
        break;
    }
    return std::nullopt;
}
#pragma GCC diagnostic pop

QList<const OfficePageInfo*> ordered(int OfficePageInfo::*order)
{
    QList<const OfficePageInfo*> pages;
    for (const OfficePageInfo& row : office::pages()) {
        if (row.*order >= 0)
            pages.append(&row);
    }
    std::ranges::sort(pages, {}, [order](const OfficePageInfo* row) { return row->*order; });
    return pages;
}

} // namespace

const QList<OfficePageInfo>& office::pages()
{
    static const QList<OfficePageInfo> table = [] {
        QList<OfficePageInfo> made;
        for (int i = 0; const std::optional<OfficePageInfo> row = describe(Kind(i)); ++i)
            made.append(*row);
        return made;
    }();
    return table;
}

const OfficePageInfo& office::pageInfo(OfficePage::Kind kind)
{
    // The table holds every kind at its value.
    return pages()[int(kind)];
}

QList<const OfficePageInfo*> office::sidebarPages()
{
    return ordered(&OfficePageInfo::sidebarOrder);
}

QList<const OfficePageInfo*> office::railPages()
{
    return ordered(&OfficePageInfo::railOrder);
}

office::PageRoute office::pageRoute(const OfficeWindowState& state)
{
    using Area = PageRoute::Area;
    // A chosen cloud office replaces the page area, whatever the page.
    if (const std::optional<CloudOfficeSummary> cloud = state.cloudOffice())
        return {.area = Area::cloudOffice, .cloudOfficeID = cloud->id};
    const std::optional<Office> office = state.office();
    if (!office)
        return {};
    const OfficePageInfo& page = pageInfo(state.page.kind);
    if (!office->isLocal() && page.offices != PageOffices::every && !page.keptByRemote)
        return {.area = Area::remoteOffice, .owner = office->id, .connectionForm = state.connectionOffice == office->id};
    return {.area = Area::page, .page = page.kind, .owner = page.kind == Kind::agent ? state.page.agentID : office->id};
}

OfficePageView* office::makePage(OfficePageContext& context, const OfficePage& page, const PageRoute& route)
{
    const PageMaking making{
        .context = context,
        .page = page,
        .connectionForm = route.connectionForm,
        .showSettings =
            [host = QPointer<OfficePageContext>(&context)](SettingsSection section) {
                if (!host)
                    return;
                office::showSettings(host->state(), section);
                Q_EMIT host->changed();
            },
    };
    switch (route.area) {
    case PageRoute::Area::none:
        return nullptr;
    case PageRoute::Area::cloudOffice:
        return cloud::officePage(making);
    case PageRoute::Area::remoteOffice: {
        const std::optional<Office> office = context.state().office();
        if (!office)
            return nullptr;
        return remotePageOf(*office).make(making);
    }
    case PageRoute::Area::page:
        break;
    }
    return pageInfo(page.kind).make(making);
}

} // namespace lnh
