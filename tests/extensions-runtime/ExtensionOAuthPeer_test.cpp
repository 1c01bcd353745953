// Sign-in against a real OAuth 2 authorization server: the oauth2-mock-server peer over TLS on
// 127.0.0.1 (tests/fixtures/oauth/peer.mjs adds its RFC 8414 metadata, client registration and a
// protected resource that only takes its tokens). A stand-in browser follows its redirect.

#include "extensions-runtime/ExtensionAuthentication.h"
#include "extensions-runtime/SignInBrowser.h"
#include "platform/BootTimer.h"
#include "platform/InMemoryKeychain.h"
#include "support/Fixtures.h"
#include "support/ManualClock.h"
#include "support/Peers.h"
#include "support/Tasks.h"
#include "support/TestCertificates.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {

namespace {

using namespace Qt::StringLiterals;

// One running peer; stops when it goes.
class OAuthPeer {
public:
    ~OAuthPeer()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    // Empty when it runs; else why it does not.
    QString start(const QString& folder, const QStringList& options = {})
    {
        const QString node = QStandardPaths::findExecutable(u"node"_s);
        if (node.isEmpty())
            return u"node is not installed"_s;
        if (!QFileInfo::exists(test::installedPeer(u"oauth2-mock-server/node_modules/oauth2-mock-server/package.json"_s)))
            return u"oauth2-mock-server is not installed (./dev test installs it)"_s;
        process_.start(node, QStringList{test::fixturePath(u"oauth/peer.mjs"_s), test::testPeersFolder(),
                                         folder + u"/server.key"_s, folder + u"/server.pem"_s}
                                 + options);
        test::waitUntil([this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                        test::kGenerousWaitMs);
        const QJsonObject ready = QJsonDocument::fromJson(process_.readLine()).object();
        issuer = ready.value(u"issuer"_s).toString();
        if (issuer.isEmpty())
            return u"the peer did not start: "_s + QString::fromUtf8(process_.readAllStandardError());
        return {};
    }

    QUrl url(const QString& path) const { return QUrl(issuer + path); }

    QJsonObject log() const { return QJsonDocument::fromJson(test::visitPage(url(u"/test/log"_s)).body).object(); }

    QJsonArray tokenRequests() const { return log().value(u"token"_s).toArray(); }

    void refuseNextToken() const
    {
        QNetworkAccessManager client;
        QNetworkReply* reply = client.post(QNetworkRequest(url(u"/test/refuse-next-token"_s)), QByteArray());
        test::waitUntil([reply] { return reply->isFinished(); }, test::kGenerousWaitMs);
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        delete reply;
    }

    // What the protected resource answers a request with these headers.
    int resourceStatus(const ExtensionHeaders& headers) const
    {
        QNetworkAccessManager client;
        QNetworkRequest request(url(u"/mcp"_s));
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply* reply = client.post(request, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
        test::waitUntil([reply] { return reply->isFinished(); }, test::kGenerousWaitMs);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        return status;
    }

    QString issuer;

private:
    QProcess process_;
};

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class ExtensionOAuthPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<QTemporaryDir>();
        QString reason;
        const std::optional<test::TestCertificates> certificates = test::makeTestCertificates(folder->path(), reason);
        if (!certificates) {
            skipReason = reason;
            return;
        }
        test::trustForThisProgram(certificates->authority);
        peer = std::make_unique<OAuthPeer>();
        skipReason = peer->start(folder->path());
    }

    static void TearDownTestSuite()
    {
        peer.reset();
        folder.reset();
    }

    void SetUp() override
    {
        if (!skipReason.isEmpty())
            GTEST_SKIP() << skipReason.toStdString();
        Keychain::setShared(keychain);
    }

    void TearDown() override { Keychain::setShared(nullptr); }

    ExtensionAuthentication& authentication(quint16 redirectPort = 43819)
    {
        ExtensionOAuthSettings settings;
        settings.redirectPort = redirectPort;
        settings.openPage = [this](const QUrl& page) { opened.append(page); };
        auth = std::make_unique<ExtensionAuthentication>(ExtensionCredential::read, settings);
        return *auth;
    }

