#include "accounts/Providers.h"
#include "accounts/AccountStatus.h"
#include "accounts/views/APIAccountEditor.h"
#include "accounts/views/APIAccountSettings.h"
#include "accounts/views/ProviderInstallControl.h"
#include "accounts/views/SubscriptionNaming.h"
#include "accounts/views/UsageToolbar.h"
#include "engines-acp-api/APIEngine.h"
#include "engines-acp-api/FakeNPM.h"
#include "engines-acp-api/ProviderCLIInstaller.h"
#include "engines/EngineRegistry.h"
#include "runtime/RuntimeStatus.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"
#include "viewblocks/kit/AgentModelPickers.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

AvailableModel accountModel(const QString& id, const QString& name, const QString& description)
{
    AvailableModel m;
    m.id = id;
    m.name = name;
    m.description = description;
    m.efforts = {{u"low"_s, u"Fast answers"_s}, {u"medium"_s, {}}, {u"xhigh"_s, u"Longest thinking"_s}};
    m.defaultEffort = u"medium"_s;
    return m;
}

// The model picker in each of its states, with the reasoning picker under the listed model.
TEST(AccountViewsScreens, ModelPickers)
{
    const QList<AvailableModel> catalogue{
        accountModel(u"gpt-5"_s, u"GPT-5"_s,
              u"The strongest model for long, careful work across large codebases and documents, with deep reasoning."_s),
        accountModel(u"gpt-mini"_s, u"GPT Mini"_s, {}),
    };
    QWidget sheet;
    screens::paintDark(sheet, QColor(232, 230, 224));
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);
    const struct {
        QString caption;
        QString selection;
        QList<AvailableModel> models;
    } states[] = {
        {u"Listed model"_s, u"gpt-5"_s, catalogue},
        {u"Not in the catalogue"_s, u"gpt-4-legacy"_s, catalogue},
        {u"No catalogue"_s, u"my-model"_s, {}},
    };
    for (const auto& state : states) {
        auto* caption = new QLabel(state.caption, &sheet);
        column->addWidget(caption);
        auto* picker = new AgentModelPicker(&sheet);
        picker->setInputs(state.selection, state.models, u"Account default"_s);
        column->addWidget(picker);
    }
    auto* reasoning = new AgentReasoningPicker(&sheet);
    reasoning->setInputs({}, catalogue.first());
    column->addWidget(reasoning);
    column->addStretch(1);
    sheet.resize(420, 560);
    sheet.show();
    screens::save(sheet, u"agent-model-pickers"_s);
}

TEST(AccountViewsScreens, NamingAndKeySheets)
{
    QTemporaryDir dir;
    OfficeStore store(dir.path() + u"/office.json"_s);
    // An account the store does not serve: the sheet shows the card's own label.
    EngineInfo claude;
    claude.id = u"claude-evenings"_s;
    claude.label = u"Claude Code"_s;
    claude.symbol = u"sparkle"_s;
    claude.providerID = u"claude"_s;

    SubscriptionNameEditor naming(claude, store);
    naming.nameField()->setText(QString(84, u'n'));
    naming.show();
    screens::save(naming, u"subscription-name-editor"_s);

    APIAccountEditor key(store, std::nullopt);
    key.keyField()->setText(u"sk-example"_s);
    key.show();
    screens::save(key, u"api-account-editor"_s);
}

// The API accounts card with one account in each state it offers other buttons for.
TEST(AccountViewsScreens, APIAccountSettings)
{
    engines::registerAPIEngine();
    QTemporaryDir dir;
    OfficeStore store(dir.path() + u"/office.json"_s);
    const struct {
        QString id;
        QString family;
        QString name;
        AccountStatus::LoginBadge badge;
        int models;
        bool assigned;
    } accounts[] = {
        {u"api-work"_s, u"api-openai"_s, u"Work \u00B7 OpenAI"_s, AccountStatus::LoginBadge::signedIn, 14, true},
        {u"api-research"_s, u"api-anthropic"_s, u"Research"_s, AccountStatus::LoginBadge::signedOut, 0, true},
        {u"api-trial"_s, u"api-xai"_s, u"Grok trial"_s, AccountStatus::LoginBadge::signedOut, 0, false},
    };
    for (const auto& account : accounts) {
        const AccountProfile profile{account.id, account.family, account.name, std::nullopt, std::nullopt};
        store.editState([&](OfficeState& state) {
            state.accounts = state.accounts.value_or(QList<AccountProfile>()) << profile;
            if (account.assigned) {
                Desk desk;
                desk.officeID = state.offices.first().id;
                desk.name = account.name;
                desk.provider = account.id;
                state.desks.append(desk);
            }
        });
        store.registry.registerProfile(profile);
        accounts::status(store).login.edit([&](auto& login) { login.insert(account.id, account.badge); });
        accounts::status(store).modelCatalogs.edit([&](auto& all) { all.insert(account.id, QList<AvailableModel>(account.models)); });
    }
    EngineRegistry::setFactory(EngineRegistry::Kind::api, {});

    QWidget page;
    screens::paintDark(page, QColor(232, 230, 224));
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(new APIAccountSettings(store, &page));
    column->addStretch(1);
    page.resize(760, 540);
    page.show();
    screens::save(page, u"api-account-settings"_s);
}

