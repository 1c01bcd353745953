#include "base/FunctionRef.h"
#include "model/Job.h"
#include "tessik/TessikConnections.h"

#include "cloud/CloudOfficeAPI.h"
#include "fixtures/tessik/StandInTessikServer.h"
#include "platform/InMemoryKeychain.h"
#include "platform/LinkOpener.h"
#include "platform/PrivateLineSocket.h"
#include "platform/RuntimeHostPaths.h"
#include "store/OfficeStore.h"
#include "support/LogCapture.h"
#include "support/Printers.h"
#include "support/Tasks.h"
#include "tessik/TessikCookies.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/TessikRevocation.h"
#include "tessik/TessikSignIn.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh::tessik_connections_test {
namespace {

using Server = test::StandInTessikServer;

const QString accountChanged = u"The Tessik account or organization changed. Sign in again before continuing. "
                               u"Existing tasks stay linked to their original account."_s;
const QString vaultUnavailable = u"The Tessik session is unavailable in the system keyring. "
                                 u"Choose Allow keyring access or sign in again in Connection settings."_s;
const QString changedDuringSignIn = u"This connection changed during sign-in. Please try again."_s;
const QString signedOutMessage = TessikFailure::signedOut().errorDescription();
const QString workspace1 = u"0b6f2c1d-8e4a-4f3b-9c2d-1a0e9f8b7c6d"_s;
const QString workspace2 = u"5e1d2c3b-4a59-4687-a6b5-c4d3e2f10a9b"_s;

// A session cookie value; with a workspace its claims bind it there, without one it names none.
QString sessionValue(const std::optional<QString>& workspace, char tail = 'Z')
{
    if (!workspace)
        return u"c2Vzc2lvbg."_s + QString(43, QLatin1Char(tail));
    const QJsonObject claims{{u"k"_s, u"session"_s}, {u"sub"_s, u"user-1"_s}, {u"org"_s, u"org-1"_s},
                             {u"exp"_s, 1900000000}, {u"t"_s, *workspace}};
    const QByteArray encoded = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QString::fromLatin1(encoded) + u'.' + QString(43, QLatin1Char(tail));
}

TessikTask handoff(const QUuid& sourceJob, bool sent)
{
    TessikTask task;
    task.prompt = u"Summarise the week."_s;
    task.sourceJobID = sourceJob;
    task.approvedByUser = sent;
    task.status = sent ? u"running"_s : u"awaitingReview"_s;
    task.runID = sent ? std::optional(u"run-1"_s) : std::nullopt;
    task.output = sent ? u"Partial"_s : QString();
    if (sent)
        task.pendingApprovals = {TessikApproval{u"req-1"_s, u"Run it?"_s, {}, {}, u"approval"_s}};
    return task;
}

} // namespace

// A Tessik office beside two local offices with a job each, in a store on disk, with an in-memory
// keychain, the browser replaced by a recorder and the stand-in server on loopback.
class TessikConnectionsTest : public ::testing::Test {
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

