#include "window/office/IconRail.h"

#include "store/StoreFixture.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/state/AgentStatus.h"

#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QStringList pageButtons{u"railOffice"_s, u"railOverview"_s, u"railProjects"_s, u"railResults"_s,
                              u"railTasks"_s, u"railInbox"_s, u"railMemory"_s, u"railAutomations"_s,
                              u"railCapabilities"_s, u"railIntegrations"_s};
const QStringList everyOfficeButtons{u"railOffice"_s, u"railProjects"_s, u"railResults"_s, u"railCapabilities"_s,
                                     u"railIntegrations"_s};

// The rail over the fixture's local office; every change a click reports refreshes it at once, as
// the window does.
class IconRailTest : public test::StoreTest {
protected:
    IconRailTest() : window(*store)
    {
        store->hooks.schedule = [] {};
        rail = std::make_unique<IconRail>(window, [this] {
            ++changes;
            rail->refresh();
        });
        rail->resize(IconRail::columnWidth, 900);
        rail->show();
    }

    QUuid addOffice(const QString& driver)
    {
        Office added;
        added.name = u"Annex"_s;
        added.driver = driver;
        store->editState([&](OfficeState& state) { state.offices.append(added); });
        return added.id;
    }

    QAbstractButton* button(const QString& name) const
    {
        auto* found = rail->findChild<QAbstractButton*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // The agent buttons top to bottom.
    QList<QAbstractButton*> agentButtons() const
    {
        QList<QAbstractButton*> shown;
        QLayout* layout = rail->findChild<QScrollArea*>(u"railAgents"_s)->widget()->layout();
        for (int i = 0; i < layout->count(); ++i)
            if (auto* agent = qobject_cast<QAbstractButton*>(layout->itemAt(i)->widget()))
                shown.append(agent);
        return shown;
    }
    QStringList agentNames() const
    {
        QStringList names;
        for (QAbstractButton* agent : agentButtons())
            names << agent->toolTip();
        return names;
    }

    // The highlighted page buttons.
    QStringList highlighted() const
    {
        QStringList names;
        for (const QString& name : pageButtons)
            if (button(name)->property("railSelected").toBool())
                names << name;
        return names;
    }

    void click(QAbstractButton* pressed) { QTest::mouseClick(pressed, Qt::LeftButton); }

    OfficeWindowState window;
    std::unique_ptr<IconRail> rail;
    int changes = 0;
};

TEST_F(IconRailTest, FivePagesAndTheSettingsNeedALocalOffice)
{
    const QUuid gateway = addOffice(u"openclaw"_s);
    const QUuid server = addOffice(u"tessik"_s);
    struct Case {
        const char* name;
        std::function<void()> show;
        bool local;
    };
    const QList<Case> cases{
        {"local", [this] { window.selectedOffice = office; }, true},
        {"OpenClaw", [&] { window.selectedOffice = gateway; }, false},
        {"Tessik", [&] { window.selectedOffice = server; }, false},
        {"back to the local office", [this] { window.selectedOffice = office; }, true},
        {"no office", [this] { store->editState([](OfficeState& state) { state.offices.clear(); }); }, false},
    };
    for (const Case& c : cases) {
        c.show();
        rail->refresh();
        for (const QString& name : pageButtons)
            EXPECT_EQ(button(name)->isEnabled(), c.local || everyOfficeButtons.contains(name))
                << c.name << ": " << name.toStdString();
        EXPECT_EQ(button(u"railSettings"_s)->isEnabled(), c.local) << c.name;
        // Off, the button says why; on again, it names itself.
        EXPECT_EQ(button(u"railSettings"_s)->toolTip(),
                  c.local ? u"Office settings"_s : u"Open a local office to change its settings."_s)
            << c.name;
        EXPECT_TRUE(button(u"railAddOffice"_s)->isEnabled()) << c.name;
    }
    EXPECT_EQ(button(u"railAddOffice"_s)->accessibleName(), u"Add office"_s);
}

TEST_F(IconRailTest, TheMonogramIsTheCompanysInitial)
{
    store->editState([](OfficeState& state) { state.preferences.reset(); });
    rail->refresh();
    EXPECT_EQ(rail->findChild<QLabel*>(u"monogram"_s)->text(), u"Y"_s);

    store->editState([](OfficeState& state) {
        OfficePreferences preferences;
        preferences.companyName = u"ember & oak"_s;
        state.preferences = preferences;
    });
    rail->refresh();
    EXPECT_EQ(rail->findChild<QLabel*>(u"monogram"_s)->text(), u"E"_s);
}

TEST_F(IconRailTest, ButtonsLeaveTheCloudOfficeWhileTheHighlightFollowsThePage)
{
    window.page = OfficePage{OfficePage::Kind::results};
    window.selectedCloudOfficeID = u"cloud-1"_s;
    rail->refresh();
    EXPECT_EQ(highlighted(), QStringList{u"railResults"_s}) << "a cloud office does not hide the page's button";

    click(button(u"railTasks"_s));
    EXPECT_FALSE(window.selectedCloudOfficeID);
    EXPECT_EQ(window.page, OfficePage{OfficePage::Kind::board});
    EXPECT_EQ(highlighted(), QStringList{u"railTasks"_s});

    window.selectedCloudOfficeID = u"cloud-1"_s;
    click(agentButtons().at(1));
    EXPECT_FALSE(window.selectedCloudOfficeID);
    EXPECT_EQ(window.page, OfficePage::agent(worker));
    EXPECT_TRUE(highlighted().isEmpty());
    EXPECT_TRUE(agentButtons().at(1)->property("railSelected").toBool());
    EXPECT_FALSE(agentButtons().at(0)->property("railSelected").toBool());

    window.selectedCloudOfficeID = u"cloud-1"_s;
    window.settingsSection = SettingsSection::accounts;
    click(button(u"railSettings"_s));
    EXPECT_FALSE(window.selectedCloudOfficeID);
    EXPECT_EQ(window.settingsSection, SettingsSection::general);
    EXPECT_EQ(window.page, OfficePage{OfficePage::Kind::settings});

    click(button(u"railAddOffice"_s));
    ASSERT_TRUE(window.modal);
    EXPECT_EQ(window.modal->kind, OfficeModal::Kind::newOffice);
    EXPECT_EQ(changes, 4);
}

TEST_F(IconRailTest, AgentsShowInTheirStatusColourDirectorFirst)
{
    Desk archived;
    archived.officeID = office;
    archived.name = u"Ash"_s;
    archived.archived = true;
    store->editState([&](OfficeState& state) { state.desks.append(archived); });
    addJob(JobStatus::running);
    rail->refresh();

    const QString director = store->desk(this->director)->name;
    EXPECT_EQ(agentNames(), (QStringList{director, u"Dana"_s}));
    const auto* glyph = agentButtons().at(1)->findChild<AgentGlyph*>();
    EXPECT_EQ(glyph->colour(), office::agentColor(*store, window.tasks(), *store->desk(worker)));
    EXPECT_EQ(glyph->glyphSize(), 31);

    // A remote office's agents show too; an office without agents leaves the area empty.
    const QUuid gateway = addOffice(u"openclaw"_s);
    Desk remote;
    remote.officeID = gateway;
    remote.name = u"Gale"_s;
    store->editState([&](OfficeState& state) { state.desks.append(remote); });
    window.selectedOffice = gateway;
    rail->refresh();
    EXPECT_EQ(agentNames(), QStringList{u"Gale"_s});

    window.selectedOffice = addOffice(u"local"_s);
    rail->refresh();
    EXPECT_TRUE(agentButtons().isEmpty());
}

} // namespace
} // namespace lnh