// The install controls under the Gemini, Grok and Antigravity cards, Antigravity's without an
// install: after Gemini's npm failed, then while Grok's install runs.
TEST(AccountViewsScreens, ProviderInstallControls)
{
    test::FakeNPM npm;
    EngineRegistry registry;
    for (const auto& [id, label] : {std::pair{u"gemini"_s, u"Gemini"_s}, std::pair{u"grok"_s, u"Grok"_s},
                                    std::pair{u"antigravity"_s, u"Antigravity"_s}}) {
        EngineInfo info;
        info.id = id;
        info.label = label;
        info.executable = id;
        registry.engines << std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>());
    }
    OfficeStore store(npm.folder(u"office.json"_s), registry);

    QWidget page;
    screens::paintDark(page, QColor(232, 230, 224));
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(28);
    QList<ProviderInstallControl*> controls;
    for (const QString& id : {u"gemini"_s, u"grok"_s, u"antigravity"_s}) {
        controls.append(new ProviderInstallControl(*accounts::providerInfo(store, id), store, &page));
        column->addWidget(controls.last());
    }
    column->addStretch(1);
    page.resize(560, 400);
    page.show();

    ProviderCLIInstaller& installer = ProviderCLIInstaller::shared();
    npm.setMode("fail");
    controls[0]->installButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !installer.family(); }, test::kGenerousWaitMs));
    screens::save(page, u"provider-install-failed"_s);
    npm.setMode("hang");
    installer.install(u"grok"_s, [] {});
    ASSERT_TRUE(test::waitUntil([&] { return npm.hanging(); }, test::kGenerousWaitMs));
    screens::save(page, u"provider-install-running"_s);

    controls[1]->cancelButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !installer.family(); }, test::kGenerousWaitMs));
}

// The usage toolbar over five accounts at 10:30 on 14 December 2026, the runtime's last tick ten
// seconds earlier: a Codex subscription near its weekly limit, one whose last read failed, a
// Claude subscription, an API key and a signed-out Gemini account; above it the toolbar of an
// office without accounts. Then its popover.
TEST(AccountViewsScreens, UsageToolbar)
{
    const Date now = Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30), Qt::UTC));
    test::ManualClock clock(now);
    const auto account = [](const QString& id, const QString& family, const QString& label, const QString& symbol) {
        EngineInfo info;
        info.id = id;
        info.label = label;
        info.symbol = symbol;
        info.providerID = family;
        return std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>());
    };
    const QString code = u"chevron.left.forwardslash.chevron.right"_s;
    EngineRegistry registry;
    registry.engines << account(u"codex"_s, u"codex"_s, u"Work"_s, code)
                     << account(u"codex-home"_s, u"codex"_s, u"Personal"_s, code)
                     << account(u"claude"_s, u"claude"_s, u"Claude Code"_s, u"sparkle"_s)
                     << account(u"api-openai-1"_s, u"api-openai"_s, u"OpenAI API"_s, u"key.horizontal"_s)
                     << account(u"gemini"_s, u"gemini"_s, u"Gemini"_s, u"sparkle"_s);
    QTemporaryDir dir;
    OfficeStore store(dir.path() + u"/office.json"_s, registry);
    OfficeStore empty(dir.path() + u"/empty.json"_s, EngineRegistry());
    using Badge = AccountStatus::LoginBadge;
    runtime::status(store).date.set(now.addingSeconds(-10));
    accounts::status(store).login.set({{u"codex"_s, Badge::signedIn},
                     {u"codex-home"_s, Badge::signedIn},
                     {u"claude"_s, Badge::signedIn},
                     {u"api-openai-1"_s, Badge::signedIn},
                     {u"gemini"_s, Badge::signedOut}});
    const Date evening = Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(15, 5), Qt::UTC));
    const Date friday = Date::fromDateTime(QDateTime(QDate(2026, 12, 18), QTime(8, 0), Qt::UTC));
    accounts::status(store).usage.set({
        {u"codex"_s, AccountUsage{{{u"codex:primary"_s, u"5 hours"_s, 34, evening}, {u"codex:secondary"_s, u"Week"_s, 91, friday}},
                                  now.addingSeconds(-52)}},
        {u"codex-home"_s, AccountUsage{{{u"codex:primary"_s, u"5 hours"_s, 12, evening}}, now.addingSeconds(-400)}},
    });
    accounts::status(store).usageUnavailable.set({u"codex-home"_s});
    accounts::status(store).usageRefreshing.set({u"codex"_s});

    QWidget bar;
    screens::paintDark(bar, QColor(232, 230, 224));
    auto* column = new QVBoxLayout(&bar);
    column->setContentsMargins(18, 12, 18, 12);
    column->setSpacing(12);
    const auto add = [&](UsageToolbar* toolbar) {
        toolbar->setRefreshUsage([](OfficeStore&, bool, Date) {});
        auto* line = new QHBoxLayout;
        line->addStretch(1);
        line->addWidget(toolbar);
        column->addLayout(line);
        return toolbar;
    };
    add(new UsageToolbar(empty, {}, &bar));
    UsageToolbar* toolbar = add(new UsageToolbar(store, {}, &bar));
    bar.resize(640, 120);
    bar.show();
    screens::save(bar, u"usage-toolbar"_s);

    toolbar->setExpanded(true);
    screens::save(*toolbar->popover(), u"usage-popover"_s);
    toolbar->setExpanded(false);
}

} // namespace
} // namespace lnh
