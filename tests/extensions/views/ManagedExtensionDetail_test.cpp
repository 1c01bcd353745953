#include "extensions/views/ManagedExtensionDetail.h"

#include "base/FunctionRef.h"
#include "extensions/ExtensionCenterFixture.h"
#include "extensions/ExtensionRequests.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionDetailActions.h"
#include "extensions/views/ExtensionDetailParts.h"
#include "extensions/views/ExtensionDetailState.h"
#include "extensions/views/ExtensionSecretInput.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Kind = ManagedExtensionKind;
using SignIn = ExtensionSignInState;

// A detail over a store whose extension centre runs on the scripted catalogue and runtime.
class ManagedExtensionDetailTest : public test::ExtensionCenterTest {
protected:
    ManagedExtensionDetailTest()
    {
        QDir().mkpath(folder.path() + u"/state"_s);
        reopen();
        home = store->state().offices.first();
        EXPECT_TRUE(test::awaited(store->saveNow()));
    }

    // The store over the state file as it is now, whose extension centre, made on first use, reads
    // the database as it is then.
    void reopen()
    {
        detail.reset();
        if (store)
            EXPECT_TRUE(test::awaited(store->saveNow()));
        store.reset();
        store = std::make_unique<OfficeStore>(folder.path() + u"/state/office.json"_s);
        store->hooks.schedule = [] {};
        store->setControllerFactory<ExtensionCenter>(
            [this](OfficeStore&, const QString&) { return extensions::makeExtensionCenter(root, catalog, runtime); });
    }

    // Stores the entries, then opens the detail of the first one.
    ManagedExtensionDetail& show(const QList<ManagedExtension>& entries, std::function<void()> close = {})
    {
        reopen();
        ExtensionState state;
        state.items = entries;
        writeFile(encodeDocument(state));
        centre = extensions::extensionCenter(*store);
        detail = std::make_unique<ManagedExtensionDetail>(*store, home, entries.first().id, std::move(close));
        return *detail;
    }

    ManagedExtension entryOf(Kind kind, FunctionRef<void(ManagedExtension&)> edit = {}) const
    {
        ManagedExtension entry = test::readyEntry(home.id, kind, u"Weather"_s);
        if (edit)
            edit(entry);
        return entry;
    }

    ManagedExtension stored(const QString& id) const { return centre->item(id).value_or(ManagedExtension{}); }

