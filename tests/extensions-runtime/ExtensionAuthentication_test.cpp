#include "extensions-runtime/ExtensionAuthentication.h"
#include "extensions-runtime/ExtensionOAuthRedirect.h"
#include "extensions-runtime/SignInBrowser.h"
#include "platform/BootTimer.h"
#include "platform/InMemoryKeychain.h"
#include "platform/LinkOpener.h"
#include "support/EventLoop.h"
#include "support/HTTPStub.h"
#include "support/ManualClock.h"
#include "support/ScriptedBrowser.h"
#include "support/Tasks.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace lnh {

namespace {

using namespace Qt::StringLiterals;
using test::HTTPStub;

QByteArray jsonText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// An authorization server and protected resource on plain loopback HTTP (which the endpoint rule
// allows), answering from a table of paths that each test changes.
class StubService {
public:
    StubService()
    {
        const QString base = stub.base(u""_s).toString();
        issuer = base;
        routes["/mcp"] = {401, {}, {{"WWW-Authenticate", ("Bearer resource_metadata=\"" + base
                                                            + u"/.well-known/oauth-protected-resource/mcp\""_s).toUtf8()}}};
        routes["/.well-known/oauth-protected-resource/mcp"] = {
            200, jsonText({{u"resource"_s, QString(base + u"/mcp"_s)},
                           {u"authorization_servers"_s, QJsonArray{base}},
                           {u"scopes_supported"_s, QJsonArray{u"notes:read"_s}}})};
        routes["/.well-known/oauth-authorization-server"] = {200, jsonText(serverMetadata())};
        routes["/register"] = {201, jsonText({{u"client_id"_s, u"stub-client"_s}})};
        routes["/token"] = {200, jsonText({{u"access_token"_s, u"at-first"_s},
                                           {u"token_type"_s, u"Bearer"_s},
                                           {u"expires_in"_s, 3600},
                                           {u"refresh_token"_s, u"rt-first"_s}})};
        stub.answer([this](const HTTPStub::Received& request) {
            const QByteArray path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size()
                                                                                         : request.target.indexOf('?'));
            return routes.value(path, HTTPStub::Reply{404, "{}"});
        });
    }

    QJsonObject serverMetadata() const
    {
        return {{u"issuer"_s, issuer},
                {u"authorization_endpoint"_s, QString(issuer + u"/authorize"_s)},
                {u"token_endpoint"_s, QString(issuer + u"/token"_s)},
                {u"registration_endpoint"_s, QString(issuer + u"/register"_s)},
                {u"code_challenge_methods_supported"_s, QJsonArray{u"S256"_s}}};
    }

    QUrl url(const QString& path) const { return QUrl(issuer + path); }

    // The requests to `path`, in order.
    QList<HTTPStub::Received> to(const QByteArray& path) const
    {
        QList<HTTPStub::Received> found;
        for (const HTTPStub::Received& request : stub.received())
            if (request.target == path || request.target.startsWith(QByteArray(path + '?')))
                found.append(request);
        return found;
    }

    HTTPStub stub;
    QString issuer;
    QMap<QByteArray, HTTPStub::Reply> routes;
};

QUrlQuery form(const QByteArray& body)
{
    return QUrlQuery(QString::fromUtf8(body));
}

class ExtensionAuthenticationTest : public ::testing::Test {
protected:
    ExtensionAuthenticationTest()
    {
        Keychain::setShared(keychain);
        platform::setLinkOpener({});
    }
    ~ExtensionAuthenticationTest() override { Keychain::setShared(nullptr); }

    ExtensionAuthentication& authentication(ExtensionOAuthSettings settings = {})
    {
        if (!settings.openPage)
            settings.openPage = [this](const QUrl& page) { opened.append(page); };
        auth = std::make_unique<ExtensionAuthentication>(ExtensionCredential::read, std::move(settings));
        return *auth;
    }

    void store(const QString& reference, const QString& value)
    {
        ASSERT_TRUE(test::finish(keychain->save(ExtensionCredential::service, reference, value)).value);
    }

    std::optional<QString> stored(const QString& reference)
    {
        const auto read = test::finish(keychain->read(ExtensionCredential::service, reference));
        return read.value && *read.value ? **read.value : std::nullopt;
    }

    // An entry signed in already, with `login` stored.
    ManagedExtension signedIn(ExtensionOAuthLogin login)
    {
        ManagedExtension entry = test::oauthEntry(service.url(u"/mcp"_s));
        entry.secretReferences.insert(u"oauth"_s, oauthReference);
        store(oauthReference, QString::fromUtf8(encodeJson(login)));
        return entry;
    }

