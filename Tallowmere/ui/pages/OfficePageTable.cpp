#include "ui/pages/OfficePageTable.h"

#include "automations/AutomationStore.h"
#include "automations/views/AutomationsView.h"
#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudOfficeView.h"
#include "knowledge/views/KnowledgeCenterView.h"
#include "model/OfficeDrivers.h"
#include "openclaw/views/OpenClawOfficeView.h"
#include "store/OfficeStore.h"
#include "tessik/views/TessikOfficeView.h"
#include "ui/pages/CapabilityPages.h"
#include "ui/pages/OfficeBoard.h"
#include "ui/pages/OfficeInbox.h"
#include "ui/pages/OfficePages.h"
#include "ui/pages/WorkroomDashboard.h"

#include <QPointer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

using Kind = OfficePage::Kind;

template <class Page>
OfficePageView* plainPage(OfficePageContext& context, const OfficePage&)
{
    return new Page(context);
}

// The page of a feature's view, made as View(office, store, parent) for the shown office; the window
// shows no page without an office.
template <class View>
OfficePageView* featurePage(OfficePageContext& context, const OfficePage& page)
{
    auto* made = new FeatureViewPage;
    made->setObjectName(office::pageInfo(page.kind).id + u"Page"_s);
    if (const std::optional<Office> office = context.state().office())
        made->setView(new View(*office, context.store(), made));
    return made;
}

OfficePageView* agentPage(OfficePageContext& context, const OfficePage& page)
{
    return new AgentPage(context, page.agentID);
}

OfficePageView* portfolioPage(OfficePageContext& context, const OfficePage& page)
{
    return new PortfolioPage(context, page.kind == Kind::projects ? PortfolioWorkspaceMode::projects
                                                                  : PortfolioWorkspaceMode::results);
}

QCoro::Task<std::expected<void, AutomationFailure>> unavailable()
{
    co_return std::unexpected(AutomationFailure{u"Automations are not available yet."_s});
}

// The Automations page of the shown office, drawn again from the document after every change. Its
// actions go to the store's automation operations; the page itself writes nothing.
class AutomationsPage : public OfficePageView {
public:
    explicit AutomationsPage(OfficePageContext& context) : context_(context)
    {
        setObjectName(u"automationsPage"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        const std::optional<Office> office = context.state().office();
        if (!office)
            return; // the window shows no page without an office
        QPointer<OfficeStore> store = &context.store();
        auto save = [store](const OfficeAutomation& automation) {
            return store ? automations::saveAutomation(*store, automation, Date::now()) : unavailable();
        };
        auto remove = [store](const QUuid& id) { return store ? automations::removeAutomation(*store, id) : unavailable(); };
        view_ = new AutomationsView(*office, context.state().agents(), schedules(*office), save, remove, store, this);
        column->addWidget(view_);
    }

    void refresh() override
    {
        const std::optional<Office> office = context_.state().office();
        if (view_ && office && office->id == view_->office().id)
            view_->setInputs(*office, context_.state().agents(), schedules(*office));
    }

    AutomationsView* view() const { return view_; }

private:
    QList<OfficeAutomation> schedules(const Office& office) const
    {
        QList<OfficeAutomation> own;
        for (const OfficeAutomation& automation : context_.store().state().automations.value_or(QList<OfficeAutomation>{})) {
            if (automation.officeID == office.id)
                own.append(automation);
        }
        return own;
    }

    OfficePageContext& context_;
    AutomationsView* view_ = nullptr;
};

// The page of an OpenClaw office. The view follows the store itself, so there is nothing to
// refresh from the window.
class OpenClawPage : public OfficePageView {
public:
    OpenClawPage(OfficePageContext& context, const Office& office, bool editing)
    {
        setObjectName(u"openClawPage"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new OpenClawOfficeView(context.store(), office, editing, this));
    }

    void refresh() override {}
};

// The page of a cloud office. The view follows the cloud office centre itself.
class CloudPage : public OfficePageView {
public:
    CloudPage(OfficePageContext& context, CloudOfficeCenter& center, const QString& cloudOfficeID)
    {
        setObjectName(u"cloudPage"_s);
        const OfficePreferences preferences =
            context.store().state().preferences.value_or(OfficePreferences());
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new CloudOfficeView(center, cloudOfficeID, preferences.animateOffice,
                                              preferences.showWorkActivity, this));
    }

    void refresh() override {}
};

// The page of a Tessik office. The view follows the store itself.
class TessikPage : public OfficePageView {
public:
    TessikPage(OfficePageContext& context, const Office& office, bool connection)
    {
        setObjectName(u"tessikPage"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new TessikOfficeView(context.store(), office, connection, this));
    }

    void refresh() override {}
};

OfficePageView* automationsPage(OfficePageContext& context, const OfficePage&)
{
    return new AutomationsPage(context);
}

// The view that stands in the page area for each kind of remote office, by its driver.
struct RemotePage {
    const QString& driver;
    OfficePageView* (*make)(OfficePageContext& context, const Office& office, bool connectionForm);
};

