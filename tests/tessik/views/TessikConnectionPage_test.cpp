// The connection page of a Tessik office against the stand-in Tessik server: the browser sign-in
// with its redeem, the session check with and without the keychain's prompt, sign-out, the card of
// the signed-in account, the local offices allowed to hand work over, and what the page disables
// while the office is busy.

#include "base/FunctionRef.h"
#include "model/Job.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/views/TessikConnectionPage.h"

#include "fixtures/tessik/StandInTessikServer.h"
#include "platform/Keychain.h"
#include "platform/LinkOpener.h"
#include "platform/PrivateLineSocket.h"
#include "platform/RuntimeHostPaths.h"
#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/ScriptedBrowser.h"
#include "support/Tasks.h"
#include "tessik/TessikAPI.h"
#include "tessik/TessikConnections.h"
#include "tessik/TessikSignIn.h"
#include "tessik/views/TessikOfficeState.h"
#include "tessik/views/TessikSetupSection.h"
#include "viewblocks/kit/BrowserLinks.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Server = test::StandInTessikServer;

const QString vaultUnavailable = u"The Tessik session is unavailable in the system keyring. "
                                 u"Choose Allow keyring access or sign in again in Connection settings."_s;
// A session the stand-in hands over on redeem; it binds no workspace.
const QString redeemed = u"c2Vzc2lvbg."_s + QString(43, u'Z');

// A keychain that stays locked to plain reads until the owner is asked to unlock it, as a locked
// desktop keyring does.
class LockedKeychain final : public Keychain {
public:
    bool locked = false;
    int unlocks = 0;
    qsizetype size() const { return items_.size(); }

protected:
    QCoro::Task<KeychainResult<void>> saveItem(QString service, QString account, QString secret,
                                               KeychainAccess) override
    {
        items_.insert(service + u'\n' + account, secret);
        co_return KeychainResult<void>{};
    }
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString service, QString account) override
    {
        if (locked)
            co_return std::unexpected(KeychainError{KeychainError::Kind::denied, u"The keyring is locked."_s});
        const auto found = items_.constFind(service + u'\n' + account);
        co_return found == items_.cend() ? std::optional<QString>() : std::optional<QString>(*found);
    }
    QCoro::Task<KeychainResult<void>> removeItem(QString service, QString account) override
    {
        items_.remove(service + u'\n' + account);
        co_return KeychainResult<void>{};
    }
    QCoro::Task<KeychainResult<void>> unlock() override
    {
        ++unlocks;
        locked = false;
        co_return KeychainResult<void>{};
    }

private:
    QHash<QString, QString> items_;
};

