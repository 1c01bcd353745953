#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "window/office/OfficeSidebar.h"
#include "window/office/OfficeTopBar.h"
#include "viewblocks/state/OfficeWindowState.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A company with its local office selected on the Inbox page: a few agents at work, two tasks and
// a notice waiting for the owner, and a paused OpenClaw gateway and a Tessik server with reviews
// among the offices.
class OfficeSidebarScreens : public test::StoreTest {
protected:
    OfficeSidebarScreens() : window(*store)
    {
        store->hooks.schedule = [] {};
        store->editState([&](OfficeState& state) {
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            preferences.companyName = u"Northwind Studio"_s;
            state.preferences = preferences;
            state.offices.first().name = u"Studio"_s;

            Desk mira;
            mira.officeID = office;
            mira.name = u"Mira"_s;
            mira.provider = u"claude"_s;
            state.desks.append(mira);

            Office gateway;
            gateway.name = u"Field gateway"_s;
            gateway.driver = u"openclaw"_s;
            gateway.paused = true;
            state.offices.append(gateway);

            Office server;
            server.name = u"Review server"_s;
            server.driver = u"tessik"_s;
            TessikTask prepared;
            prepared.status = u"awaitingReview"_s;
            TessikTask waiting;
            waiting.status = u"approval"_s;
            server.tessikTasks = QList<TessikTask>{prepared, waiting};
            state.offices.append(server);

            OfficeActivity notice;
            notice.officeID = office;
            notice.title = u"The nightly backup failed"_s;
            state.activity = QList<OfficeActivity>{notice};
        });
        addJob(JobStatus::running);
        addJob(JobStatus::running, [](Job& job) { job.question = u"Which logo should lead?"_s; });
        addJob(JobStatus::approval);
        addJob(JobStatus::queued);
        addJob(JobStatus::done);
        window.selectedOffice = office;
        window.page = OfficePage{OfficePage::Kind::inbox};
    }

    OfficeWindowState window;
};

TEST_F(OfficeSidebarScreens, SidebarOfALocalOffice)
{
    OfficeSidebar sidebar(window, {});
    sidebar.resize(OfficeSidebar::columnWidth, 960);
    sidebar.show();
    screens::save(sidebar, u"office-sidebar"_s);
}

// The bar over the local office, and over the paused gateway, each with a stand-in for the
// window's full-screen button at the right end.
TEST_F(OfficeSidebarScreens, TopBars)
{
    OfficeWindowState remoteWindow(*store);
    remoteWindow.selectedOffice = store->state().offices.at(1).id;
    remoteWindow.compactRail = true;

    QWidget sheet;
    screens::paintDark(sheet, OfficeColors::muted());
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* local = new OfficeTopBar(window, {});
    local->addTrailingWidget(new OfficeQuietButton(u"Full screen"_s, true));
    column->addWidget(local);

    auto* remote = new OfficeTopBar(remoteWindow, {});
    column->addWidget(remote);
    column->addStretch(1);

    sheet.resize(900, 130);
    sheet.show();
    screens::save(sheet, u"office-top-bar"_s);
}

} // namespace
} // namespace lnh