template <class Page>
OfficePageView* remotePage(OfficePageContext& context, const Office& office, bool connectionForm)
{
    return new Page(context, office, connectionForm);
}

// An office of a driver not listed here shows as OpenClaw's, the first row.
const RemotePage remotePages[] = {
    {officeDriver::openClaw, remotePage<OpenClawPage>},
    {officeDriver::tessik, remotePage<TessikPage>},
};

const RemotePage& remotePageOf(const Office& office)
{
    for (const RemotePage& row : remotePages) {
        if (row.driver == office.driver)
            return row;
    }
    return remotePages[0];
}

// The row of each kind, none for a value past the last. A kind left out of the switch does not
// compile, and the table is the walk through it, so a new kind cannot go without its row.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
std::optional<OfficePageInfo> describe(Kind kind)
{
    switch (kind) {
    case Kind::floor:
        return OfficePageInfo{kind, u"floor"_s, u"Office"_s, u"square.grid.2x2"_s, PageOffices::remoteOwnView, 0, 0,
                              plainPage<FloorPage>};
    case Kind::overview:
        return OfficePageInfo{kind, u"overview"_s, u"Overview"_s, u"rectangle.3.group"_s, PageOffices::local, 1, 1,
                              plainPage<WorkroomDashboard>};
    case Kind::projects:
        return OfficePageInfo{kind, u"projects"_s, u"Projects"_s, u"folder"_s, PageOffices::every, 2, 2, portfolioPage};
    case Kind::results:
        return OfficePageInfo{kind, u"results"_s, u"Results"_s, u"doc.text.image"_s, PageOffices::every, 3, 3,
                              portfolioPage};
    case Kind::automations:
        return OfficePageInfo{kind, u"automations"_s, u"Automations"_s, u"calendar.badge.clock"_s, PageOffices::local,
                              4, 7, automationsPage};
    case Kind::board:
        return OfficePageInfo{kind, u"board"_s, u"Tasks"_s, u"rectangle.split.3x1"_s, PageOffices::local, 5, 4,
                              plainPage<OfficeBoard>};
    case Kind::inbox:
        return OfficePageInfo{kind, u"inbox"_s, u"Inbox"_s, u"tray"_s, PageOffices::local, 6, 5, plainPage<OfficeInbox>};
    case Kind::memory:
        return OfficePageInfo{kind, u"memory"_s, u"Memory"_s, u"text.book.closed"_s, PageOffices::local, 7, 6,
                              featurePage<KnowledgeCenterView>};
    case Kind::capabilities:
        return OfficePageInfo{kind, u"capabilities"_s, u"Capabilities"_s, u"square.stack.3d.up"_s, PageOffices::every,
                              8, 8, plainPage<CapabilitiesPage>};
    case Kind::integrations:
        return OfficePageInfo{kind, u"integrations"_s, u"Integrations"_s, u"point.3.connected.trianglepath.dotted"_s,
                              PageOffices::every, 9, 9, plainPage<IntegrationsPage>};
    case Kind::settings:
        return OfficePageInfo{kind, u"settings"_s, u"Settings"_s, u"gearshape"_s, PageOffices::every, -1, -1,
                              plainPage<SettingsPage>};
    case Kind::agent:
        return OfficePageInfo{kind, u"agent"_s, {}, {}, PageOffices::local, -1, -1, agentPage};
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

// An id as identities write it: upper-case, hyphenated, without braces.
QString identityText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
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
    // A chosen cloud office replaces the page area, whatever the page.
    if (const std::optional<CloudOfficeSummary> cloud = state.cloudOffice())
        return {u"cloud"_s, u"cloud-"_s + cloud->id};
    const std::optional<Office> office = state.office();
    if (!office)
        return {u"none"_s, u"none"_s};
    const OfficePageInfo& page = pageInfo(state.page.kind);
    // The Automations page says itself that a remote office's automations come from the local one.
    if (!office->isLocal() && page.offices != PageOffices::every && page.kind != Kind::automations)
        return {u"remote"_s, u"remote-"_s + identityText(office->id), state.connectionOffice == office->id};
    const QUuid& owner = page.kind == Kind::agent ? state.page.agentID : office->id;
    return {page.id, page.id + u'-' + identityText(owner)};
}

OfficePageView* office::makePage(OfficePageContext& context, const OfficePage& page, const PageRoute& route)
{
    if (route.kind == u"none")
        return nullptr;
    if (route.kind == u"cloud") {
        CloudOfficeCenter* center = context.state().cloudCenter();
        const std::optional<CloudOfficeSummary> cloud = context.state().cloudOffice();
        if (!center || !cloud)
            return nullptr;
        return new CloudPage(context, *center, cloud->id);
    }
    if (route.kind == u"remote") {
        const std::optional<Office> office = context.state().office();
        if (!office)
            return nullptr;
        return remotePageOf(*office).make(context, *office, route.connectionForm);
    }
    return pageInfo(page.kind).make(context, page);
}

} // namespace lnh