// A company with the local offices North (led by Ada), South (whose only director is archived) and
// West (only a temporary agent), and the Tessik office "Quillon" with no connection yet; its
// connection page shown, the browser replaced by a recorder, the stand-in server on loopback.
class TessikConnectionPageTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.path() + u"/run"_s));
        ASSERT_TRUE(QDir().mkpath(root.path() + u"/state"_s));
        ASSERT_TRUE(paths.prepare());
        Keychain::setShared(keychain);
        TessikAuthentication::setCallbackSocket(TessikAuthentication::callbackSocketPath(paths));
        platform::setLinkOpener([this](const QUrl& url) { opened.append(url); });

        store = std::make_unique<OfficeStore>(root.path() + u"/state/office.json"_s);
        OfficeState document = store->state();
        document.offices.clear();
        document.desks.clear();
        document.jobs.clear();
        for (const auto& [id, name, driver] : {std::tuple{north, u"North"_s, Office::localDriver},
                                               std::tuple{quillon, u"Quillon"_s, u"tessik"_s},
                                               std::tuple{south, u"South"_s, Office::localDriver},
                                               std::tuple{west, u"West"_s, Office::localDriver}}) {
            Office office;
            office.id = id;
            office.name = name;
            office.driver = driver;
            document.offices.append(office);
        }
        const auto desk = [&](const QUuid& office, const QString& name, std::optional<DeskKind> kind, bool archived) {
            Desk made;
            made.officeID = office;
            made.name = name;
            made.kind = kind;
            if (archived)
                made.archived = true;
            document.desks.append(made);
        };
        desk(north, u"Pia"_s, std::nullopt, false);
        desk(north, u"Ada"_s, DeskKind::coordinator, false);
        desk(south, u"Sol"_s, DeskKind::coordinator, true);
        desk(west, u"Wim"_s, DeskKind::temporary, false);
        store->setState(document);
        ASSERT_TRUE(test::awaited(store->saveNow()));
        show();
    }
    void TearDown() override
    {
        page.reset();
        state.reset();
        store.reset();
        platform::setLinkOpener({});
        TessikAuthentication::setCallbackSocket(QString());
        Keychain::setShared(nullptr);
    }

    void show()
    {
        page.reset();
        state = std::make_unique<TessikOfficeState>(*store, *store->state().office(quillon),
                                                    TessikOfficeState::Page::connection);
        page = std::make_unique<TessikConnectionPage>(*state);
        page->resize(760, 1400);
        page->show();
    }

    template <class T>
    T* find(const QString& name) const
    {
        T* found = page->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    QLineEdit* field() const { return find<QLineEdit>(u"tessikEndpoint"_s); }
    OfficePrimaryButton* signInButton() const { return find<OfficePrimaryButton>(u"tessikSignIn"_s); }
    OfficeQuietButton* checkButton() const { return find<OfficeQuietButton>(u"tessikCheckConnection"_s); }
    OfficeQuietButton* cancelButton() const { return find<OfficeQuietButton>(u"tessikCancelSignIn"_s); }
    OfficeQuietButton* authorizeButton() const { return find<OfficeQuietButton>(u"tessikAuthorizeKeychain"_s); }
    OfficeQuietButton* signOutButton() const { return find<OfficeQuietButton>(u"tessikSignOut"_s); }
    QWidget* identityCard() const { return find<QWidget>(u"tessikIdentityCard"_s); }
    QString label(const QString& name) const { return find<QLabel>(name)->text(); }
    bool shows(QWidget* widget) const { return widget && widget->isVisibleTo(page.get()); }
    // The problem the page shows, or none.
    std::optional<QString> shownIssue() const
    {
        if (!shows(find<QWidget>(u"tessikConnectionProblem"_s)))
            return std::nullopt;
        return find<TessikInlineNotice>(u"tessikConnectionIssue"_s)->text();
    }
    std::optional<TessikConnection> connection() const { return store->state().office(quillon)->tessik; }
    void edit(FunctionRef<void(TessikConnection&)> change)
    {
        store->editState([&](OfficeState& document) { change(*document.office(quillon)->tessik); });
    }
    bool busy() const { return tessik::officeStatus(*store).busy().contains(quillon); }
    // Until the office is idle and what was saved is written, with whoever waited for it told: a
    // step that waits for a write goes on before the office can be busy.
    void waitIdle()
    {
        test::settleSaves(*store);
        ASSERT_TRUE(test::waitUntil([&] { return !busy(); }, test::kGenerousWaitMs));
        test::settleSaves(*store);
    }
    TessikLocalOfficeGrant* grant(const QUuid& office) const
    {
        for (TessikLocalOfficeGrant* row : page->grants()) {
            if (row->officeID() == office)
                return row;
        }
        ADD_FAILURE() << "no grant row";
        return nullptr;
    }

    // Types the address and presses the sign-in button; the stand-in's redeem hands over a session
    // once the browser was opened. `meanwhile` runs while the sign-in waits for the browser.
    void signIn(FunctionRef<void()> meanwhile = {})
    {
        opened.clear();
        field()->clear();
        state->setEndpoint(QString());
        QTest::keyClicks(field(), server.address());
        ASSERT_TRUE(signInButton()->isEnabled());
        QTest::mouseClick(signInButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty() || !busy(); }, test::kGenerousWaitMs));
        ASSERT_FALSE(opened.isEmpty()) << tessik::officeStatus(*store).issue().value(quillon).toStdString();
        if (meanwhile)
            meanwhile();
        server.session = redeemed;
        server.script("POST", u"/auth/desktop/redeem"_s,
                      Server::Reply{.status = 200,
                                    .body = R"({"ok":true})",
                                    .headers = {{"Set-Cookie", "portal_session=" + redeemed.toUtf8() + "; Path=/; HttpOnly"}}});
        const QString stateValue = QUrlQuery(opened.front()).queryItemValue(u"state"_s);
        ASSERT_TRUE(platform::sendPrivateLine(TessikAuthentication::callbackSocketPath(paths),
                                              "tessik-desktop://auth/callback?code=one-time&state=" + stateValue.toUtf8()));
        waitIdle();
    }

    QTemporaryDir root;
    RuntimeHostPaths paths{root.path() + u"/state/office.json"_s, root.path() + u"/run"_s};
    std::shared_ptr<LockedKeychain> keychain = std::make_shared<LockedKeychain>();
    Server server;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<TessikOfficeState> state;
    std::unique_ptr<TessikConnectionPage> page;
    QList<QUrl> opened;
    const QUuid north = newID();
    const QUuid south = newID();
    const QUuid west = newID();
    const QUuid quillon = newID();
};

