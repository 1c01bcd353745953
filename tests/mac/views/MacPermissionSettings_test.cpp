#include "mac/views/MacPermissionSettings.h"

#include "mac/views/MacAppPermissionRow.h"
#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

QString scopeText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

class MacPermissionSettingsTest : public test::StoreTest {
protected:
    MacPermissionSettings& open(const std::optional<QUuid>& agentID = std::nullopt)
    {
        view = std::make_unique<MacPermissionSettings>(*store->state().office(office), *store, agentID, nullptr, [this] {
            if (picked.empty())
                return std::optional<QString>();
            const QString path = picked.front();
            picked.pop_front();
            return std::optional<QString>(path);
        });
        view->resize(700, 1200);
        view->show();
        return *view;
    }

    // A desktop entry the next "Add app…" picks.
    void pick(const QString& fileName, const QByteArray& text)
    {
        const QString path = entries.path() + u'/' + fileName;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        picked.push_back(path);
    }

    void storePolicy(const MacPermissionPolicy& policy)
    {
        store->editState([&](OfficeState& state) { state.office(office)->macPermissions = policy; });
    }
    MacPermissionPolicy stored() const
    {
        return store->state().office(office)->macPermissions.value_or(MacPermissionPolicy{});
    }
    // Saving fails for an office that is not local.
    void breakSaving()
    {
        store->editState([&](OfficeState& state) { state.office(office)->driver = u"openclaw"_s; });
    }

    QStringList optionTitles() const
    {
        QStringList titles;
        for (const OfficeSelectOption& option : view->scopePicker()->options())
            titles.append(option.title);
        return titles;
    }

    QUuid addAgent(const QString& name, const std::function<void(Desk&)>& edit = {})
    {
        Desk desk;
        desk.officeID = office;
        desk.name = name;
        desk.provider = u"claude"_s;
        desk.access = Access::edit;
        if (edit)
            edit(desk);
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }

    QTemporaryDir entries;
    std::deque<QString> picked;
    std::unique_ptr<MacPermissionSettings> view;
};

const MacAppGrant editorObserve{u"org.example.editor"_s, u"Editor"_s, {MacGrantAction::observe}};

TEST_F(MacPermissionSettingsTest, AddsAnAppThatAllowsNothingYet)
{
    MacPermissionSettings& card = open();
    EXPECT_EQ(card.emptyState()->title(), u"No apps approved yet"_s);
    EXPECT_TRUE(card.addAppButton()->isVisibleTo(&card));
    EXPECT_FALSE(card.revokeAllButton()->isVisibleTo(&card));

    pick(u"org.example.Editor.desktop"_s, "[Desktop Entry]\nName=Text Editor\nIcon=editor\n");
    card.addAppButton()->click();
    EXPECT_EQ(stored().officeGrants, (QList<MacAppGrant>{{u"org.example.editor"_s, u"Text Editor"_s, {}}}));
    EXPECT_TRUE(stored().agentOverrides.isEmpty());
    ASSERT_EQ(card.rows().size(), 1);
    EXPECT_FALSE(card.emptyState()->isVisibleTo(&card));
    EXPECT_EQ(card.pickerError(), std::nullopt);

    // A cancelled choice changes nothing.
    card.addApp();
    EXPECT_EQ(stored().officeGrants.size(), 1);
}

TEST_F(MacPermissionSettingsTest, RefusesAppsWithoutAUsableIdOrAlreadyListed)
{
    storePolicy({{{u"Org.Example.Editor"_s, u"Editor"_s, {}}, {u"bad_id.example"_s, u"Odd"_s, {}}}, {}});
    MacPermissionSettings& card = open();

    pick(u"zenity.desktop"_s, "[Desktop Entry]\nName=Zenity\n");
    card.addApp();
    EXPECT_EQ(card.pickerError(), u"This app has no valid bundle identifier. Choose a different app."_s);
    EXPECT_TRUE(card.errorLabel()->isVisibleTo(&card));

    pick(u"org.example.editor.desktop"_s, "[Desktop Entry]\nName=Editor\n");
    card.addApp();
    EXPECT_EQ(card.pickerError(), u"This app is already listed. Change its permissions below."_s);
    EXPECT_EQ(stored().officeGrants.size(), 2);

    // A listed id that is not valid never blocks an addition, and the next add clears the message.
    pick(u"bad_id.example.desktop"_s, "[Desktop Entry]\nName=Odd\n");
    pick(u"org.example.viewer.desktop"_s, "[Desktop Entry]\n");
    card.addApp();
    EXPECT_EQ(card.pickerError(), u"This app has no valid bundle identifier. Choose a different app."_s);
    card.addApp();
    EXPECT_EQ(card.pickerError(), std::nullopt);
    EXPECT_FALSE(card.errorLabel()->isVisibleTo(&card));
    // Without a name the id stands for it.
    EXPECT_EQ(stored().officeGrants.last(), (MacAppGrant{u"org.example.viewer"_s, u"org.example.viewer"_s, {}}));
}

