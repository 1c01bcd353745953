#include "app/LanternhallEntry.h"
#include "app/NotificationCenter.h"
#include "app/RuntimeHostSession.h"
#include "app/views/AppDelegate.h"
#include "app/views/OfficeApplication.h"
#include "app/views/OfficeMenuBar.h"
#include "app/views/OfficeWindowPresentation.h"
#include "runtime/RunServices.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeWidgetStyle.h"
#include "window/office/OfficeView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace lnh::test {
namespace {

TEST(OfficeApplicationTest, EachRuntimeTickPublishesTheHostSnapshot)
{
    QTemporaryDir dir;
    OfficeApplication application(dir.path() + QStringLiteral("/office.json"));
    OfficeStore& store = application.store();
    auto created = RuntimeHostSession::create(RuntimeHostPaths(store.file(), dir.path()));
    ASSERT_TRUE(created);
    std::unique_ptr<RuntimeHostSession> session = std::move(*created);
    RuntimeHostSession::setCurrent(session.get());

    Job job;
    job.officeID = store.state().offices.first().id;
    job.deskID = store.state().desks.first().id;
    job.title = QStringLiteral("Task");
    job.status = JobStatus::running;
    store.editState([&](OfficeState& state) { state.jobs.append(job); });
    runtime::status(store).approvals.set({{job.id, {Approval{.title = QStringLiteral("Run it?")}}}});

    application.delegate().startRuntime(store);
    ASSERT_TRUE(waitUntil([&] { return session->status().activeJobs == 1; }, 60000));
    EXPECT_EQ(session->status().pendingDecisions, 1);
    application.delegate().stopRuntime();
    RuntimeHostSession::setCurrent(nullptr);
}

// The office reaches the owner outside the window through the one feedback object: runs notify and
// speak through it, and saving preferences stops its speech.
TEST(OfficeApplicationTest, TheStoreNotifiesAndSpeaksThroughTheApplicationsFeedback)
{
    QTemporaryDir dir;
    OfficeApplication application(dir.path() + QStringLiteral("/office.json"));
    const RunServices& services = runtime::runServices(application.store());
    EXPECT_TRUE(services.notify);
    EXPECT_TRUE(services.speak);
    EXPECT_TRUE(application.store().hooks.stopSpeaking);
}

// The resident host of a set-up company as a start from the build tree makes it: the host's
// session on a private runtime folder, then the application with its office window shown and its
// tray icon. The runtime's loop is left out: these cases are about the window and the icon.
class ResidentOffice : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto created = RuntimeHostSession::create(paths());
        ASSERT_TRUE(created);
        session = std::move(*created);
        RuntimeHostSession::setCurrent(session.get());
        application = std::make_unique<OfficeApplication>(stateFile());
        application->store().editState([](OfficeState& state) {
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            preferences.companyName = QStringLiteral("Lumen Works");
            state.preferences = preferences;
        });
        application->delegate().startRuntime = [](OfficeStore&) {};
        application->showWindow();
        ASSERT_TRUE(window()->isVisible());
        ASSERT_TRUE(application->tray()->isVisible());
    }

    void TearDown() override
    {
        application.reset();
        RuntimeHostSession::setCurrent(nullptr);
        session.reset();
    }

    QString stateFile() const { return dir.path() + QStringLiteral("/office.json"); }
    RuntimeHostPaths paths() const { return RuntimeHostPaths(stateFile(), dir.path()); }
    OfficeWindow* window() const { return application->window(); }

    // The command of the office window's menu or of the tray menu with this text.
    QAction* windowCommand(const QString& text) const { return command(window()->findChildren<QAction*>(), text); }
    QAction* trayCommand(const QString& text) const { return command(application->menuBar()->menu()->actions(), text); }
    static QAction* command(const QList<QAction*>& actions, const QString& text)
    {
        for (QAction* action : actions)
            if (action->text() == text)
                return action;
        return nullptr;
    }

    QTemporaryDir dir;
    std::unique_ptr<RuntimeHostSession> session;
    std::unique_ptr<OfficeApplication> application;
};

const QString closeInterface = QStringLiteral("Close interface, keep working");

// Where the desktop's tray embeds icons, Qt shows the icon as a top-level widget of its own, made
// with these flags and named after its class. Offscreen no tray takes the icon and Qt makes none,
// so this one plays it.
struct EmbeddedTrayIcon {
    EmbeddedTrayIcon() : widget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint)
    {
        widget.setObjectName(QStringLiteral("QSystemTrayIconSys"));
        widget.show();
    }
    QWidget widget;
};