TEST_F(TessikConnectionPageTest, SignsInThroughTheBrowserAndShowsTheAccount)
{
    // Nothing saved yet: no account, nothing to check, and no keychain to authorize even with a
    // problem shown.
    EXPECT_FALSE(shows(identityCard()));
    EXPECT_FALSE(shows(checkButton()));
    state->setIssue(u"Earlier problem."_s);
    EXPECT_EQ(shownIssue(), u"Earlier problem."_s);
    EXPECT_FALSE(shows(authorizeButton()));
    for (TessikLocalOfficeGrant* row : page->grants()) {
        EXPECT_FALSE(row->isEnabled());
        EXPECT_FALSE(row->allowed());
    }

    // An address the rule refuses starts nothing, not even from the field's Return, and leaves the
    // problem alone.
    QTest::keyClicks(field(), u"http://tessik.example"_s);
    EXPECT_EQ(state->endpoint(), u"http://tessik.example"_s);
    EXPECT_FALSE(signInButton()->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(busy());
    EXPECT_EQ(shownIssue(), u"Earlier problem."_s);

    // While the browser is open the office is busy: the button says so and everything that reaches
    // the server waits; the address stays editable.
    signIn([&] {
        EXPECT_TRUE(busy());
        EXPECT_EQ(signInButton()->text(), u"Connecting\u2026"_s);
        EXPECT_EQ(signInButton()->accessibleName(), u"Sign in using browser"_s);
        EXPECT_FALSE(signInButton()->isEnabled());
        EXPECT_TRUE(field()->isEnabled());
        EXPECT_EQ(shownIssue(), std::nullopt); // the sign-in cleared the page's problem
    });
    ASSERT_TRUE(connection());
    EXPECT_TRUE(connection()->connected);
    EXPECT_EQ(connection()->endpoint, server.address());
    EXPECT_EQ(shownIssue(), std::nullopt);

    EXPECT_EQ(signInButton()->text(), u"Sign in using browser"_s);
    ASSERT_TRUE(shows(identityCard()));
    EXPECT_EQ(label(u"identityState"_s), u"Signed in"_s);
    EXPECT_EQ(find<QLabel>(u"identitySymbol"_s)->accessibleName(), u"checkmark.shield.fill"_s);
    EXPECT_EQ(label(u"identityName"_s), u"Robin"_s);
    EXPECT_EQ(label(u"identityOrganization"_s), u"quillon"_s);
    EXPECT_TRUE(shows(find<QLabel>(u"identityPrincipal"_s)));
    EXPECT_EQ(label(u"identityPrincipal"_s), u"robin@example.test"_s);
    EXPECT_TRUE(shows(signOutButton()));
    EXPECT_TRUE(shows(checkButton()));
    EXPECT_TRUE(checkButton()->isEnabled());
    for (TessikLocalOfficeGrant* row : page->grants())
        EXPECT_TRUE(row->isEnabled());
}

TEST_F(TessikConnectionPageTest, TheOwnerCancelsASignInThatWaitsForTheBrowser)
{
    EXPECT_FALSE(shows(cancelButton()));
    QTest::keyClicks(field(), server.address());
    QTest::mouseClick(signInButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty() || !busy(); }, test::kGenerousWaitMs));
    ASSERT_FALSE(opened.isEmpty()) << tessik::officeStatus(*store).issue().value(quillon).toStdString();
    ASSERT_TRUE(shows(cancelButton()));
    EXPECT_TRUE(cancelButton()->isEnabled());

    QTest::mouseClick(cancelButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_FALSE(TessikAuthentication::isWaiting());
    EXPECT_EQ(shownIssue(), u"Tessik sign-in was cancelled. Nothing was connected."_s);
    EXPECT_FALSE(connection());
    EXPECT_FALSE(shows(cancelButton()));
    EXPECT_EQ(signInButton()->text(), u"Sign in using browser"_s);
    EXPECT_TRUE(signInButton()->isEnabled());
}

