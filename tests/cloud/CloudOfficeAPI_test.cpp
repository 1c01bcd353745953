// The team server's client: the address rule, the request it sends, and how every reply it can get
// ends, against the stand-in team server on loopback and through a replaced sender.

#include "cloud/CloudOfficeAPI.h"

#include "fixtures/cloud/StandInTeamServer.h"
#include "platform/BootTimer.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Server = test::StandInTeamServer;
using Replies = CloudOfficeReplies;

template <class T>
std::shared_ptr<test::TaskResult<T>> run(const CloudOfficeAPI& api, CloudPath path,
                                         std::optional<QJsonObject> body = std::nullopt, CancellationToken cancel = {})
{
    auto result = test::begin(api.request<T>(std::move(path), std::move(body), std::move(cancel)));
    EXPECT_TRUE(test::waitFor(result));
    return result;
}

// The owner's sentence a finished request failed with; nothing when it succeeded or failed otherwise.
template <class T>
std::optional<QString> failure(const std::shared_ptr<test::TaskResult<T>>& result)
{
    const std::optional<CloudOfficeFailure> thrown = result->template thrown<CloudOfficeFailure>();
    return thrown ? std::optional(thrown->localizedDescription()) : std::nullopt;
}

CloudOfficeAPI signedIn(Server& server)
{
    return CloudOfficeAPI(CloudOfficeAPI::endpoint(server.address()), server.setUpTeam());
}

TEST(CloudOfficeAPI, AddressRule)
{
    struct Case {
        QString typed;
        std::optional<QString> accepted; // the address's text; nothing when refused
    };
    const QList<Case> cases{
        {u"https://team.example.com"_s, u"https://team.example.com"_s},
        {u"  https://team.example.com \n"_s, u"https://team.example.com"_s},
        {u"\thttps://team.example.com/\r\n"_s, u"https://team.example.com/"_s},
        {u"https://team.example.com:8443"_s, u"https://team.example.com:8443"_s},
        {u"http://localhost"_s, u"http://localhost"_s},
        {u"http://localhost:8080/"_s, u"http://localhost:8080/"_s},
        {u"http://127.0.0.1:5000"_s, u"http://127.0.0.1:5000"_s},
        {u"http://[::1]:9000"_s, u"http://[::1]:9000"_s},
        {u"https://team.example.com/v1"_s, std::nullopt},
        {u"https://team.example.com//"_s, std::nullopt},
        {u"https://ada@team.example.com"_s, std::nullopt},
        {u"https://ada:secret@team.example.com"_s, std::nullopt},
        {u"https://team.example.com?team=1"_s, std::nullopt},
        {u"https://team.example.com#top"_s, std::nullopt},
        {u"http://team.example.com"_s, std::nullopt},
        {u"http://192.168.1.20"_s, std::nullopt},
        {u"http://127.0.0.2"_s, std::nullopt},
        {u"http://LOCALHOST"_s, std::nullopt},
        {u"HTTPS://team.example.com"_s, std::nullopt},
        {u"ftp://team.example.com"_s, std::nullopt},
        {u"file:///etc/passwd"_s, std::nullopt},
        {u"team.example.com"_s, std::nullopt},
        {u"https://"_s, std::nullopt},
        {u"https://team example.com"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        try {
            const QUrl url = CloudOfficeAPI::endpoint(c.typed);
            ASSERT_TRUE(c.accepted) << "accepted as " << url.toString().toStdString();
            EXPECT_EQ(url.toString(), *c.accepted);
        } catch (const CloudOfficeFailure& refused) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(refused.localizedDescription(), u"Use your server’s HTTPS address without a path or credentials. "
                                                      u"Localhost HTTP is only for a local test."_s);
        }
    }
}

