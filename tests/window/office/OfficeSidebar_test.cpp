#include "window/office/OfficeSidebar.h"

#include "base/FunctionRef.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QStringList localOnlyRows{u"navOverview"_s, u"navAutomations"_s, u"navTasks"_s, u"navInbox"_s, u"navMemory"_s};
const QStringList everyOfficeRows{u"navOffice"_s, u"navProjects"_s, u"navResults"_s, u"navCapabilities"_s,
                                  u"navIntegrations"_s};

// The sidebar over the fixture's local office; every change a click reports refreshes it at once,
// as the window does.
class OfficeSidebarTest : public test::StoreTest {
protected:
    OfficeSidebarTest() : window(*store)
    {
        store->hooks.schedule = [] {};
        sidebar = std::make_unique<OfficeSidebar>(window, [this] {
            ++changes;
            sidebar->refresh();
        });
        sidebar->resize(OfficeSidebar::columnWidth, 900);
        sidebar->show();
    }

    QUuid addOffice(const QString& name, const QString& driver, FunctionRef<void(Office&)> edit = {})
    {
        Office added;
        added.name = name;
        added.driver = driver;
        if (edit)
            edit(added);
        store->editState([&](OfficeState& state) { state.offices.append(added); });
        return added.id;
    }

    void setCompanyName(const std::optional<QString>& name)
    {
        store->editState([&](OfficeState& state) {
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            preferences.companyName = name;
            state.preferences = preferences;
        });
    }

    OfficeRailButton* row(const QString& name) const
    {
        auto* found = sidebar->findChild<OfficeRailButton*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    QString text(const QString& name) const { return sidebar->findChild<QLabel*>(name)->text(); }

    // The office rows top to bottom.
    QList<OfficeRailButton*> officeRows() const
    {
        QList<OfficeRailButton*> rows;
        QLayout* layout = sidebar->findChild<QWidget*>(u"officeRows"_s)->layout();
        for (int i = 0; i < layout->count(); ++i)
            rows.append(qobject_cast<OfficeRailButton*>(layout->itemAt(i)->widget()));
        return rows;
    }

    QStringList officeTitles() const
    {
        QStringList titles;
        for (OfficeRailButton* row : officeRows())
            titles << row->title();
        return titles;
    }

    // The highlighted rows on screen: the pages and Settings by name, the offices by title.
    QStringList selectedRows() const
    {
        QStringList selected;
        for (OfficeRailButton* button : sidebar->findChildren<OfficeRailButton*>())
            if (button->isSelected() && button->isVisibleTo(sidebar.get()))
                selected << (button->objectName() == u"officeRow" ? button->title() : button->objectName());
        return selected;
    }

    bool agentListShown() const
    {
        return sidebar->findChild<QWidget*>(u"agentList"_s)->isVisibleTo(sidebar.get());
    }

    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    QAbstractButton* addButton(const QString& name) const
    {
        for (auto* button : sidebar->findChildren<OfficeSymbolButton*>())
            if (button->accessibleName() == name)
                return button;
        ADD_FAILURE() << "no button " << name.toStdString();
        return nullptr;
    }

    OfficeWindowState window;
    std::unique_ptr<OfficeSidebar> sidebar;
    int changes = 0;
};

// In the column of a default-sized window, a list longer than the column shows a scroll bar, so
// that the agents below the offices are seen to be there.
TEST_F(OfficeSidebarTest, AListLongerThanTheColumnScrollsVisibly)
{
    for (int n = 0; n < 8; ++n)
        addOffice(u"Branch %1"_s.arg(n), u"local"_s);
    sidebar->resize(OfficeSidebar::columnWidth, 820 - 28);
    sidebar->refresh();
    QCoreApplication::processEvents();
    auto* scroll = sidebar->findChild<QScrollArea*>(u"sidebarScroll"_s);
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->widget()->sizeHint().height(), scroll->viewport()->height());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
}

TEST_F(OfficeSidebarTest, TheHeaderNamesTheCompanyWithItsInitial)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString company;
        QString monogram;
    };
    const QList<Case> cases{
        {"no preferences", [this] { store->editState([](OfficeState& state) { state.preferences.reset(); }); },
         u"Your company"_s, u"Y"_s},
        {"no company name", [this] { setCompanyName(std::nullopt); }, u"Your company"_s, u"Y"_s},
        {"an empty name", [this] { setCompanyName(u""_s); }, u""_s, u""_s},
        {"a lower-case name", [this] { setCompanyName(u"ember & oak"_s); }, u"ember & oak"_s, u"E"_s},
        {"a letter with an accent", [this] { setCompanyName(u"e\u0301tude"_s); }, u"e\u0301tude"_s, u"E\u0301"_s},
    };
    for (const Case& c : cases) {
        c.prepare();
        sidebar->refresh();
        EXPECT_EQ(text(u"companyName"_s), c.company) << c.name;
        EXPECT_EQ(text(u"monogram"_s), c.monogram) << c.name;
    }
}