    // Starts the sign-in and has the browser load its page: the peer signs the owner in at once
    // and sends the browser back with a code. Answers where it was sent back to.
    std::pair<std::shared_ptr<test::TaskResult<ExtensionExpected<QMap<QString, QString>>>>, QUrl>
    signInUntilReturn(const ManagedExtension& entry, CancellationToken cancel = {})
    {
        const qsizetype before = opened.size();
        auto result = test::begin(auth->signIn(entry, cancel));
        EXPECT_TRUE(test::waitUntil([&] { return opened.size() > before || result->done; }, test::kGenerousWaitMs));
        if (opened.size() == before)
            return {result, {}};
        const test::PageVisit authorize = test::visitPage(opened.last());
        EXPECT_EQ(authorize.status, 302) << authorize.body.toStdString();
        return {result, authorize.location};
    }

    // Finishes a sign-in that succeeded and gives the entry with its stored reference.
    ManagedExtension finishSignIn(ManagedExtension entry,
                                  const std::shared_ptr<test::TaskResult<ExtensionExpected<QMap<QString, QString>>>>& result)
    {
        EXPECT_TRUE(test::waitFor(result));
        EXPECT_TRUE(result->value) << "the sign-in threw";
        if (result->value && *result->value)
            entry.secretReferences.insert(**result->value);
        else if (result->value)
            ADD_FAILURE() << result->value->error().message().toStdString();
        return entry;
    }

    ExtensionExpected<ExtensionHeaders> headersOf(const ManagedExtension& entry)
    {
        auto result = test::finish(auth->headers(entry, {}));
        EXPECT_TRUE(result.value);
        return result.value ? *result.value : std::unexpected(ExtensionFailure::invalid(u"no answer"_s));
    }

    static inline std::unique_ptr<QTemporaryDir> folder;
    static inline std::unique_ptr<OAuthPeer> peer;
    static inline QString skipReason;

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    std::unique_ptr<ExtensionAuthentication> auth;
    QList<QUrl> opened;
};

} // namespace

TEST_F(ExtensionOAuthPeerTest, RegistersAClientSignsInAndTheResourceTakesTheToken)
{
    const test::ManualClock clock;
    authentication();
    const ManagedExtension entry = test::oauthEntry(peer->url(u"/mcp"_s));
    ASSERT_EQ(peer->resourceStatus({}), 401);

    const auto [result, returned] = signInUntilReturn(entry);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(test::pageParameter(opened.first(), u"resource"_s), peer->url(u"/mcp"_s).toString());
    EXPECT_EQ(test::visitPage(returned).status, 200);
    const ManagedExtension signedIn = finishSignIn(entry, result);

    const QJsonObject log = peer->log();
    ASSERT_EQ(log.value(u"register"_s).toArray().size(), 1);
    const QString redirect = test::pageParameter(opened.first(), u"redirect_uri"_s);
    EXPECT_EQ(log.value(u"register"_s).toArray().first().toObject().value(u"redirect_uris"_s).toArray(), QJsonArray{redirect});
    const QJsonObject exchange = log.value(u"token"_s).toArray().last().toObject();
    EXPECT_EQ(exchange.value(u"grant_type"_s).toString(), u"authorization_code"_s);
    EXPECT_EQ(exchange.value(u"client_auth"_s).toString(), u"none"_s);
    EXPECT_TRUE(exchange.value(u"client_id"_s).toString().startsWith(u"registered-client-"_s));
    EXPECT_TRUE(exchange.value(u"code_verifier"_s).toBool()) << "the peer checked the PKCE verifier against its challenge";
    EXPECT_EQ(exchange.value(u"redirect_uri"_s).toString(), redirect);

    const ExtensionExpected<ExtensionHeaders> headers = headersOf(signedIn);
    ASSERT_TRUE(headers) << headers.error().message().toStdString();
    EXPECT_EQ(peer->resourceStatus(*headers), 200);
}

