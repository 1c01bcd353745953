#include "accounts/views/SystemSettings.h"

#include "accounts/Providers.h"
#include "base/Async.h"
#include "engines-acp-api/ACPProvider.h"
#include "engines/ClaudeEngine.h"
#include "engines/CodexEngine.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "support/EventLoop.h"
#include "support/Peers.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedBrowser.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString foundDetail = u"Installation found. Additional accounts use the same program with separate profiles."_s;
const QString missingDetail =
    u"Program not found. Follow the official installation guide or choose an existing installation."_s;

EngineInfo account(const QString& id, const std::optional<QString>& family, const QString& label)
{
    EngineInfo info;
    info.id = id;
    info.label = label;
    info.executable = u"lnh-no-such-tool"_s; // never found on the search path
    info.providerID = family;
    info.setupURL = QUrl(u"https://example.com/"_s + id);
    return info;
}

// A version check that answers only when the test lets it, and counts how often it was started.
struct HeldCheck {
    Completion<QMap<QString, QString>> answer;
    int started = 0;

    SystemSettingsTools tools(std::function<std::optional<QString>(QWidget*)> picker = {})
    {
        return {
            .checkVersions = [this](OfficeStore&) {
                ++started;
                return [](Completion<QMap<QString, QString>> answer) -> QCoro::Task<QMap<QString, QString>> {
                    co_return co_await answer;
                }(answer);
            },
            .chooseProgram = std::move(picker),
        };
    }
};

// A store whose accounts are scripted: the tool families "alpha" (with a second account) and
// "api-custom" (an "api-" family that is no model API), and the model-API account "api-openai-1".
class SystemSettingsTest : public ::testing::Test {
protected:
    SystemSettingsTest()
    {
        const auto script = std::make_shared<test::ProviderScript>();
        EngineRegistry registry;
        for (const EngineInfo& info : {account(u"alpha"_s, std::nullopt, u"Alpha Code"_s),
                                       account(u"alpha-2"_s, u"alpha"_s, u"Alpha Work"_s),
                                       account(u"api-openai-1"_s, u"api-openai"_s, u"OpenAI API"_s),
                                       account(u"api-custom"_s, std::nullopt, u"Custom"_s)})
            registry.engines << std::make_shared<test::ProviderEngine>(info, script);
        store = std::make_unique<OfficeStore>(dir.path() + u"/state/office.json"_s, registry);
        context = std::make_unique<SettingsPageContext>(*store, store->state().offices.first(), SettingsPageRequests{});
    }

    SystemSettings& open(SystemSettingsTools tools)
    {
        view = std::make_unique<SystemSettings>(*context, std::move(tools));
        view->resize(720, 900);
        view->show();
        return *view;
    }