        store = std::make_unique<OfficeStore>(stateFile());
        OfficeState document = store->state();
        document.offices.clear();
        document.jobs.clear();
        for (const auto& [id, name, driver] : {std::tuple{localA, u"North"_s, Office::localDriver},
                                               std::tuple{localB, u"South"_s, Office::localDriver},
                                               std::tuple{tessikOffice, u"Tessik"_s, u"tessik"_s}}) {
            Office office;
            office.id = id;
            office.name = name;
            office.driver = driver;
            document.offices.append(office);
        }
        for (const auto& [job, office] : {std::pair{jobA, localA}, std::pair{jobB, localB}}) {
            Job record;
            record.id = job;
            record.officeID = office;
            record.title = u"Weekly"_s;
            document.jobs.append(record);
        }
        store->setState(document);
        ASSERT_TRUE(test::awaited(store->saveNow()));
    }
    void TearDown() override
    {
        store.reset();
        platform::setLinkOpener({});
        TessikAuthentication::setCallbackSocket(QString());
        Keychain::setShared(nullptr);
    }

    QString stateFile() const { return root.path() + u"/state/office.json"_s; }
    QString socket() const { return TessikAuthentication::callbackSocketPath(paths); }

    const Office& office(const QUuid& id) const
    {
        for (const Office& candidate : store->state().offices) {
            if (candidate.id == id)
                return candidate;
        }
        throw std::logic_error("no such office");
    }
    std::optional<TessikConnection> connection() const { return office(tessikOffice).tessik; }
    QList<TessikTask> tasks() const { return office(tessikOffice).tessikTasks.value_or(QList<TessikTask>()); }
    QString status() const { return tessik::officeStatus(*store).status().value(tessikOffice); }
    std::optional<QString> issue() const
    {
        const auto found = tessik::officeStatus(*store).issue().constFind(tessikOffice);
        return found == tessik::officeStatus(*store).issue().cend() ? std::nullopt : std::optional(*found);
    }
    void edit(FunctionRef<void(Office&)> change)
    {
        ASSERT_TRUE(test::awaited(store->saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
            for (Office& candidate : state.offices) {
                if (candidate.id == tessikOffice)
                    change(candidate);
            }
            return {};
        })));
    }
    std::optional<QString> vaultSession(const QString& credentialID)
    {
        const auto read = test::finish(TessikCookieVault::read(credentialID, false));
        if (!read.value || read.value->isEmpty())
            return std::nullopt;
        return read.value->front().value;
    }

    // Signs in through the browser as typed; the server's redeem hands over `session`, which the
    // server takes from then on. `meanwhile` runs while the browser is open.
    void signIn(const QString& session, std::optional<QString> typed = std::nullopt,
                FunctionRef<void()> meanwhile = {})
    {
        opened.clear();
        const auto result = test::begin(tessik::signInTessik(*store, tessikOffice, typed.value_or(server.address())));
        ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty() || result->done; }, test::kGenerousWaitMs));
        if (!opened.isEmpty()) {
            server.session = session;
            server.script("POST", u"/auth/desktop/redeem"_s,
                          Server::Reply{.status = 200,
                                        .body = R"({"ok":true})",
                                        .headers = {{"Set-Cookie", "portal_session=" + session.toUtf8() + "; Path=/; HttpOnly"}}});
            if (meanwhile)
                meanwhile();
            const QString state = QUrlQuery(opened.front()).queryItemValue(u"state"_s);
            ASSERT_TRUE(platform::sendPrivateLine(socket(), "tessik-desktop://auth/callback?code=one-time&state=" + state.toUtf8()));
        }
        ASSERT_TRUE(test::waitFor(result));
        EXPECT_FALSE(result->error);
    }

    void check(bool allowInteraction = false)
    {
        ASSERT_TRUE(test::finish(tessik::checkTessik(*store, tessikOffice, allowInteraction)).value);
    }

    QTemporaryDir root;
    RuntimeHostPaths paths{root.path() + u"/state/office.json"_s, root.path() + u"/run"_s};
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Server server;
    std::unique_ptr<OfficeStore> store;
    QList<QUrl> opened;
    const QUuid localA = newID();
    const QUuid localB = newID();
    const QUuid tessikOffice = newID();
    const QUuid jobA = newID();
    const QUuid jobB = newID();
};

TEST_F(TessikConnectionsTest, SignInStoresTheAccountAndTheSameAccountAgainKeepsItsReferences)
{
    test::LogCapture logs;
    const QString first = sessionValue(workspace1, 'A');
    signIn(first, server.address() + u"/"_s);
    ASSERT_EQ(issue(), std::nullopt);
    ASSERT_TRUE(connection());
    const TessikConnection signedIn = *connection();
    EXPECT_EQ(signedIn.endpoint, server.address());
    EXPECT_EQ(signedIn.principal, u"robin@example.test"_s);
    EXPECT_EQ(signedIn.organization, u"quillon"_s);
    EXPECT_EQ(signedIn.displayName, u"Robin"_s);
    EXPECT_EQ(signedIn.workspaceID, workspace1);
    EXPECT_TRUE(signedIn.connected);
    EXPECT_EQ(signedIn.credentialID, signedIn.credentialID.toUpper());
    EXPECT_FALSE(QUuid::fromString(signedIn.credentialID).isNull());
    EXPECT_TRUE(signedIn.allowedLocalOfficeIDs.isEmpty());
    EXPECT_EQ(status(), u"Signed in \u00B7 Robin"_s);
    EXPECT_EQ(vaultSession(signedIn.credentialID), first);
    EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());

    // Allowed offices and a handoff waiting for review; the same account signs in again.
    ASSERT_TRUE(test::awaited(tessik::setTessikAllowedOffices(*store, tessikOffice, {localA})));
    edit([&](Office& o) { o.tessikTasks = QList<TessikTask>{handoff(jobA, false)}; });
    const QList<TessikTask> before = tasks();
    const QString second = sessionValue(workspace1, 'B');
    signIn(second);
    ASSERT_EQ(issue(), std::nullopt);
    EXPECT_EQ(connection()->credentialID, signedIn.credentialID);
    EXPECT_EQ(connection()->conversationID, signedIn.conversationID);
    EXPECT_EQ(connection()->allowedLocalOfficeIDs, QList<QUuid>{localA});
    EXPECT_EQ(tasks(), before);
    EXPECT_EQ(vaultSession(signedIn.credentialID), second);
    EXPECT_EQ(keychain->size(), 1);

    // The cookie lives in the keychain only: not in the document, not in a log line.
    QFile file(stateFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray document = file.readAll();
    for (const QString& session : {first, second}) {
        EXPECT_FALSE(document.contains(session.toUtf8()));
        for (const QString& line : logs.all())
            EXPECT_FALSE(line.contains(session)) << line.toStdString();
    }
}