TEST_F(OfficeSidebarTest, FivePagesAndTheAgentListNeedALocalOffice)
{
    const QUuid gateway = addOffice(u"Gateway"_s, u"openclaw"_s);
    const QUuid server = addOffice(u"Server"_s, u"tessik"_s);
    struct Case {
        const char* name;
        std::function<void()> show;
        bool local;
        QStringList selected;
    };
    const QList<Case> cases{
        {"local", [this] { window.selectedOffice = office; }, true, {u"navOffice"_s, store->state().offices.first().name}},
        {"OpenClaw", [&] { window.selectedOffice = gateway; }, false, {u"navOffice"_s, u"Gateway"_s}},
        {"Tessik", [&] { window.selectedOffice = server; }, false, {u"navOffice"_s, u"Server"_s}},
        {"no office", [this] { store->editState([](OfficeState& state) { state.offices.clear(); }); }, false,
         {u"navOffice"_s}},
    };
    for (const Case& c : cases) {
        c.show();
        sidebar->refresh();
        for (const QString& name : localOnlyRows)
            EXPECT_EQ(row(name)->isEnabled(), c.local) << c.name << ": " << name.toStdString();
        for (const QString& name : everyOfficeRows)
            EXPECT_TRUE(row(name)->isEnabled()) << c.name << ": " << name.toStdString();
        EXPECT_EQ(agentListShown(), c.local) << c.name;
        EXPECT_EQ(selectedRows(), c.selected) << c.name;
    }
    EXPECT_TRUE(officeRows().isEmpty());
}

TEST_F(OfficeSidebarTest, OfficeRowsShowTheirKindAndTheReviewsTheyWaitFor)
{
    const auto tessikTasks = [](const QStringList& statuses) {
        QList<TessikTask> tasks;
        for (const QString& status : statuses) {
            TessikTask task;
            task.status = status;
            tasks.append(task);
        }
        return tasks;
    };
    addOffice(u"Server"_s, u"tessik"_s, [&](Office& added) {
        added.tessikTasks = tessikTasks({u"awaitingReview"_s, u"running"_s, u"awaitingReview"_s, u"approval"_s, u"done"_s});
    });
    addOffice(u"Quiet server"_s, u"tessik"_s,
              [&](Office& added) { added.tessikTasks = tessikTasks({u"running"_s, u"completed"_s}); });
    addOffice(u"Gateway"_s, u"openclaw"_s);
    sidebar->refresh();

    const QString local = store->state().offices.first().name;
    EXPECT_EQ(officeTitles(), (QStringList{local, u"Server · 3"_s, u"Quiet server"_s, u"Gateway"_s}));
    QStringList symbols;
    for (OfficeRailButton* row : officeRows())
        symbols << row->symbol();
    EXPECT_EQ(symbols, (QStringList{u"macstudio"_s, u"building.2.crop.circle"_s, u"building.2.crop.circle"_s,
                                    u"point.3.connected.trianglepath.dotted"_s}));
}

TEST_F(OfficeSidebarTest, TheInboxCountsWhatNeedsTheOwner)
{
    sidebar->refresh();
    EXPECT_EQ(row(u"navInbox"_s)->title(), u"Inbox"_s);

    addJob(JobStatus::failed);
    addJob(JobStatus::running, [](Job& job) { job.question = u"Which colour?"_s; });
    const QUuid approval = addJob(JobStatus::approval);
    addJob(JobStatus::done);
    store->editState([&](OfficeState& state) {
        OfficeActivity unread;
        unread.officeID = office;
        unread.title = u"Check the backup"_s;
        OfficeActivity read = unread;
        read.id = newID();
        read.read = true;
        OfficeActivity aboutAShownTask = unread;
        aboutAShownTask.id = newID();
        aboutAShownTask.jobID = approval;
        state.activity = QList<OfficeActivity>{unread, read, aboutAShownTask};
    });
    sidebar->refresh();
    EXPECT_EQ(row(u"navInbox"_s)->title(), u"Inbox · 4"_s) << "three tasks and one unread notice";
    EXPECT_EQ(row(u"navInbox"_s)->accessibleName(), u"Inbox · 4"_s);
}