    QString program(const QString& name)
    {
        const QString path = dir.path() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho 1.0\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    void setOverride(const QString& provider, const QString& path)
    {
        store->editState([&](OfficeState& state) { state.executableOverrides.insert(provider, path); });
    }

    QStringList cardTitles() const
    {
        QStringList titles;
        for (ToolProviderCard* card : view->providerCards())
            titles << card->title();
        return titles;
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<SettingsPageContext> context;
    std::unique_ptr<SystemSettings> view;
};

TEST_F(SystemSettingsTest, OneCardPerToolFamilyInStoreOrder)
{
    HeldCheck check;
    open(check.tools());
    EXPECT_EQ(cardTitles(), (QStringList{u"Alpha Code"_s, u"Custom"_s}))
        << "a family's second account shares its tool, and model-API accounts run none";

    // An account added later shows at once; the section follows the store's accounts.
    store->registry.engines << std::make_shared<test::ProviderEngine>(account(u"beta"_s, std::nullopt, u"Beta"_s),
                                                                      std::make_shared<test::ProviderScript>());
    store->editState([](OfficeState&) {});
    EXPECT_EQ(cardTitles(), (QStringList{u"Alpha Code"_s, u"Custom"_s, u"Beta"_s}));
}

TEST_F(SystemSettingsTest, WithOnlyModelAPIAccountsOnlyTheHeaderAndTheDataCardShow)
{
    EngineRegistry registry;
    registry.engines << std::make_shared<test::ProviderEngine>(account(u"api-xai"_s, u"api-xai"_s, u"xAI"_s),
                                                               std::make_shared<test::ProviderScript>());
    store = std::make_unique<OfficeStore>(dir.path() + u"/other.json"_s, registry);
    context = std::make_unique<SettingsPageContext>(*store, store->state().offices.first(), SettingsPageRequests{});
    HeldCheck check;
    open(check.tools());
    EXPECT_TRUE(view->providerCards().isEmpty());
    EXPECT_FALSE(view->findChild<QWidget*>(u"toolProviders"_s)->isVisible()) << "no empty gap between the cards";
    EXPECT_TRUE(view->dataFolderButton()->isVisible());
    EXPECT_TRUE(view->checkButton()->isEnabled());
}

// What a card says about its tool, by what the document holds for it.
TEST_F(SystemSettingsTest, ACardTellsWhetherItsToolIsFoundAndWhere)
{
    const QString found = program(u"alpha-tool"_s);
    const struct {
        const char* name;
        std::optional<QString> override;
        QString detail;
        QString path;
        bool detect;
    } cases[] = {
        {"nothing found on the search path", std::nullopt, missingDetail, u"Not installed"_s, false},
        {"a chosen program", found, foundDetail, found, true},
        {"a chosen file that is gone", dir.path() + u"/gone"_s, missingDetail, u"Not installed"_s, true},
    };
    HeldCheck check;
    open(check.tools());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) {
            state.executableOverrides.clear();
            if (c.override)
                state.executableOverrides.insert(u"alpha"_s, *c.override);
        });
        ToolProviderCard* card = view->providerCard(u"alpha"_s);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->detail(), c.detail);
        EXPECT_EQ(card->pathLabel()->text(), c.path);
        EXPECT_EQ(card->detectButton()->isVisible(), c.detect);
        EXPECT_FALSE(card->versionRow()->isVisible()) << "no version before a check";
        EXPECT_TRUE(card->chooseButton()->isEnabled()) << "a missing tool can still be chosen";
    }
}

// The official guide opens in the browser; where none takes it, the owner reads so and where it is.
TEST_F(SystemSettingsTest, AGuideThatNoBrowserTookIsNamedToTheOwner)
{
    HeldCheck check;
    open(check.tools());
    ToolProviderCard* card = view->providerCard(u"alpha"_s);
    ASSERT_NE(card, nullptr);
    auto* guide = card->findChild<QLabel*>(u"officialGuide"_s);
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->text().contains(u"https://example.com/alpha"_s));

    const test::ScriptedBrowser browser(test::ScriptedBrowser::notOpened());
    Q_EMIT guide->linkActivated(u"https://example.com/alpha"_s);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (box = view->findChild<QMessageBox*>(u"linkNotOpened"_s)); }));
    EXPECT_EQ(box->text(), u"No browser could be opened for this page."_s);
    EXPECT_EQ(box->informativeText(), u"Its address is https://example.com/alpha."_s);
    EXPECT_EQ(browser.links, QList<QUrl>{QUrl(u"https://example.com/alpha"_s)});
}