TEST_F(MacPermissionSettingsTest, ListsTheDirectorFirstThenAgentsByNameWithoutArchivedOnes)
{
    addAgent(u"Agent 10"_s);
    addAgent(u"agent 2"_s);
    addAgent(u"Zed"_s, [](Desk& desk) { desk.archived = true; });
    store->editState([&](OfficeState& state) {
        for (Desk& desk : state.desks) {
            if (desk.id == director)
                desk.name = u"Zora"_s;
        }
    });
    open();
    EXPECT_EQ(optionTitles(), (QStringList{u"Office defaults \u00b7 "_s + store->state().office(office)->name,
                                          u"Zora \u00b7 Managing Director"_s, u"agent 2"_s, u"Agent 10"_s, u"Dana"_s}));
}

TEST_F(MacPermissionSettingsTest, ReturnsToTheOfficeWhenTheShownAgentIsArchived)
{
    MacPermissionSettings& card = open(worker);
    EXPECT_EQ(card.selectedScope(), scopeText(worker));
    EXPECT_TRUE(card.agent());
    store->editState([&](OfficeState& state) {
        for (Desk& desk : state.desks) {
            if (desk.id == worker)
                desk.archived = true;
        }
    });
    EXPECT_EQ(card.selectedScope(), u"office"_s);
    EXPECT_TRUE(card.officeExplanation()->isVisibleTo(&card));
}

TEST_F(MacPermissionSettingsTest, AScopeNamingNoAgentIsEmptyAndReadOnly)
{
    MacPermissionSettings& card = open(QUuid::createUuid());
    EXPECT_FALSE(card.canEdit());
    EXPECT_TRUE(card.officeExplanation()->isVisibleTo(&card));
    EXPECT_EQ(card.emptyState()->title(), u"No office permissions to inherit"_s);
    EXPECT_FALSE(card.addAppButton()->isVisibleTo(&card));
}

TEST_F(MacPermissionSettingsTest, ModeChangesCopyTheNormalisedOfficeGrantsOrDropTheEntry)
{
    storePolicy({{{u"Org.Example.Editor"_s, u"Editor"_s, {MacGrantAction::observe, MacGrantAction::control}},
                  {u"org.example.empty"_s, u"Empty"_s, {}}},
                 {}});
    MacPermissionSettings& card = open(worker);
    EXPECT_EQ(card.mode(), MacAgentPermissionMode::inheritOffice);
    EXPECT_EQ(card.modeSentence()->text(), u"Dana follows office defaults, including future changes."_s);

    // The owner's choice in the select.
    Q_EMIT card.modePicker()->chosen(u"custom"_s);
    EXPECT_EQ(stored().agentOverrides.keys(), QStringList{scopeText(worker)});
    EXPECT_EQ(stored().override(worker),
              (MacAgentPermissionOverride{MacAgentPermissionMode::custom,
                                          {{u"org.example.editor"_s, u"Editor"_s,
                                            {MacGrantAction::observe, MacGrantAction::control}}}}));
    EXPECT_TRUE(card.canEdit());
    EXPECT_EQ(card.modeSentence()->text(),
              u"Only the permissions below apply to Dana. Changes to office defaults do not add permissions here."_s);

    card.chooseMode(MacAgentPermissionMode::alwaysAsk);
    EXPECT_EQ(stored().override(worker), (MacAgentPermissionOverride{MacAgentPermissionMode::alwaysAsk, {}}));
    EXPECT_EQ(card.emptyState()->symbol(), u"hand.raised"_s);
    EXPECT_EQ(card.emptyState()->title(), u"Ask before each computer action"_s);

    card.chooseMode(MacAgentPermissionMode::inheritOffice);
    EXPECT_TRUE(stored().agentOverrides.isEmpty());
}

TEST_F(MacPermissionSettingsTest, TwoEntriesForOneAgentReadAsAlwaysAskUntilAModeIsChosen)
{
    const QString upper = scopeText(worker);
    const MacAgentPermissionOverride custom{MacAgentPermissionMode::custom, {editorObserve}};
    storePolicy({{editorObserve}, {{upper, custom}, {upper.toLower(), custom}}});
    MacPermissionSettings& card = open(worker);
    EXPECT_EQ(card.mode(), MacAgentPermissionMode::alwaysAsk);
    EXPECT_FALSE(card.canEdit());
    card.toggle(MacGrantAction::capture, editorObserve.appID);
    EXPECT_EQ(stored().agentOverrides.size(), 2);

    card.chooseMode(MacAgentPermissionMode::custom);
    // The ambiguous entries gave no effective grants, so the custom list starts empty.
    EXPECT_EQ(stored().agentOverrides, (QMap<QString, MacAgentPermissionOverride>{
                                           {upper, {MacAgentPermissionMode::custom, {}}}}));
}

