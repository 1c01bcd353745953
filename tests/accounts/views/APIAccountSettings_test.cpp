#include "accounts/views/APIAccountSettings.h"
#include "accounts/AccountStatus.h"
#include "model/Job.h"

#include "accounts/AccountLoginFlow.h"
#include "accounts/views/APIAccountEditor.h"
#include "accounts/views/SubscriptionNaming.h"
#include "engines-acp-api/APIKeySecret.h"
#include "engines/EngineRegistry.h"
#include "platform/InMemoryKeychain.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace lnh::api_account_settings_test {
namespace {

using Badge = AccountStatus::LoginBadge;

const QString kKeychainLine = u" available models \u00B7 Keys stay in this computer\u2019s keychain"_s;

// A store whose API-key profiles get engines of the test's own, with the ids and families the real
// ones give, and a keychain in memory.
class APIAccountSettingsTest : public test::StoreTest {
protected:
    APIAccountSettingsTest()
    {
        EngineRegistry::setFactory(EngineRegistry::Kind::api, [](const QString& family,
                                                                  const std::optional<AccountProfile>& profile)
                                                                   -> std::shared_ptr<const AgentEngine> {
            EngineInfo info;
            info.id = profile ? profile->id : family;
            info.label = profile ? profile->name : family;
            info.providerID = u"api-"_s + family;
            return std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>());
        });
        Keychain::setShared(keychain);
    }
    ~APIAccountSettingsTest() override
    {
        EngineRegistry::setFactory(EngineRegistry::Kind::api, {});
        Keychain::setShared(nullptr);
    }

    // Stores a profile of the family ("api-openai") with a key in the keychain and registers it.
    QString addAPIAccount(const QString& id, const QString& family, const QString& name,
                          std::optional<Badge> badge = Badge::signedIn, int models = 0)
    {
        const QString credential = u"cred-"_s + id;
        test::finish(keychain->save(APIKeySecret::service, credential, u"sk-"_s + id));
        const AccountProfile profile{id, family, name, std::nullopt, credential};
        store->editState([&](OfficeState& state) {
            state.accounts = state.accounts.value_or(QList<AccountProfile>()) << profile;
        });
        store->registry.registerProfile(profile);
        if (badge)
            accounts::status(*store).login.edit([&](auto& login) { login.insert(id, *badge); });
        QList<AvailableModel> catalogue;
        for (int i = 0; i < models; ++i)
            catalogue.append(AvailableModel{.id = u"model-"_s + QString::number(i)});
        if (models > 0)
            accounts::status(*store).modelCatalogs.edit([&](auto& all) { all.insert(id, catalogue); });
        return id;
    }
    // An engine that the document holds no profile of.
    void addEngine(const QString& id, const std::optional<QString>& family, const QString& label = u"Engine"_s)
    {
        EngineInfo info;
        info.id = id;
        info.label = label;
        info.providerID = family;
        store->registry.engines.append(std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>()));
    }
    // Assigns the fixture's agent Dana to the account, or to Claude again.
    void assignDana(const QString& account)
    {
        store->editState([&](OfficeState& state) {
            for (Desk& desk : state.desks)
                if (desk.id == worker)
                    desk.provider = account;
        });
    }
    bool profileExists(const QString& id) const
    {
        return std::ranges::any_of(store->state().accounts.value_or(QList<AccountProfile>()),
                                   [&](const AccountProfile& profile) { return profile.id == id; });
    }
    static QStringList ids(const APIAccountSettings& page)
    {
        QStringList shown;
        for (const APIAccountRow* row : page.rows())
            shown.append(row->accountID());
        return shown;
    }
    static bool shows(const APIAccountRow& row, const QWidget* button)
    {
        return button->isVisibleTo(&row);
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
};

TEST_F(APIAccountSettingsTest, ListsOnlyAPIKeyAccountsInTheProvidersOrder)
{
    APIAccountSettings page(*store);
    EXPECT_EQ(page.title(), u"API accounts"_s);
    EXPECT_TRUE(page.rows().isEmpty()) << "no placeholder row without an account";
    EXPECT_TRUE(page.addButton()->isVisibleTo(&page));
    EXPECT_EQ(page.addButton()->text(), u"Add API account\u2026"_s);
    EXPECT_FALSE(page.addButton()->compact());

    // Subscriptions of every family, API accounts among them and look-alikes of API accounts.
    addEngine(u"codex"_s, std::nullopt);
    addAPIAccount(u"acct-1"_s, u"api-openai"_s, u"Work"_s);
    addEngine(u"claude"_s, u"claude"_s);
    addEngine(u"gemini"_s, std::nullopt);
    addEngine(u"api-xai"_s, std::nullopt, u"xAI by its id"_s);
    addEngine(u"grok-2"_s, u"grok"_s);
    addEngine(u"api-unknown"_s, std::nullopt);
    addEngine(u"acct-9"_s, u"api-mistral"_s);
    addEngine(u"antigravity"_s, u"antigravity"_s);
    addAPIAccount(u"acct-2"_s, u"api-anthropic"_s, u"Team"_s);
    addEngine(u"api-"_s, std::nullopt);

    EXPECT_EQ(ids(page), (QStringList{u"acct-1"_s, u"api-xai"_s, u"acct-2"_s}));
    EXPECT_EQ(page.row(u"api-xai"_s)->nameLabel()->text(), u"xAI by its id"_s);
}