// While the sign-in waits, the page offers its sign-in page's address to copy, whether the desktop
// took it (and perhaps showed no browser) or refused it, which it then says, for as long as it
// waits. Without any opener the sign-in ends at once and says so where the page's problems show.
TEST_F(TessikConnectionPageTest, AWaitingSignInOffersItsPageAddressWhateverTheBrowserDid)
{
    auto* page = find<SignInPageAddress>(u"signInPage"_s);
    EXPECT_FALSE(shows(page));
    const struct {
        const char* what;
        platform::LinkOpening browser;
        QString line;
    } cases[] = {
        {"the desktop took it and showed no browser", {platform::LinkRoad::portal, QUrl(u"http://127.0.0.1:4711/once"_s)},
         u"If no browser opened the sign-in page, open this address in a browser on this computer."_s},
        {"no browser took it", test::ScriptedBrowser::notOpened(QUrl(u"http://127.0.0.1:4712/once"_s)),
         u"The sign-in page could not be opened in a browser. To go on, open this address in a browser on this computer."_s},
        {"no browser took it, and no one-time address was made", test::ScriptedBrowser::notOpened(),
         u"The sign-in page could not be opened in a browser. To go on, open this address in a browser on this computer."_s},
    };
    QTest::keyClicks(field(), server.address());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ScriptedBrowser browser(c.browser);
        QTest::mouseClick(signInButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return (shows(page) && page->note()->text() == c.line) || !busy(); },
                                    test::kGenerousWaitMs));
        ASSERT_TRUE(shows(page)) << tessik::officeStatus(*store).issue().value(quillon).toStdString();
        ASSERT_EQ(browser.links.size(), 1);
        const QString address = browser.links.first().toString(QUrl::FullyEncoded);
        EXPECT_EQ(page->addressField()->text(), address) << "the sign-in page itself";
        page->copyButton()->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
        EXPECT_EQ(shownIssue(), std::nullopt);
        EXPECT_TRUE(shows(cancelButton()));

        QTest::mouseClick(cancelButton(), Qt::LeftButton);
        waitIdle();
        EXPECT_FALSE(shows(page)) << "the address leads nowhere once the sign-in ended";
        EXPECT_EQ(shownIssue(), u"Tessik sign-in was cancelled. Nothing was connected."_s);
    }

    QTest::mouseClick(signInButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_FALSE(shows(page));
    EXPECT_EQ(shownIssue(), u"This computer could not open the Tessik sign-in browser."_s);
    EXPECT_FALSE(connection());
}