TEST_F(SystemSettingsTest, ChoosingAProgramAndDetectingAgain)
{
    const QString chosen = program(u"my-alpha"_s);
    std::optional<QString> picked; // what the owner picks next; none cancels
    HeldCheck check;
    open(check.tools([&](QWidget*) { return picked; }));
    ToolProviderCard* card = view->providerCard(u"alpha"_s);

    card->chooseButton()->click();
    EXPECT_FALSE(store->state().executableOverrides.contains(u"alpha"_s)) << "a cancelled choice changes nothing";
    EXPECT_FALSE(card->detectButton()->isVisible());

    picked = chosen;
    card->chooseButton()->click();
    EXPECT_EQ(store->state().executableOverrides.value(u"alpha"_s), chosen);
    store->flushPendingSave(); // asked at once, written beside the main thread
    QFile written(store->file());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(written.readAll())[u"executableOverrides"_s][u"alpha"_s].toString(), chosen)
        << "written at once";
    EXPECT_EQ(card->pathLabel()->text(), chosen);
    EXPECT_EQ(card->detail(), foundDetail);
    ASSERT_TRUE(card->detectButton()->isVisible());

    card->detectButton()->click();
    EXPECT_FALSE(store->state().executableOverrides.contains(u"alpha"_s));
    EXPECT_FALSE(card->detectButton()->isVisible());
    EXPECT_EQ(card->pathLabel()->text(), u"Not installed"_s) << "back to what the search finds";
}

TEST_F(SystemSettingsTest, CheckNowShowsEachToolsVersionForTheLifeOfThePage)
{
    HeldCheck check;
    open(check.tools());
    OfficePrimaryButton* button = view->checkButton();
    EXPECT_EQ(button->text(), u"Check now"_s);

    button->click();
    EXPECT_EQ(button->text(), u"Checking \u2026"_s);
    EXPECT_FALSE(button->isEnabled());
    view->checkNow();
    EXPECT_EQ(check.started, 1) << "one check at a time";

    check.answer.complete({{u"alpha"_s, u"alpha 2.4.1"_s}, {u"api-custom"_s, u"Not installed"_s}});
    ASSERT_TRUE(test::waitUntil([&] { return button->isEnabled(); }));
    EXPECT_EQ(button->text(), u"Check now"_s);
    for (const auto& [id, version] : {std::pair{u"alpha"_s, u"alpha 2.4.1"_s}, {u"api-custom"_s, u"Not installed"_s}}) {
        ToolProviderCard* card = view->providerCard(id);
        EXPECT_TRUE(card->versionRow()->isVisible()) << id.toStdString();
        EXPECT_EQ(card->versionLabel()->text(), version);
    }
    EXPECT_EQ(view->providerCard(u"api-custom"_s)->pathLabel()->text(), u"Not installed"_s);

    // The page keeps the versions when the owner comes back to the section.
    view.reset();
    HeldCheck later;
    open(later.tools());
    EXPECT_EQ(view->providerCard(u"alpha"_s)->versionLabel()->text(), u"alpha 2.4.1"_s);
    EXPECT_EQ(later.started, 0) << "nothing is checked until the owner asks";
}

TEST_F(SystemSettingsTest, ACheckOutlivesItsSectionButNotItsPage)
{
    HeldCheck check;
    open(check.tools());
    view->checkButton()->click();

    // The owner goes to another section: the result still reaches the page.
    view.reset();
    check.answer.complete({{u"alpha"_s, u"alpha 3"_s}});
    ASSERT_TRUE(test::waitUntil([&] { return !context->state().checkingTools; }));
    EXPECT_EQ(context->state().toolVersions.value(u"alpha"_s), u"alpha 3"_s);

    // The page is closed while a check runs: its result is dropped with it.
    HeldCheck second;
    open(second.tools());
    view->checkButton()->click();
    view.reset();
    context.reset();
    second.answer.complete({{u"alpha"_s, u"alpha 4"_s}});
    test::spin(20);
}

TEST_F(SystemSettingsTest, ACheckThatBreaksOffKeepsTheLastVersions)
{
    context->state().toolVersions = {{u"alpha"_s, u"alpha 1"_s}};
    HeldCheck check;
    open(check.tools());
    view->checkButton()->click();
    check.answer.fail(std::runtime_error("broken"));
    ASSERT_TRUE(test::waitUntil([&] { return view->checkButton()->isEnabled(); }));
    EXPECT_EQ(view->providerCard(u"alpha"_s)->versionLabel()->text(), u"alpha 1"_s);
}