    ExtensionOAuthLogin login(std::optional<qint64> expiresAt) const
    {
        ExtensionOAuthLogin login;
        login.accessToken = u"at-old"_s;
        login.refreshToken = u"rt-old"_s;
        login.expiresAt = expiresAt;
        login.tokenEndpoint = service.url(u"/token"_s).toString();
        login.clientID = u"stub-client"_s;
        login.clientAuthentication = u"none"_s;
        login.resource = service.url(u"/mcp"_s).toString();
        return login;
    }

    ExtensionExpected<ExtensionHeaders> headersOf(const ManagedExtension& entry)
    {
        auto result = test::finish(auth->headers(entry, {}));
        EXPECT_TRUE(result.value) << "the headers threw or did not end";
        return result.value ? *result.value : std::unexpected(ExtensionFailure::invalid(u"no answer"_s));
    }

    // Starts a sign-in and waits until it opened its page.
    std::shared_ptr<test::TaskResult<ExtensionExpected<QMap<QString, QString>>>> beginSignIn(
        const ManagedExtension& entry, CancellationToken cancel = {})
    {
        const qsizetype before = opened.size();
        auto result = test::begin(auth->signIn(entry, cancel));
        EXPECT_TRUE(test::waitUntil([&] { return opened.size() > before || result->done; }, test::kGenerousWaitMs));
        return result;
    }

    static qint64 now(const test::ManualClock& clock)
    {
        return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
    }

    const QString oauthReference = u"extension:signin-1:oauth"_s;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    StubService service;
    std::unique_ptr<ExtensionAuthentication> auth;
    QList<QUrl> opened;
};

std::string text(const ExtensionFailure& failure)
{
    return failure.message().toStdString();
}

} // namespace

// ---- What requests carry ------------------------------------------------------------------------

TEST_F(ExtensionAuthenticationTest, EachKindOfAuthenticationGivesItsHeaderOrItsSentence)
{
    authentication();
    store(u"extension:signin-1:credential"_s, u"sk-live-42"_s);
    struct Case {
        const char* what;
        ExtensionAuth auth;
        QString headerName;
        QMap<QString, QString> references;
        ExtensionExpected<ExtensionHeaders> expected;
    };
    const QMap<QString, QString> credential{{u"credential"_s, u"extension:signin-1:credential"_s}};
    const Case cases[] = {
        {"none", ExtensionAuth::none, u"Authorization"_s, credential, ExtensionHeaders{}},
        {"bearer", ExtensionAuth::bearer, u"Authorization"_s, credential,
         ExtensionHeaders{{"Authorization", "Bearer sk-live-42"}}},
        {"header", ExtensionAuth::header, u"X-Api-Key"_s, credential, ExtensionHeaders{{"X-Api-Key", "sk-live-42"}}},
        {"no credential saved", ExtensionAuth::bearer, u"Authorization"_s, {},
         std::unexpected(ExtensionFailure::authentication(u"Enter this connection's credential in its settings first."_s))},
        {"a reference whose item is gone", ExtensionAuth::header, u"X-Api-Key"_s,
         {{u"credential"_s, u"extension:signin-1:gone"_s}},
         std::unexpected(ExtensionFailure::authentication(
             u"A credential of this connection is missing from the system keyring. Enter it again in its "
             u"settings."_s))},
        {"never signed in", ExtensionAuth::oauth, u"Authorization"_s, credential,
         std::unexpected(ExtensionFailure::authentication(u"Sign in to this connection first."_s))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManagedExtension entry = test::oauthEntry(service.url(u"/mcp"_s));
        entry.connection.auth = c.auth;
        entry.connection.headerName = c.headerName;
        entry.secretReferences = c.references;
        EXPECT_EQ(headersOf(entry), c.expected);
    }
    EXPECT_TRUE(service.stub.received().isEmpty());
}

TEST_F(ExtensionAuthenticationTest, AValidLoginIsUsedAsItIs)
{
    const test::ManualClock clock;
    authentication();
    const ManagedExtension entry = signedIn(login(now(clock) + 3600));
    EXPECT_EQ(headersOf(entry), (ExtensionHeaders{{"Authorization", "Bearer at-old"}}));
    EXPECT_TRUE(service.stub.received().isEmpty());
}

TEST_F(ExtensionAuthenticationTest, AnExpiredLoginIsRenewedOnceAndStoredBack)
{
    test::ManualClock clock;
    authentication();
    const ManagedExtension entry = signedIn(login(now(clock) + 30)); // inside the last minute
    service.routes["/token"] = {200, jsonText({{u"access_token"_s, u"at-new"_s}, {u"token_type"_s, u"bearer"_s},
                                               {u"expires_in"_s, 600}})};

    EXPECT_EQ(headersOf(entry), (ExtensionHeaders{{"Authorization", "Bearer at-new"}}));
    ASSERT_EQ(service.to("/token").size(), 1);
    const QUrlQuery sent = form(service.to("/token").first().body);
    EXPECT_EQ(sent.queryItemValue(u"grant_type"_s), u"refresh_token"_s);
    EXPECT_EQ(sent.queryItemValue(u"refresh_token"_s), u"rt-old"_s);
    EXPECT_EQ(sent.queryItemValue(u"client_id"_s), u"stub-client"_s);
    EXPECT_EQ(sent.queryItemValue(u"resource"_s, QUrl::FullyDecoded), service.url(u"/mcp"_s).toString());

    const auto kept = decodeJson<ExtensionOAuthLogin>(stored(oauthReference).value_or(QString()).toUtf8());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->accessToken, u"at-new"_s);
    EXPECT_EQ(kept->refreshToken, u"rt-old"_s) << "an answer without a new refresh token keeps the old one";
    EXPECT_EQ(kept->expiresAt, now(clock) + 600);

    // The renewed login serves the next request without another renewal.
    EXPECT_EQ(headersOf(entry), (ExtensionHeaders{{"Authorization", "Bearer at-new"}}));
    EXPECT_EQ(service.to("/token").size(), 1);
}