TEST_F(MacPermissionSettingsTest, AnInheritingAgentShowsTheOfficeGrantsReadOnly)
{
    storePolicy({{editorObserve, {u"org.example.idle"_s, u"Idle"_s, {}}}, {}});
    MacPermissionSettings& card = open(worker);
    ASSERT_EQ(card.rows().size(), 1);
    EXPECT_FALSE(card.rows().first()->editable());
    EXPECT_EQ(card.rows().first()->removeButton(), nullptr);
    EXPECT_FALSE(card.addAppButton()->isVisibleTo(&card));
    card.toggle(MacGrantAction::capture, editorObserve.appID);
    card.remove(editorObserve.appID);
    EXPECT_EQ(stored().officeGrants.size(), 2);

    storePolicy({{{u"org.example.idle"_s, u"Idle"_s, {}}}, {}});
    EXPECT_TRUE(card.rows().isEmpty());
    EXPECT_EQ(card.emptyState()->title(), u"No office permissions to inherit"_s);
}

TEST_F(MacPermissionSettingsTest, EditsTheCustomListOfAnAgent)
{
    storePolicy({{editorObserve}, {{scopeText(worker).toLower(), {MacAgentPermissionMode::custom, {}}}}});
    MacPermissionSettings& card = open(worker);
    pick(u"org.example.editor.desktop"_s, "[Desktop Entry]\nName=Editor\n");
    card.addApp();
    card.toggle(MacGrantAction::capture, u"org.example.editor"_s);
    EXPECT_EQ(stored().agentOverrides, (QMap<QString, MacAgentPermissionOverride>{
                                           {scopeText(worker),
                                            {MacAgentPermissionMode::custom,
                                             {{u"org.example.editor"_s, u"Editor"_s, {MacGrantAction::capture}}}}}}));
    EXPECT_EQ(stored().officeGrants, QList<MacAppGrant>{editorObserve});
}

TEST_F(MacPermissionSettingsTest, TogglesRemovesAndRevokesAll)
{
    const MacAppGrant settings{u"org.gnome.Settings"_s, u"Settings"_s, {MacGrantAction::control}};
    storePolicy({{editorObserve, settings}, {}});
    MacPermissionSettings& card = open();
    EXPECT_TRUE(card.revokeAllButton()->isVisibleTo(&card));

    // A press on a row reaches the store.
    ASSERT_EQ(card.rows().size(), 2);
    card.rows().first()->actionButton(MacGrantAction::capture)->click();
    EXPECT_EQ(stored().officeGrants.first().actions,
              (std::set<MacGrantAction>{MacGrantAction::observe, MacGrantAction::capture}));

    // Control of a protected app can be revoked but never granted again.
    card.toggle(MacGrantAction::control, settings.appID);
    EXPECT_TRUE(stored().officeGrants.last().actions.empty());
    card.toggle(MacGrantAction::control, settings.appID);
    EXPECT_TRUE(stored().officeGrants.last().actions.empty());
    card.toggle(MacGrantAction::observe, settings.appID);
    EXPECT_EQ(stored().officeGrants.last().actions, std::set<MacGrantAction>{MacGrantAction::observe});

    card.revokeAll();
    ASSERT_EQ(stored().officeGrants.size(), 2);
    for (const MacAppGrant& grant : stored().officeGrants)
        EXPECT_TRUE(grant.actions.empty());
    EXPECT_FALSE(card.revokeAllButton()->isVisibleTo(&card));

    ASSERT_NE(card.rows().first()->removeButton(), nullptr);
    card.rows().first()->removeButton()->click();
    EXPECT_EQ(stored().officeGrants.size(), 1);
    EXPECT_EQ(stored().officeGrants.first().appID, settings.appID);
}

TEST_F(MacPermissionSettingsTest, AFailedSaveKeepsThePreviousPermissionsAndSaysSo)
{
    storePolicy({{editorObserve}, {}});
    MacPermissionSettings& card = open(worker);
    breakSaving();
    card.chooseMode(MacAgentPermissionMode::custom);
    EXPECT_EQ(card.pickerError(), u"Could not save computer permissions. Your previous permissions are still in effect."_s);
    EXPECT_EQ(card.mode(), MacAgentPermissionMode::inheritOffice);
    EXPECT_TRUE(stored().agentOverrides.isEmpty());
    EXPECT_TRUE(card.errorLabel()->isVisibleTo(&card));

    // Another scope, chosen in the select, clears the message.
    Q_EMIT card.scopePicker()->chosen(u"office"_s);
    EXPECT_EQ(card.pickerError(), std::nullopt);
}

TEST_F(MacPermissionSettingsTest, ShowsTheAutomationNoticeOutsideAutomationAndTheReadOnlyNote)
{
    const QUuid reviewer = addAgent(u"Rae"_s, [](Desk& desk) { desk.access = Access::review; });
    MacPermissionSettings& card = open(reviewer);
    EXPECT_TRUE(card.automationNotice()->isVisibleTo(&card));
    EXPECT_TRUE(card.readOnlyNote()->isVisibleTo(&card));
    store->editState([&](OfficeState& state) {
        state.office(office)->macAccess = MacAccessPolicy{MacAccessMode::automation, {}};
    });
    EXPECT_FALSE(card.automationNotice()->isVisibleTo(&card));
    card.selectScope(scopeText(worker));
    EXPECT_FALSE(card.readOnlyNote()->isVisibleTo(&card));
}

} // namespace
} // namespace lnh