TEST_F(APIAccountSettingsTest, EachRowShowsItsProviderStatusCountAndTheOneFittingButton)
{
    APIAccountSettings page(*store);
    const struct {
        const char* name;
        QString family;
        std::optional<Badge> badge;
        bool used;
        int models;
        QString status;
        bool disconnect;
        bool remove;
    } cases[] = {
        {"signed in", u"api-openai"_s, Badge::signedIn, false, 3, u"OpenAI \u00B7 Key saved"_s, true, false},
        {"signed in and assigned", u"api-anthropic"_s, Badge::signedIn, true, 1, u"Anthropic \u00B7 Key saved"_s, true, false},
        {"signed out, no agent", u"api-gemini"_s, Badge::signedOut, false, 0, u"Gemini \u00B7 Reconnect required"_s, false, true},
        {"signed out, assigned", u"api-xai"_s, Badge::signedOut, true, 0, u"Grok \u00B7 xAI \u00B7 Reconnect required"_s, false, false},
        // The store removes only a signed-out account: an unchecked one offers nothing.
        {"never checked", u"api-openai"_s, std::nullopt, false, 0, u"OpenAI \u00B7 Reconnect required"_s, false, false},
        {"check failed", u"api-openai"_s, Badge::checkFailed, false, 2, u"OpenAI \u00B7 Reconnect required"_s, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString number = QString::number(++n);
        const QString id = addAPIAccount(u"acct-"_s + number, c.family, u"Key "_s + number, c.badge, c.models);
        assignDana(c.used ? id : u"claude"_s);
        const APIAccountRow* row = page.row(id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->nameLabel()->text(), u"Key "_s + number);
        EXPECT_EQ(row->statusLabel()->text(), c.status);
        EXPECT_EQ(row->modelsLabel()->text(), QString::number(c.models) + kKeychainLine);
        EXPECT_TRUE(shows(*row, row->renameButton()));
        EXPECT_TRUE(shows(*row, row->editKeyButton()));
        EXPECT_TRUE(row->editKeyButton()->isEnabled());
        EXPECT_EQ(shows(*row, row->disconnectButton()), c.disconnect);
        EXPECT_EQ(shows(*row, row->removeButton()), c.remove);
        for (const OfficeQuietButton* button : {row->editKeyButton(), row->disconnectButton(), row->removeButton()})
            EXPECT_TRUE(button->compact());
    }

    // A catalogue read later counts at once.
    accounts::status(*store).modelCatalogs.edit([](auto& all) { all.insert(u"acct-3"_s, {AvailableModel{.id = u"gemini-pro"_s}}); });
    EXPECT_EQ(page.row(u"acct-3"_s)->modelsLabel()->text(), u"1"_s + kKeychainLine);
}

TEST_F(APIAccountSettingsTest, OpenWorkOfItsAgentsHoldsEditKeyAndDisconnect)
{
    const QString id = addAPIAccount(u"acct-1"_s, u"api-openai"_s, u"Work"_s, Badge::signedIn, 2);
    assignDana(id);
    APIAccountSettings page(*store);
    const APIAccountRow* row = page.row(id);
    ASSERT_NE(row, nullptr);
    const struct {
        const char* name;
        JobStatus status;
        bool held;
    } cases[] = {
        {"queued", JobStatus::queued, true},
        {"running", JobStatus::running, true},
        {"awaiting approval", JobStatus::approval, true},
        {"done", JobStatus::done, false},
        {"failed", JobStatus::failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid job = addJob(c.status);
        EXPECT_EQ(row->editKeyButton()->isEnabled(), !c.held);
        EXPECT_EQ(row->disconnectButton()->isEnabled(), !c.held);
        EXPECT_FALSE(shows(*row, row->removeButton()));
        store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& j) { return j.id == job; }); });
        EXPECT_TRUE(row->editKeyButton()->isEnabled());
        EXPECT_TRUE(row->disconnectButton()->isEnabled());
    }
}

