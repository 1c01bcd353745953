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

class OfficePageRouteTest : public test::StoreTest {
protected:
    QString id(const QUuid& uuid) const { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

    office::PageRoute route(const QUuid& shown, const OfficePage& page)
    {
        OfficeWindowState state(*store);
        state.selectedOffice = shown;
        state.page = page;
        return office::pageRoute(state);
    }
};

TEST_F(OfficePageRouteTest, IdentitiesAreTheKindAndTheUpperCaseIdOfTheirOfficeOrAgent)
{
    Office remote;
    remote.driver = u"openclaw"_s;
    store->editState([&](OfficeState& document) { document.offices.append(remote); });

    const struct {
        const char* name;
        QUuid shown;
        OfficePage page;
        QString kind;
        QString key;
    } cases[] = {
        {"floor", office, OfficePage{}, u"floor"_s, u"floor-"_s + id(office)},
        {"agent", office, OfficePage::agent(worker), u"agent"_s, u"agent-"_s + id(worker)},
        {"board", office, OfficePage{Kind::board}, u"board"_s, u"board-"_s + id(office)},
        {"settings", office, OfficePage{Kind::settings}, u"settings"_s, u"settings-"_s + id(office)},
        {"a remote office's floor is its own view", remote.id, OfficePage{}, u"remote"_s, u"remote-"_s + id(remote.id)},
        {"so is its agent page", remote.id, OfficePage::agent(worker), u"remote"_s, u"remote-"_s + id(remote.id)},
        {"a shared page is made per office", remote.id, OfficePage{Kind::capabilities}, u"capabilities"_s,
         u"capabilities-"_s + id(remote.id)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const office::PageRoute shown = route(c.shown, c.page);
        EXPECT_EQ(shown.kind, c.kind);
        EXPECT_EQ(shown.key, c.key);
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
        ASSERT_EQ(route.kind, u"remote"_s);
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
            EXPECT_EQ(shown.key, u"remote-"_s + id(remote.id));
        }
    }
}

} // namespace
} // namespace lnh