TEST(CloudOfficeAPI, EachPathElementIsOneSegment)
{
    struct Case {
        QString endpoint;
        CloudPath path;
        std::optional<QString> url; // nothing: refused as an invalid response
    };
    const QList<Case> cases{
        {u"https://team.example.com"_s, {u"v1"_s, u"state"_s}, u"https://team.example.com/v1/state"_s},
        {u"https://team.example.com/"_s, {u"v1"_s, u"state"_s}, u"https://team.example.com/v1/state"_s},
        {u"https://team.example.com"_s, {u"v1"_s, u"offices"_s, u"../../v1/logout"_s, u"key"_s},
         u"https://team.example.com/v1/offices/..%2F..%2Fv1%2Flogout/key"_s},
        {u"https://team.example.com"_s, {u"v1"_s, u"tasks"_s, u"t?x=1#y"_s}, u"https://team.example.com/v1/tasks/t%3Fx%3D1%23y"_s},
        {u"https://team.example.com"_s, {u"v1"_s, u"mail"_s, u"%2E%2E"_s}, u"https://team.example.com/v1/mail/%252E%252E"_s},
        {u"https://team.example.com"_s, {u"v1"_s, u"mail"_s, u"brief é 1"_s}, u"https://team.example.com/v1/mail/brief%20%C3%A9%201"_s},
        {u"https://team.example.com"_s, {u"v1"_s, u"tasks"_s, u".."_s}, std::nullopt},
        {u"https://team.example.com"_s, {u"v1"_s, u"offices"_s, u"."_s, u"files"_s}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.join(u' ').toStdString());
        const CloudOfficeAPI api(CloudOfficeAPI::endpoint(c.endpoint), u"token"_s);
        try {
            const QUrl url = api.url(c.path);
            ASSERT_TRUE(c.url) << url.toString(QUrl::FullyEncoded).toStdString();
            EXPECT_EQ(url.toString(QUrl::FullyEncoded), *c.url);
        } catch (const CloudOfficeFailure& refused) {
            EXPECT_FALSE(c.url);
            EXPECT_EQ(refused.localizedDescription(), u"The cloud server returned an invalid response."_s);
        }
    }
}

// An id that would climb out of its place sends nothing, so the token goes nowhere.
TEST(CloudOfficeAPI, DotSegmentsSendNothing)
{
    Server server;
    const CloudOfficeAPI api = signedIn(server);
    for (const QString& id : {u"."_s, u".."_s}) {
        const auto result = run<Replies::Acknowledgement>(api, {u"v1"_s, u"mail"_s, id}, QJsonObject{{u"response"_s, u"Yes"_s}});
        EXPECT_EQ(failure(result), u"The cloud server returned an invalid response."_s);
    }
    EXPECT_TRUE(server.received().isEmpty());
}

TEST(CloudOfficeAPI, IDsWithSlashesReachTheirOwnRecord)
{
    Server server;
    const CloudOfficeAPI api = signedIn(server);
    const QString officeID = server.addOffice(u"Harbour"_s);
    server.office(officeID)->id = u"office/../1"_s;
    server.office(u"office/../1"_s)->files.insert(u"notes.md"_s, u"Tide tables"_s);

    const auto listed = run<Replies::Files>(api, {u"v1"_s, u"offices"_s, u"office/../1"_s, u"files"_s});
    ASSERT_TRUE(listed->value) << (failure(listed) ? failure(listed)->toStdString() : "");
    EXPECT_EQ(listed->value->files, QStringList{u"notes.md"_s});
    EXPECT_EQ(Server::relativePath(server.received().constLast()), u"v1/offices/office%2F..%2F1/files"_s);
}

