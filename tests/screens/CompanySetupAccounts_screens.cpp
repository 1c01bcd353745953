#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "accounts/views/AccountCard.h"
#include "engines-acp-api/ACPFamily.h"
#include "lifecycle/views/CompanySetupDraftModel.h"
#include "lifecycle/views/SetupAccountsPage.h"
#include "lifecycle/views/SetupBlocks.h"
#include "platform/LinkOpener.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "support/ToolFile.h"
#include "viewblocks/kit/OfficeFieldSurface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Badge = AccountStatus::LoginBadge;

const QColor kText(232, 230, 224);

EngineInfo engine(const QString& id, const QString& label, const QString& symbol, const std::optional<QString>& family = {})
{
    EngineInfo info;
    info.id = id;
    info.label = label;
    info.symbol = symbol;
    info.executable = u"lnh-absent-"_s + id;
    info.providerID = family;
    info.setupURL = QUrl(u"https://docs.example.test/"_s + id);
    return info;
}

// A store of the subscriptions a newcomer might have: Codex and Claude Code with their tools,
// Gemini without one.
class Accounts {
public:
    Accounts()
    {
        EngineRegistry registry;
        for (const EngineInfo& info : {engine(u"codex"_s, u"Codex"_s, u"chevron.left.forwardslash.chevron.right"_s),
                                       engine(u"claude"_s, u"Claude Code"_s, u"sparkle"_s),
                                       engine(u"gemini"_s, u"Gemini CLI"_s, u"sparkle"_s)})
            registry.engines << std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>());
        store = std::make_unique<OfficeStore>(dir.path() + u"/office.json"_s, registry);
        store->hooks.schedule = [] {};
        const QString tool = test::writeToolFile(dir.path() + u"/tool"_s);
        store->editState([&](OfficeState& state) {
            state.executableOverrides.insert(u"codex"_s, tool);
            state.executableOverrides.insert(u"claude"_s, tool);
        });
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
};

QWidget* accountsSheet(QWidget& page, int width, int height)
{
    screens::paintDark(page, kText);
    page.resize(width, height);
    return &page;
}

// The accounts page before anything is signed in, and once Codex is.
TEST(CompanySetupScreens, AccountsPage)
{
    Accounts accounts;
    OfficeStore& store = *accounts.store;
    accounts::status(store).login.set({{u"codex"_s, Badge::signedOut}, {u"claude"_s, Badge::signedOut}, {u"gemini"_s, Badge::missing}});
    CompanySetupDraftModel draft;

    QWidget page;
    accountsSheet(page, 720, 1200);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(28, 28, 28, 28);
    column->addWidget(new SetupAccountsPage(store, draft, [](QWidget*) { return std::nullopt; }, &page));
    page.show();
    screens::save(page, u"setup-accounts-signed-out"_s);

    AccountIdentity owner;
    owner.signedIn = true;
    owner.email = u"owner@example.com"_s;
    owner.plan = u"plus"_s;
    accounts::status(store).identities.set({{u"codex"_s, owner}});
    accounts::status(store).login.set({{u"codex"_s, Badge::signedIn}, {u"claude"_s, Badge::signedOut}, {u"gemini"_s, Badge::missing}});
    screens::save(page, u"setup-accounts-signed-in"_s);
}

// The account card in the settings: signed in with a plan, signing in to Claude with its code
// field, and signed in without access.
TEST(CompanySetupScreens, AccountCards)
{
    Accounts accounts;
    OfficeStore& store = *accounts.store;
    AccountIdentity owner;
    owner.signedIn = true;
    owner.email = u"owner@example.com"_s;
    owner.plan = u"pro"_s;
    AccountIdentity blocked = owner;
    blocked.email = u"team@example.com"_s;
    blocked.accessIssue = u"This workspace has not enabled the command-line tool for its members."_s;
    blocked.accessHelpURL = QUrl(u"https://support.example.test/access"_s);
    accounts::status(store).identities.set({{u"codex"_s, owner}, {u"gemini"_s, blocked}});
    accounts::status(store).login.set({{u"codex"_s, Badge::signedIn}, {u"claude"_s, Badge::signedOut}, {u"gemini"_s, Badge::accessUnavailable}});
    AccountLoginFlow flow;
    flow.setPhase(AccountLoginFlow::Phase::waiting);
    flow.setMessage(u"Sign in to Claude in your browser. If a code appears, paste it below."_s);
    flow.setURL(QUrl(u"https://claude.ai/oauth/authorize?state=s"_s));
    accounts::status(store).loginFlows.set({{u"claude"_s, &flow}});

    QWidget page;
    accountsSheet(page, 680, 900);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    for (const QString& id : {u"codex"_s, u"claude"_s, u"gemini"_s})
        column->addWidget(new AccountCard(store.registry[id]->info(), store, [] {}, false, &page));
    column->addStretch(1);
    page.show();
    screens::save(page, u"account-cards"_s);
    accounts::status(store).loginFlows.set({});
}

