#include "base/FunctionRef.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/views/TessikOfficeView.h"
#include "viewblocks/kit/DarkPalette.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The gallery's Tessik office "Quillon" (tests/fixtures/ui/office.json): signed in as Robin Hale,
// Studio's director may hand work over, and its workspace holds three personas, four
// conversations and two projects; four tasks wait, run and ended. The page is drawn without
// being shown, so that its refresh, which would reach the saved server, never starts: what it
// shows is what the document holds.
class TessikOfficePageScreens : public ::testing::Test {
protected:
    TessikOfficePageScreens() : store(screens::galleryOffice(dir.path()))
    {
        for (const Office& office : store->state().offices) {
            if (office.driver == u"tessik"_s)
                officeID = office.id;
        }
    }

    void editOffice(FunctionRef<void(Office&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.office(officeID)); });
    }

    // The page as the window's page area holds it.
    TessikOfficeView& page(bool connection = false)
    {
        view = std::make_unique<TessikOfficeView>(*store, *store->state().office(officeID), connection);
        view->setPalette(office::darkPalette(view->palette()));
        view->resize(1100, 780);
        return *view;
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QUuid officeID;
    std::unique_ptr<TessikOfficeView> view;
};

TEST_F(TessikOfficePageScreens, OfficeLive)
{
    ASSERT_FALSE(officeID.isNull());
    // Read a moment ago: the floor shows the workspace as it is.
    editOffice([](Office& o) { o.tessik->workspace->fetchedAt = Date::now().addingSeconds(-12); });
    screens::save(page(), u"tessik-office-live"_s);
}

TEST_F(TessikOfficePageScreens, OfficeLastKnownWhileRefreshing)
{
    // Read long ago, a refresh under way and its last problem kept.
    editOffice([](Office& o) { o.tessik->workspaceIssue = u"The Tessik request failed."_s; });
    tessik::officeStatus(*store).busy.set({officeID});
    screens::save(page(), u"tessik-office-last-known"_s);
}

TEST_F(TessikOfficePageScreens, SignedOutOnTheConnection)
{
    editOffice([](Office& o) { o.tessik->connected = false; });
    tessik::officeStatus(*store).status.set({{officeID, u"Signed out"_s}});
    screens::save(page(true), u"tessik-office-connection-signed-out"_s);
}

TEST_F(TessikOfficePageScreens, NewOfficeWithoutAConnection)
{
    editOffice([](Office& o) {
        o.tessik.reset();
        o.tessikTasks.reset();
        o.name = u"Company Tessik"_s;
    });
    screens::save(page(), u"tessik-office-new"_s);
}

TEST_F(TessikOfficePageScreens, TasksAndProjects)
{
    TessikOfficeView& shown = page();
    shown.state().setPage(TessikOfficeState::Page::workspace);
    screens::save(shown, u"tessik-office-workspace"_s);
}

} // namespace
} // namespace lnh
