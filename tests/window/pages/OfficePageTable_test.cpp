#include "window/pages/OfficePageTable.h"

#include "openclaw/views/OpenClawOfficeView.h"
#include "store/StoreFixture.h"
#include "tessik/views/TessikOfficeView.h"
#include "viewblocks/panels/OfficePageView.h"
#include "window/settings/SettingsSections.h"

#include <QSet>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Kind = OfficePage::Kind;

TEST(OfficePageTable, EveryKindOfTheEnumerationHasItsOwnRowAtItsValue)
{
    const QList<OfficePageInfo>& pages = office::pages();
    // The table reaches the end of the enumeration, so no kind stops the walk early.
    ASSERT_EQ(pages.size(), int(Kind::count));
    QSet<QString> ids;
    for (int i = 0; i < pages.size(); ++i) {
        const OfficePageInfo& row = pages[i];
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(int(row.kind), i);
        EXPECT_EQ(&office::pageInfo(row.kind), &row);
        EXPECT_FALSE(row.id.isEmpty());
        EXPECT_NE(row.make, nullptr);
        ids.insert(row.id);
    }
    EXPECT_EQ(ids.size(), pages.size());
}

TEST(OfficePageTable, ASectionWithAPageOfItsOwnNamesThePageOfItsIdentity)
{
    int own = 0;
    for (const SettingsSectionInfo& section : office::settingsSections()) {
        if (!section.page)
            continue;
        SCOPED_TRACE(section.id.toStdString());
        ++own;
        EXPECT_EQ(office::pageInfo(*section.page).id, section.id);
        // Such a page stands for every office, as its section does in the settings.
        EXPECT_EQ(office::pageInfo(*section.page).offices, PageOffices::every);
    }
    EXPECT_GT(own, 0);
}

TEST(OfficePageTable, EachNavigationListHoldsEveryPageOnceInItsOwnOrder)
{
    // Every page but an agent's and the settings, which have rows of their own.
    QSet<Kind> listed;
    for (const OfficePageInfo& row : office::pages()) {
        if (row.kind != Kind::agent && row.kind != Kind::settings)
            listed.insert(row.kind);
    }

    const struct {
        const char* name;
        QList<const OfficePageInfo*> pages;
        int OfficePageInfo::*order;
    } lists[] = {
        {"sidebar", office::sidebarPages(), &OfficePageInfo::sidebarOrder},
        {"rail", office::railPages(), &OfficePageInfo::railOrder},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        QSet<Kind> kinds;
        for (int i = 0; i < list.pages.size(); ++i) {
            const OfficePageInfo& page = *list.pages[i];
            EXPECT_EQ(page.*list.order, i) << page.id.toStdString();
            EXPECT_FALSE(page.title.isEmpty() || page.symbol.isEmpty()) << page.id.toStdString();
            kinds.insert(page.kind);
        }
        EXPECT_EQ(kinds.size(), list.pages.size());
        EXPECT_EQ(kinds, listed);
    }
    // The rail keeps Automations after Memory; the sidebar after Results.
    EXPECT_EQ(office::sidebarPages()[4]->kind, Kind::automations);
    EXPECT_EQ(office::railPages()[7]->kind, Kind::automations);
}

using Area = office::PageRoute::Area;

class OfficePageRouteTest : public test::StoreTest {
protected:
    office::PageRoute route(const QUuid& shown, const OfficePage& page)
    {
        OfficeWindowState state(*store);
        state.selectedOffice = shown;
        state.page = page;
        return office::pageRoute(state);
    }
};

