#include "window/office/OfficeTopBar.h"

#include "accounts/views/UsageToolbar.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/state/OfficeWindowState.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The bar in a shown window over the fixture's local office; every change a click reports
// refreshes it at once, as the window does.
class OfficeTopBarTest : public test::StoreTest {
protected:
    OfficeTopBarTest() : window(*store)
    {
        store->hooks.schedule = [] {};
        bar = new OfficeTopBar(window, [this] {
            ++changes;
            bar->refresh();
        });
        auto* column = new QVBoxLayout(&host);
        column->addWidget(bar);
        column->addWidget(new QWidget, 1);
        host.resize(900, 300);
    }

    QUuid addOffice(const QString& name, const QString& driver)
    {
        Office added;
        added.name = name;
        added.driver = driver;
        store->editState([&](OfficeState& state) { state.offices.append(added); });
        return added.id;
    }

    QString text(const QString& name) const { return bar->findChild<QLabel*>(name)->text(); }
    bool shown(const QString& name) const { return bar->findChild<QWidget*>(name)->isVisibleTo(bar); }
    OfficeQuietButton* pause() const { return bar->findChild<OfficeQuietButton*>(u"pauseButton"_s); }
    QAbstractButton* toggle() const { return bar->findChild<QAbstractButton*>(u"sidebarToggle"_s); }

    OfficeWindowState window;
    QWidget host;
    OfficeTopBar* bar;
    int changes = 0;
};

TEST_F(OfficeTopBarTest, CtrlBackslashAnywhereInTheWindowSwitchesSidebarAndRail)
{
    auto* field = new QWidget(&host);
    field->setFocusPolicy(Qt::StrongFocus);
    host.show();
    host.activateWindow();
    field->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(toggle()->toolTip(), u"Collapse sidebar"_s);
    EXPECT_EQ(toggle()->accessibleName(), u"Collapse sidebar"_s);

    QTest::keyClick(field, Qt::Key_Backslash, Qt::ControlModifier);
    EXPECT_TRUE(window.compactRail);
    EXPECT_EQ(toggle()->toolTip(), u"Expand sidebar"_s);
    EXPECT_EQ(toggle()->accessibleName(), u"Expand sidebar"_s);

    QTest::mouseClick(toggle(), Qt::LeftButton);
    EXPECT_FALSE(window.compactRail);
    EXPECT_EQ(toggle()->toolTip(), u"Collapse sidebar"_s);
    EXPECT_EQ(changes, 2);
}

TEST_F(OfficeTopBarTest, TitleAndCompany)
{
    const QString local = store->state().offices.first().name;
    bar->refresh();
    EXPECT_EQ(text(u"officeTitle"_s), local);
    EXPECT_EQ(text(u"officeSubtitle"_s), u"/  Your company"_s);

    store->editState([](OfficeState& state) {
        OfficePreferences preferences;
        preferences.companyName = u"Ember & Oak"_s;
        state.preferences = preferences;
    });
    bar->refresh();
    EXPECT_EQ(text(u"officeSubtitle"_s), u"/  Ember & Oak"_s);

    store->editState([](OfficeState& state) { state.offices.clear(); });
    bar->refresh();
    EXPECT_EQ(text(u"officeTitle"_s), u"Office"_s);
    EXPECT_FALSE(shown(u"pauseButton"_s)) << "nothing to pause without an office";
    EXPECT_FALSE(shown(u"activeCount"_s));
}