TEST_F(TessikConnectionsTest, SignInOfAnotherAccountStartsAfreshAndEndsTheOldHandoffs)
{
    const struct {
        const char* name;
        std::optional<QString> firstWorkspace;
        std::optional<QString> secondWorkspace;
        QString secondUser;
    } cases[] = {
        {"another workspace", workspace1, workspace2, u"robin@example.test"_s},
        {"no workspace on either side", std::nullopt, std::nullopt, u"robin@example.test"_s},
        {"a workspace only now", std::nullopt, workspace1, u"robin@example.test"_s},
        {"another principal", workspace1, workspace1, u"sam@example.test"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit([](Office& o) {
            o.tessik.reset();
            o.tessikTasks.reset();
        });
        server.me[u"user"_s] = u"robin@example.test"_s;
        signIn(sessionValue(c.firstWorkspace, 'A'));
        ASSERT_TRUE(connection());
        const TessikConnection earlier = *connection();
        const qsizetype items = keychain->size();
        ASSERT_TRUE(test::awaited(tessik::setTessikAllowedOffices(*store, tessikOffice, {localA})));
        edit([&](Office& o) { o.tessikTasks = QList<TessikTask>{handoff(jobA, false)}; });

        server.me[u"user"_s] = c.secondUser;
        const QString session = sessionValue(c.secondWorkspace, 'C');
        signIn(session);
        ASSERT_EQ(issue(), std::nullopt);
        EXPECT_NE(connection()->credentialID, earlier.credentialID);
        EXPECT_NE(connection()->conversationID, earlier.conversationID);
        EXPECT_TRUE(connection()->allowedLocalOfficeIDs.isEmpty());
        EXPECT_EQ(connection()->principal, c.secondUser);
        EXPECT_EQ(tasks().front().status, u"dismissed"_s);
        EXPECT_EQ(vaultSession(connection()->credentialID), session);
        EXPECT_EQ(vaultSession(earlier.credentialID), std::nullopt);
        EXPECT_EQ(keychain->size(), items);
    }
}

TEST_F(TessikConnectionsTest, ARefusedAddressOrAChangedConnectionStoresNothing)
{
    for (const QString& typed : {u"https://tessik.example/app"_s, u"https://tessik.example/?a=1"_s,
                                 u"https://me:pw@tessik.example"_s, u"http://tessik.example"_s}) {
        SCOPED_TRACE(typed.toStdString());
        QString expected;
        try {
            CloudOfficeAPI::endpoint(typed);
        } catch (const CloudOfficeFailure& failure) {
            expected = failure.message();
        }
        ASSERT_FALSE(expected.isEmpty());
        signIn(sessionValue(workspace1), typed);
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(issue(), expected);
        EXPECT_FALSE(connection());
        EXPECT_EQ(keychain->size(), 0);
    }

    // "/me" renews the session just captured into another workspace.
    server.setCookie = Server::renewal(sessionValue(workspace2, 'W'));
    signIn(sessionValue(workspace1, 'A'));
    server.setCookie.reset();
    EXPECT_EQ(issue(), TessikAPI::workspaceChanged);
    EXPECT_FALSE(connection());
    EXPECT_EQ(keychain->size(), 0);

    // A workspace refresh stores a snapshot problem while the browser is open.
    signIn(sessionValue(workspace1, 'A'));
    const TessikConnection earlier = *connection();
    signIn(sessionValue(workspace2, 'B'), std::nullopt,
           [&] { edit([](Office& o) { o.tessik->workspaceIssue = u"Sessions could not be read."_s; }); });
    EXPECT_EQ(issue(), changedDuringSignIn);
    EXPECT_EQ(connection()->credentialID, earlier.credentialID);
    EXPECT_EQ(connection()->workspaceIssue, u"Sessions could not be read."_s);
    EXPECT_EQ(status(), u"Signed in \u00B7 Robin"_s);
    EXPECT_EQ(keychain->size(), 1);
    EXPECT_EQ(vaultSession(earlier.credentialID), sessionValue(workspace1, 'A'));
}

TEST_F(TessikConnectionsTest, AFirstSignInThatCannotBeSavedTakesItsKeychainItemBack)
{
    // A file where the state folder should be makes the save fail.
    signIn(sessionValue(workspace1), std::nullopt, [&] {
        store->flushPendingSave(); // a write under way ends first
        ASSERT_TRUE(QDir(root.path() + u"/state"_s).removeRecursively());
        QFile blocker(root.path() + u"/state"_s);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    });
    ASSERT_TRUE(issue());
    EXPECT_FALSE(issue()->isEmpty());
    EXPECT_FALSE(connection());
    EXPECT_EQ(keychain->size(), 0);
    EXPECT_EQ(status(), QString());
}

TEST_F(TessikConnectionsTest, TheCheckVerifiesTheSavedSessionAndAccount)
{
    const struct {
        const char* name;
        void (*arrange)(TessikConnectionsTest&) = nullptr;
        QString status;
        std::optional<QString> issue;
    } cases[] = {
        {"the same account", [](TessikConnectionsTest&) {}, u"Connected \u00B7 Robin"_s, std::nullopt},
        {"another display name is still the account",
         [](TessikConnectionsTest& t) { t.server.me[u"displayName"_s] = u"R."_s; }, u"Connected \u00B7 Robin"_s,
         std::nullopt},
        {"a disconnected connection runs the same",
         [](TessikConnectionsTest& t) { t.edit([](Office& o) { o.tessik->connected = false; }); },
         u"Connected \u00B7 Robin"_s, std::nullopt},
        {"another principal",
         [](TessikConnectionsTest& t) { t.server.me[u"user"_s] = u"sam@example.test"_s; },
         u"Connection needs attention"_s, accountChanged},
        {"another organization", [](TessikConnectionsTest& t) { t.server.me[u"org"_s] = u"other"_s; },
         u"Connection needs attention"_s, accountChanged},
        {"another workspace",
         [](TessikConnectionsTest& t) { t.edit([](Office& o) { o.tessik->workspaceID = workspace2; }); },
         u"Connection needs attention"_s, accountChanged},
        {"the keychain item is gone",
         [](TessikConnectionsTest& t) {
             ASSERT_TRUE(test::finish(TessikCookieVault::remove(t.connection()->credentialID)).value);
         },
         u"Connection needs attention"_s, vaultUnavailable},
        {"the server no longer knows the session",
         [](TessikConnectionsTest& t) { t.server.session = u"session-other"_s; }, u"Connection needs attention"_s,
         signedOutMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit([](Office& o) { o.tessik.reset(); });
        server.me = Server().me;
        signIn(sessionValue(workspace1));
        ASSERT_TRUE(connection());
        c.arrange(*this);
        const TessikConnection before = *connection();
        check();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(issue(), c.issue);
        EXPECT_EQ(connection(), before);
        EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());
    }
}

TEST_F(TessikConnectionsTest, ACheckWhoseConnectionChangedMeanwhileLeavesTheStatus)
{
    signIn(sessionValue(workspace1));
    const QString before = status();
    server.hold();
    const auto result = test::begin(tessik::checkTessik(*store, tessikOffice, false));
    ASSERT_TRUE(test::waitUntil([&] { return !server.receivedOn(u"/me"_s).isEmpty(); }, test::kGenerousWaitMs));
    edit([](Office& o) { o.tessik->workspaceIssue = u"Sessions could not be read."_s; });
    server.release();
    ASSERT_TRUE(test::waitFor(result));
    EXPECT_EQ(status(), before);
    EXPECT_EQ(issue(), std::nullopt);
    EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());
}

