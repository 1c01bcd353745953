#include "app/views/AppDelegate.h"
#include "accounts/AccountStatus.h"
#include "app/views/OfficeApplication.h"
#include "app/views/OfficeMenuBar.h"
#include "base/FunctionRef.h"
#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudTeamSettingsView.h"
#include "knowledge/views/KnowledgeCenterView.h"
#include "portfolio/views/PortfolioPage.h"
#include "portfolio/views/PortfolioWorkspace.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "support/ManualClock.h"
#include "viewblocks/floor/FloorView.h"
#include "viewblocks/kit/FolderPicker.h"
#include "window/office/OfficeView.h"
#include "window/pages/DeskView.h"
#include "window/pages/OfficePages.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The whole office window on the gallery's office (tests/fixtures/ui/office.json): the company
// "Harbour & Quill", its office "Studio" with the director Mira and the agents Dana, Theo and
// Iris, at 10:30 on 14 December 2026.
class OfficeWindowScreens : public ::testing::Test {
protected:
    OfficeWindowScreens()
    {
        store = screens::galleryOffice(dir.path());
        // Loading settles work that was running when the document was written; in the gallery's
        // office Theo is still at it.
        store->editState([](OfficeState& state) {
            for (Office& office : state.offices)
                office.paused = false;
            for (Job& job : state.jobs)
                if (job.title == u"Fix the export of the order list"_s) {
                    job.status = JobStatus::running;
                    job.completedAt.reset();
                    job.activity = u"Reading orders/export.py"_s;
                }
        });
        window = std::make_unique<OfficeWindow>(*store, delegate);
        window->move(0, 0);
        window->resize(OfficeWindow::defaultWidth, OfficeWindow::defaultHeight);
        window->show();
    }

    OfficeView& view() { return *window->view(); }
    QUuid desk(const QString& name) const
    {
        for (const Desk& desk : store->state().desks)
            if (desk.name == name)
                return desk.id;
        return {};
    }
    void show(FunctionRef<void(OfficeWindowState&)> edit)
    {
        edit(view().state());
        view().refresh();
    }

    test::ManualClock clock{Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30), Qt::UTC))};
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    AppDelegate delegate;
    std::unique_ptr<OfficeWindow> window;
};

TEST_F(OfficeWindowScreens, FloorWithAQuestionCard)
{
    screens::save(*window, u"office-floor"_s);
}

// The floor at 100 % with the question card folded away: the floor is drawn smaller than its own
// size to fit the window, and the name plates keep their type size on screen.
TEST_F(OfficeWindowScreens, FloorNamePlates)
{
    show([](OfficeWindowState& state) {
        for (const OfficeConversationItem& item : state.conversationItems())
            state.compactConversations.insert(item.id());
    });
    screens::save(*window, u"office-floor-name-plates"_s);
    auto* floor = window->findChild<FloorView*>();
    ASSERT_NE(floor, nullptr);
    screens::save(*floor, u"office-floor-name-plates-close"_s);
}

// The settings' check boxes and drop-down list in the office's style, with the list open.
TEST_F(OfficeWindowScreens, SettingsListOpen)
{
    show([](OfficeWindowState& state) { state.openSettings(SettingsSection::autonomy); });
    auto* applyTo = window->findChild<QComboBox*>(u"applyTo"_s);
    ASSERT_NE(applyTo, nullptr);
    screens::settle(); // the list opens where the laid-out box stands
    applyTo->showPopup();
    screens::save(*window, u"office-settings-list-open"_s);
    applyTo->hidePopup();
}

// The chooser of a project folder over the window where the desktop offers none of its own: Qt's,
// in the office's dark palette, at the size it opens at.
TEST_F(OfficeWindowScreens, FolderChooser)
{
    QTemporaryDir projects;
    for (const QString& name : {u"order-export"_s, u"spring-catalogue"_s, u"supplier-survey"_s})
        QDir(projects.path()).mkdir(name);
    QFileDialog dialog(window.get());
    FolderPicker::configure(dialog, false);
    dialog.setDirectory(projects.path());
    dialog.show();
    auto* list = dialog.findChild<QAbstractItemView*>(u"treeView"_s);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return list->model()->rowCount(list->rootIndex()) == 3; }));
    screens::save(dialog, u"office-folder-chooser"_s);
    dialog.reject();
}