    template <class W = QWidget>
    W* part(const QString& name) const
    {
        W* found = detail->findChild<W*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    bool shown(const QString& name) const
    {
        QWidget* found = part(name);
        return found && found->isVisibleTo(detail.get());
    }
    // The message row's text; empty while it is hidden.
    QString message() const
    {
        auto* row = part<ExtensionMessage>(u"detailMessage"_s);
        return row && row->isVisibleTo(detail.get()) ? row->message() : QString();
    }
    // The sign-in button shown now: the filled or the quiet one.
    OfficeButtonSurface* signInButton() const
    {
        for (OfficeButtonSurface* button : detail->findChildren<OfficeButtonSurface*>(u"signInButton"_s)) {
            if (button->isVisibleTo(detail.get()))
                return button;
        }
        return nullptr;
    }
    // The actions of the centre's audit trail, oldest first.
    QStringList recorded() const
    {
        QStringList list;
        for (const ExtensionEvent& event : centre->state().events)
            list.append(event.action);
        return list;
    }
    bool idle() const { return detail->state().action().isEmpty() && !centre->busy().contains(detail->id()); }

    std::unique_ptr<OfficeStore> store;
    Office home;
    ExtensionCenter* centre = nullptr;
    std::unique_ptr<ManagedExtensionDetail> detail;
};

// Runs the event loop until `done` holds, however busy the machine.
bool eventually(const std::function<bool()>& done)
{
    return test::waitUntil(done, test::kGenerousWaitMs);
}

// An OAuth connection with its own login reference, approved, switched on and checked.
ManagedExtension signedInConnection(const QUuid& office)
{
    ManagedExtension entry = test::readyEntry(office, Kind::rest, u"Calendar"_s);
    entry.connection.auth = ExtensionAuth::oauth;
    entry.secretReferences.insert(u"oauth"_s, u"extension:"_s + entry.id + u":oauth"_s);
    return entry;
}

// ---- Sign-in ------------------------------------------------------------------------------------

TEST_F(ManagedExtensionDetailTest, EachSignInStateShowsItsStatusNoteAndButton)
{
    struct Case {
        const char* what;
        void (*edit)(ManagedExtension&) = nullptr;
        QString action;
        QString status;
        QString note;
        bool primary;
        QString button;
        bool enabled;
    };
    const QString savedNote = u"Your login is saved. Check the connection to verify access to this service."_s;
    const QString againNote = u"The service requires a new sign-in. Your agent access settings are retained."_s;
    const QList<Case> cases = {
        {"not signed in", [](ManagedExtension& e) { e.secretReferences.clear(); }, {}, u"Not signed in"_s, {}, true,
         u"Sign in using browser"_s, true},
        {"a login of another entry", [](ManagedExtension& e) { e.secretReferences[u"oauth"_s] = u"extension:other:oauth"_s; },
         {}, u"Not signed in"_s, {}, true, u"Sign in using browser"_s, true},
        {"signed in, not checked", [](ManagedExtension& e) { e.status = ExtensionStatus::installed; }, {}, u"Signed in"_s,
         savedNote, false, u"Sign in again…"_s, true},
        {"connected", {}, {}, u"Signed in · Connected"_s, {}, false, u"Sign in again…"_s, true},
        {"service asks again", [](ManagedExtension& e) { e.authenticationRequired = true; }, {}, u"Sign-in required"_s,
         againNote, true, u"Sign in again using browser"_s, true},
        {"setup required", [](ManagedExtension& e) { e.status = ExtensionStatus::configurationRequired; }, {},
         u"Sign-in required"_s, againNote, true, u"Sign in again using browser"_s, true},
        {"waiting for the browser", [](ManagedExtension& e) { e.secretReferences.clear(); }, u"signin"_s,
         u"Waiting for browser sign-in…"_s, {}, true, u"Waiting for sign-in…"_s, false},
        {"waiting while connected", {}, u"signin"_s, u"Waiting for browser sign-in…"_s, {}, false, u"Sign in again…"_s,
         false},
        {"not approved", [](ManagedExtension& e) { e.approved = false; e.status = ExtensionStatus::approvalRequired; },
         {}, u"Signed in"_s, savedNote, false, u"Sign in again…"_s, false},
        {"switched off", [](ManagedExtension& e) { e.secretReferences.clear(); e.enabled = false; }, {},
         u"Not signed in"_s, {}, true, u"Sign in using browser"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManagedExtension entry = signedInConnection(home.id);
        if (c.edit)
            c.edit(entry);
        show({entry});
        detail->state().setAction(c.action);
        EXPECT_EQ(part<QLabel>(u"signInStatus"_s)->text(), c.status);
        EXPECT_EQ(shown(u"signInNote"_s) ? part<QLabel>(u"signInNote"_s)->text() : QString(), c.note);
        EXPECT_EQ(shown(u"signInProgress"_s), !c.action.isEmpty());
        OfficeButtonSurface* button = signInButton();
        ASSERT_TRUE(button);
        EXPECT_EQ(button->primary(), c.primary);
        EXPECT_EQ(button->text(), c.button);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        detail->state().setAction({});
    }
}

TEST_F(ManagedExtensionDetailTest, OnlyOAuthConnectionsHaveASignInBlock)
{
    show({entryOf(Kind::rest, [](ManagedExtension& e) { e.connection.auth = ExtensionAuth::bearer; })});
    EXPECT_FALSE(shown(u"signInBlock"_s));
    show({entryOf(Kind::skill)});
    EXPECT_FALSE(shown(u"signInBlock"_s));
}

TEST_F(ManagedExtensionDetailTest, ASignInThatSucceedsGoesOnToTheCheck)
{
    ManagedExtension entry = signedInConnection(home.id);
    entry.secretReferences.clear();
    entry.status = ExtensionStatus::installed;
    runtime->holdChecks = true;
    runtime->signInAnswer = QMap<QString, QString>{{u"oauth"_s, u"extension:"_s + entry.id + u":oauth"_s}};
    show({entry});

    signInButton()->click();
    ASSERT_TRUE(eventually([&] { return !runtime->gates.empty(); }));
    EXPECT_EQ(part<QLabel>(u"signInStatus"_s)->text(), u"Waiting for browser sign-in…"_s);
    EXPECT_FALSE(signInButton()->isEnabled());
    EXPECT_FALSE(part<QWidget>(u"testExtension"_s)->isEnabled());

    runtime->releaseOne();
    ASSERT_TRUE(eventually([&] { return runtime->tested.size() == 1 && !runtime->gates.empty(); }));
    EXPECT_EQ(detail->state().action(), u"test"_s);
    EXPECT_EQ(part<QLabel>(u"signInStatus"_s)->text(), u"Signed in"_s);
    EXPECT_TRUE(shown(u"signInProgress"_s));
    EXPECT_EQ(runtime->folders.value(0), home.folder.value_or(QDir::tempPath()));

    runtime->releaseOne();
    ASSERT_TRUE(eventually([&] { return idle(); }));
    EXPECT_EQ(stored(entry.id).status, ExtensionStatus::ready);
    EXPECT_EQ(part<QLabel>(u"signInStatus"_s)->text(), u"Signed in · Connected"_s);
    EXPECT_FALSE(shown(u"signInProgress"_s));
}

// While the sign-in waits, the detail offers its page's address to copy, whether the desktop took
// the page (and perhaps showed no browser) or refused it, which it then says; the address goes
// with the wait.
TEST_F(ManagedExtensionDetailTest, AWaitingSignInOffersItsPageAddressWhateverTheBrowserDid)
{
    const QUrl page(u"https://auth.example.test/authorize?state=s&code_challenge=c"_s);
    const struct {
        const char* name;
        QList<platform::SignInPage> told;
        QString line;
    } cases[] = {
        {"the desktop took the page", {{page, false}},
         u"If no browser opened the sign-in page, open this address in a browser on this computer."_s},
        {"no browser took it", {{page, false}, {page, true}},
         u"The sign-in page could not be opened in a browser. To go on, open this address in a browser on this computer."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManagedExtension entry = signedInConnection(home.id);
        entry.secretReferences.clear();
        entry.status = ExtensionStatus::installed;
        runtime->holdChecks = true;
        runtime->pages = c.told;
        show({entry});
        EXPECT_FALSE(shown(u"signInPage"_s));

        signInButton()->click();
        ASSERT_TRUE(eventually([&] { return !runtime->gates.empty(); }));
        EXPECT_EQ(part<QLabel>(u"signInStatus"_s)->text(), u"Waiting for browser sign-in…"_s);
        ASSERT_TRUE(shown(u"signInPage"_s));
        EXPECT_EQ(part<QLabel>(u"signInPageNote"_s)->text(), c.line);
        EXPECT_EQ(part<QLineEdit>(u"signInAddress"_s)->text(), page.toString(QUrl::FullyEncoded));
        part<QPushButton>(u"copySignInAddress"_s)->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), page.toString(QUrl::FullyEncoded));
        EXPECT_EQ(centre->signInPage(entry.id), c.told.last());

        runtime->releaseOne();
        ASSERT_TRUE(eventually([&] { return runtime->tested.size() == 1; }));
        EXPECT_FALSE(shown(u"signInPage"_s));
        EXPECT_EQ(centre->signInPage(entry.id), std::nullopt);
        runtime->releaseOne();
        ASSERT_TRUE(eventually([&] { return idle(); }));
        runtime->tested.clear();
        runtime->signedIn.clear();
    }
}

TEST_F(ManagedExtensionDetailTest, AFailedSignInShowsTheCentresMessageAndChecksNothing)
{
    ManagedExtension entry = signedInConnection(home.id);
    entry.secretReferences.clear();
    runtime->signInAnswer = std::unexpected(ExtensionFailure::authentication(u"The sign-in was cancelled."_s));
    show({entry});

    signInButton()->click();
    ASSERT_TRUE(eventually([&] { return idle(); }));
    EXPECT_TRUE(runtime->tested.isEmpty());
    EXPECT_EQ(message(), u"The sign-in was cancelled."_s);
    EXPECT_EQ(part<QLabel>(u"signInStatus"_s)->text(), u"Not signed in"_s);
}

// ---- Credentials --------------------------------------------------------------------------------

TEST_F(ManagedExtensionDetailTest, CredentialNamesComeFromTheSettingsOnceEachInOrder)
{
    struct Case {
        const char* what;
        std::function<void(ManagedExtension&)> edit;
        QStringList names;
    };
    const auto server = [](ManagedExtension& e) {
        e.mcp->transport = MCPTransport::stdio;
        e.mcp->command = u"weather-server"_s;
        e.mcp->secretEnvironment = {u"TOKEN_B"_s, QString(), u"API_KEY"_s, u"TOKEN_B"_s};
    };
    const QList<Case> cases = {
        {"no authentication", {}, {}},
        {"secret environment", server, {u"API_KEY"_s, u"TOKEN_B"_s}},
        {"and a header secret",
         [&](ManagedExtension& e) {
             server(e);
             e.connection.auth = ExtensionAuth::header;
             e.connection.secretName = u"API_KEY"_s;
         },
         {u"API_KEY"_s, u"TOKEN_B"_s}},
        {"bearer", [](ManagedExtension& e) { e.connection.auth = ExtensionAuth::bearer; }, {u"credential"_s}},
        {"oauth without a client secret", [](ManagedExtension& e) { e.connection.auth = ExtensionAuth::oauth; }, {}},
        {"oauth with a client secret",
         [](ManagedExtension& e) {
             e.connection.auth = ExtensionAuth::oauth;
             e.connection.oauthClientSecretName = u"client-secret"_s;
         },
         {u"client-secret"_s}},
        {"a secret name that no authentication uses",
         [](ManagedExtension& e) { e.connection.secretName = u"unused"_s; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show({entryOf(Kind::mcp, c.edit)});
        EXPECT_EQ(part<extensionDetail::CredentialsSection>(u"credentialsSection"_s)->names(), c.names);
        EXPECT_EQ(shown(u"credentialsSection"_s), !c.names.isEmpty());
        EXPECT_EQ(detail->findChildren<ExtensionSecretInput*>().size(), c.names.size());
    }
}

TEST_F(ManagedExtensionDetailTest, ASettingsChangeKeepsTheEntriesOfNamesThatStay)
{
    ManagedExtension entry = entryOf(Kind::rest, [](ManagedExtension& e) {
        e.connection.auth = ExtensionAuth::header;
        e.connection.headerName = u"X-Key"_s;
    });
    show({entry});
    const QList<ExtensionSecretInput*> before = detail->findChildren<ExtensionSecretInput*>();
    ASSERT_EQ(before.size(), 1);

    ExtensionConnection connection = entry.connection;
    connection.headerName = u"X-Api-Key"_s;
    ASSERT_TRUE(centre->configure(entry.id, entry.mcp, connection, ExtensionCenter::owner));
    EXPECT_EQ(detail->findChildren<ExtensionSecretInput*>(), before);

    connection.auth = ExtensionAuth::none;
    ASSERT_TRUE(centre->configure(entry.id, entry.mcp, connection, ExtensionCenter::owner));
    EXPECT_FALSE(shown(u"credentialsSection"_s));
    EXPECT_TRUE(detail->findChildren<ExtensionSecretInput*>().isEmpty());
}

// ---- Approval -----------------------------------------------------------------------------------

ManagedExtension awaitingApproval(ManagedExtension entry)
{
    entry.approved = false;
    entry.status = ExtensionStatus::approvalRequired;
    return entry;
}

TEST_F(ManagedExtensionDetailTest, ApproveAndCheckApprovesThenChecks)
{
    const ManagedExtension entry = awaitingApproval(entryOf(Kind::rest));
    runtime->holdChecks = true;
    show({entry});
    ASSERT_TRUE(shown(u"approvalSection"_s));

    part<QAbstractButton>(u"approveAndCheck"_s)->click();
    ASSERT_TRUE(eventually([&] { return !runtime->gates.empty(); }));
    EXPECT_TRUE(runtime->tested.value(0).approved);
    EXPECT_EQ(part<QAbstractButton>(u"testExtension"_s)->text(), u"Testing…"_s);
    EXPECT_TRUE(shown(u"detailProgress"_s));
    EXPECT_FALSE(part<QWidget>(u"removeExtension"_s)->isEnabled());

    runtime->releaseOne();
    ASSERT_TRUE(eventually([&] { return idle(); }));
    EXPECT_EQ(stored(entry.id).status, ExtensionStatus::ready);
    EXPECT_FALSE(shown(u"approvalSection"_s));
    EXPECT_EQ(part<QAbstractButton>(u"testExtension"_s)->text(), u"Test"_s);
    EXPECT_FALSE(shown(u"detailProgress"_s));
    EXPECT_EQ(recorded(), (QStringList{u"Approved"_s, u"Connection check passed"_s}));
}

TEST_F(ManagedExtensionDetailTest, ACheckGoesOnWhenTheDetailCloses)
{
    const ManagedExtension entry = entryOf(Kind::mcp, [](ManagedExtension& e) { e.status = ExtensionStatus::installed; });
    runtime->holdChecks = true;
    runtime->checkAnswer = QList<ExtensionTool>{ExtensionTool{u"forecast"_s, {}, u"{}"_s, true}};
    show({entry});
    part<QAbstractButton>(u"testExtension"_s)->click();
    ASSERT_TRUE(eventually([&] { return !runtime->gates.empty(); }));

    detail.reset();
    runtime->releaseOne();
    ASSERT_TRUE(eventually([&] { return centre->busy().isEmpty(); }));
    EXPECT_EQ(stored(entry.id).status, ExtensionStatus::ready);
    EXPECT_EQ(stored(entry.id).tools.size(), 1);
}

TEST_F(ManagedExtensionDetailTest, ARefusedApprovalShowsWhyAndRunsNoCheck)
{
    // A remote address over plain HTTP fails the configuration check that approval runs.
    const ManagedExtension entry =
        awaitingApproval(entryOf(Kind::rest, [](ManagedExtension& e) { e.connection.url = u"http://api.example.com"_s; }));
    show({entry});

    part<QAbstractButton>(u"approveAndCheck"_s)->click();
    EXPECT_TRUE(runtime->tested.isEmpty());
    EXPECT_TRUE(detail->state().action().isEmpty());
    EXPECT_EQ(message(), u"For remote gateways, use HTTPS or an SSH tunnel to localhost."_s);
    EXPECT_EQ(stored(entry.id).status, ExtensionStatus::approvalRequired);
    EXPECT_TRUE(shown(u"approvalSection"_s));
}

TEST_F(ManagedExtensionDetailTest, DeclineSwitchesTheEntryOffAndItCannotBeChecked)
{
    const ManagedExtension entry = awaitingApproval(entryOf(Kind::mcp));
    show({entry});
    part<QAbstractButton>(u"declineApproval"_s)->click();
    EXPECT_EQ(stored(entry.id).status, ExtensionStatus::disabled);
    EXPECT_EQ(part<ExtensionBadge>(u"detailStatus"_s)->text(), u"Disabled"_s);
    EXPECT_FALSE(part<QWidget>(u"testExtension"_s)->isEnabled());
    EXPECT_FALSE(part<QCheckBox>(u"enabledSwitch"_s)->isChecked());
}

TEST_F(ManagedExtensionDetailTest, TheApprovalShowsWhatTheOwnerAllows)
{
    Desk archived = test::agent(home.id, u"Archie"_s);
    archived.archived = true;
    Desk liaison = test::agent(home.id, u"Lia"_s);
    liaison.officeTargets = QList<QUuid>{QUuid::createUuid()};
    const Desk away = test::agent(QUuid::createUuid(), u"Otto"_s);
    const Desk bea = test::agent(home.id, u"Bea"_s);
    const Desk ada = test::agent(home.id, u"Ada"_s);
    store->editState([&](OfficeState& state) { state.desks += QList<Desk>{bea, archived, liaison, away, ada}; });

    ManagedExtension entry = awaitingApproval(entryOf(Kind::mcp, [](ManagedExtension& e) {
        e.mcp->transport = MCPTransport::stdio;
        e.mcp->command = u"npx"_s;
        e.mcp->arguments = {u"-y"_s, u"weather"_s};
        e.mcp->environment = {{u"B"_s, u"2"_s}, {u"A"_s, u"1"_s}};
        e.mcp->secretEnvironment = {u"TOKEN"_s, u"KEY"_s};
        e.connection.url.clear();
        e.source = u"Custom configuration"_s;
        e.connection.allowMutations = true;
        e.requestedBy = u"Maya"_s;
    }));
    entry.waitingJobID = QUuid::createUuid();
    entry.requestedGrants = QList<QUuid>{ada.id, away.id, archived.id, liaison.id, bea.id};
    show({entry});

    EXPECT_EQ(part<extensionDetail::FactColumn>(u"approvalFacts"_s)->facts(),
              (extensionDetail::FactColumn::Facts{{u"Source"_s, u"Custom configuration"_s},
                                                  {u"Endpoint or command"_s, u"npx -y weather"_s},
                                                  {u"Environment"_s, u"A=1\nB=2"_s},
                                                  {u"Credential names"_s, u"TOKEN, KEY"_s}}));
    EXPECT_EQ(part<SpacedLabel>(u"approvalRequest"_s)->text(),
              u"Requested by Maya for "_s + home.name
                  + u". Review the source and configuration before allowing this capability."_s);
    EXPECT_TRUE(shown(u"approvalMutations"_s));
    EXPECT_EQ(part<SpacedLabel>(u"approvalWaiting"_s)->text(),
              u"After a successful check, Bea, Ada will receive the requested access and the director can continue "
              u"the waiting assignment."_s);

    // With none of the requested agents left, the director is named.
    entry.requestedGrants = QList<QUuid>{away.id, archived.id};
    show({entry});
    EXPECT_TRUE(part<SpacedLabel>(u"approvalWaiting"_s)->text().startsWith(
        u"After a successful check, the requesting director will receive"_s));
}

// ---- Research setup -----------------------------------------------------------------------------

ManagedExtension researchConnection(const QUuid& office, const QStringList& marked)
{
    ManagedExtension entry = test::readyEntry(office, Kind::mcp, u"Firecrawl"_s);
    entry.mcp->url = u"https://mcp.firecrawl.dev/v2/mcp-oauth"_s;
    entry.connection.url = entry.mcp->url;
    for (const QString& name : {u"firecrawl_crawl"_s, u"firecrawl_scrape"_s, u"firecrawl_search"_s})
        entry.tools.append(ExtensionTool{name, {}, u"{}"_s, false});
    entry.readOnlyTools = marked;
    return entry;
}

TEST_F(ManagedExtensionDetailTest, TheResearchSetupMarksTheSearchAndScrapeToolsAndGoes)
{
    const ManagedExtension entry = researchConnection(home.id, {});
    show({entry});
    ASSERT_TRUE(shown(u"researchSection"_s));
    auto* enable = part<QAbstractButton>(u"enableResearch"_s);
    EXPECT_EQ(enable->text(), u"Enable search & scrape"_s);

    enable->click();
    EXPECT_EQ(stored(entry.id).readOnlyTools, (QList<QString>{u"firecrawl_search"_s, u"firecrawl_scrape"_s}));
    EXPECT_FALSE(shown(u"researchSection"_s));
    EXPECT_TRUE(message().isEmpty());
}

TEST_F(ManagedExtensionDetailTest, TheResearchSetupOffersOnlyWhatIsLeftOfAUsablePresetConnection)
{
    struct Case {
        const char* what;
        ManagedExtension entry;
        QString button; // empty: no section
    };
    ManagedExtension elsewhere = researchConnection(home.id, {});
    elsewhere.mcp->url = u"https://mcp.example.com/v2/mcp-oauth"_s;
    ManagedExtension unchecked = researchConnection(home.id, {});
    unchecked.status = ExtensionStatus::installed;
    ManagedExtension keyed = researchConnection(home.id, {u"firecrawl_search"_s});
    keyed.mcp->url = u"https://mcp.firecrawl.dev/v2/mcp/"_s;
    ManagedExtension noSearch = researchConnection(home.id, {});
    noSearch.tools.removeIf([](const ExtensionTool& tool) { return tool.name == u"firecrawl_search"_s; });
    const QList<Case> cases = {
        {"search left", researchConnection(home.id, {u"firecrawl_scrape"_s}), u"Enable search"_s},
        {"scrape left, key endpoint", keyed, u"Enable scrape"_s},
        {"server without search", noSearch, u"Enable scrape"_s},
        {"both marked", researchConnection(home.id, {u"firecrawl_search"_s, u"firecrawl_scrape"_s}), {}},
        {"another service", elsewhere, {}},
        {"not checked", unchecked, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show({c.entry});
        EXPECT_EQ(shown(u"researchSection"_s), !c.button.isEmpty());
        if (!c.button.isEmpty())
            EXPECT_EQ(part<QAbstractButton>(u"enableResearch"_s)->text(), c.button);
    }
}

TEST_F(ManagedExtensionDetailTest, PublicResearchIsRefusedForAnotherOfficesConnection)
{
    const ManagedExtension entry = researchConnection(home.id, {});
    show({entry});
    const ExtensionExpected<void> refused =
        extensionDetail::enablePublicResearch(entry.id, QUuid::createUuid(), *centre, FirecrawlSetup());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              u"Check this office’s official Firecrawl connection before enabling public research."_s);
    EXPECT_FALSE(stored(entry.id).readOnlyTools.value_or(QList<QString>()).contains(u"firecrawl_search"_s));
}

// ---- Status, message and footer -----------------------------------------------------------------

TEST_F(ManagedExtensionDetailTest, TheDetailsOwnProblemWinsOverTheCentres)
{
    const ManagedExtension entry =
        awaitingApproval(entryOf(Kind::rest, [](ManagedExtension& e) { e.connection.url = u"http://api.example.com"_s; }));
    show({entry});
    EXPECT_TRUE(message().isEmpty());

    // A check of an entry that is not approved leaves its problem in the centre.
    test::finish(centre->test(entry.id, QDir::tempPath(), ExtensionCenter::owner, {}));
    EXPECT_EQ(message(), u"Approve this extension before running its connection check."_s);

    part<QAbstractButton>(u"approveAndCheck"_s)->click();
    EXPECT_EQ(message(), u"For remote gateways, use HTTPS or an SSH tunnel to localhost."_s);

    // The next action clears the detail's own problem; the centre's shows again.
    part<QAbstractButton>(u"declineApproval"_s)->click();
    EXPECT_EQ(centre->issue(), std::nullopt);
    EXPECT_TRUE(message().isEmpty());
}

TEST_F(ManagedExtensionDetailTest, TheFooterOffersWhatTheKindAndStateAllow)
{
    struct Case {
        const char* what;
        ManagedExtension entry;
        bool update;
        bool configure;
        bool testable;
    };
    ManagedExtension updatable = entryOf(Kind::skill, [](ManagedExtension& e) { e.updateSource = u"https://x"_s; });
    ManagedExtension failed = entryOf(Kind::mcp, [](ManagedExtension& e) { e.status = ExtensionStatus::failed; });
    ManagedExtension off = entryOf(Kind::rest, [](ManagedExtension& e) {
        e.enabled = false;
        e.status = ExtensionStatus::disabled;
    });
    const QList<Case> cases = {
        {"skill", entryOf(Kind::skill), false, false, true},
        {"skill with a source", updatable, true, false, true},
        {"failed server", failed, false, true, true},
        {"switched off", off, false, true, false},
        {"not approved", awaitingApproval(entryOf(Kind::rest)), false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show({c.entry});
        EXPECT_EQ(shown(u"updateExtension"_s), c.update);
        EXPECT_EQ(shown(u"configureExtension"_s), c.configure);
        EXPECT_EQ(part<QWidget>(u"testExtension"_s)->isEnabled(), c.testable);
        EXPECT_FALSE(shown(u"detailProgress"_s));
    }
}

TEST_F(ManagedExtensionDetailTest, AFailedUpdateShowsWhyAndFreesTheFooter)
{
    const ManagedExtension skill =
        entryOf(Kind::skill, [](ManagedExtension& e) { e.updateSource = u"https://github.com/owner/skills/tree/main/gone"_s; });
    show({skill});
    auto* update = part<QAbstractButton>(u"updateExtension"_s);
    update->click();
    ASSERT_TRUE(eventually([&] { return idle(); }));
    EXPECT_EQ(message(), u"Unknown source."_s);
    EXPECT_EQ(update->text(), u"Update from source"_s);
    EXPECT_TRUE(update->isEnabled());
    EXPECT_EQ(catalog->inspected, QStringList{*skill.updateSource});
}

TEST_F(ManagedExtensionDetailTest, TheSwitchTurnsTheEntryOffAndOn)
{
    const ManagedExtension entry = entryOf(Kind::rest);
    show({entry});
    auto* enabled = part<QCheckBox>(u"enabledSwitch"_s);
    enabled->click();
    EXPECT_EQ(stored(entry.id).status, ExtensionStatus::disabled);
    EXPECT_FALSE(part<QWidget>(u"testExtension"_s)->isEnabled());
    enabled->click();
    EXPECT_EQ(stored(entry.id).status, ExtensionStatus::installed);
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_EQ(recorded(), (QStringList{u"Disabled"_s, u"Enabled"_s}));
}

TEST_F(ManagedExtensionDetailTest, TheFactsFollowTheKind)
{
    ManagedExtension skill = entryOf(Kind::skill, [](ManagedExtension& e) {
        e.source = u"https://github.com/owner/skills/tree/main/pdf"_s;
        e.version = u"abc123"_s;
        e.directory = u"/skills/pdf"_s;
    });
    show({skill});
    EXPECT_EQ(part<extensionDetail::FactColumn>(u"configurationFacts"_s)->facts(),
              (extensionDetail::FactColumn::Facts{{u"Source"_s, skill.source},
                                                  {u"Version"_s, u"abc123"_s},
                                                  {u"App-managed folder"_s, u"/skills/pdf"_s},
                                                  {u"Last checked"_s, u"Not tested"_s}}));

    ManagedExtension api = entryOf(Kind::rest, [](ManagedExtension& e) {
        e.source = e.connection.url;
        e.connection.auth = ExtensionAuth::header;
        e.testMessage = u"The service did not answer."_s;
        e.status = ExtensionStatus::failed;
    });
    show({api});
    EXPECT_EQ(part<extensionDetail::FactColumn>(u"configurationFacts"_s)->facts(),
              (extensionDetail::FactColumn::Facts{{u"Source"_s, api.source},
                                                  {u"Endpoint or command"_s, api.connection.url},
                                                  {u"Authentication"_s, u"API key header"_s},
                                                  {u"Last checked"_s, u"Not tested"_s}}));
    EXPECT_TRUE(part<ExtensionMessage>(u"checkMessage"_s)->isError());
}

// ---- Removal ------------------------------------------------------------------------------------

TEST_F(ManagedExtensionDetailTest, AnEntryRemovedAnywhereLeavesTheRemovedState)
{
    const ManagedExtension entry = entryOf(Kind::mcp);
    int closed = 0;
    show({entry}, [&] { ++closed; });
    EXPECT_TRUE(shown(u"closeDetail"_s));

    part<QAbstractButton>(u"removeExtension"_s)->click();
    QDialog* sheet = detail->removalSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    ASSERT_TRUE(centre->remove(entry.id, ExtensionCenter::owner));
    EXPECT_TRUE(shown(u"removedState"_s));
    EXPECT_FALSE(shown(u"detailContent"_s));

    // The sheet's success closes the detail, once the sheet is done.
    sheet->accept();
    EXPECT_EQ(closed, 0);
    ASSERT_TRUE(eventually([&] { return closed == 1; }));
}

TEST_F(ManagedExtensionDetailTest, ConfigureOpensTheSheetOnceAndOnlyForConnections)
{
    show({entryOf(Kind::rest)});
    EXPECT_EQ(detail->findChild<QWidget*>(u"closeDetail"_s), nullptr);
    part<QAbstractButton>(u"configureExtension"_s)->click();
    QDialog* sheet = detail->configurationSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    part<QAbstractButton>(u"configureExtension"_s)->click();
    EXPECT_EQ(detail->configurationSheet(), sheet);
    sheet->close();
}

} // namespace
} // namespace lnh
