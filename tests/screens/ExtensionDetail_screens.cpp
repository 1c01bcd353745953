#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRequests.h"
#include "extensions/views/ExtensionDetailState.h"
#include "extensions/views/ManagedExtensionDetail.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/ManualClock.h"
#include "viewblocks/kit/DarkPalette.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The extension detail on the gallery's office "Studio" (tests/fixtures/ui/office.json), led by
// Mira with Dana, Theo and Iris, over extensions of its own written before the office opens.
class ExtensionDetailScreens : public ::testing::Test {
protected:
    // Writes the entries as the office's extensions, then opens the office.
    void openWith(const QList<ManagedExtension>& entries)
    {
        ExtensionState state;
        state.items = entries;
        QDir().mkpath(dir.path() + u"/Extensions"_s);
        QFile file(dir.path() + u"/Extensions/extensions.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(encodeDocument(state));
        file.close();
        store = screens::galleryOffice(dir.path());
    }

    ManagedExtensionDetail& show(const QString& id, bool closable, QSize size = QSize(620, 900))
    {
        detail = std::make_unique<ManagedExtensionDetail>(*store, *store->state().office(studio), id,
                                                          closable ? std::function<void()>([] {}) : nullptr);
        detail->setPalette(office::darkPalette(detail->palette()));
        detail->resize(size);
        detail->show();
        return *detail;
    }

    ManagedExtension entry(ManagedExtensionKind kind, const QString& id, const QString& name) const
    {
        ManagedExtension entry;
        entry.id = id;
        entry.officeID = studio;
        entry.kind = kind;
        entry.name = name;
        entry.status = ExtensionStatus::ready;
        entry.approved = true;
        entry.enabled = true;
        entry.created = clock.date();
        return entry;
    }

    const QUuid studio{u"C9341A7A-1C8F-4495-AE6F-96A44292F377"_s};
    const QUuid dana{u"1992E33A-1889-4728-9B1A-3B3837708CBD"_s};
    const QUuid iris{u"71C4C480-497C-4F37-9C90-597CD300E5D7"_s};
    test::ManualClock clock{Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30), Qt::UTC))};
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<ManagedExtensionDetail> detail;
};

// A local MCP server that the director asked for, waiting for the owner's approval.
TEST_F(ExtensionDetailScreens, Approval)
{
    ManagedExtension server = entry(ManagedExtensionKind::mcp, u"weather-local"_s, u"Weather station"_s);
    server.summary = u"Reads the forecast and the rain radar for the studio's shoot planning."_s;
    server.source = u"https://registry.modelcontextprotocol.io/v0.1/servers/weather/1.4.0"_s;
    server.version = u"1.4.0"_s;
    server.status = ExtensionStatus::approvalRequired;
    server.approved = false;
    server.mcp = MCPConfiguration{};
    server.mcp->transport = MCPTransport::stdio;
    server.mcp->command = u"npx"_s;
    server.mcp->arguments = {u"-y"_s, u"@weather/mcp-server"_s, u"--units"_s, u"metric"_s};
    server.mcp->environment = {{u"REGION"_s, u"eu-west"_s}, {u"CACHE_DIR"_s, u"/tmp/weather"_s}};
    server.mcp->secretEnvironment = {u"WEATHER_TOKEN"_s};
    server.requestedBy = u"Mira"_s;
    server.waitingJobID = QUuid(u"5B0E4C44-6D1B-4C55-9A4F-2F8C41D0A001"_s);
    server.requestedGrants = QList<QUuid>{iris, dana};
    server.testMessage = u"Review the changed endpoint, command and access before enabling it."_s;
    openWith({server});
    screens::save(show(server.id, true), u"extension-detail-approval"_s);
}