QCoro::Task<platform::LinkOpening> unopened()
{
    co_return platform::LinkOpening{platform::LinkRoad::notOpened, QUrl(u"http://127.0.0.1:41893/mT5q0wVx2kLr8bNc"_s)};
}

// A Codex sign-in on a desktop where no browser could be given the page: why, its address to copy,
// and "Try again".
TEST(CompanySetupScreens, AccountCardSignInPageNotOpened)
{
    Accounts accounts;
    OfficeStore& store = *accounts.store;
    accounts::status(store).login.set({{u"codex"_s, Badge::signedOut}});
    platform::setReportingLinkOpener([](QUrl) { return unopened(); });
    AccountLoginFlow flow;
    flow.setPhase(AccountLoginFlow::Phase::waiting);
    flow.setMessage(u"Sign in using your browser. The app will connect automatically."_s);
    flow.setURL(QUrl(u"https://auth.openai.com/oauth/authorize?state=s"_s));
    accounts::status(store).loginFlows.set({{u"codex"_s, &flow}});
    flow.openPage(*flow.url());
    ASSERT_TRUE(test::waitUntil([&] { return flow.pageRefused(); }));

    QWidget page;
    accountsSheet(page, 680, 380);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(new AccountCard(store.registry[u"codex"_s]->info(), store, [] {}, false, &page));
    column->addStretch(1);
    page.show();
    screens::save(page, u"account-card-sign-in-page-not-opened"_s);
    accounts::status(store).loginFlows.set({});
    platform::setLinkOpener({});
}

// The cards of the providers that speak ACP, each with its own mark: Antigravity signed in,
// Gemini CLI signed out and Grok Build without its tool.
TEST(CompanySetupScreens, CommandLineProviderCards)
{
    QTemporaryDir dir;
    EngineRegistry registry;
    for (const QString& family : {u"antigravity"_s, u"gemini"_s, u"grok"_s}) {
        EngineInfo info = ACPFamily::info(family, std::nullopt);
        info.executable = u"lnh-absent-"_s + family;
        registry.engines << std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>());
    }
    OfficeStore store(dir.path() + u"/office.json"_s, registry);
    store.hooks.schedule = [] {};
    const QString tool = test::writeToolFile(dir.path() + u"/tool"_s);
    store.editState([&](OfficeState& state) {
        state.executableOverrides.insert(u"antigravity"_s, tool);
        state.executableOverrides.insert(u"gemini"_s, tool);
    });
    AccountIdentity owner;
    owner.signedIn = true;
    owner.email = u"owner@example.com"_s;
    accounts::status(store).identities.set({{u"antigravity"_s, owner}});
    accounts::status(store).login.set({{u"antigravity"_s, Badge::signedIn}, {u"gemini"_s, Badge::signedOut}, {u"grok"_s, Badge::missing}});

    QWidget page;
    accountsSheet(page, 680, 760);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    for (const QString& id : {u"antigravity"_s, u"gemini"_s, u"grok"_s})
        column->addWidget(new AccountCard(store.registry[id]->info(), store, [] {}, false, &page));
    column->addStretch(1);
    page.show();
    screens::save(page, u"account-cards-command-line-providers"_s);
}

// The setup's building blocks: a field, a disclosure closed and open, choice cards with their
// marks, and the office preview.
TEST(CompanySetupScreens, Blocks)
{
    Accounts accounts;
    QWidget page;
    accountsSheet(page, 640, 760);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    auto* field = new SetupField(u"Company name"_s, false, &page);
    field->addContent(new OfficeFieldSurface(new QLineEdit(u"Quillon Labs"_s)));
    column->addWidget(field);
    auto* optional = new SetupField(u"Your name"_s, true, &page);
    optional->addContent(new OfficeFieldSurface(new QLineEdit));
    column->addWidget(optional);
    column->addWidget(new SetupDisclosure(u"Company purpose"_s, u"What the company is for, in your words"_s, false, &page));
    auto* open = new SetupDisclosure(u"Leadership brief"_s, u"How your director leads"_s, true, &page);
    open->contentLayout()->addWidget(new QLabel(u"Lead the company and delegate concrete assignments."_s));
    column->addWidget(open);
    auto* choices = new QHBoxLayout;
    for (const bool selected : {true, false}) {
        auto* card = new SetupCardButton(&page);
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(14, 12, 14, 12);
        line->addWidget(new SetupSelectionMark(selected, card));
        line->addWidget(new QLabel(selected ? u"Office workspace"_s : u"Project folder"_s, card));
        choices->addWidget(card);
    }
    column->addLayout(choices);
    Desk director;
    director.name = u"Morgan"_s;
    director.kind = DeskKind::coordinator;
    column->addWidget(new SetupThemePreview(OfficeStyle::garden, director, u"Quillon Labs"_s, &page), 1);
    page.show();
    screens::save(page, u"setup-blocks"_s);
}

} // namespace
} // namespace lnh
