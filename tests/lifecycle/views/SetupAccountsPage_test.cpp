#include "lifecycle/views/SetupAccountsPage.h"

#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "accounts/views/APIAccountSettings.h"
#include "accounts/views/AccountCard.h"
#include "lifecycle/views/CompanySetupDraftModel.h"
#include "support/AccountEngines.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QLabel>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class SetupAccountsPageTest : public test::AccountEnginesTest {
protected:
    QStringList blockIDs(const SetupAccountsPage& page) const
    {
        QStringList ids;
        for (const SetupAccountBlock* block : page.blocks())
            ids.append(block->accountID());
        return ids;
    }
    QAction* entry(const SetupAccountsPage& page, const QString& title) const
    {
        for (QAction* action : page.addMenu()->menu()->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }

    CompanySetupDraftModel draft;
};

TEST_F(SetupAccountsPageTest, WithoutAccountsTheOwnerSeesOnlyTheAPICardAndTheFootnote)
{
    const SetupAccountsPage page(*store, draft);
    EXPECT_EQ(page.statusLabel()->text(), u"Your subscriptions"_s);
    EXPECT_EQ(page.statusSymbol(), u"link"_s);
    EXPECT_TRUE(page.blocks().isEmpty());
    EXPECT_FALSE(page.issueLabel()->isVisibleTo(&page));
    EXPECT_TRUE(page.apiAccounts()->isVisibleTo(&page));
    EXPECT_EQ(page.footnote()->text(), u"Sign-in opens the provider\u2019s secure page. Accounts keep separate profiles, "
                                       u"and you can add more subscriptions whenever you need them."_s);
    EXPECT_FALSE(lifecycle::accountsConnected(*store));
    QStringList entries;
    for (const QAction* action : page.addMenu()->menu()->actions())
        entries.append(action->text());
    EXPECT_EQ(entries, (QStringList{u"Add Codex subscription"_s, u"Add Claude subscription"_s, u"Add Gemini account"_s,
                                    u"Add Grok account"_s}));
}