TEST_F(TessikConnectionsTest, TheClientSavesARenewedSessionAndTheOverrideReplacesIt)
{
    signIn(sessionValue(workspace1, 'A'));
    const QString renewed = sessionValue(workspace1, 'R');
    server.setCookie = Server::renewal(renewed);
    check();
    EXPECT_EQ(status(), u"Connected \u00B7 Robin"_s);
    EXPECT_EQ(vaultSession(connection()->credentialID), renewed);

    // An answer that sets no session cookie keeps the stored session.
    server.session = renewed;
    server.setCookie = QByteArray("theme=dark; Path=/");
    check();
    EXPECT_EQ(issue(), std::nullopt);
    EXPECT_EQ(vaultSession(connection()->credentialID), renewed);

    // A renewal into another workspace is refused and keeps the stored session.
    server.setCookie = Server::renewal(sessionValue(workspace2, 'W'));
    check();
    EXPECT_EQ(issue(), TessikAPI::workspaceChanged);
    EXPECT_EQ(vaultSession(connection()->credentialID), renewed);

    std::optional<TessikConnection> asked;
    tessik::setAPIOverride(*store, [&](const TessikConnection& saved) -> TessikAPI {
        asked = saved;
        throw TessikFailure::invalid(u"Replaced."_s);
    });
    check();
    EXPECT_EQ(asked, connection());
    EXPECT_EQ(issue(), u"Replaced."_s);
    tessik::setAPIOverride(*store, {});
    server.setCookie.reset();
    check();
    EXPECT_EQ(issue(), std::nullopt);

    // A server that rotates its session takes only the newest one: a client whose request renewed
    // the session sends the renewed one next.
    const auto built = test::finish(tessik::tessikAPI(*store, *connection(), false));
    ASSERT_TRUE(built.value);
    const QString rotated = sessionValue(workspace1, 'S');
    server.setCookie = Server::renewal(rotated);
    ASSERT_TRUE(test::finish(built.value->identity()).value);
    EXPECT_EQ(vaultSession(connection()->credentialID), rotated);
    server.session = rotated;
    server.setCookie.reset();
    const auto next = test::finish(built.value->request(u"/api/personas"_s));
    EXPECT_TRUE(next.value);
    EXPECT_EQ(server.received().last().headers.value("cookie"), QByteArray("portal_session=" + rotated.toUtf8()));
}