// The hosted research connection, checked, with its public tools still to allow.
TEST_F(ExtensionDetailScreens, ResearchSetup)
{
    ManagedExtension firecrawl = entry(ManagedExtensionKind::mcp, u"firecrawl"_s, u"Firecrawl"_s);
    firecrawl.summary = u"Web search and scraping through the hosted Firecrawl service."_s;
    firecrawl.source = u"https://docs.firecrawl.dev/mcp-server"_s;
    firecrawl.mcp = MCPConfiguration{};
    firecrawl.mcp->url = u"https://mcp.firecrawl.dev/v2/mcp-oauth"_s;
    firecrawl.connection.url = firecrawl.mcp->url;
    firecrawl.connection.auth = ExtensionAuth::oauth;
    firecrawl.secretReferences.insert(u"oauth"_s, u"extension:firecrawl:oauth"_s);
    firecrawl.testedAt = clock.date();
    firecrawl.testMessage = u"MCP handshake succeeded; 3 tools discovered. Tool actions were not executed."_s;
    for (const QString& name : {u"firecrawl_search"_s, u"firecrawl_scrape"_s, u"firecrawl_crawl"_s})
        firecrawl.tools.append(ExtensionTool{name, u"A Firecrawl tool."_s, u"{}"_s, true});
    openWith({firecrawl});
    screens::save(show(firecrawl.id, false), u"extension-detail-research-setup"_s);
}

// One OAuth connection in each sign-in state, and one waiting for the browser.
TEST_F(ExtensionDetailScreens, SignInStates)
{
    struct State {
        QString name;
        std::function<void(ManagedExtension&)> edit;
    };
    const QList<State> states = {
        {u"not-signed-in"_s, [](ManagedExtension& e) { e.secretReferences.clear(); }},
        {u"signed-in"_s,
         [](ManagedExtension& e) {
             e.status = ExtensionStatus::installed;
             e.testMessage = u"Signed in. Run a connection check to verify the tools."_s;
         }},
        {u"connected"_s, {}},
        {u"sign-in-required"_s,
         [](ManagedExtension& e) {
             e.status = ExtensionStatus::configurationRequired;
             e.authenticationRequired = true;
             e.testMessage = u"The service refused the saved login. Sign in again."_s;
         }},
    };
    QList<ManagedExtension> entries;
    for (const State& state : states) {
        ManagedExtension calendar = entry(ManagedExtensionKind::rest, u"calendar-"_s + state.name, u"Team calendar"_s);
        calendar.summary = u"API connection"_s;
        calendar.source = u"https://calendar.example.com/api"_s;
        calendar.connection.url = calendar.source;
        calendar.connection.auth = ExtensionAuth::oauth;
        calendar.connection.oauthClientID = u"lanternhall-studio"_s;
        calendar.connection.oauthScopes = {u"calendar.read"_s};
        calendar.connection.oauthAuthorizationURL = u"https://calendar.example.com/oauth/authorize"_s;
        calendar.connection.oauthTokenURL = u"https://calendar.example.com/oauth/token"_s;
        calendar.secretReferences.insert(u"oauth"_s, u"extension:"_s + calendar.id + u":oauth"_s);
        calendar.testedAt = clock.date();
        calendar.testMessage = u"The configured read-only test endpoint responded successfully."_s;
        if (state.edit)
            state.edit(calendar);
        entries.append(calendar);
    }
    openWith(entries);
    for (const State& state : states)
        screens::save(show(u"calendar-"_s + state.name, false), u"extension-detail-sign-in-"_s + state.name);

    ManagedExtensionDetail& waiting = show(u"calendar-not-signed-in"_s, false);
    waiting.state().setAction(u"signin"_s);
    screens::save(waiting, u"extension-detail-sign-in-waiting"_s);
    waiting.state().setAction({});
}

// A local server with two secret variables and a header credential, one of them saved.
TEST_F(ExtensionDetailScreens, Credentials)
{
    ManagedExtension server = entry(ManagedExtensionKind::mcp, u"crm-local"_s, u"CRM bridge"_s);
    server.summary = u"Custom MCP connection"_s;
    server.source = u"Custom configuration"_s;
    server.status = ExtensionStatus::installed;
    server.mcp = MCPConfiguration{};
    server.mcp->transport = MCPTransport::stdio;
    server.mcp->command = u"/opt/crm/bin/crm-mcp"_s;
    server.mcp->arguments = {u"--read-only"_s};
    server.mcp->secretEnvironment = {u"CRM_TOKEN"_s, u"CRM_SIGNING_KEY"_s, u"CRM_TOKEN"_s};
    server.secretReferences.insert(u"CRM_TOKEN"_s, u"extension:crm-local:CRM_TOKEN"_s);
    openWith({server});
    screens::save(show(server.id, true), u"extension-detail-credentials"_s);
}

} // namespace
} // namespace lnh
