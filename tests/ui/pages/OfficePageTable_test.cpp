#include "ui/pages/OfficePageTable.h"

#include "store/StoreFixture.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Kind = OfficePage::Kind;

TEST(OfficePageTable, EachNavigationListHoldsEveryPageOnceInItsOwnOrder)
{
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
        // The agent pages and the settings have rows of their own.
        EXPECT_FALSE(kinds.contains(Kind::agent) || kinds.contains(Kind::settings));
        EXPECT_EQ(kinds.size(), 10);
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
        if (c.shown == remote.id)
            EXPECT_EQ(shown.key, u"remote-"_s + id(remote.id));
    }
}

} // namespace
} // namespace lnh