// The keychain of a session that stays locked until the owner is asked to unlock it, keeping its
// items in `items`.
class LockedKeychain final : public Keychain {
public:
    explicit LockedKeychain(std::shared_ptr<Keychain> items) : items_(std::move(items)) {}
    int prompts = 0;

protected:
    QCoro::Task<KeychainResult<void>> saveItem(QString service, QString account, QString secret,
                                               KeychainAccess access) override
    {
        co_return co_await items_->save(std::move(service), std::move(account), std::move(secret), access);
    }
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString service, QString account) override
    {
        if (locked_)
            co_return std::unexpected(KeychainError{KeychainError::Kind::denied, u"The keyring is locked."_s});
        co_return co_await items_->read(std::move(service), std::move(account));
    }
    QCoro::Task<KeychainResult<void>> removeItem(QString service, QString account) override
    {
        co_return co_await items_->remove(std::move(service), std::move(account));
    }
    QCoro::Task<KeychainResult<void>> unlock() override
    {
        ++prompts;
        locked_ = false;
        co_return KeychainResult<void>();
    }

private:
    std::shared_ptr<Keychain> items_;
    bool locked_ = true;
};

TEST_F(TessikConnectionsTest, OnlyTheOwnersAuthorizeKeychainMayAskToUnlock)
{
    signIn(sessionValue(workspace1));
    ASSERT_TRUE(connection());
    const auto locked = std::make_shared<LockedKeychain>(keychain);
    Keychain::setShared(locked);

    check(false);
    EXPECT_EQ(locked->prompts, 0);
    EXPECT_EQ(issue(), vaultUnavailable);
    EXPECT_EQ(status(), u"Connection needs attention"_s);

    check(true);
    EXPECT_EQ(locked->prompts, 1);
    EXPECT_EQ(issue(), std::nullopt);
    EXPECT_EQ(status(), u"Connected \u00B7 Robin"_s);
}