TEST_F(ExtensionOAuthPeerTest, AClientRegisteredByHandSignsInAndRenewsWithItsSecret)
{
    for (const QString& method : {u"client_secret_basic"_s, u"client_secret_post"_s}) {
        SCOPED_TRACE(method.toStdString());
        test::ManualClock clock;
        const quint16 port = freePort();
        authentication(port);
        ManagedExtension entry = test::oauthEntry(peer->url(u"/mcp"_s));
        entry.connection.oauthAuthorizationURL = peer->url(u"/authorize"_s).toString();
        entry.connection.oauthTokenURL = peer->url(u"/token"_s).toString();
        entry.connection.oauthClientID = u"manual client+1"_s;
        entry.connection.oauthClientSecretName = u"client-secret"_s;
        entry.connection.oauthClientAuthentication = method;
        entry.connection.oauthScopes = {u"notes:read"_s, u"notes:write"_s};
        const auto saved = test::finish(ExtensionCredential::save(u"cs:manual/7"_s, u"client-secret"_s, entry.id));
        ASSERT_TRUE(saved.value && *saved.value);
        entry.secretReferences.insert(u"client-secret"_s, **saved.value);

        const int registrations = peer->log().value(u"register"_s).toArray().size();
        const auto [result, returned] = signInUntilReturn(entry);
        ASSERT_FALSE(opened.isEmpty());
        EXPECT_EQ(test::pageParameter(opened.last(), u"redirect_uri"_s),
                  u"http://127.0.0.1:"_s + QString::number(port) + u"/oauth/callback"_s);
        EXPECT_EQ(test::pageParameter(opened.last(), u"client_id"_s), u"manual client+1"_s);
        EXPECT_EQ(test::pageParameter(opened.last(), u"scope"_s), u"notes:read notes:write"_s);
        EXPECT_EQ(test::visitPage(returned).status, 200);
        const ManagedExtension signedIn = finishSignIn(entry, result);
        EXPECT_EQ(peer->log().value(u"register"_s).toArray().size(), registrations) << "nothing registered";

        const QJsonObject exchange = peer->tokenRequests().last().toObject();
        EXPECT_EQ(exchange.value(u"client_auth"_s).toString(), method);
        EXPECT_EQ(exchange.value(u"client_id"_s).toString(), u"manual client+1"_s);
        EXPECT_EQ(exchange.value(u"client_secret"_s).toString(), u"cs:manual/7"_s);
        const auto login = decodeJson<ExtensionOAuthLogin>(
            test::finish(ExtensionCredential::read(signedIn.secretReferences.value(u"oauth"_s))).value->value().toUtf8());
        ASSERT_TRUE(login);
        EXPECT_EQ(login->clientSecret, std::nullopt) << "a secret entered by hand stays under its own name";

        ASSERT_TRUE(headersOf(signedIn));
        const qsizetype requests = peer->tokenRequests().size();
        clock.advance(std::chrono::hours(2));
        const ExtensionExpected<ExtensionHeaders> renewed = headersOf(signedIn);
        ASSERT_TRUE(renewed) << renewed.error().message().toStdString();
        EXPECT_EQ(peer->resourceStatus(*renewed), 200);
        ASSERT_EQ(peer->tokenRequests().size(), requests + 1);
        const QJsonObject renewal = peer->tokenRequests().last().toObject();
        EXPECT_EQ(renewal.value(u"grant_type"_s).toString(), u"refresh_token"_s);
        EXPECT_EQ(renewal.value(u"refresh_token"_s).toString(), login->refreshToken.value_or(QString()));
        EXPECT_EQ(renewal.value(u"client_auth"_s).toString(), method);
        EXPECT_EQ(renewal.value(u"client_secret"_s).toString(), u"cs:manual/7"_s);
    }
}

TEST_F(ExtensionOAuthPeerTest, ARefusedRenewalIsAnAuthenticationFailure)
{
    test::ManualClock clock;
    authentication();
    const ManagedExtension entry = test::oauthEntry(peer->url(u"/mcp"_s));
    const auto [result, returned] = signInUntilReturn(entry);
    EXPECT_EQ(test::visitPage(returned).status, 200);
    const ManagedExtension signedIn = finishSignIn(entry, result);
    const QString before = test::finish(ExtensionCredential::read(signedIn.secretReferences.value(u"oauth"_s))).value->value();

    clock.advance(std::chrono::hours(2));
    peer->refuseNextToken();
    EXPECT_EQ(headersOf(signedIn),
              std::unexpected(ExtensionFailure::authentication(u"The service refused to renew the sign-in. Sign in again."_s)));
    EXPECT_TRUE(peer->tokenRequests().last().toObject().value(u"refused"_s).toBool());
    EXPECT_EQ(test::finish(ExtensionCredential::read(signedIn.secretReferences.value(u"oauth"_s))).value->value(), before);
}