TEST_F(ExtensionAuthenticationTest, RequestsThatMeetTheSameExpiredLoginShareOneRenewal)
{
    const test::ManualClock clock;
    authentication();
    const ManagedExtension entry = signedIn(login(now(clock) - 5));
    // A service that rotates refresh tokens: a second renewal with the spent one would be refused.
    service.routes["/token"] = {200, jsonText({{u"access_token"_s, u"at-new"_s}, {u"refresh_token"_s, u"rt-new"_s}})};
    service.stub.hold();
    const auto first = test::begin(auth->headers(entry, {}));
    const auto second = test::begin(auth->headers(entry, {}));
    ASSERT_TRUE(test::waitUntil([&] { return !service.to("/token").isEmpty(); }, test::kGenerousWaitMs));
    service.stub.release();
    ASSERT_TRUE(test::waitFor(first));
    ASSERT_TRUE(test::waitFor(second));
    const ExtensionExpected<ExtensionHeaders> renewed = ExtensionHeaders{{"Authorization", "Bearer at-new"}};
    ASSERT_TRUE(first->value && second->value);
    EXPECT_EQ(*first->value, renewed);
    EXPECT_EQ(*second->value, renewed);
    EXPECT_EQ(service.to("/token").size(), 1);
}

TEST_F(ExtensionAuthenticationTest, ALoginThatCannotBeRenewedFailsWithItsSentenceAndStaysAsItWas)
{
    const test::ManualClock clock;
    authentication();
    struct Case {
        const char* what;
        std::optional<QString> refreshToken;
        HTTPStub::Reply answer;
        ExtensionFailure expected;
    };
    const QString refused = u"The service refused to renew the sign-in. Sign in again."_s;
    const Case cases[] = {
        {"refused", u"rt-old"_s, {400, R"({"error":"invalid_grant"})"}, ExtensionFailure::authentication(refused)},
        {"client refused", u"rt-old"_s, {401, R"({"error":"invalid_client"})"}, ExtensionFailure::authentication(refused)},
        {"service down", u"rt-old"_s, {503, "{}"},
         ExtensionFailure::unavailable(u"The service could not renew the sign-in (HTTP 503). Try again later."_s)},
        {"no token in the answer", u"rt-old"_s, {200, R"({"token_type":"Bearer"})"},
         ExtensionFailure::authentication(u"The service answered the renewal of the sign-in with no usable token. Sign in again."_s)},
        {"a token of another type", u"rt-old"_s, {200, R"({"access_token":"at-mac","token_type":"mac"})"},
         ExtensionFailure::authentication(u"The service answered the renewal of the sign-in with no usable token. Sign in again."_s)},
        {"redirected", u"rt-old"_s, {302, {}, {{"Location", "https://elsewhere.example/token"}}},
         ExtensionFailure::unavailable(
             u"The sign-in service redirected the request. Redirects are blocked; configure its final HTTPS address."_s)},
        {"no refresh token", std::nullopt, {200, "{}"}, ExtensionFailure::authentication(u"The sign-in has expired. Sign in again."_s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExtensionOAuthLogin old = login(now(clock) - 1);
        old.refreshToken = c.refreshToken;
        const ManagedExtension entry = signedIn(old);
        service.routes["/token"] = c.answer;
        const ExtensionExpected<ExtensionHeaders> headers = headersOf(entry);
        ASSERT_FALSE(headers);
        EXPECT_EQ(headers.error(), c.expected);
        EXPECT_FALSE(headers.error().message().contains(u"rt-old"_s) || headers.error().message().contains(u"at-"_s));
        EXPECT_EQ(stored(oauthReference), QString::fromUtf8(encodeJson(old)));
    }

    store(oauthReference, u"not a login"_s);
    ManagedExtension damaged = test::oauthEntry(service.url(u"/mcp"_s));
    damaged.secretReferences.insert(u"oauth"_s, oauthReference);
    EXPECT_EQ(headersOf(damaged),
              std::unexpected(ExtensionFailure::authentication(u"The stored sign-in cannot be read. Sign in again."_s)));
}

TEST_F(ExtensionAuthenticationTest, TheSecretValuesAreEverySecretTheEntryCarries)
{
    authentication();
    ExtensionOAuthLogin withSecret = login(std::nullopt);
    withSecret.clientSecret = u"cs-registered"_s;
    ManagedExtension entry = signedIn(withSecret);
    entry.mcp->secretEnvironment = {u"NOTES_KEY"_s, u"UNSAVED_KEY"_s};
    entry.secretReferences.insert(u"NOTES_KEY"_s, u"extension:signin-1:NOTES_KEY"_s);
    entry.secretReferences.insert(u"UNSAVED_KEY"_s, u"extension:signin-1:UNSAVED_KEY"_s);
    store(u"extension:signin-1:NOTES_KEY"_s, u"nk-123"_s);

    const auto values = test::finish(auth->secretValues(entry));
    ASSERT_TRUE(values.value);
    QStringList sorted = *values.value;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{u"at-old"_s, u"cs-registered"_s, u"nk-123"_s, u"rt-old"_s}));
}

