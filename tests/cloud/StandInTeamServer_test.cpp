// The stand-in team server answers a plain HTTP client as scripted; the client's own tests rely on it.

#include "fixtures/cloud/StandInTeamServer.h"

#include "support/Printers.h"
#include "support/Tasks.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Server = test::StandInTeamServer;

struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray location;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Starts one request of the server's interface; `body` makes it a POST.
QNetworkReply* start(QNetworkAccessManager& network, const Server& server, const QString& path,
                     const QString& token = {}, const std::optional<QJsonObject>& body = std::nullopt)
{
    QNetworkRequest request(QUrl(server.address() + u'/' + path));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (body)
        return network.post(request, QJsonDocument(*body).toJson(QJsonDocument::Compact));
    return network.get(request);
}

Answer finish(QNetworkReply* reply)
{
    const std::unique_ptr<QNetworkReply> owned(reply);
    EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }, test::kGenerousWaitMs));
    return Answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                  reply->rawHeader("Location")};
}

Answer call(const Server& server, const QString& path, const QString& token = {},
            const std::optional<QJsonObject>& body = std::nullopt)
{
    QNetworkAccessManager network;
    return finish(start(network, server, path, token, body));
}

TEST(StandInTeamServer, SignsInAndAnswersOnlyALiveSessionsBearer)
{
    Server server;
    ASSERT_TRUE(server.isListening());
    const Answer login = call(server, u"v1/bootstrap"_s, {},
                              QJsonObject{{u"name"_s, u"Ada"_s}, {u"teamName"_s, u"Harbour"_s}, {u"setupSecret"_s, u"setup-code"_s}});
    ASSERT_EQ(login.status, 200) << login.body.toStdString();
    const QString token = login.json().value(u"token"_s).toString();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(login.json()[u"snapshot"_s][u"member"_s][u"role"_s], u"owner"_s);
    EXPECT_FALSE(server.received().constLast().headers.contains("authorization"));

    EXPECT_EQ(call(server, u"v1/state"_s).status, 401);
    EXPECT_EQ(call(server, u"v1/state"_s, u"not-a-session"_s).status, 401);
    const Answer state = call(server, u"v1/state"_s, token);
    EXPECT_EQ(state.status, 200);
    EXPECT_EQ(state.json().value(u"teamName"_s), u"Harbour"_s);
    EXPECT_EQ(server.received().constLast().headers.value("authorization"), "Bearer " + token.toUtf8());

    EXPECT_EQ(call(server, u"v1/logout"_s, token, QJsonObject()).json(), (QJsonObject{{u"ok"_s, true}}));
    EXPECT_EQ(call(server, u"v1/state"_s, token).status, 401);
}