TEST_F(TessikConnectionPageTest, TheCheckAsksForTheKeychainOnlyThroughAuthorize)
{
    signIn();
    keychain->locked = true;
    state->setIssue(u"A problem of the page."_s);

    QTest::mouseClick(checkButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(keychain->unlocks, 0);
    EXPECT_EQ(shownIssue(), vaultUnavailable);
    EXPECT_EQ(tessik::officeStatus(*store).status().value(quillon), u"Connection needs attention"_s);
    ASSERT_TRUE(shows(authorizeButton()));
    EXPECT_TRUE(authorizeButton()->isEnabled());
    // The problem names the button the owner sees.
    EXPECT_TRUE(vaultUnavailable.contains(u"Choose "_s + authorizeButton()->text() + u" "_s));

    QTest::mouseClick(authorizeButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(keychain->unlocks, 1);
    EXPECT_EQ(shownIssue(), std::nullopt);
    EXPECT_FALSE(shows(find<QWidget>(u"tessikConnectionProblem"_s)));
    EXPECT_EQ(tessik::officeStatus(*store).status().value(quillon), u"Connected \u00B7 Robin"_s);

    // The server no longer knows the session: the store's own words.
    server.session = u"session-other"_s;
    QTest::mouseClick(checkButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(shownIssue(), TessikFailure::signedOut().errorDescription());
    // Signed out of the office, the saved connection still offers the keychain's second chance.
    edit([](TessikConnection& c) { c.connected = false; });
    EXPECT_FALSE(shows(checkButton()));
    EXPECT_TRUE(shows(authorizeButton()));
}

TEST_F(TessikConnectionPageTest, SignOutLeavesTheAccountMarkedAndAFailureHidesTheStoresText)
{
    signIn();
    ASSERT_TRUE(test::awaited(tessik::setTessikAllowedOffices(*store, quillon, {north})));
    QTest::mouseClick(signOutButton(), Qt::LeftButton);
    waitIdle();
    ASSERT_TRUE(connection());
    EXPECT_FALSE(connection()->connected);
    EXPECT_EQ(shownIssue(), std::nullopt);
    EXPECT_EQ(keychain->size(), 0);

    ASSERT_TRUE(shows(identityCard()));
    EXPECT_EQ(label(u"identityState"_s), u"Sign-in required"_s);
    EXPECT_EQ(find<QLabel>(u"identitySymbol"_s)->accessibleName(), u"person.crop.circle.badge.exclamationmark"_s);
    EXPECT_FALSE(shows(signOutButton()));
    EXPECT_FALSE(shows(checkButton()));
    for (TessikLocalOfficeGrant* row : page->grants()) {
        EXPECT_FALSE(row->allowed());
        EXPECT_FALSE(row->isEnabled());
    }

    // A sign-out the store refuses puts its sentence on the page, before the store's own problem,
    // until an action clears it.
    signIn();
    tessik::officeStatus(*store).issue.edit([&](QMap<QUuid, QString>& issues) { issues.insert(quillon, u"The store's problem."_s); });
    edit([](TessikConnection& c) { c.credentialID = u"not-a-reference"_s; });
    QTest::mouseClick(signOutButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(shownIssue(), u"The Tessik credential reference is invalid."_s);
    state->setIssue(std::nullopt);
    EXPECT_EQ(shownIssue(), u"The store's problem."_s);
}

TEST_F(TessikConnectionPageTest, TheIdentityCardNamesTheAccountOnce)
{
    const struct {
        const char* name;
        QString principal;
        QString displayName;
        bool card;
        QString shownName;
        bool principalLine;
    } cases[] = {
        {"a display name", u"robin@example.test"_s, u"Robin"_s, true, u"Robin"_s, true},
        {"no display name", u"robin@example.test"_s, QString(), true, u"robin@example.test"_s, false},
        {"the display name is the principal", u"robin@example.test"_s, u"robin@example.test"_s, true,
         u"robin@example.test"_s, false},
        {"no principal", QString(), u"Robin"_s, false, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& document) {
            TessikConnection saved;
            saved.endpoint = server.address();
            saved.principal = c.principal;
            saved.displayName = c.displayName;
            saved.organization = QString();
            saved.connected = true;
            document.office(quillon)->tessik = saved;
        });
        ASSERT_EQ(shows(identityCard()), c.card);
        if (!c.card)
            continue;
        EXPECT_EQ(label(u"identityName"_s), c.shownName);
        EXPECT_EQ(shows(find<QLabel>(u"identityPrincipal"_s)), c.principalLine);
        // The organization's line stands even when empty.
        EXPECT_FALSE(find<QLabel>(u"identityOrganization"_s)->isHidden());
    }
}

TEST_F(TessikConnectionPageTest, GrantRowsAllowAndStopTheLocalDirectors)
{
    signIn();
    const QList<TessikLocalOfficeGrant*> rows = page->grants();
    ASSERT_EQ(rows.size(), 3);
    const struct {
        QUuid office;
        QString name;
        QString detail;
    } expected[] = {
        {north, u"North"_s, u"Ada \u00B7 Managing director"_s},
        {south, u"South"_s, u"Local office"_s}, // its only director is archived
        {west, u"West"_s, u"Local office"_s},   // a temporary agent leads nothing
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->officeID(), expected[i].office);
        EXPECT_EQ(rows[i]->detail(), expected[i].detail);
        EXPECT_EQ(rows[i]->accessibleName(), u"Allow handoffs from "_s + expected[i].name);
        EXPECT_EQ(rows[i]->accessibleDescription(), u"Not allowed"_s);
    }
    EXPECT_FALSE(shows(find<QLabel>(u"noLocalOffice"_s)));

    QTest::mouseClick(grant(north), Qt::LeftButton);
    test::settleSaves(*store);
    EXPECT_EQ(connection()->allowedLocalOfficeIDs, QList<QUuid>{north});
    EXPECT_TRUE(grant(north)->allowed());
    EXPECT_TRUE(grant(north)->isChecked());
    EXPECT_EQ(grant(north)->accessibleDescription(), u"Allowed"_s);
    EXPECT_EQ(find<QLabel>(u"grantCheck"_s)->accessibleName(), u"checkmark.square.fill"_s);
    QTest::mouseClick(grant(west), Qt::LeftButton);
    test::settleSaves(*store);
    EXPECT_EQ(QSet<QUuid>(connection()->allowedLocalOfficeIDs.cbegin(), connection()->allowedLocalOfficeIDs.cend()),
              (QSet<QUuid>{north, west}));

    // Unticking removes every occurrence of the office.
    edit([&](TessikConnection& c) { c.allowedLocalOfficeIDs = {north, west, north}; });
    QTest::mouseClick(grant(north), Qt::LeftButton);
    test::settleSaves(*store);
    EXPECT_EQ(connection()->allowedLocalOfficeIDs, QList<QUuid>{west});
    EXPECT_FALSE(grant(north)->allowed());
    EXPECT_FALSE(grant(north)->isChecked());

    // A list the store refuses changes nothing and says why; a later change that succeeds clears it.
    const QUuid gone = newID();
    edit([&](TessikConnection& c) { c.allowedLocalOfficeIDs = {gone}; });
    QTest::mouseClick(grant(south), Qt::LeftButton);
    test::settleSaves(*store);
    EXPECT_EQ(shownIssue(), u"Select an existing local office."_s);
    EXPECT_EQ(connection()->allowedLocalOfficeIDs, QList<QUuid>{gone});
    EXPECT_FALSE(grant(south)->isChecked());
    edit([&](TessikConnection& c) { c.allowedLocalOfficeIDs = {}; });
    QTest::mouseClick(grant(south), Qt::LeftButton);
    test::settleSaves(*store);
    EXPECT_EQ(shownIssue(), std::nullopt);
    EXPECT_EQ(connection()->allowedLocalOfficeIDs, QList<QUuid>{south});

    // While the office is busy no row can be pressed.
    tessik::officeStatus(*store).busy.edit([&](QSet<QUuid>& set) { set.insert(quillon); });
    for (TessikLocalOfficeGrant* row : page->grants())
        EXPECT_FALSE(row->isEnabled());
    EXPECT_FALSE(signOutButton()->isEnabled());
    EXPECT_FALSE(checkButton()->isEnabled());
    EXPECT_FALSE(signInButton()->isEnabled());
    tessik::officeStatus(*store).busy.edit([&](QSet<QUuid>& set) { set.remove(quillon); });

    // Without local offices there is only the hint.
    store->editState([&](OfficeState& document) {
        document.offices.removeIf([&](const Office& o) { return o.id != quillon; });
    });
    EXPECT_TRUE(page->grants().isEmpty());
    EXPECT_TRUE(shows(find<QLabel>(u"noLocalOffice"_s)));
}

} // namespace
} // namespace lnh