// ---- Signing in ---------------------------------------------------------------------------------

TEST_F(ExtensionAuthenticationTest, SignInDiscoversRegistersAndStoresTheLogin)
{
    const test::ManualClock clock;
    authentication();
    const ManagedExtension entry = test::oauthEntry(service.url(u"/mcp"_s));
    const auto result = beginSignIn(entry);
    ASSERT_EQ(opened.size(), 1) << (result->done ? "the sign-in ended before it opened its page" : "");
    const QUrl page = opened.first();

    EXPECT_EQ(page.adjusted(QUrl::RemoveQuery), service.url(u"/authorize"_s));
    EXPECT_EQ(test::pageParameter(page, u"response_type"_s), u"code"_s);
    EXPECT_EQ(test::pageParameter(page, u"client_id"_s), u"stub-client"_s);
    EXPECT_EQ(test::pageParameter(page, u"code_challenge_method"_s), u"S256"_s);
    EXPECT_EQ(test::pageParameter(page, u"scope"_s), u"notes:read"_s) << "the scopes the resource names";
    EXPECT_EQ(test::pageParameter(page, u"resource"_s), service.url(u"/mcp"_s).toString());
    const QString state = test::pageParameter(page, u"state"_s);
    EXPECT_GE(state.size(), 43);
    const QUrl redirect(test::pageParameter(page, u"redirect_uri"_s));
    EXPECT_EQ(redirect.host(), u"127.0.0.1"_s);
    EXPECT_EQ(redirect.path(), u"/oauth/callback"_s);

    ASSERT_EQ(service.to("/register").size(), 1);
    const QJsonObject registration = QJsonDocument::fromJson(service.to("/register").first().body).object();
    EXPECT_EQ(registration.value(u"redirect_uris"_s).toArray(), QJsonArray{redirect.toString()});
    EXPECT_EQ(registration.value(u"token_endpoint_auth_method"_s).toString(), u"none"_s);

    const test::PageVisit returned = test::visitPage(test::returnAddress(page, u"code=c-1&state="_s + state));
    EXPECT_EQ(returned.status, 200);
    ASSERT_TRUE(test::waitFor(result));
    ASSERT_TRUE(result->value) << "the sign-in threw";
    ASSERT_TRUE(*result->value) << text(result->value->error());
    EXPECT_EQ(**result->value, (QMap<QString, QString>{{u"oauth"_s, oauthReference}}));

    ASSERT_EQ(service.to("/token").size(), 1);
    const QUrlQuery exchange = form(service.to("/token").first().body);
    EXPECT_EQ(exchange.queryItemValue(u"grant_type"_s), u"authorization_code"_s);
    EXPECT_EQ(exchange.queryItemValue(u"code"_s), u"c-1"_s);
    EXPECT_EQ(exchange.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded), redirect.toString());
    const QByteArray verifier = exchange.queryItemValue(u"code_verifier"_s).toUtf8();
    EXPECT_EQ(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
              test::pageParameter(page, u"code_challenge"_s).toUtf8());

    const auto kept = decodeJson<ExtensionOAuthLogin>(stored(oauthReference).value_or(QString()).toUtf8());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->accessToken, u"at-first"_s);
    EXPECT_EQ(kept->refreshToken, u"rt-first"_s);
    EXPECT_EQ(kept->expiresAt, now(clock) + 3600);
    EXPECT_EQ(kept->clientID, u"stub-client"_s);
    EXPECT_EQ(kept->tokenEndpoint, service.url(u"/token"_s).toString());
}