// Every request of the interface, on a team with an office, an agent, a task and mail.
TEST(StandInTeamServer, AnswersEveryRequestOfTheInterfaceWithItsRecord)
{
    Server server;
    const QString owner = server.setUpTeam();
    const QString ownerID = server.sessions.value(owner);
    const QString mateID = server.addMember(u"Grace"_s, u"member"_s);
    const QString officeID = server.addOffice(u"Research"_s, u"Reads papers."_s);
    const QString agentID = server.addAgent(officeID, u"Scout"_s);
    server.offices[0].files.insert(u"notes.md"_s, u"# Notes"_s);
    server.tasks.append(Server::Task{.id = u"t/1"_s, .officeID = officeID, .agentID = agentID, .memberID = ownerID,
                                     .prompt = u"Look"_s});
    server.mail.append(Server::Mail{.id = u"mail-in"_s, .senderID = mateID, .targetID = ownerID, .prompt = u"Help"_s});
    server.invites.insert(u"invite"_s, u"viewer"_s);
    server.deviceCodes.insert(u"device"_s, ownerID);

    struct Case {
        QString path;
        bool signedIn;
        std::optional<QJsonObject> body;
        QString replyKey; // a key the reply must carry
    };
    const QString office = u"v1/offices/"_s + officeID;
    const Case cases[] = {
        {u"v1/join"_s, false, QJsonObject{{u"name"_s, u"Lin"_s}, {u"code"_s, u"invite"_s}}, u"token"_s},
        {u"v1/join"_s, false, QJsonObject{{u"name"_s, u"Ada"_s}, {u"code"_s, u"device"_s}}, u"snapshot"_s},
        {u"v1/state"_s, true, std::nullopt, u"mail"_s},
        {u"v1/device-codes"_s, true, QJsonObject{{u"recovery"_s, true}}, u"expiresAt"_s},
        {u"v1/invites"_s, true, QJsonObject{{u"role"_s, u"member"_s}}, u"code"_s},
        {u"v1/offices"_s, true, QJsonObject{{u"name"_s, u"Law"_s}, {u"purpose"_s, u""_s}}, u"paused"_s},
        {office + u"/key"_s, true, QJsonObject{{u"provider"_s, u"openai"_s}, {u"key"_s, u"sk-1"_s}}, u"models"_s},
        {office + u"/models"_s, true, QJsonObject{{u"provider"_s, u"openai"_s}}, u"models"_s},
        {office + u"/pause"_s, true, QJsonObject{{u"paused"_s, true}}, u"purpose"_s},
        {office + u"/agents"_s, true,
         QJsonObject{{u"name"_s, u"Lead"_s}, {u"role"_s, u"Leads"_s}, {u"provider"_s, u"openai"_s},
                     {u"model"_s, u"model-small"_s}, {u"access"_s, u"edit"_s}, {u"director"_s, true}},
         u"office_id"_s},
        {office + u"/files"_s, true, QJsonObject{{u"path"_s, u"a.txt"_s}, {u"content"_s, u"é"_s}}, u"bytes"_s},
        {office + u"/files"_s, true, std::nullopt, u"files"_s},
        {office + u"/file"_s, true, QJsonObject{{u"path"_s, u"notes.md"_s}}, u"content"_s},
        {u"v1/tasks/t%2F1"_s, true, std::nullopt, u"agent_id"_s},
        {u"v1/tasks/t%2F1/stop"_s, true, QJsonObject(), u"status"_s},
        {u"v1/mail/mail-in"_s, true, std::nullopt, u"sender_id"_s},
        {u"v1/mail/mail-in"_s, true, QJsonObject{{u"response"_s, u"Done."_s}}, u"ok"_s},
        {u"v1/revoke"_s, true, QJsonObject{{u"memberID"_s, mateID}}, u"ok"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Answer answer = call(server, c.path, c.signedIn ? owner : QString(), c.body);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        EXPECT_TRUE(answer.json().contains(c.replyKey)) << answer.body.toStdString();
    }
    EXPECT_EQ(server.task(u"t/1"_s)->status, u"stopped"_s);
    EXPECT_EQ(server.mailItem(u"mail-in"_s)->response, u"Done."_s);
    EXPECT_EQ(server.member(mateID)->revoked, 1);
    EXPECT_TRUE(server.office(officeID)->paused);
    EXPECT_EQ(server.receivedOn(u"v1/join"_s).size(), 2);
    EXPECT_FALSE(server.receivedOn(u"v1/join"_s).constFirst().headers.contains("authorization"));

    // A resend under the same request id gets the task made the first time.
    const QJsonObject submission{{u"officeID"_s, officeID}, {u"agentID"_s, agentID}, {u"prompt"_s, u"Go"_s},
                                 {u"requestID"_s, u"R-1"_s}};
    server.offices[0].paused = false;
    const Answer first = call(server, u"v1/tasks"_s, owner, submission);
    const Answer again = call(server, u"v1/tasks"_s, owner, submission);
    EXPECT_EQ(first.json().value(u"status"_s), u"queued"_s);
    EXPECT_EQ(again.json(), first.json());
    EXPECT_EQ(server.tasks.size(), 2);
    const QJsonObject letter{{u"targetID"_s, mateID}, {u"prompt"_s, u"Hi"_s}, {u"requestID"_s, u"M-1"_s}};
    EXPECT_EQ(call(server, u"v1/mail"_s, owner, letter).status, 404) << "the teammate was revoked";
}

TEST(StandInTeamServer, ScriptedMisbehaviourAnswersOnceAndThenTheTeamAgain)
{
    Server server;
    const QString token = server.setUpTeam();
    struct Case {
        const char* what;
        Server::Reply reply;
        int status;
        qsizetype bytes;
        QByteArray location;
    };
    const QString longText(1000, u'e');
    const Case cases[] = {
        {"an error body", Server::error(403, longText), 403, Server::error(403, longText).body.size(), {}},
        {"an HTML page", Server::htmlPage(), 500, Server::htmlPage().body.size(), {}},
        {"a redirect", Server::redirect(u"https://elsewhere.test/v1/state"_s), 302, Server::redirect({}).body.size(),
         "https://elsewhere.test/v1/state"},
        {"8 MiB and one byte", Server::sized(8 * 1024 * 1024 + 1), 200, 8 * 1024 * 1024 + 1, {}},
        {"8 MiB and one byte, unannounced",
         [] {
             Server::Reply reply = Server::sized(8 * 1024 * 1024 + 1, 500);
             reply.announceLength = false;
             return reply;
         }(),
         500, 8 * 1024 * 1024 + 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.script("GET", u"v1/state"_s, c.reply);
        const Answer scripted = call(server, u"v1/state"_s, token);
        EXPECT_EQ(scripted.status, c.status);
        EXPECT_EQ(scripted.body.size(), c.bytes);
        EXPECT_EQ(scripted.location, c.location);
        EXPECT_EQ(call(server, u"v1/state"_s, token).json().value(u"teamName"_s), u"Harbour Team"_s);
    }
    EXPECT_TRUE(QJsonDocument::fromJson(Server::sized(8 * 1024 * 1024).body).isObject());
    EXPECT_EQ(Server::sized(8 * 1024 * 1024).body.size(), 8 * 1024 * 1024);
}

// A held reply is the one worked out when the request came; other requests go on meanwhile.
TEST(StandInTeamServer, AHeldReplyWaitsForItsReleaseWhileASignOutGoesThrough)
{
    Server server;
    const QString token = server.setUpTeam();
    server.hold("GET", u"v1/state"_s);
    QNetworkAccessManager network;
    QNetworkReply* state = start(network, server, u"v1/state"_s, token);
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, test::kGenerousWaitMs));

    EXPECT_EQ(call(server, u"v1/logout"_s, token, QJsonObject()).status, 200);
    EXPECT_FALSE(state->isFinished());
    server.release();
    const Answer held = finish(state);
    EXPECT_EQ(held.status, 200);
    EXPECT_EQ(held.json().value(u"teamName"_s), u"Harbour Team"_s);
    EXPECT_EQ(call(server, u"v1/state"_s, token).status, 401);
}

} // namespace
} // namespace lnh