TEST(CloudOfficeAPI, SendsJSONWithTheBearerOnlyWhenSignedIn)
{
    Server server;
    const QUrl endpoint = CloudOfficeAPI::endpoint(server.address() + u'/');

    // Sign-in: no token, so no Authorization header.
    const auto login = run<Replies::Login>(CloudOfficeAPI(endpoint), {u"v1"_s, u"bootstrap"_s},
                                           QJsonObject{{u"name"_s, u"Ada"_s}, {u"teamName"_s, u"Harbour"_s},
                                                       {u"setupSecret"_s, u"setup-code"_s}});
    ASSERT_TRUE(login->value);
    Server::Received sent = server.received().constLast();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/v1/bootstrap");
    EXPECT_EQ(sent.headers.value("content-type"), "application/json");
    EXPECT_FALSE(sent.headers.contains("authorization"));
    EXPECT_EQ(Server::bodyOf(sent).value(u"teamName"_s), u"Harbour"_s);

    const CloudOfficeAPI api(endpoint, login->value->token);
    const auto state = run<CloudTeamSnapshot>(api, {u"v1"_s, u"state"_s});
    ASSERT_TRUE(state->value);
    EXPECT_EQ(state->value->teamName, u"Harbour"_s);
    sent = server.received().constLast();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/v1/state");
    EXPECT_EQ(sent.headers.value("content-type"), "application/json");
    EXPECT_EQ(sent.headers.value("authorization"), "Bearer " + login->value->token.toUtf8());
    EXPECT_TRUE(sent.body.isEmpty());

    const auto logout = run<Replies::Acknowledgement>(api, {u"v1"_s, u"logout"_s}, QJsonObject());
    ASSERT_TRUE(logout->value);
    sent = server.received().constLast();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "{}");
    EXPECT_EQ(sent.headers.value("authorization"), "Bearer " + login->value->token.toUtf8());
}

// A cookie the server sets is not sent back: nothing carries over between requests.
TEST(CloudOfficeAPI, KeepsNoCookies)
{
    Server server;
    const CloudOfficeAPI api = signedIn(server);
    Server::Reply withCookie = Server::json(server.snapshotFor(server.members.constFirst().id));
    withCookie.headers = {{"Content-Type", "application/json"}, {"Set-Cookie", "session=kept; Path=/"}};
    server.script("GET", u"v1/state"_s, withCookie);
    ASSERT_TRUE(run<CloudTeamSnapshot>(api, {u"v1"_s, u"state"_s})->value);
    ASSERT_TRUE(run<CloudTeamSnapshot>(api, {u"v1"_s, u"state"_s})->value);
    EXPECT_FALSE(server.received().constLast().headers.contains("cookie"));
}