TEST_F(OfficeSidebarTest, EveryRowChangesTheWindowAndReportsIt)
{
    const QUuid gateway = addOffice(u"Gateway"_s, u"openclaw"_s);
    sidebar->refresh();

    window.selectedCloudOfficeID = u"cloud-1"_s;
    window.page = OfficePage{OfficePage::Kind::results};
    sidebar->refresh();
    EXPECT_TRUE(selectedRows().isEmpty()) << "a chosen cloud office leaves no page or office highlighted";
    EXPECT_FALSE(agentListShown());

    click(row(u"navProjects"_s));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(window.selectedCloudOfficeID);
    EXPECT_EQ(window.page, OfficePage{OfficePage::Kind::projects});
    EXPECT_TRUE(row(u"navProjects"_s)->isSelected());
    EXPECT_TRUE(agentListShown());

    window.recipient = worker;
    window.floorSelection = worker;
    click(officeRows().at(1));
    EXPECT_EQ(window.selectedOffice, gateway);
    EXPECT_EQ(window.page, OfficePage{});
    EXPECT_FALSE(window.recipient);
    EXPECT_FALSE(window.floorSelection);
    EXPECT_EQ(selectedRows(), (QStringList{u"navOffice"_s, u"Gateway"_s}));
    EXPECT_FALSE(row(u"navInbox"_s)->isEnabled());

    click(addButton(u"Add office"_s));
    ASSERT_TRUE(window.modal);
    EXPECT_EQ(window.modal->id(), u"office"_s);

    // Connecting a cloud office starts in the Team & cloud settings, as the section's own button
    // does; the agent whose computer permissions showed is let go.
    window.macPermissionAgentID = worker;
    click(row(u"connectCloudOffice"_s));
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(window.page, OfficePage{OfficePage::Kind::settings});
    EXPECT_EQ(window.settingsSection, SettingsSection::cloud);
    EXPECT_FALSE(window.macPermissionAgentID);
    EXPECT_EQ(sidebar->findChild<QDialog*>(u"laterSheet"_s), nullptr) << "no sheet says it is not available";
    EXPECT_FALSE(row(u"connectCloudOffice"_s)->isSelected()) << "the invitation is never the shown row";

    window.page = OfficePage{};
    window.settingsSection = SettingsSection::general;
    click(addButton(u"Set up teams and cloud"_s));
    EXPECT_EQ(window.page, OfficePage{OfficePage::Kind::settings});
    EXPECT_EQ(window.settingsSection, SettingsSection::cloud);

    window.selectedCloudOfficeID = u"cloud-1"_s;
    window.macPermissionAgentID = worker;
    click(row(u"navSettings"_s));
    EXPECT_EQ(window.settingsSection, SettingsSection::general);
    EXPECT_FALSE(window.selectedCloudOfficeID);
    EXPECT_EQ(window.macPermissionAgentID, worker) << "the Settings row keeps the agent whose permissions show";

    window.selectedCloudOfficeID = u"cloud-1"_s;
    sidebar->refresh();
    EXPECT_EQ(selectedRows(), QStringList{u"navSettings"_s}) << "Settings stays highlighted beside a cloud office";
    EXPECT_EQ(changes, 6);
}

TEST_F(OfficeSidebarTest, RowsAreKeptWhileTheirOfficesStay)
{
    const QUuid annex = addOffice(u"Annex"_s, u"local"_s);
    const QUuid gateway = addOffice(u"Gateway"_s, u"openclaw"_s);
    sidebar->refresh();
    const QList<OfficeRailButton*> before = officeRows();
    OfficeRailButton* const inbox = row(u"navInbox"_s);

    store->editState([&](OfficeState& state) {
        state.office(annex)->name = u"Annex North"_s;
        std::swap(state.offices[0], state.offices[2]);
    });
    sidebar->refresh();
    EXPECT_EQ(officeRows(), (QList<OfficeRailButton*>{before[2], before[1], before[0]}));
    EXPECT_EQ(officeTitles().at(1), u"Annex North"_s);
    EXPECT_EQ(row(u"navInbox"_s), inbox);

    window.selectedOffice = gateway;
    click(officeRows().at(1)); // Annex North
    store->editState([&](OfficeState& state) { state.offices.removeIf([&](const Office& o) { return o.id == annex; }); });
    sidebar->refresh();
    EXPECT_EQ(officeTitles().size(), 2);
    EXPECT_EQ(selectedRows(), (QStringList{u"navOffice"_s, u"Gateway"_s})) << "the first office stands in for a removed one";
}

} // namespace
} // namespace lnh
