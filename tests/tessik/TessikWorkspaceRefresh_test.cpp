// Refreshing the stored workspace of a Tessik office: which offices it leaves alone, the busy mark
// it holds, what it stores on success and on each failure, and that a result never lands in a
// connection that changed while the fetch waited. The client, the account check and the fetch are
// the refresh's replaceable steps; the fetch itself runs against the stand-in Tessik server.

#include "base/FunctionRef.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/TessikWorkspaceRefresh.h"

#include "cloud/CloudOfficeAPI.h"
#include "engines-acp-api/ModelAPIClient.h"
#include "fixtures/tessik/StandInTessikServer.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "tessik/TessikConnections.h"
#include "tessik/TessikCookies.h"
#include "tessik/TessikWorkspaceFetch.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::tessik_workspace_refresh_test {
namespace {

using Server = test::StandInTessikServer;

// A JSON error answer with `status`.
Server::Reply failing(int status, const QString& text)
{
    return Server::json(QJsonObject{{u"error"_s, text}}, status);
}

const QString accountChanged = u"The Tessik account or organization changed. Sign in again before continuing. Existing "
                               u"tasks stay linked to their original account."_s;

class TessikWorkspaceRefreshTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        server.addPersonas(1);
        server.addSessions(2);
        TessikConnection connection;
        connection.endpoint = server.address();
        connection.principal = u"robin@example.test"_s;
        connection.organization = u"quillon"_s;
        connection.connected = true;
        connection.workspace = TessikWorkspaceSnapshot{.notices = {u"earlier"_s}};
        Office office;
        office.name = u"Quillon"_s;
        office.driver = u"tessik"_s;
        office.tessik = connection;
        tessikOffice = office.id;
        store->editState([&](OfficeState& state) { state.offices.append(office); });
    }

    TessikConnection connection() const
    {
        for (const Office& office : store->state().offices) {
            if (office.id == tessikOffice)
                return *office.tessik;
        }
        ADD_FAILURE() << "no Tessik office";
        return {};
    }
    void editConnection(FunctionRef<void(TessikConnection&)> edit)
    {
        store->editState([&](OfficeState& state) {
            for (Office& office : state.offices) {
                if (office.id == tessikOffice)
                    edit(*office.tessik);
            }
        });
    }

    // The steps of a refresh against the stand-in, counting each call.
    tessik::WorkspaceRefreshSteps steps()
    {
        return tessik::WorkspaceRefreshSteps{
            .client = [this](TessikConnection connection) -> QCoro::Task<TessikAPI> {
                ++clients;
                if (clientFailure)
                    std::rethrow_exception(clientFailure);
                co_return TessikAPI(CloudOfficeAPI::endpoint(connection.endpoint),
                                    {QNetworkCookie("portal_session", "session-1")}, std::nullopt, {}, send);
            },
            .verify = [this](TessikConnection connection, TessikAPI api) -> QCoro::Task<void> {
                ++verified;
                const TessikIdentity identity = co_await api.identity();
                if (identity.principal != connection.principal || identity.organization != connection.organization)
                    throw TessikFailure::invalid(accountChanged);
            },
            .fetch = [this](TessikAPI api, TessikConnection connection,
                            CancellationToken cancel) -> QCoro::Task<TessikWorkspaceSnapshot> {
                ++fetches;
                busyWhileFetching = tessik::officeStatus(*store).busy().contains(tessikOffice);
                if (holdFetch)
                    server.hold();
                const TessikWorkspaceSnapshot snapshot = co_await tessik::fetchWorkspace(api, connection, cancel);
                lastSnapshot = snapshot;
                co_return snapshot;
            },
        };
    }

    std::shared_ptr<test::TaskResult<void>> begin(const QUuid& officeID, CancellationToken cancel = {})
    {
        return test::begin(tessik::refreshTessikWorkspace(*store, officeID, std::move(cancel), steps()));
    }
    void refresh(const QUuid& officeID)
    {
        const auto result = begin(officeID);
        ASSERT_TRUE(test::waitFor(result));
        EXPECT_TRUE(result->value) << "the refresh must never fail to its caller";
    }

    Server server;
    QUuid tessikOffice;
    std::exception_ptr clientFailure;
    // Replaces the network of the client when set.
    TessikAPI::Send send;
    int clients = 0;
    int verified = 0;
    int fetches = 0;
    bool busyWhileFetching = false;
    // Whether the server holds its answers once the fetch begins.
    bool holdFetch = false;
    std::optional<TessikWorkspaceSnapshot> lastSnapshot;
};