TEST_F(ExtensionAuthenticationTest, AWrongReturnIsAnswered400AndTheWaitGoesOn)
{
    authentication();
    const auto result = beginSignIn(test::oauthEntry(service.url(u"/mcp"_s)));
    ASSERT_EQ(opened.size(), 1);
    const QUrl page = opened.first();
    const QString state = test::pageParameter(page, u"state"_s);
    QString otherState = state;
    otherState[0] = otherState[0] == u'A' ? u'B' : u'A';

    const QString wrong[] = {
        u"code=c-1&state="_s + otherState,
        u"code=c-1&state="_s + state.left(state.size() - 1),
        u"code=c-1"_s,
        u"state="_s + state,
        u"error=access_denied&state="_s + otherState,
    };
    for (const QString& query : wrong) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(test::visitPage(test::returnAddress(page, query)).status, 400);
    }
    QUrl elsewhere = test::returnAddress(page, u"code=c-1&state="_s + state);
    elsewhere.setPath(u"/oauth/other"_s);
    EXPECT_EQ(test::visitPage(elsewhere).status, 400);
    EXPECT_FALSE(result->done);
    EXPECT_TRUE(service.to("/token").isEmpty());

    EXPECT_EQ(test::visitPage(test::returnAddress(page, u"code=c-2&state="_s + state)).status, 200);
    ASSERT_TRUE(test::waitFor(result));
    ASSERT_TRUE(result->value && *result->value);
    EXPECT_EQ(form(service.to("/token").first().body).queryItemValue(u"code"_s), u"c-2"_s);
    EXPECT_EQ(test::visitPage(test::returnAddress(page, u"code=c-3&state="_s + state)).status, 0)
        << "nothing listens once the sign-in is over";
}

