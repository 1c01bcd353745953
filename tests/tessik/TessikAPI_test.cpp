// The Tessik client: the request it sends, how every answer it can get ends (against the stand-in
// Tessik server on loopback, and through a replaced sender for what loopback cannot play), the
// identity, sending a task, and folding a server reply into a task.

#include "tessik/TessikAPI.h"

#include "cloud/CloudOfficeAPI.h"
#include "fixtures/tessik/StandInTessikServer.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh::tessik_api_test {
namespace {

using Server = test::StandInTessikServer;

QList<QNetworkCookie> sessionCookie(const QString& value = u"session-1"_s)
{
    return {QNetworkCookie("portal_session", value.toUtf8())};
}

TessikAPI client(const Server& server, TessikAPI::Renew renew = {}, std::optional<QString> binding = std::nullopt)
{
    return TessikAPI(CloudOfficeAPI::endpoint(server.address()), sessionCookie(), std::move(binding), std::move(renew));
}

std::shared_ptr<test::TaskResult<QJsonObject>> run(const TessikAPI& api, const QString& path,
                                                   std::optional<QJsonObject> body = std::nullopt,
                                                   QList<TessikQueryItem> query = {})
{
    auto result = test::begin(api.request(path, std::move(body), std::move(query)));
    EXPECT_TRUE(test::waitFor(result));
    return result;
}

// The sentence a finished request failed with; nothing when it succeeded or failed otherwise.
template <class T>
std::optional<QString> failure(const std::shared_ptr<test::TaskResult<T>>& result)
{
    const std::optional<TessikFailure> thrown = result->template thrown<TessikFailure>();
    return thrown ? std::optional(thrown->errorDescription()) : std::nullopt;
}

const QString signedOut = TessikFailure::signedOut().errorDescription();
QString httpFailure(int status)
{
    return TessikFailure::http(status).errorDescription();
}

TEST(TessikAPI, ARequestCarriesTheSessionAndTheJSONHeadersAndNothingElse)
{
    Server server;
    ASSERT_TRUE(server.isListening());
    // An address typed with its trailing "/": the Origin leaves it out.
    const TessikAPI api(CloudOfficeAPI::endpoint(server.address() + u"/"_s), sessionCookie());

    const auto me = run(api, u"/me"_s);
    ASSERT_TRUE(me->value) << failure(me).value_or(u"?"_s).toStdString();
    EXPECT_EQ(me->value->value("user"_L1), u"robin@example.test"_s);

    const auto decided = run(api, u"/api/approvals/req-1"_s, QJsonObject{{u"approved"_s, true}, {u"scope"_s, u"once"_s}});
    ASSERT_TRUE(decided->value);

    ASSERT_EQ(server.received().size(), 2);
    const test::HTTPRequest get = server.received().at(0);
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.target, "/me");
    EXPECT_EQ(get.headers.value("accept"), "application/json");
    EXPECT_EQ(get.headers.value("content-type"), "application/json");
    EXPECT_EQ(get.headers.value("origin"), server.address().toUtf8());
    EXPECT_EQ(get.headers.value("cookie"), "portal_session=session-1");
    EXPECT_TRUE(get.body.isEmpty());

    const test::HTTPRequest post = server.received().at(1);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/api/approvals/req-1");
    EXPECT_EQ(post.body, R"({"approved":true,"scope":"once"})");
}

TEST(TessikAPI, AnUnsafePathIsRefusedBeforeAnythingIsSent)
{
    Server server;
    const TessikAPI api = client(server);
    for (const QString& path : {u"me"_s, u"//evil.example/me"_s, u"/api/runs/../me"_s, u"/api/runs/a\\b"_s,
                                u"/api/runs/a%2Fb"_s, u"/me?x=1"_s, u"/me#top"_s}) {
        EXPECT_EQ(failure(run(api, path)), TessikAPI::invalidPath) << path.toStdString();
    }
    EXPECT_TRUE(server.received().isEmpty());
}