TEST_F(OfficePageRouteTest, ARouteIsWhatTheAreaShowsAndWhoseItIs)
{
    Office remote;
    remote.driver = u"openclaw"_s;
    store->editState([&](OfficeState& document) { document.offices.append(remote); });

    const struct {
        const char* name;
        QUuid shown;
        OfficePage page;
        Area area;
        Kind kind; // for a page of the table
        QUuid owner;
    } cases[] = {
        {"floor", office, OfficePage{}, Area::page, Kind::floor, office},
        {"agent", office, OfficePage::agent(worker), Area::page, Kind::agent, worker},
        {"board", office, OfficePage{Kind::board}, Area::page, Kind::board, office},
        {"settings", office, OfficePage{Kind::settings}, Area::page, Kind::settings, office},
        {"automations", office, OfficePage{Kind::automations}, Area::page, Kind::automations, office},
        {"a remote office's floor is its own view", remote.id, OfficePage{}, Area::remoteOffice, Kind::floor, remote.id},
        {"so is its agent page", remote.id, OfficePage::agent(worker), Area::remoteOffice, Kind::floor, remote.id},
        {"and its board", remote.id, OfficePage{Kind::board}, Area::remoteOffice, Kind::floor, remote.id},
        {"a shared page is made per office", remote.id, OfficePage{Kind::capabilities}, Area::page, Kind::capabilities,
         remote.id},
        // Its rows serve local offices, but the page says itself where a remote office's
        // automations come from.
        {"the automations page stays for a remote office", remote.id, OfficePage{Kind::automations}, Area::page,
         Kind::automations, remote.id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const office::PageRoute shown = route(c.shown, c.page);
        EXPECT_EQ(shown.area, c.area);
        EXPECT_EQ(shown.page, c.kind);
        EXPECT_EQ(shown.owner, c.owner);
        EXPECT_TRUE(shown.cloudOfficeID.isEmpty());
    }

    // Without an office the area shows nothing.
    store->editState([](OfficeState& document) { document.offices.clear(); });
    EXPECT_EQ(route(office, OfficePage{}).area, Area::none);
}

TEST_F(OfficePageRouteTest, AViewIsMadeAgainOnlyForAnotherPageOfficeOrAgent)
{
    Office other;
    store->editState([&](OfficeState& document) { document.offices.append(other); });
    const office::PageRoute board = route(office, OfficePage{Kind::board});
    office::PageRoute withForm = board;
    withForm.connectionForm = true;
    const struct {
        const char* name;
        office::PageRoute shown;
        office::PageRoute next;
        bool same;
    } cases[] = {
        {"the same page of the same office", board, route(office, OfficePage{Kind::board}), true},
        {"another page", board, route(office, OfficePage{Kind::inbox}), false},
        {"the same page of another office", board, route(other.id, OfficePage{Kind::board}), false},
        {"another agent's page", route(office, OfficePage::agent(worker)), route(office, OfficePage::agent(director)),
         false},
        {"the connection form asked for", board, withForm, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shown.sameView(c.next), c.same);
        EXPECT_EQ(c.next.sameView(c.shown), c.same);
    }
}

TEST_F(OfficePageRouteTest, ARemoteOfficeShowsTheViewOfItsDriver)
{
    const struct {
        const char* name;
        QString driver;
        bool tessik;
    } cases[] = {
        {"an OpenClaw gateway", u"openclaw"_s, false},
        {"a Tessik server", u"tessik"_s, true},
        {"a driver this build does not know is taken for a gateway", u"gateway"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Office remote;
        remote.name = u"Harbour"_s;
        remote.driver = c.driver;
        store->editState([&](OfficeState& document) { document.offices.append(remote); });
        OfficeWindowState state(*store);
        state.selectedOffice = remote.id;
        state.connectionOffice = remote.id;
        QWidget window;
        OfficePageContext context(*store, state, &window);
        const office::PageRoute route = office::pageRoute(state);
        ASSERT_EQ(route.area, Area::remoteOffice);
        const std::unique_ptr<OfficePageView> page(office::makePage(context, state.page, route));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->findChild<TessikOfficeView*>() != nullptr, c.tessik);
        EXPECT_EQ(page->findChild<OpenClawOfficeView*>() != nullptr, !c.tessik);
    }
}

TEST_F(OfficePageRouteTest, ARemoteOfficeOpensOnItsConnectionFormOnlyWhenTheWindowAskedForIt)
{
    Office remote;
    remote.driver = u"openclaw"_s;
    store->editState([&](OfficeState& document) { document.offices.append(remote); });
    const struct {
        const char* name;
        QUuid shown;
        std::optional<QUuid> connectionOffice;
        bool connectionForm;
    } cases[] = {
        {"asked for this office", remote.id, remote.id, true},
        {"asked for no office", remote.id, std::nullopt, false},
        {"asked for another office", remote.id, office, false},
        {"a local office has no form", office, office, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeWindowState state(*store);
        state.selectedOffice = c.shown;
        state.connectionOffice = c.connectionOffice;
        const office::PageRoute shown = office::pageRoute(state);
        EXPECT_EQ(shown.connectionForm, c.connectionForm);
        // The form is a state of the same page, not a page of its own.
        if (c.shown == remote.id) {
            EXPECT_EQ(shown.area, Area::remoteOffice);
            EXPECT_EQ(shown.owner, remote.id);
        }
    }
}

} // namespace
} // namespace lnh