TEST_F(ResidentOffice, ClosingTheInterfaceKeepsTheTrayIcon)
{
    EmbeddedTrayIcon trayIcon;
    EXPECT_EQ(windowCommand(closeInterface)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"the office menu", [&] { windowCommand(closeInterface)->trigger(); }},
        {"the tray menu", [&] { trayCommand(closeInterface)->trigger(); }},
    };
    for (const auto& [road, close] : roads) {
        SCOPED_TRACE(road);
        application->delegate().showOffice();
        ASSERT_TRUE(window()->isVisible());
        QDialog sheet(window(), Qt::Sheet);
        sheet.show();

        close();
        EXPECT_FALSE(window()->isVisible());
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_TRUE(trayIcon.widget.isVisible());
        EXPECT_TRUE(application->tray()->isVisible());
        EXPECT_EQ(session->status().phase, RuntimeHostPhase::background);
    }
}

TEST_F(ResidentOffice, TheWindowsSettingsCommandOpensTheSettingsPage)
{
    QAction* settings = windowCommand(QStringLiteral("Settings …"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_NE(window()->view()->state().page.kind, OfficePage::Kind::settings);
    settings->trigger();
    EXPECT_EQ(window()->view()->state().page.kind, OfficePage::Kind::settings);
    EXPECT_EQ(window()->view()->state().settingsSection, SettingsSection::general);
}

// The window's own Capture menu opens the quick capture panel, as the tray's command does.
TEST_F(ResidentOffice, TheWindowsCaptureMenuOpensTheCapturePanel)
{
    QMenu* capture = nullptr;
    for (QMenu* menu : window()->menuBar()->findChildren<QMenu*>())
        if (menu->title() == QStringLiteral("Capture"))
            capture = menu;
    ASSERT_NE(capture, nullptr);
    QAction* send = command(capture->actions(), QStringLiteral("Send to your team…"));
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->shortcut().isEmpty());
    const auto openPanels = [] {
        int open = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            open += widget->inherits("lnh::CapturePanel") && widget->isVisible() ? 1 : 0;
        return open;
    };
    ASSERT_EQ(openPanels(), 0);
    send->trigger();
    EXPECT_EQ(openPanels(), 1);
}

// Launched again while the office works with its window gone, the program tells the running
// office, which shows its window, and ends without starting a second one. The sheet the window
// had open comes back in front of it once the window is shown again, or the window would come
// back blocked by a sheet behind it.
TEST_F(ResidentOffice, ALaunchWhileTheOfficeWorksBringsTheWindowBack)
{
    EmbeddedTrayIcon trayIcon;
    OfficeView* view = window()->view();
    view->state().modal = OfficeModal{.kind = OfficeModal::Kind::newJob};
    view->refresh();
    QDialog* sheet = view->sheet();
    ASSERT_NE(sheet, nullptr);
    const std::pair<const char*, std::function<void()>> gone[] = {
        {"the interface closed", [] { AppDelegate::continueInBackground(); }},
        {"the window closed", [&] { window()->close(); }},
    };
    for (const auto& [how, away] : gone) {
        SCOPED_TRACE(how);
        away();
        ASSERT_FALSE(window()->isVisible());

        char program[] = "Lanternhall";
        char* arguments[] = {program, nullptr};
        int applicationRuns = 0;
        EXPECT_EQ(entry::runHost(paths(), 1, arguments,
                                 [&](int&, char**) {
                                     ++applicationRuns;
                                     return 0;
                                 }),
                  0);
        EXPECT_EQ(applicationRuns, 0);
        // The host hands the request to the main thread before it answers the launch.
        QCoreApplication::sendPostedEvents(session.get(), QEvent::MetaCall);
        EXPECT_TRUE(window()->isVisible());
        test::settle(); // the window's exposure, then the platform's activations
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(QApplication::activeWindow(), sheet);
        EXPECT_TRUE(trayIcon.widget.isVisible());
        EXPECT_TRUE(application->tray()->isVisible());
        EXPECT_EQ(session->status().phase, RuntimeHostPhase::interfaceOpen);
    }
}

TEST_F(ResidentOffice, StoppingTheOfficeTakesTheIconAwayAndEndsTheApplication)
{
    bool confirmed = false;
    QTimer::singleShot(0, [&] {
        trayCommand(QStringLiteral("Stop office and quit …"))->trigger();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* quit = widget->findChild<QPushButton*>(QStringLiteral("confirmOfficeQuit"));
            if (widget->isVisible() && quit) {
                confirmed = true;
                quit->click();
                return;
            }
        }
        QCoreApplication::exit(2); // no question to answer: the application would never end
    });
    // Ends the loop should the quit never come, so that the verdict cannot hang.
    bool stuck = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        stuck = true;
        QCoreApplication::exit(3);
    });
    guard.start(test::kGenerousWaitMs);

    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(stuck);
    EXPECT_FALSE(application->tray()->isVisible());
    EXPECT_FALSE(QFile::exists(paths().socketFile()));
}

} // namespace
} // namespace lnh::test