TEST_F(ExtensionOAuthPeerTest, TheBrowsersReturnMustCarryTheSignInsState)
{
    authentication();
    const ManagedExtension entry = test::oauthEntry(peer->url(u"/mcp"_s));
    const auto [result, returned] = signInUntilReturn(entry);
    QUrlQuery forged(returned);
    forged.removeQueryItem(u"state"_s);
    forged.addQueryItem(u"state"_s, u"forged-state"_s);
    QUrl other = returned;
    other.setQuery(forged);
    EXPECT_EQ(test::visitPage(other).status, 400);
    EXPECT_FALSE(result->done);
    EXPECT_EQ(test::visitPage(returned).status, 200);
    finishSignIn(entry, result);
}

TEST_F(ExtensionOAuthPeerTest, DeclinedOrUnfinishedSignInsStoreNothing)
{
    authentication();
    const ManagedExtension entry = test::oauthEntry(peer->url(u"/mcp"_s));
    {
        const auto [result, returned] = signInUntilReturn(entry);
        // The owner declines instead: the service sends the browser back with an error.
        const QString state = QUrlQuery(returned).queryItemValue(u"state"_s);
        EXPECT_EQ(test::visitPage(test::returnAddress(opened.last(), u"error=access_denied&state="_s + state)).status, 200);
        ASSERT_TRUE(test::waitFor(result));
        ASSERT_TRUE(result->value && !*result->value);
        EXPECT_EQ(result->value->error(), ExtensionFailure::authentication(u"Sign-in was declined in the browser."_s));
    }
    {
        ManualBootTimers timers;
        const auto [result, returned] = signInUntilReturn(entry);
        ASSERT_EQ(timers.fire(std::chrono::minutes(5)), 1);
        ASSERT_TRUE(test::waitFor(result));
        ASSERT_TRUE(result->value && !*result->value);
        EXPECT_EQ(result->value->error().kind(), ExtensionFailure::Kind::unavailable);
        EXPECT_EQ(test::visitPage(returned).status, 0) << "the return address is closed";
    }
    EXPECT_EQ(keychain->size(), 0);
}

TEST_F(ExtensionOAuthPeerTest, AServiceWithOnlyOpenIDMetadataTakesAKnownClient)
{
    OAuthPeer openid;
    const QString problem = openid.start(folder->path(), {u"--openid-only"_s});
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const quint16 port = freePort();
    authentication(port);
    ManagedExtension entry = test::oauthEntry(openid.url(u"/mcp"_s));
    entry.connection.oauthClientID = u"known-client"_s;

    auto result = test::begin(auth->signIn(entry, {}));
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty() || result->done; }, test::kGenerousWaitMs));
    ASSERT_FALSE(opened.isEmpty()) << (result->value && !*result->value ? result->value->error().message().toStdString() : "");
    EXPECT_EQ(opened.first().adjusted(QUrl::RemoveQuery), openid.url(u"/authorize"_s));
    const test::PageVisit authorize = test::visitPage(opened.first());
    EXPECT_EQ(test::visitPage(authorize.location).status, 200);
    const ManagedExtension signedIn = finishSignIn(entry, result);
    EXPECT_TRUE(openid.log().value(u"register"_s).toArray().isEmpty());
    EXPECT_EQ(openid.tokenRequests().last().toObject().value(u"client_id"_s).toString(), u"known-client"_s);
    const ExtensionExpected<ExtensionHeaders> headers = headersOf(signedIn);
    ASSERT_TRUE(headers);
    EXPECT_EQ(openid.resourceStatus(*headers), 200);
}

} // namespace lnh