TEST_F(ExtensionAuthenticationTest, EachEndOfTheWaitHasItsSentenceAndStoresNothing)
{
    struct Case {
        const char* what;
        QString query; // what the browser brings back; empty: nothing comes back
        HTTPStub::Reply token;
        ExtensionFailure expected;
    };
    const HTTPStub::Reply issued = service.routes["/token"];
    const Case cases[] = {
        {"declined", u"error=access_denied"_s, issued,
         ExtensionFailure::authentication(u"Sign-in was declined in the browser."_s)},
        {"another error", u"error=temporarily_unavailable"_s, issued,
         ExtensionFailure::authentication(u"The service ended the sign-in with an error (temporarily_unavailable)."_s)},
        {"an error code that is no code", u"error=%3Cb%3Eoops%3C%2Fb%3E"_s, issued,
         ExtensionFailure::authentication(u"The service ended the sign-in with an error (invalid_response)."_s)},
        {"time out", QString(), issued,
         ExtensionFailure::unavailable(u"Sign-in was not completed within 5 minutes. Start it again when you are ready."_s)},
        {"token refused", u"code=c-1"_s, {400, R"({"error":"invalid_grant"})"},
         ExtensionFailure::authentication(u"The service refused the sign-in's token request (HTTP 400). Sign in again."_s)},
        {"no usable token", u"code=c-1"_s, {200, R"({"access_token":""})"},
         ExtensionFailure::authentication(u"The service answered the sign-in with no usable token. Sign in again."_s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualBootTimers timers;
        authentication();
        service.routes["/token"] = c.token;
        const auto result = beginSignIn(test::oauthEntry(service.url(u"/mcp"_s)));
        ASSERT_FALSE(opened.isEmpty());
        const QUrl page = opened.last();
        if (c.query.isEmpty()) {
            EXPECT_EQ(timers.fire(std::chrono::minutes(5)), 1);
        } else {
            EXPECT_EQ(test::visitPage(test::returnAddress(
                                          page, c.query + u"&state="_s + test::pageParameter(page, u"state"_s)))
                          .status,
                      200);
        }
        ASSERT_TRUE(test::waitFor(result));
        ASSERT_TRUE(result->value);
        ASSERT_FALSE(*result->value);
        EXPECT_EQ(result->value->error(), c.expected);
        EXPECT_EQ(stored(oauthReference), std::nullopt);
    }
}

TEST_F(ExtensionAuthenticationTest, CancellingTheSignInEndsTheWait)
{
    authentication();
    const CancellationToken cancel;
    const auto result = beginSignIn(test::oauthEntry(service.url(u"/mcp"_s)), cancel);
    ASSERT_EQ(opened.size(), 1);
    cancel.cancel();
    ASSERT_TRUE(test::waitFor(result));
    EXPECT_TRUE(result->thrown<Cancelled>());
    EXPECT_EQ(test::visitPage(test::returnAddress(opened.first(), u"code=c&state="_s
                                                                      + test::pageParameter(opened.first(), u"state"_s)))
                  .status,
              0);
}

TEST_F(ExtensionAuthenticationTest, AClientWithAnIDUsesTheFixedRedirectAndSaysWhenItsPortIsTaken)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 port = holder.serverPort();
    ExtensionOAuthSettings settings;
    settings.redirectPort = port;
    authentication(settings);
    ManagedExtension entry = test::oauthEntry(service.url(u"/mcp"_s));
    entry.connection.oauthClientID = u"known-client"_s;

    const auto taken = test::finish(auth->signIn(entry, {}));
    ASSERT_TRUE(taken.value);
    ASSERT_FALSE(*taken.value);
    EXPECT_EQ(taken.value->error(),
              ExtensionFailure::unavailable(u"Port "_s + QString::number(port)
                                            + u" on this computer is in use, and sign-in needs it for the browser's return. "
                                              "Close the program that uses it and try again."_s));
    EXPECT_TRUE(opened.isEmpty());

    holder.close();
    const CancellationToken cancel;
    const auto result = beginSignIn(entry, cancel);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(test::pageParameter(opened.first(), u"client_id"_s), u"known-client"_s);
    EXPECT_EQ(test::pageParameter(opened.first(), u"redirect_uri"_s),
              u"http://127.0.0.1:"_s + QString::number(port) + u"/oauth/callback"_s);
    EXPECT_TRUE(service.to("/register").isEmpty()) << "a client with an id is not registered again";
    cancel.cancel();
    ASSERT_TRUE(test::waitFor(result));
}

TEST_F(ExtensionAuthenticationTest, DiscoveryFollowsOnlyWhatItMay)
{
    struct Case {
        const char* what;
        std::function<void(StubService&)> change;
        ExtensionFailure expected;
    };
    const ExtensionFailure invalidSettings = ExtensionFailure::invalid(u"The service's sign-in settings are not valid."_s);
    const auto metadataWith = [](const QString& key, const QJsonValue& value) {
        return [key, value](StubService& s) {
            QJsonObject metadata = s.serverMetadata();
            if (value.isUndefined())
                metadata.remove(key);
            else
                metadata.insert(key, value);
            s.routes["/.well-known/oauth-authorization-server"] = {200, jsonText(metadata)};
        };
    };
    const Case cases[] = {
        {"an authorization server off this computer over plain HTTP",
         [](StubService& s) {
             s.routes["/.well-known/oauth-protected-resource/mcp"] = {
                 200, jsonText({{u"authorization_servers"_s, QJsonArray{u"http://192.0.2.7"_s}}})};
         },
         invalidSettings},
        {"metadata of another resource",
         [](StubService& s) {
             s.routes["/.well-known/oauth-protected-resource/mcp"] = {
                 200, jsonText({{u"resource"_s, u"https://elsewhere.example/mcp"_s},
                                {u"authorization_servers"_s, QJsonArray{s.issuer}}})};
         },
         invalidSettings},
        {"metadata of another issuer", metadataWith(u"issuer"_s, u"https://elsewhere.example"_s), invalidSettings},
        {"a token endpoint with credentials in it", metadataWith(u"token_endpoint"_s, u"https://user:pw@elsewhere.example/token"_s),
         invalidSettings},
        {"no PKCE", metadataWith(u"code_challenge_methods_supported"_s, QJsonArray{u"plain"_s}),
         ExtensionFailure::invalid(u"This service does not offer PKCE, which a secure sign-in needs."_s)},
        {"no registration", metadataWith(u"registration_endpoint"_s, QJsonValue::Undefined),
         ExtensionFailure::invalid(u"This service does not register clients by itself. Enter the client ID it gave you in the "
                                   "connection's OAuth settings."_s)},
        {"registration refused", [](StubService& s) { s.routes["/register"] = {403, "{}"}; },
         ExtensionFailure::authentication(u"The service refused to register Lanternhall for sign-in (HTTP 403)."_s)},
        {"a redirected metadata request",
         [](StubService& s) {
             s.routes["/.well-known/oauth-authorization-server"] = {301, {}, {{"Location", "https://elsewhere.example/"}}};
         },
         ExtensionFailure::unavailable(
             u"The sign-in service redirected the request. Redirects are blocked; configure its final HTTPS address."_s)},
        {"no metadata at all",
         [](StubService& s) {
             s.routes.remove("/.well-known/oauth-protected-resource/mcp");
             s.routes.remove("/.well-known/oauth-authorization-server");
         },
         ExtensionFailure::unavailable(u"The service's sign-in settings could not be found. Enter its OAuth endpoints in the "
                                       "connection's settings."_s)},
        {"an answer over the size limit",
         [](StubService& s) {
             s.routes["/.well-known/oauth-authorization-server"] = {200, QByteArray(70 * 1024, ' ') + jsonText(s.serverMetadata())};
         },
         ExtensionFailure::unavailable(u"The sign-in service's answer exceeds the size limit."_s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StubService stub;
        c.change(stub);
        ExtensionOAuthSettings settings;
        settings.limits.bytes = 64 * 1024;
        authentication(settings);
        const auto result = test::finish(auth->signIn(test::oauthEntry(stub.url(u"/mcp"_s)), {}));
        ASSERT_TRUE(result.value);
        ASSERT_FALSE(*result.value);
        EXPECT_EQ(result.value->error(), c.expected);
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_TRUE(stub.to("/token").isEmpty());
    }
}

TEST_F(ExtensionAuthenticationTest, WithoutMetadataTheResourcesOwnAddressIsTheAuthorizationServer)
{
    authentication();
    service.routes.remove("/.well-known/oauth-protected-resource/mcp");
    service.routes["/mcp"] = {401, "{}"};
    const CancellationToken cancel;
    const auto result = beginSignIn(test::oauthEntry(service.url(u"/mcp"_s)), cancel);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().adjusted(QUrl::RemoveQuery), service.url(u"/authorize"_s));
    EXPECT_EQ(test::pageParameter(opened.first(), u"resource"_s), QString()) << "no resource was named";
    EXPECT_EQ(service.to("/.well-known/oauth-protected-resource").size(), 1) << "the origin's metadata was asked too";
    cancel.cancel();
    ASSERT_TRUE(test::waitFor(result));
}

TEST_F(ExtensionAuthenticationTest, SignInRefusesWhatItCannotDo)
{
    authentication();
    ManagedExtension stdio = test::oauthEntry(service.url(u"/mcp"_s));
    stdio.mcp = MCPConfiguration{.transport = MCPTransport::stdio, .command = u"notes-server"_s};
    ManagedExtension bearer = test::oauthEntry(service.url(u"/mcp"_s));
    bearer.connection.auth = ExtensionAuth::bearer;
    ManagedExtension remotePlain = test::oauthEntry(QUrl(u"http://192.0.2.7/mcp"_s));
    ManagedExtension withQuery = test::oauthEntry(QUrl(u"https://127.0.0.1:1/mcp?key=k"_s));
    ManagedExtension secretWithoutEndpoints = test::oauthEntry(service.url(u"/mcp"_s));
    secretWithoutEndpoints.connection.oauthClientSecretName = u"client"_s;
    ManagedExtension manualWithoutSecret = test::oauthEntry(service.url(u"/mcp"_s));
    manualWithoutSecret.connection.oauthAuthorizationURL = u"https://127.0.0.1:1/authorize"_s;
    manualWithoutSecret.connection.oauthTokenURL = u"https://127.0.0.1:1/token"_s;
    manualWithoutSecret.connection.oauthClientID = u"manual-client"_s;
    manualWithoutSecret.connection.oauthClientSecretName = u"client"_s;

    const QString notOAuth = u"Browser sign-in is available for HTTP connections configured for OAuth."_s;
    const std::pair<ManagedExtension, ExtensionFailure> cases[] = {
        {stdio, ExtensionFailure::invalid(notOAuth)},
        {bearer, ExtensionFailure::invalid(notOAuth)},
        {remotePlain, ExtensionFailure::invalid(u"Use an HTTPS URL without credentials, a query or a fragment. HTTP is "
                                                "allowed only on loopback."_s)},
        {withQuery, ExtensionFailure::invalid(u"Use an HTTPS URL without credentials, a query or a fragment. HTTP is "
                                              "allowed only on loopback."_s)},
        {secretWithoutEndpoints, ExtensionFailure::invalid(u"A client secret requires manually configured OAuth authorization "
                                                           "and token endpoints."_s)},
        {manualWithoutSecret,
         ExtensionFailure::authentication(u"Enter the OAuth client secret in the connection's settings first."_s)},
    };
    for (const auto& [entry, expected] : cases) {
        SCOPED_TRACE(expected.message().toStdString());
        const auto result = test::finish(auth->signIn(entry, {}));
        ASSERT_TRUE(result.value);
        ASSERT_FALSE(*result.value);
        EXPECT_EQ(result.value->error(), expected);
    }
    EXPECT_TRUE(service.stub.received().isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

// Without a browser the sign-in says so before it waits: without any opener, and where no browser
// took the page unless the caller is told the page to show the owner.
TEST_F(ExtensionAuthenticationTest, WithoutABrowserTheSignInSaysSoBeforeWaiting)
{
    const ExtensionFailure noBrowser = ExtensionFailure::unavailable(
        u"The browser could not be opened for sign-in. Check that this computer has a default web browser."_s);
    const struct {
        const char* what;
        std::optional<platform::LinkOpening> browser; // none: no opener at all
        bool listening;
    } cases[] = {
        {"no opener", std::nullopt, true},
        {"nobody to show the page", test::ScriptedBrowser::notOpened(QUrl(u"http://127.0.0.1:4711/once"_s)), false},
    };
    auth = std::make_unique<ExtensionAuthentication>(ExtensionCredential::read, ExtensionOAuthSettings{});
    const ManagedExtension entry = test::oauthEntry(service.url(u"/mcp"_s));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<test::ScriptedBrowser> browser;
        if (c.browser)
            browser.emplace(*c.browser);
        QList<platform::SignInPage> told;
        platform::SignInPageShown shown;
        if (c.listening)
            shown = [&](const platform::SignInPage& page) { told.append(page); };
        const auto result = test::finish(auth->signIn(entry, {}, shown));
        ASSERT_TRUE(result.value);
        ASSERT_FALSE(*result.value);
        EXPECT_EQ(result.value->error(), noBrowser);
        EXPECT_TRUE(told.isEmpty());
    }
    EXPECT_TRUE(service.to("/token").isEmpty());
}

// The caller is told the page as it goes to the browser, whatever the browser then does, and again
// where none took it; the wait goes on until the browser is back, so that the owner may open the
// page by hand.
TEST_F(ExtensionAuthenticationTest, TheCallerIsToldThePageWhileTheSignInWaitsWhateverTheBrowserDid)
{
    const struct {
        const char* what;
        platform::LinkOpening browser;
        bool refused;
    } cases[] = {
        {"the desktop took it and showed no browser", {platform::LinkRoad::portal, QUrl(u"http://127.0.0.1:4711/once"_s)}, false},
        {"no browser took it", test::ScriptedBrowser::notOpened(QUrl(u"http://127.0.0.1:4712/once"_s)), true},
        {"no browser took it, and no one-time address was made", test::ScriptedBrowser::notOpened(), true},
    };
    auth = std::make_unique<ExtensionAuthentication>(ExtensionCredential::read, ExtensionOAuthSettings{});
    const ManagedExtension entry = test::oauthEntry(service.url(u"/mcp"_s));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ScriptedBrowser browser(c.browser);
        QList<platform::SignInPage> told;
        const auto result = test::begin(auth->signIn(entry, {}, [&](const platform::SignInPage& page) { told.append(page); }));
        ASSERT_TRUE(test::waitUntil([&] { return told.size() == (c.refused ? 2 : 1) || result->done; }, test::kGenerousWaitMs));
        test::spin(20); // a later word would come now
        EXPECT_FALSE(result->done);
        ASSERT_EQ(browser.links.size(), 1);
        const QUrl page = browser.links.first();
        QList<platform::SignInPage> expected{{page, false}};
        if (c.refused)
            expected.append({page, true});
        EXPECT_EQ(told, expected) << "the page's own address, for a browser the owner opens";
        const QString state = test::pageParameter(page, u"state"_s);
        EXPECT_EQ(test::visitPage(test::returnAddress(page, u"code=c-1&state="_s + state)).status, 200);
        ASSERT_TRUE(test::waitFor(result));
        ASSERT_TRUE(result->value);
        ASSERT_TRUE(*result->value) << text(result->value->error());
    }
    EXPECT_EQ(service.to("/token").size(), qsizetype(std::size(cases)));
}

TEST(ExtensionOAuthRedirect, ComparesStatesWhole)
{
    using extensions::sameSecret;
    EXPECT_TRUE(sameSecret("abc", "abc"));
    EXPECT_FALSE(sameSecret("abc", "abd"));
    EXPECT_FALSE(sameSecret("abc", "ab"));
    EXPECT_FALSE(sameSecret("ab", "abc"));
    EXPECT_FALSE(sameSecret("", "")) << "no state is no match";
}

TEST(ExtensionOAuthRedirect, ListensOnlyOnLoopbackAndRefusesAnOversizedRequest)
{
    extensions::ExtensionOAuthRedirect redirect("state-1");
    ASSERT_EQ(redirect.listen(0), std::nullopt);
    EXPECT_EQ(redirect.address().host(), u"127.0.0.1"_s);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, redirect.address().port());
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, test::kGenerousWaitMs));
    socket.write("GET /oauth/callback?state=state-1&code=" + QByteArray(20 * 1024, 'x'));
    QByteArray answer;
    ASSERT_TRUE(test::waitUntil([&] {
        answer += socket.readAll();
        return answer.contains("\r\n\r\n");
    }, test::kGenerousWaitMs));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 431")) << answer.toStdString();
    EXPECT_FALSE(redirect.callback.isDone());
}

} // namespace lnh