namespace lnh::test {
namespace {

// The window over an empty office that schedules no runs.
class OfficeWindowTest : public ::testing::Test {
protected:
    OfficeWindowTest()
    {
        store.hooks.schedule = [] {};
        window = std::make_unique<OfficeWindow>(store, delegate);
    }

    QTemporaryDir dir;
    OfficeStore store{dir.path() + QStringLiteral("/office.json")};
    AppDelegate delegate;
    std::unique_ptr<OfficeWindow> window;
};

// The settings command of the menus reaches the window through the application's notification,
// and the full-screen button stands at the end of the top bar.
TEST_F(OfficeWindowTest, TheSettingsCommandOpensTheGeneralSettings)
{
    ASSERT_NE(window->view(), nullptr);
    EXPECT_NE(window->view()->findChild<OfficeFullScreenButton*>(), nullptr);
    window->view()->state().settingsSection = SettingsSection::voice;
    window->view()->state().selectedCloudOfficeID = QStringLiteral("cloud-1");

    NotificationCenter::defaultCenter().post(openSettingsNotification);
    ASSERT_TRUE(waitUntil([&] { return window->view()->pageRoute().shows(OfficePage::Kind::settings); }, test::kGenerousWaitMs));
    EXPECT_EQ(window->view()->state().settingsSection, SettingsSection::general);
    EXPECT_FALSE(window->view()->state().selectedCloudOfficeID);
}

// The check boxes, drop-down lists and file choosers that Qt draws open as windows of their own or
// inside views that set no colours: once the window exists they take the office's style and dark
// palette, whatever the desktop's.
TEST_F(OfficeWindowTest, PlatformControlsTakeTheOfficesStyleAndDarkPalette)
{
    EXPECT_NE(qobject_cast<OfficeWidgetStyle*>(QApplication::style()), nullptr);

    QCheckBox check;
    QComboBox select;
    select.addItems({QStringLiteral("Office defaults"), QStringLiteral("Dana")});
    for (const QPalette& palette : {check.palette(), select.palette(), QPalette(select.view()->palette())})
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::Light,
                                               QPalette::Midlight, QPalette::Mid, QPalette::Dark}) {
            SCOPED_TRACE(int(role));
            EXPECT_LT(palette.color(QPalette::Active, role).lightnessF(), 0.3);
            EXPECT_LT(palette.color(QPalette::Disabled, role).lightnessF(), 0.3);
            EXPECT_GT(palette.color(QPalette::Active, QPalette::Text).lightnessF(), 0.8);
        }
}

// The window opens within the screen's work area, frame included, so that no part of the office
// (the end of the sidebar, the composer) lies beyond the screen; on a large screen it keeps its
// own size and minimum. 720 × 450 is a 1440 × 900 screen at twice the scale.
TEST(OfficeWindowOpening, OpensWithinTheScreen)
{
    struct Case {
        QSize available;
        QSize opening;
        QSize smallest;
    };
    const QList<Case> cases{
        {{1920, 1080}, {1280, 820}, {1160, 650}},
        {{1440, 900}, {1280, 820}, {1160, 650}},
        {{1280, 800}, {1264, 752}, {1160, 650}},
        {{720, 450}, {704, 402}, {704, 402}},
    };
    for (const Case& c : cases) {
        const QSize opening = OfficeWindow::openingSize(c.available);
        EXPECT_EQ(opening, c.opening) << c.available.width() << "x" << c.available.height();
        EXPECT_EQ(OfficeWindow::smallestSize(c.available), c.smallest) << c.available.width() << "x" << c.available.height();
        const QSize framed = opening + OfficeWindow::frameAllowance;
        EXPECT_TRUE(framed.width() <= c.available.width() && framed.height() <= c.available.height());
    }

    QTemporaryDir dir;
    OfficeStore store(dir.path() + QStringLiteral("/office.json"));
    store.hooks.schedule = [] {};
    AppDelegate delegate;
    OfficeWindow window(store, delegate);
    const QSize available = window.screen()->availableGeometry().size();
    EXPECT_EQ(window.size(), OfficeWindow::openingSize(available));
    EXPECT_EQ(window.minimumSize(), OfficeWindow::smallestSize(available));
}

} // namespace
} // namespace lnh::test