TEST_F(TessikWorkspaceRefreshTest, StoresTheSnapshotAndClearsTheIssueWhileHoldingTheBusyMark)
{
    editConnection([](TessikConnection& connection) { connection.workspaceIssue = u"Earlier problem."_s; });
    const TessikConnection before = connection();

    refresh(tessikOffice);

    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(busyWhileFetching);
    EXPECT_FALSE(tessik::officeStatus(*store).busy().contains(tessikOffice));
    ASSERT_TRUE(lastSnapshot);
    const TessikConnection after = connection();
    EXPECT_EQ(after.workspace, lastSnapshot);
    EXPECT_EQ(json::decodeRecord<TessikConnection>(json::encodeRecord(after)), after) << "the snapshot reads back from the saved connection";
    EXPECT_EQ(after.workspaceIssue, std::nullopt);
    // Nothing else of the connection changes.
    TessikConnection expected = before;
    expected.workspace = after.workspace;
    expected.workspaceIssue.reset();
    EXPECT_EQ(after, expected);
    EXPECT_EQ(lastSnapshot->sessions.size(), 2);
    // The store's Tessik status is not the refresh's.
    EXPECT_FALSE(tessik::officeStatus(*store).status().contains(tessikOffice));
    EXPECT_FALSE(tessik::officeStatus(*store).issue().contains(tessikOffice));
}

TEST_F(TessikWorkspaceRefreshTest, LeavesAloneWhatIsNoConnectedIdleTessikOffice)
{
    const QUuid disconnected = newID();
    store->editState([&](OfficeState& state) {
        Office office;
        office.id = disconnected;
        office.driver = u"tessik"_s;
        office.tessik = TessikConnection{};
        state.offices.append(office);
    });
    const OfficeState before = store->state();
    for (const QUuid& id : {office, newID(), disconnected}) {
        refresh(id);
        EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());
    }
    {
        auto mark = tessik::BusyMark::take(*store, tessikOffice);
        ASSERT_TRUE(mark);
        refresh(tessikOffice);
        EXPECT_EQ(tessik::officeStatus(*store).busy(), QSet<QUuid>{tessikOffice});
    }
    EXPECT_EQ(clients, 0);
    EXPECT_TRUE(server.received().isEmpty());
    EXPECT_EQ(store->state(), before);
}

TEST_F(TessikWorkspaceRefreshTest, ASecondRefreshWhileOneWaitsReturnsAtOnce)
{
    server.hold();
    const auto first = begin(tessikOffice);
    ASSERT_TRUE(test::waitUntil([&] { return !server.received().isEmpty(); }, test::kGenerousWaitMs));
    const auto second = begin(tessikOffice);
    EXPECT_TRUE(second->done);
    server.release();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            server.release();
            return first->done;
        },
        test::kGenerousWaitMs));
    EXPECT_EQ(clients, 1);
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());
}

TEST_F(TessikWorkspaceRefreshTest, AFailureBecomesTheIssueAndKeepsTheStoredSnapshot)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString issue;
    };
    const QString endpointText = u"Use your server\u2019s HTTPS address without a path or credentials. Localhost HTTP is "
                                 u"only for a local test."_s;
    const QString keychainText = u"The Tessik session is unavailable in the system keyring. "
                                 u"Choose Allow keyring access or sign in again in Connection settings."_s;
    const QList<Case> cases{
        {"the server address is refused",
         [&] { clientFailure = std::make_exception_ptr(CloudOfficeFailure::invalid(endpointText)); }, endpointText},
        {"the keychain would have to ask",
         [&] { clientFailure = std::make_exception_ptr(TessikAuthenticationFailure::invalid(keychainText)); },
         keychainText},
        {"another account on the server",
         [&] { server.me.insert(u"user"_s, u"someone@example.test"_s); }, accountChanged},
        {"the session expired during the check",
         [&] { server.script("GET", u"/me"_s, failing(401, u"Sign in."_s)); },
         TessikFailure::signedOut().errorDescription()},
        {"the session expired during the fetch",
         [&] { server.script("GET", u"/api/sessions"_s, failing(401, u"Sign in."_s)); },
         TessikFailure::signedOut().errorDescription()},
        {"the check meets a server error",
         [&] { server.script("GET", u"/me"_s, failing(502, u"Bad gateway."_s)); },
         TessikFailure::http(502).errorDescription()},
        {"the server cannot be reached",
         [&] {
             send = [](APIHTTPRequest, CancellationToken) -> QCoro::Task<TessikReply> {
                 throw APITransportError(QNetworkReply::ConnectionRefusedError, u"Could not connect to the server."_s);
                 co_return TessikReply{};
             };
         },
         u"Could not connect to the server."_s},
    };
    const std::optional<TessikWorkspaceSnapshot> earlier = connection().workspace;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clientFailure = nullptr;
        send = {};
        server.me.insert(u"user"_s, u"robin@example.test"_s);
        editConnection([](TessikConnection& connection) { connection.workspaceIssue.reset(); });
        c.arrange();
        fetches = 0;
        refresh(tessikOffice);
        EXPECT_EQ(connection().workspaceIssue, c.issue);
        EXPECT_EQ(connection().workspace, earlier);
        EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());
    }
}