TEST(CloudOfficeAPI, FailedRepliesCarryTheServersSentenceOrTheStatus)
{
    const QString thousand = QString(1000, u'a');
    const QString thumbs = u"👍🏽"_s; // one character, four UTF-16 units
    QString manyThumbs;
    for (int i = 0; i < 700; ++i)
        manyThumbs += thumbs;

    Server server;
    const CloudOfficeAPI api = signedIn(server);
    const QString officeID = server.addOffice(u"Harbour"_s);
    struct Case {
        const char* name;
        Server::Reply reply;
        QString sentence;
    };
    const QList<Case> cases{
        {"403 with error", Server::error(403, u"Only an owner can invite an admin."_s), u"Only an owner can invite an admin."_s},
        {"500 HTML page", Server::htmlPage(500), u"Cloud request failed (HTTP 500)."_s},
        {"302 not followed", Server::redirect(server.address() + u"/v1/state"_s), u"Cloud request failed (HTTP 302)."_s},
        {"307 with error", Server::Reply{.status = 307, .body = R"({"error":"Moved for maintenance."})",
                                         .headers = {{"Location", "/v1/state"}}},
         u"Moved for maintenance."_s},
        {"error not text", Server::Reply{.status = 400, .body = R"({"error":{"code":7}})"}, u"Cloud request failed (HTTP 400)."_s},
        {"not an object", Server::Reply{.status = 409, .body = R"(["error"])"}, u"Cloud request failed (HTTP 409)."_s},
        {"empty body", Server::Reply{.status = 404, .body = {}}, u"Cloud request failed (HTTP 404)."_s},
        {"long error", Server::error(401, thousand), thousand.left(600)},
        {"long error of wide characters", Server::error(429, manyThumbs), manyThumbs.left(600 * thumbs.size())},
        {"2xx lacking a key", Server::json(QJsonObject{{u"file"_s, u"x"_s}}), u"The cloud server returned an invalid response."_s},
        {"2xx of the wrong type", Server::json(QJsonObject{{u"content"_s, 7}}, 201), u"The cloud server returned an invalid response."_s},
        {"2xx not JSON", Server::Reply{.status = 200, .body = "<html>ok</html>"}, u"The cloud server returned an invalid response."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("POST", u"v1/offices/"_s + officeID + u"/file"_s, c.reply);
        const qsizetype before = server.received().size();
        const auto result = run<Replies::File>(api, {u"v1"_s, u"offices"_s, officeID, u"file"_s},
                                               QJsonObject{{u"path"_s, u"notes.md"_s}});
        EXPECT_EQ(failure(result), c.sentence);
        EXPECT_EQ(server.received().size(), before + 1) << "a redirect was followed or a request repeated";
    }
}

TEST(CloudOfficeAPI, RepliesAreReadUpTo8MiB)
{
    constexpr qsizetype limit = 8 * 1024 * 1024;
    struct Case {
        const char* name;
        Server::Reply reply;
        bool decodes;
    };
    Server::Reply unannounced = Server::sized(limit + 1);
    unannounced.announceLength = false;
    const QList<Case> cases{
        {"exactly 8 MiB", Server::sized(limit), true},
        {"one byte more", Server::sized(limit + 1), false},
        {"one byte more, length not announced", unannounced, false},
        {"an oversized error page", Server::sized(limit + 1, 500), false},
    };
    Server server;
    const CloudOfficeAPI api = signedIn(server);
    const QString officeID = server.addOffice(u"Harbour"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("POST", u"v1/offices/"_s + officeID + u"/file"_s, c.reply);
        const auto result = run<Replies::File>(api, {u"v1"_s, u"offices"_s, officeID, u"file"_s},
                                               QJsonObject{{u"path"_s, u"big.txt"_s}});
        if (c.decodes) {
            ASSERT_TRUE(result->value);
            EXPECT_EQ(result->value->content.size(), limit - 14);
        } else {
            EXPECT_EQ(failure(result), u"The cloud server returned an invalid response."_s);
        }
    }
}

// Sign-out while another request's reply is on its way: the two share nothing, the held reply still
// arrives as the server worked it out, and the token is dead for the next one.
TEST(CloudOfficeAPI, AReplyHeldAcrossSignOut)
{
    Server server;
    const CloudOfficeAPI api = signedIn(server);
    server.hold("GET", u"v1/state"_s);
    const auto state = test::begin(api.request<CloudTeamSnapshot>({u"v1"_s, u"state"_s}));
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, test::kGenerousWaitMs));

    ASSERT_TRUE(run<Replies::Acknowledgement>(api, {u"v1"_s, u"logout"_s}, QJsonObject())->value);
    EXPECT_FALSE(state->done);
    server.release();
    ASSERT_TRUE(test::waitFor(state));
    ASSERT_TRUE(state->value);
    EXPECT_EQ(state->value->teamName, u"Harbour Team"_s);

    const auto after = run<CloudTeamSnapshot>(api, {u"v1"_s, u"state"_s});
    EXPECT_TRUE(failure(after)) << "a signed-out token still reads the team";
}

// The caller that signs out can also stop a request that is still waiting.
TEST(CloudOfficeAPI, ACancelledRequestEndsWithoutItsReply)
{
    Server server;
    const CloudOfficeAPI api = signedIn(server);
    server.hold("GET", u"v1/state"_s);
    CancellationToken cancel;
    const auto state = test::begin(api.request<CloudTeamSnapshot>({u"v1"_s, u"state"_s}, std::nullopt, cancel));
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, test::kGenerousWaitMs));
    cancel.cancel();
    ASSERT_TRUE(test::waitFor(state));
    EXPECT_TRUE(state->thrown<Cancelled>());
    server.release();
}