TEST_F(OfficeTopBarTest, TheActiveCountOfALocalOffice)
{
    const QUuid gateway = addOffice(u"Gateway"_s, u"openclaw"_s);
    struct Case {
        const char* name;
        QList<JobStatus> statuses;
        bool remote;
        QString count; // empty: no count shown
    };
    const QList<Case> cases{
        {"running and approval", {JobStatus::running, JobStatus::queued, JobStatus::running, JobStatus::approval},
         false, u"3 active"_s},
        {"waiting or finished", {JobStatus::queued, JobStatus::done, JobStatus::failed, JobStatus::blocked}, false, {}},
        {"a remote office", {JobStatus::running, JobStatus::approval}, true, {}},
    };
    for (const Case& c : cases) {
        const QUuid shownOffice = c.remote ? gateway : office;
        store->editState([](OfficeState& state) { state.jobs.clear(); });
        for (JobStatus status : c.statuses)
            test::addJobTo(*store, worker, shownOffice, status);
        window.selectedOffice = shownOffice;
        bar->refresh();
        EXPECT_EQ(shown(u"activeCount"_s), !c.count.isEmpty()) << c.name;
        if (!c.count.isEmpty()) {
            EXPECT_EQ(text(u"activeCountText"_s), c.count) << c.name;
        }
    }
}

TEST_F(OfficeTopBarTest, ThePauseButtonFitsTheOffice)
{
    const QUuid gateway = addOffice(u"Gateway"_s, u"openclaw"_s);
    const QString localHelp = u"Control task delivery in this office"_s;
    const QString remoteHelp =
        u"Hold or resume queued assignments from Lanternhall. Running remote work and direct conversations continue."_s;
    struct Case {
        const char* name;
        bool remote;
        bool paused;
        QString title;
        QString symbol;
        QColor colour;
        QString help;
    };
    const QList<Case> cases{
        {"local", false, false, u"Pause"_s, u"pause"_s, OfficeColors::muted(), localHelp},
        {"local paused", false, true, u"Resume"_s, u"play.fill"_s, OfficeColors::orange(), localHelp},
        {"remote", true, false, u"Pause delivery"_s, u"pause"_s, OfficeColors::muted(), remoteHelp},
        {"remote paused", true, true, u"Resume delivery"_s, u"play.fill"_s, OfficeColors::orange(), remoteHelp},
    };
    for (const Case& c : cases) {
        const QUuid shownOffice = c.remote ? gateway : office;
        store->editState([&](OfficeState& state) { state.office(shownOffice)->paused = c.paused; });
        window.selectedOffice = shownOffice;
        bar->refresh();
        EXPECT_TRUE(shown(u"pauseButton"_s)) << c.name;
        EXPECT_EQ(pause()->text(), c.title) << c.name;
        EXPECT_EQ(pause()->symbol(), c.symbol) << c.name;
        EXPECT_EQ(pause()->foreground(), c.colour) << c.name;
        EXPECT_EQ(pause()->toolTip(), c.help) << c.name;
    }

    store->editState([&](OfficeState& state) {
        state.office(office)->paused = false;
        state.office(gateway)->paused = false;
    });
    host.show();
    window.selectedOffice = office;
    bar->refresh();
    QTest::mouseClick(pause(), Qt::LeftButton);
    EXPECT_TRUE(store->state().office(office)->paused);
    EXPECT_FALSE(store->state().office(gateway)->paused) << "only the shown office";
    EXPECT_EQ(pause()->text(), u"Resume"_s);
    QTest::mouseClick(pause(), Qt::LeftButton);
    EXPECT_FALSE(store->state().office(office)->paused);
}

TEST_F(OfficeTopBarTest, ManageAccountsInTheUsagePopoverOpensTheAccountsSettings)
{
    window.selectedCloudOfficeID = u"cloud"_s;
    auto* usage = bar->findChild<UsageToolbar*>();
    ASSERT_NE(usage, nullptr);
    usage->setRefreshUsage([](OfficeStore&, bool, Date) {});
    usage->setExpanded(true);
    usage->manageButton()->click();
    EXPECT_FALSE(usage->expanded());
    EXPECT_EQ(window.page, OfficePage{OfficePage::Kind::settings});
    EXPECT_EQ(window.settingsSection, SettingsSection::accounts);
    EXPECT_FALSE(window.selectedCloudOfficeID.has_value());
    EXPECT_EQ(changes, 1) << "reported like every other click of the bar";
}

} // namespace
} // namespace lnh