TEST_F(SetupAccountsPageTest, AnySignedInAccountConnectsTheDirectorAndOnlySubscriptionsGetACard)
{
    const struct {
        const char* name;
        QList<std::tuple<QString, QString, std::optional<Badge>>> accounts;
        QStringList blocks;
        bool connected;
    } cases[] = {
        {"a signed-in subscription", {{u"codex"_s, u"codex"_s, Badge::signedIn}}, {u"codex"_s}, true},
        {"only a signed-in API key", {{u"api-openai"_s, u"api-openai"_s, Badge::signedIn}}, {}, true},
        {"an unlisted api- word is a subscription", {{u"api-acme"_s, u"api-acme"_s, Badge::signedIn}}, {u"api-acme"_s}, true},
        {"signed out, unchecked, without access",
         {{u"codex"_s, u"codex"_s, Badge::signedOut},
          {u"claude"_s, u"claude"_s, std::nullopt},
          {u"grok"_s, u"grok"_s, Badge::accessUnavailable},
          {u"api-xai"_s, u"api-xai"_s, Badge::checking}},
         {u"codex"_s, u"claude"_s, u"grok"_s},
         false},
        {"two of a family and a key between them",
         {{u"claude"_s, u"claude"_s, Badge::signedOut},
          {u"api-anthropic"_s, u"api-anthropic"_s, Badge::signedOut},
          {u"claude-2"_s, u"claude"_s, Badge::signedIn}},
         {u"claude"_s, u"claude-2"_s},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->registry.engines.clear();
        accounts::status(*store).login.set({});
        for (const auto& [id, family, badge] : c.accounts)
            add(id, family, badge);
        const SetupAccountsPage page(*store, draft);
        EXPECT_EQ(blockIDs(page), c.blocks);
        EXPECT_EQ(lifecycle::accountsConnected(*store), c.connected);
        EXPECT_EQ(page.statusLabel()->text(), c.connected ? u"Ready to connect your director"_s : u"Your subscriptions"_s);
        EXPECT_EQ(page.statusSymbol(), c.connected ? u"checkmark.circle.fill"_s : u"link"_s);
        for (const SetupAccountBlock* block : page.blocks())
            EXPECT_TRUE(block->card()->setup());
    }
}

TEST_F(SetupAccountsPageTest, EachAccountWithoutItsToolOffersTheInstallRow)
{
    add(u"claude"_s, u"claude"_s, Badge::missing);
    add(u"claude-2"_s, u"claude"_s, Badge::missing);
    add(u"codex"_s, u"codex"_s, Badge::signedIn);
    giveTool(u"codex"_s);
    const SetupAccountsPage page(*store, draft);
    ASSERT_EQ(blockIDs(page), (QStringList{u"claude"_s, u"claude-2"_s, u"codex"_s}));
    EXPECT_TRUE(page.block(u"claude"_s)->installRow()->isVisibleTo(&page));
    EXPECT_TRUE(page.block(u"claude-2"_s)->installRow()->isVisibleTo(&page));
    EXPECT_FALSE(page.block(u"codex"_s)->installRow()->isVisibleTo(&page));
    EXPECT_TRUE(page.block(u"claude"_s)->installGuide()->text().contains(u"https://docs.example.test/claude"_s));
    EXPECT_TRUE(page.block(u"claude"_s)->installGuide()->text().contains(u"Install guide \u2197"_s));

    // A tool chosen for the family's first account serves its other accounts too.
    giveTool(u"claude"_s);
    EXPECT_FALSE(page.block(u"claude"_s)->installRow()->isVisibleTo(&page));
    EXPECT_FALSE(page.block(u"claude-2"_s)->installRow()->isVisibleTo(&page));
}

TEST_F(SetupAccountsPageTest, ChoosingTheToolMakesItTheAccountsOwn)
{
    add(u"gemini"_s, u"gemini"_s, Badge::missing);
    add(u"gemini-2"_s, u"gemini"_s, Badge::missing);
    std::optional<QString> picked;
    int asked = 0;
    SetupAccountsPage page(*store, draft, [&](QWidget*) {
        ++asked;
        return picked;
    });
    SetupAccountBlock* block = page.block(u"gemini-2"_s);
    ASSERT_TRUE(block);

    block->chooseButton()->click(); // cancelled
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(store->state().executableOverrides.isEmpty());
    EXPECT_TRUE(block->installRow()->isVisibleTo(&page));

    picked = tool;
    block->chooseButton()->click();
    EXPECT_EQ(store->state().executableOverrides, (QMap<QString, QString>{{u"gemini-2"_s, tool}}));
    EXPECT_EQ(accounts::executableFor(*store, u"gemini-2"_s), tool);
    EXPECT_FALSE(block->installRow()->isVisibleTo(&page));
    EXPECT_TRUE(page.block(u"gemini"_s)->installRow()->isVisibleTo(&page)); // only that account's
    EXPECT_FALSE(block->card()->installControl());
}

TEST_F(SetupAccountsPageTest, AnAddedAccountWithoutItsToolWaitsForItWithoutSigningIn)
{
    SetupAccountsPage page(*store, draft);
    QAction* codex = entry(page, u"Add Codex subscription"_s);
    ASSERT_TRUE(codex);
    codex->trigger();
    test::settleSaves(*store); // the account shows once it is written
    ASSERT_EQ(page.blocks().size(), 1);
    const QString id = page.blocks().first()->accountID();
    EXPECT_TRUE(id.startsWith(u"codex-"_s));
    EXPECT_TRUE(page.blocks().first()->installRow()->isVisibleTo(&page));
    EXPECT_TRUE(accounts::status(*store).loginFlows().isEmpty());
    EXPECT_TRUE(page.addMenu()->isEnabled());
}

TEST_F(SetupAccountsPageTest, AnAddedAccountSignsInAtOnceAndNothingElseMayStartMeanwhile)
{
    giveTool(u"codex"_s); // the family's tool serves the new account
    holdSignIns(u"codex"_s);
    SetupAccountsPage page(*store, draft);
    entry(page, u"Add Codex subscription"_s)->trigger();
    test::settleSaves(*store);
    ASSERT_EQ(page.blocks().size(), 1);
    const QString id = page.blocks().first()->accountID();
    ASSERT_TRUE(accounts::status(*store).loginFlows().value(id));
    EXPECT_TRUE(accounts::status(*store).loginFlows().value(id)->isInProgress());
    EXPECT_FALSE(page.addMenu()->isEnabled());
    EXPECT_TRUE(page.refreshButton()->isEnabled());
    EXPECT_FALSE(page.blocks().first()->installRow()->isVisibleTo(&page));

    // A refused addition adds nothing.
    page.addAccount(u"claude"_s);
    EXPECT_EQ(page.blocks().size(), 1);

    accounts::status(*store).loginFlows().value(id)->cancel();
    EXPECT_TRUE(page.addMenu()->isEnabled());
}

TEST_F(SetupAccountsPageTest, TheIssueLineShowsTheStoresAccountIssue)
{
    const SetupAccountsPage page(*store, draft);
    accounts::status(*store).accountIssue.set(u"Could not create the account profile: disk full"_s);
    EXPECT_TRUE(page.issueLabel()->isVisibleTo(&page));
    EXPECT_EQ(page.issueLabel()->text(), u"Could not create the account profile: disk full"_s);
    accounts::status(*store).accountIssue.set(std::nullopt);
    EXPECT_FALSE(page.issueLabel()->isVisibleTo(&page));
}

TEST_F(SetupAccountsPageTest, BlocksFollowTheStoresAccountsAndKeepTheirCards)
{
    add(u"codex"_s, u"codex"_s);
    SetupAccountsPage page(*store, draft);
    const AccountCard* card = page.block(u"codex"_s)->card();
    add(u"claude"_s, u"claude"_s);
    accounts::status(*store).login.set({{u"claude"_s, Badge::signedOut}}); // the page hears the store, not the registry
    EXPECT_EQ(blockIDs(page), (QStringList{u"codex"_s, u"claude"_s}));
    EXPECT_EQ(page.block(u"codex"_s)->card(), card);
    store->registry.engines.removeFirst();
    accounts::status(*store).login.set({});
    EXPECT_EQ(blockIDs(page), (QStringList{u"claude"_s}));
}

} // namespace
} // namespace lnh