TEST(TessikAPI, EachAnswerOfTheServerEndsTheRequestItsOwnWay)
{
    using Reply = Server::Reply;
    const QJsonObject refusal{{u"status"_s, u"refused"_s}, {u"reason"_s, u"Not allowed by policy."_s}};
    struct Case {
        const char* name;
        QByteArray method;
        QString path;
        std::optional<Reply> scripted; // nothing: the stand-in's own answer
        std::optional<QJsonObject> result;
        std::optional<QString> failure;
    };
    const QJsonObject turn{{u"text"_s, u"Plan"_s}, {u"idempotencyKey"_s, u"lnh-1"_s}};
    const Case cases[] = {
        {"a wrong session", "GET", u"/me"_s, Server::Reply{.status = 401, .body = "{}"}, std::nullopt, signedOut},
        {"a redirect to the sign-in page", "GET", u"/me"_s, Server::redirect(), std::nullopt, signedOut},
        {"a permanent redirect", "GET", u"/me"_s, Server::redirect(u"/elsewhere"_s, 308), std::nullopt, signedOut},
        {"no such run", "GET", u"/api/runs/run-404"_s, std::nullopt, std::nullopt, httpFailure(404)},
        {"a server error", "GET", u"/me"_s, Server::htmlPage(502), std::nullopt, httpFailure(502)},
        {"a refused turn", "POST", u"/api/turn"_s, Server::refused(), refusal, std::nullopt},
        {"a refused approval", "POST", u"/api/approvals/req-1"_s, Server::refused(), refusal, std::nullopt},
        {"a refusal of a read", "GET", u"/api/runs/run-1"_s, Server::refused(), std::nullopt, httpFailure(403)},
        {"a 403 with another status", "POST", u"/api/turn"_s, Server::json(QJsonObject{{u"status"_s, u"denied"_s}}, 403),
         std::nullopt, httpFailure(403)},
        {"a 403 refusal that is not JSON", "POST", u"/api/turn"_s,
         Reply{.status = 403, .body = "{\"status\":\"refused\"}", .headers = {{"Content-Type", "text/plain"}}},
         std::nullopt, httpFailure(403)},
        {"a sign-in page with 200", "GET", u"/me"_s, Server::htmlPage(200), std::nullopt, TessikAPI::notTessikJSON},
        {"a JSON list", "GET", u"/me"_s, Server::json(QJsonArray{1, 2}), std::nullopt, TessikAPI::notTessikJSON},
        {"JSON without its content type", "GET", u"/me"_s,
         Reply{.body = "{\"mode\":\"portal\"}", .headers = {{"Content-Type", "text/plain"}}}, std::nullopt,
         TessikAPI::notTessikJSON},
        {"a content type in capitals with parameters", "GET", u"/me"_s,
         Reply{.body = "{\"a\":1}", .headers = {{"Content-Type", "Application/JSON; charset=UTF-8"}}},
         QJsonObject{{u"a"_s, 1}}, std::nullopt},
        {"a body that does not parse", "GET", u"/me"_s, Reply{.body = "{\"a\":"}, std::nullopt, TessikAPI::unreadableReply},
        {"exactly 4 MB", "GET", u"/me"_s, Server::sized(TessikAPI::maximumReplyBytes),
         QJsonObject{{u"reply"_s, QString(TessikAPI::maximumReplyBytes - 12, u'x')}}, std::nullopt},
        {"4 MB and one byte", "GET", u"/me"_s, Server::sized(TessikAPI::maximumReplyBytes + 1), std::nullopt,
         TessikAPI::tooLarge},
        {"4 MB and one byte, without a length", "GET", u"/me"_s,
         [] {
             Reply reply = Server::sized(TessikAPI::maximumReplyBytes + 1);
             reply.announceLength = false;
             return reply;
         }(),
         std::nullopt, TessikAPI::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        server.addRunAwaitingApproval(u"run-1"_s, u"req-1"_s, u"Send the mail"_s);
        if (c.scripted)
            server.script(c.method, c.path, *c.scripted);
        const auto result =
            run(client(server), c.path, c.method == "POST" ? std::optional(c.path == u"/api/turn" ? turn : QJsonObject{})
                                                           : std::nullopt);
        EXPECT_EQ(failure(result), c.failure);
        EXPECT_EQ(result->value, c.result);
        // A redirect is an answer, never followed.
        EXPECT_EQ(server.received().size(), 1);
    }
}

TEST(TessikAPI, ASessionTheServerDoesNotKnowIsSignedOut)
{
    Server server;
    const TessikAPI api(CloudOfficeAPI::endpoint(server.address()), sessionCookie(u"expired"_s));
    EXPECT_EQ(failure(run(api, u"/me"_s)), signedOut);
}

// A sender standing in for the network, for the answers loopback cannot give.
TessikAPI::Send answering(TessikReply reply, std::shared_ptr<QList<APIHTTPRequest>> sent = {})
{
    return [reply, sent](APIHTTPRequest request, CancellationToken) -> QCoro::Task<TessikReply> {
        if (sent)
            sent->append(request);
        co_return reply;
    };
}

TEST(TessikAPI, OnlyAnHTTPAnswerFromTheSameServerCounts)
{
    const QByteArray json = "application/json";
    const QByteArray body = "{\"ok\":true}";
    struct Case {
        const char* name;
        QString endpoint;
        TessikReply reply;
        std::optional<QString> failure;
    };
    const Case cases[] = {
        {"the same address", u"https://tessik.example.test"_s,
         {QUrl(u"https://tessik.example.test/me"_s), 200, {{"Content-Type", json}}, body}, std::nullopt},
        {"the host in other letters", u"https://tessik.example.test"_s,
         {QUrl(u"https://TESSIK.Example.test/me"_s), 200, {{"Content-Type", json}}, body}, std::nullopt},
        {"the default port named", u"https://tessik.example.test/"_s,
         {QUrl(u"https://tessik.example.test:443/me"_s), 200, {{"Content-Type", json}}, body}, std::nullopt},
        {"another host", u"https://tessik.example.test"_s,
         {QUrl(u"https://evil.example.test/me"_s), 200, {{"Content-Type", json}}, body}, TessikAPI::otherServer},
        {"another port", u"https://tessik.example.test"_s,
         {QUrl(u"https://tessik.example.test:8443/me"_s), 200, {{"Content-Type", json}}, body}, TessikAPI::otherServer},
        {"plain HTTP", u"https://tessik.example.test"_s,
         {QUrl(u"http://tessik.example.test/me"_s), 200, {{"Content-Type", json}}, body}, TessikAPI::otherServer},
        {"no address", u"https://tessik.example.test"_s, {QUrl(), 200, {{"Content-Type", json}}, body},
         TessikAPI::otherServer},
        {"no HTTP answer", u"https://tessik.example.test"_s,
         {QUrl(u"https://tessik.example.test/me"_s), 0, {}, body}, TessikAPI::invalidResponse},
        {"more than 4 MB handed over", u"https://tessik.example.test"_s,
         {QUrl(u"https://tessik.example.test/me"_s), 200, {{"Content-Type", json}},
          QByteArray(TessikAPI::maximumReplyBytes + 1, ' ')},
         TessikAPI::invalidResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TessikAPI api(QUrl(c.endpoint), sessionCookie(), std::nullopt, {}, answering(c.reply));
        EXPECT_EQ(failure(run(api, u"/me"_s)), c.failure);
    }
}

TEST(TessikAPI, ACursorGoesOutWithEveryReservedCharacterEncoded)
{
    Server server;
    server.addSessions(250);
    const TessikAPI api = client(server);

    // Paging through every conversation works only when "+", "/" and "=" of a cursor arrive as
    // they were sent.
    QStringList seen;
    std::optional<QString> cursor;
    for (int page = 0; page < 5; ++page) {
        QList<TessikQueryItem> query{{u"limit"_s, u"100"_s}};
        if (cursor)
            query.append({u"before"_s, *cursor});
        const auto result = run(api, u"/api/sessions"_s, std::nullopt, query);
        ASSERT_TRUE(result->value) << failure(result).value_or(u"?"_s).toStdString();
        for (const QJsonValue& row : result->value->value("sessions"_L1).toArray())
            seen.append(row["id"_L1].toString());
        const QJsonValue next = result->value->value("nextCursor"_L1);
        if (!next.isString())
            break;
        cursor = next.toString();
    }
    EXPECT_EQ(seen.size(), 250);
    EXPECT_EQ(seen.last(), u"conversation-250"_s);
    const QList<test::HTTPRequest> pages = server.receivedOn(u"/api/sessions"_s);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(Server::rawQueryOf(pages[0]), "limit=100");
    EXPECT_TRUE(Server::rawQueryOf(pages[1]).startsWith("limit=100&before="));
    EXPECT_TRUE(Server::rawQueryOf(pages[1]).endsWith("%2B%2F%3D"));

    const APIHTTPRequest prepared =
        api.prepare(u"/api/sessions"_s, std::nullopt, {{u"before"_s, u"a+b c/d=&e?#%é"_s}});
    EXPECT_EQ(prepared.url.query(QUrl::FullyEncoded), u"before=a%2Bb%20c%2Fd%3D%26e%3F%23%25%C3%A9"_s);
    EXPECT_FALSE(api.prepare(u"/me"_s, std::nullopt, {}).url.hasQuery());
}

TEST(TessikAPI, TheStandInRepeatsACursorWhenToldTo)
{
    Server server;
    server.addSessions(300);
    server.repeatCursor = true;
    const TessikAPI api = client(server);
    const auto first = run(api, u"/api/sessions"_s, std::nullopt, {{u"limit"_s, u"100"_s}});
    ASSERT_TRUE(first->value);
    const QString cursor = first->value->value("nextCursor"_L1).toString();
    const auto second = run(api, u"/api/sessions"_s, std::nullopt, {{u"limit"_s, u"100"_s}, {u"before"_s, cursor}});
    ASSERT_TRUE(second->value);
    EXPECT_EQ(second->value->value("nextCursor"_L1).toString(), cursor);
}

TEST(TessikAPI, TheWorkspaceReadsAnswerThroughTheClient)
{
    Server server;
    server.addPersonas(101);
    server.addProject(u"project-1"_s, u"Market"_s, 3);
    server.addSessions(2);
    server.children.insert(u"conversation-1"_s, QJsonArray{QJsonObject{{u"id"_s, u"child-1"_s}, {u"scopeId"_s, u"scope-1"_s}}});
    const TessikAPI api = client(server);

    const auto personas = run(api, u"/api/personas"_s);
    ASSERT_TRUE(personas->value);
    EXPECT_EQ(personas->value->value("personas"_L1).toArray().size(), 101);
    const auto contexts = run(api, u"/api/contexts"_s);
    ASSERT_TRUE(contexts->value);
    EXPECT_EQ(contexts->value->value("contexts"_L1)[0]["project"_L1]["name"_L1], u"Market"_s);
    const auto children = run(api, u"/api/sessions/conversation-1/children"_s);
    ASSERT_TRUE(children->value);
    EXPECT_EQ(children->value->value("sessions"_L1)[0]["id"_L1], u"child-1"_s);
    const auto model = run(api, u"/api/runtime-config"_s, std::nullopt, {{u"scopeId"_s, u"persona:persona-101"_s}});
    ASSERT_TRUE(model->value);
    EXPECT_EQ(model->value->value("effective"_L1)["modelId"_L1], u"model-101"_s);
    EXPECT_EQ(Server::rawQueryOf(server.received().last()), "scopeId=persona%3Apersona-101");
}

TEST(TessikAPI, ARenewedSessionIsStoredOnlyWhenItStaysInItsWorkspace)
{
    struct Case {
        const char* name;
        std::optional<QString> oldBinding;
        std::optional<TessikAPI::Renewal> captured; // nothing: the capture found no session
        bool stores;                                // the renewal offers to store the session
        bool saved;
        std::optional<QString> failure;
    };
    const auto renewal = [](std::optional<QString> binding) {
        return std::optional(TessikAPI::Renewal{std::move(binding), {}, {}});
    };
    const Case cases[] = {
        {"no session in the cookie", std::nullopt, std::nullopt, true, false, std::nullopt},
        {"neither names a workspace", std::nullopt, renewal(std::nullopt), true, true, std::nullopt},
        {"the same workspace", u"ws-1"_s, renewal(u"ws-1"_s), true, true, std::nullopt},
        {"a workspace where there was none", std::nullopt, renewal(u"ws-1"_s), true, false, TessikAPI::workspaceChanged},
        {"no workspace where there was one", u"ws-1"_s, renewal(std::nullopt), true, false, TessikAPI::workspaceChanged},
        {"another workspace", u"ws-1"_s, renewal(u"ws-2"_s), true, false, TessikAPI::workspaceChanged},
        // As while signing in, where the session just captured is the one kept.
        {"nothing to store it in", u"ws-1"_s, renewal(u"ws-1"_s), false, false, std::nullopt},
        {"nothing to store it in, another workspace", u"ws-1"_s, renewal(u"ws-2"_s), false, false,
         TessikAPI::workspaceChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        server.setCookie = Server::renewal(u"session-2"_s);
        QList<QByteArray> offered;
        bool saved = false;
        const TessikAPI::Renew renew = [&](const TessikReply& reply) -> std::optional<TessikAPI::Renewal> {
            offered = reply.setCookieValues();
            if (!c.captured)
                return std::nullopt;
            TessikAPI::Renewal captured = *c.captured;
            if (c.stores) {
                captured.save = [&saved]() -> QCoro::Task<> {
                    saved = true;
                    co_return;
                };
                captured.cookies = sessionCookie(u"session-2"_s);
            }
            return captured;
        };
        const TessikAPI api = client(server, renew, c.oldBinding);
        const auto result = run(api, u"/me"_s);
        EXPECT_EQ(failure(result), c.failure);
        EXPECT_EQ(result->value.has_value(), !c.failure);
        EXPECT_EQ(offered, QList<QByteArray>{"portal_session=session-2; Path=/; HttpOnly; Max-Age=604800"});
        EXPECT_EQ(saved, c.saved);

        // The server takes only the session it renewed to from now on; the client's next request,
        // made by a copy, carries the session that was stored, else the one it had.
        if (c.saved)
            server.session = u"session-2"_s;
        const TessikAPI copy = api;
        run(copy, u"/api/personas"_s);
        EXPECT_EQ(server.received().last().headers.value("cookie"),
                  c.saved ? QByteArray("portal_session=session-2") : QByteArray("portal_session=session-1"));
    }
}

TEST(TessikAPI, NothingIsRenewedByAFailedAnswer)
{
    Server server;
    server.setCookie = Server::renewal(u"session-2"_s);
    server.script("GET", u"/me"_s,
                  Server::Reply{.status = 401, .body = "{}", .headers = {{"Set-Cookie", *server.setCookie}}});
    bool offered = false;
    const auto result = run(client(server, [&](const TessikReply&) {
                                offered = true;
                                return std::optional<TessikAPI::Renewal>();
                            }),
                            u"/me"_s);
    EXPECT_EQ(failure(result), signedOut);
    EXPECT_FALSE(offered);
}

TEST(TessikAPI, TheIdentityIsARegularPortalAccount)
{
    const QString irregular = TessikAPI::irregularAccount;
    struct Case {
        const char* name;
        QJsonObject me;
        std::optional<QString> principal, displayName, organization; // nothing: refused
    };
    const QJsonObject base{{u"mode"_s, u"portal"_s}, {u"user"_s, u"robin"_s}, {u"org"_s, u"quillon"_s}};
    const auto with = [&](const QString& key, const QJsonValue& value) {
        QJsonObject me = base;
        if (value.isUndefined())
            me.remove(key);
        else
            me.insert(key, value);
        return me;
    };
    const Case cases[] = {
        {"without a display name", base, u"robin"_s, u"robin"_s, u"quillon"_s},
        {"with a display name", with(u"displayName"_s, u"Robin K."_s), u"robin"_s, u"Robin K."_s, u"quillon"_s},
        {"an empty display name", with(u"displayName"_s, u""_s), u"robin"_s, u""_s, u"quillon"_s},
        {"a display name that is no text", with(u"displayName"_s, 7), u"robin"_s, u"robin"_s, u"quillon"_s},
        {"impersonatedBy null", with(u"impersonatedBy"_s, QJsonValue::Null), u"robin"_s, u"robin"_s, u"quillon"_s},
        {"impersonated by an administrator", with(u"impersonatedBy"_s, u"admin"_s), {}, {}, {}},
        {"impersonatedBy empty text", with(u"impersonatedBy"_s, u""_s), {}, {}, {}},
        {"impersonatedBy false", with(u"impersonatedBy"_s, false), {}, {}, {}},
        {"another mode", with(u"mode"_s, u"admin"_s), {}, {}, {}},
        {"no mode", with(u"mode"_s, QJsonValue::Undefined), {}, {}, {}},
        {"an empty user", with(u"user"_s, u""_s), {}, {}, {}},
        {"a user that is no text", with(u"user"_s, 12), {}, {}, {}},
        {"no organization", with(u"org"_s, QJsonValue::Undefined), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const TessikIdentity identity = TessikAPI::identityFrom(c.me);
            ASSERT_TRUE(c.principal);
            EXPECT_EQ(identity.principal, *c.principal);
            EXPECT_EQ(identity.displayName, *c.displayName);
            EXPECT_EQ(identity.organization, *c.organization);
            EXPECT_FALSE(identity.workspaceID);
        } catch (const TessikFailure& refused) {
            EXPECT_FALSE(c.principal);
            EXPECT_EQ(refused.errorDescription(), irregular);
        }
    }

    // Over the network, the identity carries the workspace its session is bound to.
    Server server;
    const auto identity = test::begin(client(server, {}, u"ws-1"_s).identity());
    ASSERT_TRUE(test::waitFor(identity));
    ASSERT_TRUE(identity->value);
    EXPECT_EQ(*identity->value, (TessikIdentity{u"ws-1"_s, u"robin@example.test"_s, u"Robin"_s, u"quillon"_s}));
}

TEST(TessikAPI, ATaskIsSentOnlyOnceTheOwnerApprovedIt)
{
    Server server;
    const TessikAPI api = client(server);
    TessikTask task;
    task.prompt = u"Compare suppliers"_s;
    task.threadRef = u"lnh-thread-1"_s;

    const auto unapproved = test::begin(api.submit(task));
    ASSERT_TRUE(test::waitFor(unapproved));
    EXPECT_EQ(failure(unapproved), TessikAPI::unapproved);
    EXPECT_TRUE(server.received().isEmpty());

    task.approvedByUser = true;
    const QString key = u"lnh-"_s + json::uuidText(task.id);
    ASSERT_EQ(key.size(), 40);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto sent = test::begin(api.submit(task));
        ASSERT_TRUE(test::waitFor(sent));
        ASSERT_TRUE(sent->value) << failure(sent).value_or(u"?"_s).toStdString();
        // The same key finds the same run: sending again never makes a second one.
        EXPECT_EQ(sent->value->value("runId"_L1), u"run-1"_s);
    }
    EXPECT_EQ(server.turnsWithKey(key), 2);
    EXPECT_EQ(server.runOfKey.size(), 1);
    const QJsonObject body = Server::bodyOf(server.received().first());
    EXPECT_EQ(body, (QJsonObject{{u"text"_s, task.prompt},
                                 {u"threadRef"_s, task.threadRef},
                                 {u"idempotencyKey"_s, key},
                                 {u"timezone"_s, QString::fromUtf8(QTimeZone::systemTimeZoneId())}}));

    server.script("POST", u"/api/turn"_s, Server::refused());
    const auto refused = test::begin(api.submit(task));
    ASSERT_TRUE(test::waitFor(refused));
    ASSERT_TRUE(refused->value);
    EXPECT_EQ(TessikAPI::applying(*refused->value, task, false).status, u"refused"_s);
}

TEST(TessikAPI, IdentifiersAreShortWordsOfLettersDigitsAndDashes)
{
    const struct {
        QString identifier;
        bool accepted;
    } cases[] = {
        {QString(200, u'a'), true},
        {u"run_9-A"_s, true},
        {QString(201, u'a'), false},
        {u""_s, false},
        {u"run.1"_s, false},
        {u"run 1"_s, false},
        {u"run/1"_s, false},
        {u"r\u00e9n"_s, false},
        {u"run\n"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        try {
            EXPECT_EQ(TessikAPI::segment(c.identifier), c.identifier);
            EXPECT_TRUE(c.accepted);
        } catch (const TessikFailure& refused) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(refused.errorDescription(), TessikAPI::invalidIdentifier);
        }
    }
}

QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(TessikAPI, AReplyIsTakenOverIntoACopyOfTheTask)
{
    TessikTask sent;
    sent.status = u"sending"_s;
    sent.output = u"Earlier output"_s;
    sent.error = u"Earlier error"_s;
    TessikTask running = sent;
    running.runID = u"run-1"_s;
    running.status = u"running"_s;
    running.pendingApprovals = {TessikApproval{u"req-0"_s, u"Old"_s, {}, {}, u"approval"_s}};

    struct Case {
        const char* name;
        QJsonObject reply;
        bool isRun;
        const TessikTask* task;
        std::optional<QString> status, output, error, runID; // status nothing: refused with `failure`
        QString failure;
    };
    const QString earlier = u"Earlier output"_s;
    const Case cases[] = {
        {"a queued turn", object(R"({"runId":"run-1","status":"queued"})"), false, &sent, u"running"_s, earlier, u""_s,
         u"run-1"_s, {}},
        {"a queued turn without a run", object(R"({"status":"queued"})"), false, &sent, {}, {}, {}, {},
         u"Tessik accepted the task without a run identifier. Its delivery needs to be checked."_s},
        {"a run id with a slash", object(R"({"runId":"run/1","status":"ok"})"), false, &sent, {}, {}, {}, {},
         TessikAPI::invalidIdentifier},
        {"finished", object(R"({"status":"ok"})"), false, &sent, u"done"_s, u""_s, u""_s, {}, {}},
        {"finished with a reply", object(R"({"status":"silent","reply":"Done.","stopped":false})"), false, &sent,
         u"done"_s, u"Done."_s, u""_s, {}, {}},
        {"stopped", object(R"({"status":"ok","stopped":true})"), false, &sent, u"stopped"_s, u""_s, u""_s, {}, {}},
        {"stopped written as text", object(R"({"status":"react","stopped":"true"})"), false, &sent, u"done"_s, u""_s,
         u""_s, {}, {}},
        {"refused with a reason", object(R"({"status":"refused","reason":"Policy."})"), false, &sent, u"refused"_s,
         u""_s, u"Policy."_s, {}, {}},
        {"failed", object(R"({"status":"failed"})"), false, &running, u"failed"_s, u""_s, u""_s, u"run-1"_s, {}},
        {"waiting for an approval", object(R"({"status":"pending_approval"})"), false, &running, u"approval"_s, earlier,
         u""_s, u"run-1"_s, {}},
        {"an unknown state", object(R"({"status":"paused"})"), false, &sent, {}, {}, {}, {},
         u"This Tessik server returned an unsupported task state."_s},
        {"no state", object(R"({"reply":"x"})"), false, &sent, {}, {}, {}, {},
         u"The Tessik response did not contain a recognizable task result."_s},
        {"a run still working", object(R"({"id":"run-1","status":"running","partial":"Half way"})"), true, &running,
         u"running"_s, u"Half way"_s, u"Earlier error"_s, u"run-1"_s, {}},
        {"a pending run without partial output", object(R"({"id":"run-1","status":"pending"})"), true, &running,
         u"running"_s, earlier, u"Earlier error"_s, u"run-1"_s, {}},
        {"another run", object(R"({"id":"run-2","status":"running"})"), true, &running, {}, {}, {}, {},
         u"The Tessik response belongs to a different run."_s},
        {"a run record for a task without a run", object(R"({"id":"run-1","status":"running"})"), true, &sent, {}, {},
         {}, {}, u"The Tessik response belongs to a different run."_s},
        {"an input of another run", object(R"({"id":"run-1","status":"running","input":{"runId":"run-2"}})"), true,
         &running, {}, {}, {}, {}, u"The Tessik input belongs to a different run."_s},
        {"a result of another run", object(R"({"id":"run-1","result":{"runId":"run-2","status":"ok"}})"), true,
         &running, {}, {}, {}, {}, u"The Tessik result belongs to a different run."_s},
        {"a failed run", object(R"({"id":"run-1","status":"failed"})"), true, &running, u"failed"_s, earlier,
         u"Tessik reports that this run failed. Open Tessik for details."_s, u"run-1"_s, {}},
        {"a run done without a result", object(R"({"id":"run-1","status":"done"})"), true, &running, {}, {}, {}, {},
         u"The Tessik response did not contain a recognizable task result."_s},
        {"a run's result", object(R"({"id":"run-1","status":"done","result":{"runId":"run-1","status":"ok","reply":"Report"}})"),
         true, &running, u"done"_s, u"Report"_s, u""_s, u"run-1"_s, {}},
        {"a result without a state", object(R"({"id":"run-1","status":"running","result":{"reply":"x"}})"), true,
         &running, u"running"_s, earlier, u"Earlier error"_s, u"run-1"_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const TessikTask task = TessikAPI::applying(c.reply, *c.task, c.isRun);
            ASSERT_TRUE(c.status);
            EXPECT_EQ(task.status, *c.status);
            EXPECT_EQ(task.output, *c.output);
            EXPECT_EQ(task.error, *c.error);
            EXPECT_EQ(task.runID, c.runID);
        } catch (const TessikFailure& refused) {
            EXPECT_FALSE(c.status);
            EXPECT_EQ(refused.errorDescription(), c.failure);
        }
    }
}

TEST(TessikAPI, ApprovalsAreTakenOverInTheServersOrderUpToThirty)
{
    TessikTask task;
    task.runID = u"run-1"_s;
    QJsonArray approvals;
    for (int i = 1; i <= 31; ++i)
        approvals.append(QJsonObject{{u"requestId"_s, u"req-%1"_s.arg(i)}});
    QJsonObject reply{{u"status"_s, u"pending_approval"_s}, {u"pendingApprovals"_s, approvals}};
    const TessikTask waiting = TessikAPI::applying(reply, task, false);
    ASSERT_EQ(waiting.pendingApprovals.size(), 30);
    EXPECT_EQ(waiting.pendingApprovals.last().requestID, u"req-30"_s);
    EXPECT_EQ(waiting.pendingApprovals.first(),
              (TessikApproval{u"req-1"_s, u"Tessik needs your approval"_s, u""_s, u""_s, u"approval"_s}));

    const struct {
        const char* name;
        QJsonObject element;
        std::optional<TessikApproval> approval;
        QString failure;
    } cases[] = {
        {"the purpose when there is no summary", object(R"({"requestId":"r","purpose":"Why","kind":"input","command":"security-screen"})"),
         TessikApproval{u"r"_s, u"Why"_s, u""_s, u"security-screen"_s, u"input"_s}, {}},
        {"the summary first", object(R"({"requestId":"r","summary":"What","purpose":"Why","reason":"Because"})"),
         TessikApproval{u"r"_s, u"What"_s, u"Because"_s, u""_s, u"approval"_s}, {}},
        {"no identifier", object(R"({"summary":"What"})"), std::nullopt,
         u"Tessik returned an approval without an identifier."_s},
        {"the identifier as on the document", object(R"({"requestID":"r"})"), std::nullopt,
         u"Tessik returned an approval without an identifier."_s},
        {"an unsafe identifier", object(R"({"requestId":"../r"})"), std::nullopt, TessikAPI::invalidIdentifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply.insert(u"pendingApprovals"_s, QJsonArray{QJsonObject{{u"requestId"_s, u"first"_s}}, c.element});
        try {
            const TessikTask taken = TessikAPI::applying(reply, task, false);
            ASSERT_TRUE(c.approval);
            ASSERT_EQ(taken.pendingApprovals.size(), 2);
            EXPECT_EQ(taken.pendingApprovals.last(), *c.approval);
        } catch (const TessikFailure& refused) {
            EXPECT_FALSE(c.approval);
            EXPECT_EQ(refused.errorDescription(), c.failure);
        }
    }

    // A list holding anything but objects is no list of approvals.
    reply.insert(u"pendingApprovals"_s, QJsonArray{QJsonObject{{u"requestId"_s, u"r"_s}}, 3});
    EXPECT_TRUE(TessikAPI::applying(reply, task, false).pendingApprovals.isEmpty());
}

TEST(TessikAPI, TextsAreCutToTheirLimitsWithoutSplittingACharacter)
{
    // Each character is two code units: a letter and a combining accent.
    const auto accented = [](qsizetype characters) { return u"e\u0301"_s.repeated(characters); };
    TessikTask task;
    task.runID = u"run-1"_s;
    const QJsonObject reply{
        {u"status"_s, u"ok"_s},
        {u"reply"_s, accented(TessikAPI::maximumOutputCharacters + 1)},
        {u"reason"_s, accented(TessikAPI::maximumErrorCharacters + 1)},
        {u"pendingApprovals"_s,
         QJsonArray{QJsonObject{{u"requestId"_s, u"r"_s},
                                {u"summary"_s, accented(TessikAPI::maximumSummaryCharacters + 1)},
                                {u"reason"_s, accented(TessikAPI::maximumReasonCharacters + 1)},
                                {u"command"_s, accented(TessikAPI::maximumCommandCharacters + 1)},
                                {u"kind"_s, accented(10)}}}},
    };
    const TessikTask taken = TessikAPI::applying(reply, task, false);
    EXPECT_EQ(taken.output, accented(TessikAPI::maximumOutputCharacters));
    EXPECT_EQ(taken.error, accented(TessikAPI::maximumErrorCharacters));
    ASSERT_EQ(taken.pendingApprovals.size(), 1);
    EXPECT_EQ(taken.pendingApprovals[0].summary, accented(TessikAPI::maximumSummaryCharacters));
    EXPECT_EQ(taken.pendingApprovals[0].reason, accented(TessikAPI::maximumReasonCharacters));
    EXPECT_EQ(taken.pendingApprovals[0].command, accented(TessikAPI::maximumCommandCharacters));
    EXPECT_EQ(taken.pendingApprovals[0].kind, accented(10));

    const QJsonObject partial{{u"id"_s, u"run-1"_s}, {u"status"_s, u"running"_s},
                              {u"partial"_s, accented(TessikAPI::maximumOutputCharacters + 5)}};
    EXPECT_EQ(TessikAPI::applying(partial, task, true).output, accented(TessikAPI::maximumOutputCharacters));
}

} // namespace
} // namespace lnh::tessik_api_test