TEST_F(OfficeWindowScreens, FloorWithTheWorkstationOpen)
{
    show([&](OfficeWindowState& state) {
        state.floorSelection = desk(u"Dana"_s);
        state.recipient = desk(u"Dana"_s);
    });
    screens::save(*window, u"office-floor-workstation"_s);
}

TEST_F(OfficeWindowScreens, AgentPages)
{
    show([&](OfficeWindowState& state) { state.page = OfficePage::agent(desk(u"Dana"_s)); });
    screens::save(*window, u"office-agent-page"_s);
    show([&](OfficeWindowState& state) { state.page = OfficePage::agent(desk(u"Mira"_s)); });
    screens::save(*window, u"office-director-page"_s);
}

// The director's page lists the whole office's activity on its Routing tab: hires, assignments,
// notes, and Theo's computer actions folded into one row; Theo's page lists those of his task.
TEST_F(OfficeWindowScreens, RoutingTab)
{
    const auto showRouting = [&](const QString& name) {
        const QUuid deskID = desk(name);
        show([&](OfficeWindowState& state) { state.page = OfficePage::agent(deskID); });
        for (DeskView* page : window->findChildren<DeskView*>())
            if (page->inputs().desk.id == deskID)
                page->setTab(DeskView::Detail::routing);
    };
    showRouting(u"Mira"_s);
    screens::save(*window, u"office-director-routing"_s);
    showRouting(u"Theo"_s);
    screens::save(*window, u"office-agent-routing"_s);
}

TEST_F(OfficeWindowScreens, SettingsAndTheCollapsedColumn)
{
    show([](OfficeWindowState& state) { state.openSettings(SettingsSection::general); });
    screens::save(*window, u"office-settings"_s);
    show([](OfficeWindowState& state) {
        state.page = OfficePage{OfficePage::Kind::board};
        state.compactRail = true;
    });
    screens::save(*window, u"office-board-collapsed"_s);
}

// The memory page: the office's knowledge centre with the spring catalogue's decision open.
TEST_F(OfficeWindowScreens, KnowledgePage)
{
    show([](OfficeWindowState& state) { state.page = OfficePage{OfficePage::Kind::memory}; });
    auto* page = qobject_cast<FeatureViewPage*>(view().page());
    ASSERT_NE(page, nullptr);
    auto* center = qobject_cast<KnowledgeCenterView*>(page->view());
    ASSERT_NE(center, nullptr);
    for (const KnowledgeRecord& record : store->state().knowledge.value_or(QList<KnowledgeRecord>{}))
        if (record.title == u"Ship the spring catalogue on 14 March"_s)
            center->select(record.id);
    screens::save(*window, u"office-knowledge"_s);
}

// The Projects page with the spring catalogue chosen, and the Results page with nothing chosen.
TEST_F(OfficeWindowScreens, ProjectsAndResultsPages)
{
    show([](OfficeWindowState& state) { state.page = OfficePage{OfficePage::Kind::projects}; });
    auto* projects = qobject_cast<PortfolioPage*>(view().page());
    ASSERT_NE(projects, nullptr);
    ASSERT_NE(projects->workspace(), nullptr);
    projects->workspace()->model().selectProject(QUuid(u"6E2A9B41-3C7D-4F15-8B02-9D4E1A7C5F36"_s));
    projects->workspace()->refresh();
    screens::save(*window, u"office-projects"_s);

    show([](OfficeWindowState& state) { state.page = OfficePage{OfficePage::Kind::results}; });
    screens::save(*window, u"office-results"_s);
}