TEST_F(TessikConnectionsTest, SignOutKeepsTheAccountAndRemovesTheSession)
{
    signIn(sessionValue(workspace1));
    ASSERT_TRUE(test::awaited(tessik::setTessikAllowedOffices(*store, tessikOffice, {localA, localB})));
    const TessikConnection signedIn = *connection();
    TessikTask reported = handoff(jobA, true);
    reported.reportJobID = jobB;
    TessikTask ownMessage;
    ownMessage.prompt = u"Hello"_s;
    edit([&](Office& o) {
        o.tessikTasks = QList<TessikTask>{handoff(jobA, true), handoff(jobB, false), reported, ownMessage,
                                          handoff(newID(), false)};
    });
    const QList<TessikTask> before = tasks();
    tessik::officeStatus(*store).issue.edit([&](QMap<QUuid, QString>& issues) { issues.insert(tessikOffice, u"Old problem."_s); });

    ASSERT_TRUE(test::awaited(tessik::disconnectTessik(*store, tessikOffice)));
    ASSERT_TRUE(test::waitUntil([&] { return tessik::officeStatus(*store).busy().isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(status(), u"Signed out"_s);
    EXPECT_EQ(issue(), std::nullopt);
    TessikConnection expected = signedIn;
    expected.connected = false;
    expected.allowedLocalOfficeIDs.clear();
    EXPECT_EQ(connection(), expected);
    EXPECT_EQ(keychain->size(), 0);
    EXPECT_EQ(tasks()[0].status, u"stopped"_s);
    EXPECT_EQ(tasks()[1].status, u"dismissed"_s);
    EXPECT_EQ(tasks().mid(2), before.mid(2));

    // A keychain that refuses the deletion leaves the office disconnected, with the problem shown.
    signIn(sessionValue(workspace1, 'K'));
    keychain->setFailure(KeychainError{KeychainError::Kind::denied, u"The keyring is locked."_s});
    ASSERT_TRUE(test::awaited(tessik::disconnectTessik(*store, tessikOffice)));
    ASSERT_TRUE(test::waitUntil([&] { return tessik::officeStatus(*store).busy().isEmpty(); }, test::kGenerousWaitMs));
    keychain->setFailure(std::nullopt);
    EXPECT_EQ(issue(), u"The Tessik session could not be removed from the system keyring."_s);
    EXPECT_EQ(status(), u"Signed in \u00B7 Robin"_s);
    EXPECT_FALSE(connection()->connected);
    EXPECT_EQ(keychain->size(), 1);

    // Once more with the item already gone, then the same account back: the conversation goes on,
    // the allowed offices do not.
    ASSERT_TRUE(test::awaited(tessik::disconnectTessik(*store, tessikOffice)));
    ASSERT_TRUE(test::waitUntil([&] { return tessik::officeStatus(*store).busy().isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(status(), u"Signed out"_s);
    signIn(sessionValue(workspace1, 'N'));
    EXPECT_EQ(connection()->conversationID, signedIn.conversationID);
    EXPECT_EQ(connection()->credentialID, signedIn.credentialID);
    EXPECT_TRUE(connection()->allowedLocalOfficeIDs.isEmpty());

    // A reference the vault cannot look up fails to the caller after the document changed.
    edit([](Office& o) { o.tessik->credentialID = u"not-a-reference"_s; });
    const Expected<void> refused = test::awaited(tessik::disconnectTessik(*store, tessikOffice));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), u"The Tessik credential reference is invalid."_s);
    EXPECT_FALSE(connection()->connected);
    EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());
}

TEST_F(TessikConnectionsTest, AllowedOfficesAreLocalOfficesAndNarrowingEndsTheirHandoffs)
{
    const auto failure = [&](const QList<QUuid>& allowed) -> std::optional<QString> {
        const Expected<void> result = test::awaited(tessik::setTessikAllowedOffices(*store, tessikOffice, allowed));
        return result ? std::nullopt : std::optional(result.error().message());
    };
    EXPECT_EQ(failure({localA}), signedOutMessage); // never signed in
    signIn(sessionValue(workspace1));
    edit([&](Office& o) { o.tessikTasks = QList<TessikTask>{handoff(jobA, true), handoff(jobB, false)}; });
    const OfficeState before = store->state();
    EXPECT_EQ(failure({localA, tessikOffice}), u"Select an existing local office."_s);
    EXPECT_EQ(failure({newID()}), u"Select an existing local office."_s);
    EXPECT_EQ(store->state(), before);

    EXPECT_EQ(failure({localA, localB, localA}), std::nullopt);
    EXPECT_EQ(connection()->allowedLocalOfficeIDs.size(), 2);
    EXPECT_EQ(tasks(), before.offices[2].tessikTasks.value());

    EXPECT_EQ(failure({localA}), std::nullopt);
    EXPECT_EQ(tasks()[0].status, u"running"_s);
    EXPECT_EQ(tasks()[1].status, u"dismissed"_s);
    EXPECT_EQ(failure({}), std::nullopt);
    EXPECT_EQ(tasks()[0].status, u"stopped"_s);
    EXPECT_TRUE(connection()->allowedLocalOfficeIDs.isEmpty());

    edit([](Office& o) { o.tessik->connected = false; });
    EXPECT_EQ(failure({localA}), signedOutMessage);
}

TEST_F(TessikConnectionsTest, ABusyOfficeOrAnOfficeWithoutAConnectionRefusesSilently)
{
    // A local office is no Tessik office, and has no connection to check or sign out of.
    EXPECT_TRUE(test::finish(tessik::signInTessik(*store, localA, server.address())).value);
    EXPECT_TRUE(test::finish(tessik::checkTessik(*store, localA, false)).value);
    EXPECT_TRUE(test::awaited(tessik::disconnectTessik(*store, localA)));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(tessik::officeStatus(*store).status().isEmpty());
    EXPECT_TRUE(tessik::officeStatus(*store).issue().isEmpty());

    signIn(sessionValue(workspace1));
    const OfficeState before = store->state();
    const auto statuses = tessik::officeStatus(*store).status();
    {
        std::optional<tessik::BusyMark> mark = tessik::BusyMark::take(*store, tessikOffice);
        ASSERT_TRUE(mark);
        EXPECT_FALSE(tessik::BusyMark::take(*store, tessikOffice));
        opened.clear();
        EXPECT_TRUE(test::finish(tessik::signInTessik(*store, tessikOffice, server.address())).value);
        check();
        EXPECT_TRUE(test::awaited(tessik::disconnectTessik(*store, tessikOffice)));
        EXPECT_TRUE(test::awaited(tessik::setTessikAllowedOffices(*store, tessikOffice, {localA})));
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(store->state(), before);
        EXPECT_EQ(tessik::officeStatus(*store).status(), statuses);
        EXPECT_EQ(keychain->size(), 1);
    }
    EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());
}

TEST(TessikRevocation, EndsOnlyUnreportedHandoffsFromOfficesNoLongerAllowed)
{
    OfficeState state;
    Office local;
    local.driver = Office::localDriver;
    Office other = local;
    other.id = newID();
    Job fromLocal;
    fromLocal.officeID = local.id;
    Job fromOther;
    fromOther.officeID = other.id;
    state.jobs = {fromLocal, fromOther};

    TessikTask sent = handoff(fromLocal.id, true);
    TessikTask unsent = handoff(fromLocal.id, false);
    TessikTask ended = handoff(fromLocal.id, true);
    ended.status = u"done"_s;
    TessikTask reported = handoff(fromLocal.id, true);
    reported.reportJobID = newID();
    TessikTask orphan = handoff(newID(), false);
    TessikTask stillAllowed = handoff(fromOther.id, false);
    TessikTask ownMessage;
    Office remote;
    remote.driver = u"tessik"_s;
    remote.tessikTasks = QList<TessikTask>{sent, unsent, ended, reported, orphan, stillAllowed, ownMessage};
    state.offices = {local, other, remote};

    tessik::revokeTessikHandOffs(state, 2, {other.id});
    const QList<TessikTask> after = *state.offices[2].tessikTasks;

    for (const qsizetype i : {0, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].status, u"stopped"_s);
        EXPECT_EQ(after[i].error, tessik::revokedAfterSending);
        EXPECT_TRUE(after[i].pendingApprovals.isEmpty());
        EXPECT_EQ(after[i].reportWithoutRemoteOutput, true);
        // What the run gave so far stays in the document.
        EXPECT_EQ(after[i].runID, u"run-1"_s);
        EXPECT_EQ(after[i].output, u"Partial"_s);
    }
    EXPECT_EQ(after[1].status, u"dismissed"_s);
    EXPECT_EQ(after[1].error, tessik::revokedBeforeSending);
    EXPECT_EQ(after[1].reportWithoutRemoteOutput, true);
    EXPECT_EQ(after.mid(3), remote.tessikTasks->mid(3));
}

} // namespace lnh::tessik_connections_test