TEST_F(TessikWorkspaceRefreshTest, ADocumentThatCannotBeSavedKeepsTheOldConnection)
{
    const TessikConnection before = connection();
    test::blockWrites(*store);
    refresh(tessikOffice);
    EXPECT_EQ(fetches, 1);
    ASSERT_TRUE(store->saveIssue());
    // Neither the snapshot nor the save problem could be written.
    EXPECT_EQ(connection(), before);
    EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());
}

TEST_F(TessikWorkspaceRefreshTest, SectionsTheServerLacksAreStoredAsNoticesNotAsAnIssue)
{
    for (const QString& path : {u"/api/personas"_s, u"/api/contexts"_s, u"/api/sessions"_s})
        server.script("GET", path, failing(404, u"Not found."_s));
    editConnection([](TessikConnection& connection) { connection.workspaceIssue = u"Earlier problem."_s; });
    refresh(tessikOffice);
    ASSERT_TRUE(lastSnapshot);
    EXPECT_EQ(lastSnapshot->notices.size(), 3);
    EXPECT_EQ(connection().workspace, lastSnapshot);
    EXPECT_EQ(connection().workspaceIssue, std::nullopt);
}

TEST_F(TessikWorkspaceRefreshTest, AConnectionChangedDuringTheFetchStoresNothing)
{
    struct Case {
        const char* name;
        std::function<void()> failFetch;
    };
    const QList<Case> cases{
        {"a fetch that succeeds", [] {}},
        {"a fetch that fails", [&] { server.script("GET", u"/api/personas"_s, failing(401, u"Sign in."_s)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.failFetch();
        holdFetch = true;
        const auto result = begin(tessikOffice);
        ASSERT_TRUE(test::waitUntil([&] { return fetches > 0 && !server.receivedOn(u"/api/personas"_s).isEmpty(); },
                                    test::kGenerousWaitMs));
        // The owner changes which local offices may hand work over while the fetch waits.
        editConnection([&](TessikConnection& connection) { connection.allowedLocalOfficeIDs = {office}; });
        const TessikConnection changed = connection();
        ASSERT_TRUE(test::waitUntil(
            [&] {
                server.release();
                return result->done;
            },
            test::kGenerousWaitMs));
        EXPECT_EQ(connection(), changed);
        EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());
        fetches = 0;
        holdFetch = false;
        editConnection([](TessikConnection& connection) { connection.allowedLocalOfficeIDs.clear(); });
    }
}

TEST_F(TessikWorkspaceRefreshTest, ACancelledRefreshRecordsNothing)
{
    const TessikConnection before = connection();
    holdFetch = true;
    CancellationToken cancel;
    const auto result = begin(tessikOffice, cancel);
    ASSERT_TRUE(test::waitUntil([&] { return !server.receivedOn(u"/api/personas"_s).isEmpty(); }, test::kGenerousWaitMs));
    cancel.cancel();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            server.release();
            return result->done;
        },
        test::kGenerousWaitMs));
    EXPECT_TRUE(result->value);
    EXPECT_EQ(connection(), before);
    EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());
}