TEST_F(SystemSettingsTest, TheDataFolderIsTheOneOfTheDocumentInUse)
{
    QStringList revealed;
    store->hooks.revealFolder = [&](const QString& folder) { revealed << folder; };
    HeldCheck check;
    open(check.tools());
    EXPECT_EQ(view->dataFolderButton()->text(), u"Open data folder in file manager"_s);
    view->dataFolderButton()->click();
    // The fixture's document lives where a state file named by the environment would put it, not
    // in the application's default folder.
    EXPECT_EQ(revealed, QStringList{dir.path() + u"/state"_s});
    EXPECT_NE(revealed.value(0), QFileInfo(OfficeStore::defaultFile()).absolutePath());
}

// The real tools, as `./dev test` installs them, answer the check through the section.
TEST(SystemSettingsPeers, TheInstalledToolsReportTheirVersions)
{
    const std::pair<QString, QString> peers[] = {
        {u"codex"_s, test::installedPeer(u"codex/node_modules/.bin/codex"_s)},
        {u"claude"_s, test::installedPeer(u"claude-code/node_modules/.bin/claude"_s)},
        {u"gemini"_s, test::installedPeer(u"gemini-cli/node_modules/.bin/gemini"_s)},
    };
    for (const auto& [id, path] : peers) {
        if (!QFileInfo(path).isExecutable())
            GTEST_SKIP() << "the " << id.toStdString() << " tool is not installed at " << path.toStdString()
                         << " (./dev test installs it with npm)";
    }
    // The tools run in a home of their own, so that nothing of the user's profiles is touched.
    QTemporaryDir home;
    std::vector<std::unique_ptr<test::ScopedEnvironment>> environment;
    for (const auto& [name, folder] : {std::pair{"HOME", u""_s}, {"XDG_CONFIG_HOME", u"/.config"_s},
                                       {"XDG_CACHE_HOME", u"/.cache"_s}, {"XDG_DATA_HOME", u"/.local/share"_s},
                                       {"XDG_STATE_HOME", u"/.local/state"_s}}) {
        QDir().mkpath(home.path() + folder);
        environment.push_back(std::make_unique<test::ScopedEnvironment>(name, QFile::encodeName(home.path() + folder)));
    }
    environment.push_back(std::make_unique<test::ScopedEnvironment>("DISABLE_TELEMETRY", QByteArray("1")));
    environment.push_back(
        std::make_unique<test::ScopedEnvironment>("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", QByteArray("1")));

    engines::registerCodexEngine();
    engines::registerClaudeEngine();
    engines::registerACPEngine();
    OfficeStore store(home.path() + u"/office.json"_s, EngineRegistry::standard());
    store.editState([&](OfficeState& state) {
        for (const auto& [id, path] : peers)
            state.executableOverrides.insert(id, path);
    });
    SettingsPageContext context(store, store.state().offices.first(), {});
    // The real check, with room for a slow start of the tools on a busy machine.
    SystemSettingsTools tools = SystemSettingsTools::standard();
    tools.checkVersions = [](OfficeStore& store) {
        return accounts::checkToolVersions(&store, std::chrono::milliseconds(test::kGenerousWaitMs));
    };
    SystemSettings view(context, tools);
    view.show();
    view.checkButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return view.checkButton()->isEnabled(); }, 4 * test::kGenerousWaitMs));

    const QRegularExpression version(u"\\d+\\.\\d+\\.\\d+"_s);
    for (const auto& [id, path] : peers) {
        SCOPED_TRACE(id.toStdString());
        ToolProviderCard* card = view.providerCard(id);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->pathLabel()->text(), path);
        EXPECT_TRUE(card->versionRow()->isVisible());
        EXPECT_TRUE(version.match(card->versionLabel()->text()).hasMatch()) << card->versionLabel()->text().toStdString();
    }
}

} // namespace
} // namespace lnh