TEST(CloudOfficeAPI, NinetySecondsOfSilenceEndTheRequest)
{
    ManualBootTimers timers;
    Server server;
    const CloudOfficeAPI api = signedIn(server);
    server.hold("GET", u"v1/state"_s);
    const auto state = test::begin(api.request<CloudTeamSnapshot>({u"v1"_s, u"state"_s}));
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, test::kGenerousWaitMs));
    ASSERT_TRUE(timers.armed().contains(std::chrono::milliseconds(std::chrono::seconds(90))));
    EXPECT_FALSE(state->done);

    timers.fire(std::chrono::seconds(90));
    ASSERT_TRUE(test::waitFor(state));
    const std::optional<APITransportError> error = state->thrown<APITransportError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QNetworkReply::TimeoutError);
    EXPECT_EQ(error->localizedDescription(), u"The request timed out."_s);
    server.release();
}

TEST(CloudOfficeAPI, NoServerIsATransferFailure)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();

    const CloudOfficeAPI api(CloudOfficeAPI::endpoint(u"http://127.0.0.1:%1"_s.arg(port)), u"token"_s);
    const auto state = run<CloudTeamSnapshot>(api, {u"v1"_s, u"state"_s});
    const std::optional<APITransportError> error = state->thrown<APITransportError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), u"Could not connect to the server."_s);
}

// A replaced sender gets the prepared request, and its answer goes through the same checks.
TEST(CloudOfficeAPI, AReplacedSenderIsCheckedLikeTheNetwork)
{
    struct Case {
        const char* name;
        APIHTTPExchange answer;
        std::optional<QString> sentence; // nothing: decodes
    };
    const QByteArray files = R"({"files":["a.md"]})";
    const QList<Case> cases{
        {"200", {files, {{}, 200}}, std::nullopt},
        {"not an HTTP reply", {files, {{}, 0}}, u"The cloud server returned an invalid response."_s},
        {"oversized", {QByteArray(8 * 1024 * 1024 + 1, ' '), {{}, 200}}, u"The cloud server returned an invalid response."_s},
        {"403", {R"({"error":"Viewers cannot list files."})", {{}, 403}}, u"Viewers cannot list files."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<APIHTTPRequest> seen;
        const CloudOfficeAPI api(CloudOfficeAPI::endpoint(u"https://team.example.com"_s), u"secret-token"_s,
                                 [&seen, answer = c.answer](APIHTTPRequest request, CancellationToken) -> QCoro::Task<APIHTTPExchange> {
                                     seen = std::move(request);
                                     co_return answer;
                                 });
        const auto result = run<Replies::Files>(api, {u"v1"_s, u"offices"_s, u"o 1"_s, u"files"_s});
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->url.toString(QUrl::FullyEncoded), u"https://team.example.com/v1/offices/o%201/files"_s);
        EXPECT_EQ(seen->method, "GET");
        EXPECT_EQ(seen->header("Authorization"), QByteArray("Bearer secret-token"));
        EXPECT_EQ(seen->header("Content-Type"), QByteArray("application/json"));
        EXPECT_EQ(seen->headers.size(), 2);
        EXPECT_EQ(seen->timeout, std::chrono::seconds(90));
        if (c.sentence) {
            EXPECT_EQ(failure(result), c.sentence);
        } else {
            ASSERT_TRUE(result->value);
            EXPECT_EQ(result->value->files, QStringList{u"a.md"_s});
        }
    }

    // Its own failure reaches the caller unchanged.
    const CloudOfficeAPI failing(CloudOfficeAPI::endpoint(u"https://team.example.com"_s), u"t"_s,
                                 [](APIHTTPRequest, CancellationToken) -> QCoro::Task<APIHTTPExchange> {
                                     throw APITransportError(QNetworkReply::HostNotFoundError, u"No such server."_s);
                                     co_return APIHTTPExchange{};
                                 });
    const auto result = run<Replies::Files>(failing, {u"v1"_s, u"state"_s});
    const std::optional<APITransportError> error = result->thrown<APITransportError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QNetworkReply::HostNotFoundError);
}

} // namespace
} // namespace lnh