// The agent list at the end of the sidebar, on Dana's page, with the office's project folder
// chosen: Theo is at work, so the folder cannot change; Dana is paused; Iris's last task is
// blocked; and the director's account reads as signed in without access, a status too long for
// the row, so it shows as a ring.
TEST_F(OfficeWindowScreens, SidebarAgentList)
{
    store->editState([](OfficeState& state) { state.offices.first().folder = u"/home/owner/Projects/spring-catalogue"_s; });
    accounts::status(*store).login.set({{u"codex"_s, AccountStatus::LoginBadge::accessUnavailable},
                      {u"claude"_s, AccountStatus::LoginBadge::signedIn}});
    show([&](OfficeWindowState& state) { state.page = OfficePage::agent(desk(u"Dana"_s)); });
    screens::settle();
    QScrollBar* scroll = view().leftColumn()->findChild<QScrollArea*>(u"sidebarScroll"_s)->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    screens::save(*view().leftColumn(), u"office-sidebar-agents"_s);
}

// The new agent sheet over the window while the director Mira's Codex account is signed out and
// Claude is signed in: the sheet starts on Claude.
TEST_F(OfficeWindowScreens, NewAgentSheet)
{
    for (const auto& [id, label] : {std::pair{u"codex"_s, u"Codex"_s}, std::pair{u"claude"_s, u"Claude"_s}})
        store->registry.engines.append(std::make_shared<test::ProviderEngine>(
            EngineInfo{.id = id, .label = label}, std::make_shared<test::ProviderScript>()));
    accounts::status(*store).login.set({{u"codex"_s, AccountStatus::LoginBadge::signedOut},
                      {u"claude"_s, AccountStatus::LoginBadge::signedIn}});
    show([](OfficeWindowState& state) { state.modal = OfficeModal{OfficeModal::Kind::newDesk}; });
    screens::save(*window, u"office-new-agent-sheet"_s);
}

// The sidebar's "Connect a cloud office" opens the Team & cloud settings, on the form that joins
// this computer to a team.
TEST_F(OfficeWindowScreens, ConnectCloudOffice)
{
    cloud::installCloudOfficeCenter(*store);
    auto* invitation = window->findChild<QAbstractButton*>(u"connectCloudOffice"_s);
    ASSERT_NE(invitation, nullptr);
    invitation->click();
    screens::settle();
    ASSERT_NE(window->findChild<CloudTeamSettingsView*>(), nullptr);
    screens::save(*window, u"office-connect-cloud-office"_s);
}

// The collapsed column on Theo's page.
TEST_F(OfficeWindowScreens, IconRail)
{
    show([&](OfficeWindowState& state) {
        state.compactRail = true;
        state.page = OfficePage::agent(desk(u"Theo"_s));
    });
    screens::save(*window, u"office-icon-rail"_s);
}

// The window as it opens on the screen it is shown on, named after that screen (`./dev screens`
// shows it on 1280 × 800, on 1440 × 900 and on 2880 × 1800 at twice the scale): the end of the
// sidebar on Dana's page, her configuration, and the tray menu at the screen's top right.
TEST_F(OfficeWindowScreens, OnThisScreen)
{
    if (!screens::onScreen())
        GTEST_SKIP() << "the window's size follows a real screen";
    QScreen* screen = window->screen();
    const QSize available = screen->availableGeometry().size();
    window->setMinimumSize(OfficeWindow::smallestSize(available));
    window->resize(OfficeWindow::openingSize(available));
    const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
    QString name = u"office-%1x%2"_s.arg(pixels.width()).arg(pixels.height());
    if (screen->devicePixelRatio() > 1)
        name += u"@%1x"_s.arg(screen->devicePixelRatio());

    show([&](OfficeWindowState& state) { state.page = OfficePage::agent(desk(u"Dana"_s)); });
    screens::settle();
    QScrollBar* scroll = view().leftColumn()->findChild<QScrollArea*>(u"sidebarScroll"_s)->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    screens::save(*window, name + u"-agent"_s);

    for (DeskView* page : window->findChildren<DeskView*>())
        page->setTab(DeskView::Detail::settings);
    screens::save(*window, name + u"-configuration"_s);

    OfficeMenuBar tray(*store);
    tray.menu()->popup(screen->availableGeometry().topRight());
    screens::save(*tray.menu(), name + u"-tray-menu"_s);
    tray.menu()->hide();
}

} // namespace
} // namespace lnh