TEST_F(APIAccountSettingsTest, DisconnectingLeavesTheRowToReconnectAndRemovingTakesItAway)
{
    const QString id = addAPIAccount(u"acct-1"_s, u"api-anthropic"_s, u"Work"_s, Badge::signedIn, 4);
    APIAccountSettings page(*store);
    page.show();
    APIAccountRow* row = page.row(id);
    ASSERT_NE(row, nullptr);

    row->disconnectButton()->click();
    test::settleSaves(*store); // disconnected once that is written
    ASSERT_EQ(page.row(id), row) << "the same row stays";
    EXPECT_EQ(row->statusLabel()->text(), u"Anthropic \u00B7 Reconnect required"_s);
    EXPECT_EQ(row->modelsLabel()->text(), u"0"_s + kKeychainLine);
    EXPECT_EQ(keychain->size(), 0);
    EXPECT_FALSE(shows(*row, row->disconnectButton()));
    ASSERT_TRUE(shows(*row, row->removeButton()));

    // "Edit key" now replaces the key of the same account.
    row->editKeyButton()->click();
    ASSERT_TRUE(page.showingEditor());
    EXPECT_EQ(page.editor()->windowTitle(), u"Replace this API key"_s);
    EXPECT_EQ(page.editor()->provider(), APIProvider::anthropic);
    ASSERT_TRUE(page.editing());
    EXPECT_EQ(page.editing()->id, id);
    page.editor()->cancel();
    EXPECT_FALSE(page.showingEditor());

    const QPointer<APIAccountRow> removed = row;
    row->removeButton()->click();
    test::settleSaves(*store);
    EXPECT_FALSE(profileExists(id));
    EXPECT_TRUE(page.rows().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(removed);
}

TEST_F(APIAccountSettingsTest, RemoveWaitsWithItsReasonWhileASignInRuns)
{
    const QString id = addAPIAccount(u"acct-1"_s, u"api-openai"_s, u"Work"_s, Badge::signedOut);
    APIAccountSettings page(*store);
    page.show();
    APIAccountRow* row = page.row(id);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(shows(*row, row->removeButton()));
    EXPECT_TRUE(row->removeButton()->isEnabled());

    // Another account's sign-in starts: the store would refuse the removal, so the button waits.
    AccountLoginFlow flow;
    flow.setPhase(AccountLoginFlow::Phase::waiting);
    accounts::status(*store).loginFlows.edit([&](auto& all) { all.insert(u"claude"_s, &flow); });
    EXPECT_TRUE(shows(*row, row->removeButton()));
    EXPECT_FALSE(row->removeButton()->isEnabled());
    EXPECT_EQ(row->removeButton()->toolTip(), u"Finish or cancel the sign-in in progress before removing an account."_s);
    row->removeButton()->click();
    EXPECT_TRUE(profileExists(id));

    // The sign-in ends without any other change to the store.
    flow.setPhase(AccountLoginFlow::Phase::cancelled);
    EXPECT_TRUE(row->removeButton()->isEnabled());
    EXPECT_TRUE(row->removeButton()->toolTip().isEmpty());
    row->removeButton()->click();
    EXPECT_FALSE(profileExists(id));
    accounts::status(*store).loginFlows.set({});
}

TEST_F(APIAccountSettingsTest, TheKeySheetConnectsANewAccountUnlessTheRowHasAStoredProfile)
{
    const QString stored = addAPIAccount(u"acct-1"_s, u"api-gemini"_s, u"Work"_s);
    addEngine(u"acct-2"_s, u"api-xai"_s, u"Unsaved"_s);
    APIAccountSettings page(*store);
    page.show();

    page.row(stored)->editKeyButton()->click();
    ASSERT_TRUE(page.showingEditor());
    EXPECT_EQ(page.editor()->windowTitle(), u"Replace this API key"_s);
    EXPECT_EQ(page.editor()->nameField()->text(), u"Work"_s);
    page.editor()->cancel();

    // The profile is looked up by id; an account without one gets the connect form.
    page.row(u"acct-2"_s)->editKeyButton()->click();
    ASSERT_TRUE(page.showingEditor());
    EXPECT_FALSE(page.editing());
    EXPECT_EQ(page.editor()->windowTitle(), u"Connect an API account"_s);
    EXPECT_EQ(page.editor()->nameField()->text(), u"OpenAI API"_s);
    page.editor()->cancel();

    // "Add API account…" forgets the account the last sheet was for.
    page.row(stored)->editKeyButton()->click();
    page.editor()->cancel();
    ASSERT_TRUE(page.editing());
    page.addButton()->click();
    ASSERT_TRUE(page.showingEditor());
    EXPECT_FALSE(page.editing());
    EXPECT_EQ(page.editor()->windowTitle(), u"Connect an API account"_s);
}

TEST_F(APIAccountSettingsTest, ANameSavedInTheRenameSheetShowsInTheRow)
{
    const QString id = addAPIAccount(u"acct-1"_s, u"api-openai"_s, u"OpenAI API"_s);
    APIAccountSettings page(*store);
    page.show();
    APIAccountRow* row = page.row(id);
    row->renameButton()->click();
    SubscriptionNameEditor* sheet = row->renameButton()->editor();
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText(u"Evenings"_s);
    sheet->save();

    EXPECT_EQ(page.row(id), row);
    EXPECT_EQ(row->nameLabel()->text(), u"Evenings"_s);
    EXPECT_EQ(row->renameButton()->accessibleName(), u"Rename Evenings"_s);
    EXPECT_EQ(row->statusLabel()->text(), u"OpenAI \u00B7 Key saved"_s);
}

} // namespace
} // namespace lnh::api_account_settings_test