// The store's own client factory and account check, with the factory's test hook pointing the
// client at the stand-in; without the hook the saved address is checked before anything is sent.
TEST_F(TessikWorkspaceRefreshTest, UsesTheStoresClientAndAccountCheck)
{
    const QString endpointText = u"Use your server\u2019s HTTPS address without a path or credentials. Localhost HTTP is "
                                 u"only for a local test."_s;
    struct Case {
        const char* name;
        // Whether the factory's hook makes the client, and the workspace its session is bound to.
        bool hooked;
        std::optional<QString> sessionWorkspace;
        QString savedEndpointSuffix;
        std::optional<QString> issue;
    };
    const QList<Case> cases{
        {"the same account", true, std::nullopt, QString(), std::nullopt},
        {"a session bound to another workspace", true, u"ws-other"_s, QString(), accountChanged},
        {"a saved address with a path", false, std::nullopt, u"/tessik"_s, endpointText},
    };
    const std::optional<TessikWorkspaceSnapshot> earlier = connection().workspace;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype seen = server.received().size();
        editConnection([&](TessikConnection& connection) {
            connection.endpoint = server.address() + c.savedEndpointSuffix;
            connection.workspace = earlier;
            connection.workspaceIssue.reset();
        });
        tessik::setAPIOverride(*store, {});
        if (c.hooked) {
            tessik::setAPIOverride(*store, [workspace = c.sessionWorkspace](const TessikConnection& saved) {
                return TessikAPI(CloudOfficeAPI::endpoint(saved.endpoint), {QNetworkCookie("portal_session", "session-1")},
                                 workspace);
            });
        }
        const auto result = test::begin(tessik::refreshTessikWorkspace(*store, tessikOffice));
        ASSERT_TRUE(test::waitFor(result));
        EXPECT_TRUE(result->value);
        EXPECT_EQ(connection().workspaceIssue, c.issue);
        EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());
        QStringList paths;
        for (const auto& request : server.received().mid(seen))
            paths.append(Server::pathOf(request));
        if (!c.hooked) {
            EXPECT_TRUE(paths.isEmpty()) << "nothing may be sent to a refused address";
            EXPECT_EQ(connection().workspace, earlier);
        } else if (c.issue) {
            EXPECT_EQ(paths, QStringList{u"/me"_s}) << "nothing is read for another account";
            EXPECT_EQ(connection().workspace, earlier);
        } else {
            ASSERT_FALSE(paths.isEmpty());
            EXPECT_EQ(paths.first(), u"/me"_s) << "the account is confirmed before the workspace is read";
            ASSERT_TRUE(connection().workspace);
            EXPECT_NE(connection().workspace, earlier);
            EXPECT_EQ(connection().workspace->sessions.size(), 2);
            EXPECT_EQ(connection().workspace->binding, TessikWorkspaceBinding::of(connection()));
        }
    }
}

// The account check cannot be interrupted: whatever it ends with once the page went away is
// recorded no more than the cancellation itself.
TEST_F(TessikWorkspaceRefreshTest, ACheckThatEndsAfterTheCancelRecordsNothing)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const QList<Case> cases{
        {"the check fails", [&] { server.script("GET", u"/me"_s, failing(502, u"Bad gateway."_s)); }},
        {"the check passes", [] {}},
    };
    tessik::setAPIOverride(*store, [](const TessikConnection& saved) {
        return TessikAPI(CloudOfficeAPI::endpoint(saved.endpoint), {QNetworkCookie("portal_session", "session-1")});
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype checks = server.receivedOn(u"/me"_s).size();
        c.arrange();
        const TessikConnection before = connection();
        server.hold();
        CancellationToken cancel;
        const auto result = test::begin(tessik::refreshTessikWorkspace(*store, tessikOffice, cancel));
        ASSERT_TRUE(test::waitUntil([&] { return server.receivedOn(u"/me"_s).size() > checks; }, test::kGenerousWaitMs));
        cancel.cancel();
        ASSERT_TRUE(test::waitUntil(
            [&] {
                server.release();
                return result->done;
            },
            test::kGenerousWaitMs));
        EXPECT_TRUE(result->value);
        EXPECT_EQ(connection(), before);
        EXPECT_TRUE(tessik::officeStatus(*store).busy().isEmpty());
    }
}

} // namespace
} // namespace lnh::tessik_workspace_refresh_test
