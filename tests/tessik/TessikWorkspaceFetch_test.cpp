// Reading a Tessik workspace from the stand-in Tessik server: the requests and their order, the
// conversation pages and their cursor, the subagent teams, the personas' default models, and how
// a section that cannot be read becomes a notice while an expired session ends everything.

#include "tessik/TessikWorkspaceFetch.h"

#include "cloud/CloudOfficeAPI.h"
#include "fixtures/tessik/StandInTessikServer.h"
#include "support/Printers.h"
#include "support/Tasks.h"
#include "tessik/TessikWorkspaceDecoder.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::tessik_workspace_fetch_test {
namespace {

using Server = test::StandInTessikServer;

// A JSON error answer with `status`.
Server::Reply failing(int status, const QString& text)
{
    return Server::json(QJsonObject{{u"error"_s, text}}, status);
}
using Texts = tessik::WorkspaceFetchTexts;

TessikAPI client(const Server& server, TessikAPI::Renew renew = {}, TessikAPI::Send send = {})
{
    return TessikAPI(CloudOfficeAPI::endpoint(server.address()), {QNetworkCookie("portal_session", "session-1")},
                     std::nullopt, std::move(renew), std::move(send));
}

TessikConnection connectionOf(const Server& server)
{
    TessikConnection connection;
    connection.endpoint = server.address();
    connection.credentialID = u"credential-1"_s;
    connection.principal = u"robin@example.test"_s;
    connection.displayName = u"Robin"_s;
    connection.organization = u"quillon"_s;
    connection.workspaceID = u"ws-1"_s;
    connection.connected = true;
    return connection;
}

std::shared_ptr<test::TaskResult<TessikWorkspaceSnapshot>> fetch(const Server& server, const TessikAPI& api)
{
    auto result = test::begin(tessik::fetchWorkspace(api, connectionOf(server)));
    EXPECT_TRUE(test::waitFor(result));
    return result;
}

// The snapshot of a fetch that must succeed.
TessikWorkspaceSnapshot fetched(const Server& server, const TessikAPI& api)
{
    const auto result = fetch(server, api);
    if (!result->value) {
        ADD_FAILURE() << "the fetch failed";
        return {};
    }
    return *result->value;
}
TessikWorkspaceSnapshot fetched(const Server& server)
{
    return fetched(server, client(server));
}

QStringList pathsOf(const Server& server)
{
    QStringList paths;
    for (const auto& request : server.received())
        paths.append(Server::pathOf(request));
    return paths;
}

QStringList idsOf(const QList<TessikWorkspaceSession>& sessions)
{
    QStringList ids;
    for (const TessikWorkspaceSession& session : sessions)
        ids.append(session.id);
    return ids;
}

QJsonObject conversation(const QString& id, double lastActivity, std::optional<QString> parent = std::nullopt,
                         int runningSubagents = 0)
{
    QJsonObject row{{u"id"_s, id}, {u"scopeId"_s, QString(u"scope-"_s + id)}, {u"title"_s, QString(u"Title of "_s + id)},
                    {u"lastActivityAt"_s, lastActivity}};
    if (parent)
        row.insert(u"parentSessionId"_s, *parent);
    if (runningSubagents > 0)
        row.insert(u"subagents"_s, QJsonObject{{u"running"_s, runningSubagents}});
    return row;
}

QString notAvailable(const QString& section, int status)
{
    return section + u": not available to this Tessik account or server version (HTTP "_s + QString::number(status)
        + u")."_s;
}

TEST(TessikWorkspaceFetch, ReadsEverySectionInTurnAndMergesTheSubagents)
{
    Server server;
    ASSERT_TRUE(server.isListening());
    server.addPersonas(2);
    server.personaModels.remove(u"persona-2"_s); // answers only why it has none
    server.addProject(u"atlas"_s, u"Atlas"_s, 4);
    // The older conversation has subagents at work; the newer one reports none but is recent.
    server.sessions = {conversation(u"newer"_s, 2'000'000), conversation(u"older"_s, 1'000'000, {}, 1)};
    QJsonObject undated = conversation(u"undated"_s, 0, u"older"_s);
    undated.remove(u"lastActivityAt"_s);
    server.children.insert(u"older"_s, QJsonArray{undated, conversation(u"helper"_s, 3'000'000, u"older"_s),
                                                  conversation(u"helper-of-helper"_s, 500'000, u"helper"_s)});

    const TessikWorkspaceSnapshot snapshot = fetched(server);

    EXPECT_EQ(pathsOf(server),
              (QStringList{u"/api/personas"_s, u"/api/contexts"_s, u"/api/sessions"_s, u"/api/sessions/newer/children"_s,
                           u"/api/sessions/older/children"_s, u"/api/runtime-config"_s, u"/api/runtime-config"_s}));
    for (const auto& request : server.received())
        EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(Server::rawQueryOf(server.receivedOn(u"/api/sessions"_s).at(0)), "limit=100");
    EXPECT_EQ(Server::queryOf(server.receivedOn(u"/api/runtime-config"_s).at(1)).value(u"scopeId"_s),
              u"persona:persona-2"_s);

    const TessikConnection connection = connectionOf(server);
    EXPECT_EQ(snapshot.binding, TessikWorkspaceBinding::of(connection));
    EXPECT_TRUE(snapshot.personasAvailable && snapshot.projectsAvailable && snapshot.sessionsAvailable);
    EXPECT_TRUE(snapshot.sessionsComplete);
    EXPECT_EQ(snapshot.notices, QStringList());
    ASSERT_EQ(snapshot.personas.size(), 2);
    EXPECT_EQ(snapshot.personas[0].model, u"model-1"_s);
    EXPECT_EQ(snapshot.personas[0].modelIssue, std::nullopt);
    EXPECT_EQ(snapshot.personas[1].model, std::nullopt);
    EXPECT_EQ(snapshot.personas[1].modelIssue, u"Model: "_s + Texts::noEffectiveModel);
    ASSERT_EQ(snapshot.projects.size(), 1);
    EXPECT_EQ(snapshot.projects[0].name, u"Atlas"_s);
    // Subagents are merged and everything is sorted newest first.
    EXPECT_EQ(idsOf(snapshot.sessions), (QStringList{u"helper"_s, u"newer"_s, u"older"_s, u"helper-of-helper"_s, u"undated"_s}));
}

TEST(TessikWorkspaceFetch, PagesWithTheFullyEncodedCursorAndStopsAfterFivePages)
{
    struct Case {
        const char* name;
        int conversations;
        int pages;
        bool complete;
    };
    for (const Case& c : {Case{"two pages and a half", 250, 3, true}, Case{"more than five pages", 620, 5, false}}) {
        SCOPED_TRACE(c.name);
        Server server;
        server.addSessions(c.conversations);
        const TessikWorkspaceSnapshot snapshot = fetched(server);

        const auto pages = server.receivedOn(u"/api/sessions"_s);
        ASSERT_EQ(pages.size(), c.pages);
        EXPECT_EQ(Server::rawQueryOf(pages[0]), "limit=100");
        for (qsizetype i = 1; i < pages.size(); ++i) {
            // The cursor holds "+", "/" and "=": each must arrive encoded, not as a space.
            const QByteArray query = Server::rawQueryOf(pages[i]);
            EXPECT_TRUE(query.startsWith("limit=100&before=")) << query.constData();
            EXPECT_TRUE(query.endsWith("%2B%2F%3D")) << query.constData();
            const QString last = u"conversation-%1"_s.arg(i * 100);
            EXPECT_EQ(Server::queryOf(pages[i]).value(u"before"_s),
                      QString::fromLatin1(last.toUtf8().toBase64()) + u"+/="_s);
        }
        EXPECT_EQ(snapshot.sessions.size(), std::min(c.conversations, 500));
        EXPECT_EQ(snapshot.sessions.first().id, u"conversation-1"_s);
        EXPECT_TRUE(snapshot.sessionsAvailable);
        EXPECT_EQ(snapshot.sessionsComplete, c.complete);
        EXPECT_EQ(snapshot.notices.contains(Texts::moreConversations), !c.complete);
    }
}

TEST(TessikWorkspaceFetch, ABadPageOrCursorDropsEveryConversationWithOneNotice)
{
    const QString longCursor(1001, u'c');
    const QString pinnedNull = TessikWorkspaceDecoder::sessions(QJsonObject{{u"pinned"_s, QJsonValue::Null}}, u"pinned")
                                   .error()
                                   .message;
    struct Case {
        const char* name;
        // Applied to the second page's reply.
        std::function<void(QJsonObject&)> edit;
        QString text;
    };
    const QList<Case> cases{
        {"no cursor", [](QJsonObject& page) { page.remove(u"nextCursor"_s); }, Texts::unsupportedCursor},
        {"an empty cursor", [](QJsonObject& page) { page.insert(u"nextCursor"_s, u""_s); }, Texts::unsupportedCursor},
        {"a number for a cursor", [](QJsonObject& page) { page.insert(u"nextCursor"_s, 7); }, Texts::unsupportedCursor},
        {"the first page's cursor again", [](QJsonObject& page) { page.insert(u"nextCursor"_s, u"first"_s); },
         Texts::badCursor},
        {"a cursor of 1,001 bytes", [&](QJsonObject& page) { page.insert(u"nextCursor"_s, longCursor); },
         Texts::badCursor},
        {"pinned null", [](QJsonObject& page) { page.insert(u"pinned"_s, QJsonValue::Null); }, pinnedNull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        server.addPersonas(1);
        server.script("GET", u"/api/sessions"_s,
                      Server::json(QJsonObject{{u"sessions"_s, QJsonArray{conversation(u"one"_s, 3'000'000)}},
                                               {u"nextCursor"_s, u"first"_s}}));
        QJsonObject second{{u"sessions"_s, QJsonArray{conversation(u"two"_s, 2'000'000)}}, {u"nextCursor"_s, u"second"_s}};
        c.edit(second);
        server.script("GET", u"/api/sessions"_s, Server::json(second));

        const TessikWorkspaceSnapshot snapshot = fetched(server);
        EXPECT_EQ(snapshot.notices, QStringList{u"Tasks: "_s + c.text});
        EXPECT_TRUE(snapshot.sessions.isEmpty());
        EXPECT_FALSE(snapshot.sessionsAvailable);
        EXPECT_FALSE(snapshot.sessionsComplete);
        // No team is read, but the other sections are whole.
        EXPECT_EQ(pathsOf(server), (QStringList{u"/api/personas"_s, u"/api/contexts"_s, u"/api/sessions"_s,
                                                u"/api/sessions"_s, u"/api/runtime-config"_s}));
        EXPECT_TRUE(snapshot.personasAvailable);
        EXPECT_EQ(snapshot.personas.value(0).model, u"model-1"_s);
    }
}

TEST(TessikWorkspaceFetch, ARepeatedCursorFromTheServerEndsThePaging)
{
    Server server;
    server.addSessions(350);
    server.repeatCursor = true;
    const TessikWorkspaceSnapshot snapshot = fetched(server);
    EXPECT_EQ(server.receivedOn(u"/api/sessions"_s).size(), 2);
    EXPECT_EQ(snapshot.notices, QStringList{u"Tasks: "_s + Texts::badCursor});
    EXPECT_TRUE(snapshot.sessions.isEmpty());
}

TEST(TessikWorkspaceFetch, ACursorOfAThousandBytesIsSentWhole)
{
    Server server;
    const QString cursor = QString(997, u'a') + u"+/="_s;
    server.script("GET", u"/api/sessions"_s,
                  Server::json(QJsonObject{{u"sessions"_s, QJsonArray{conversation(u"one"_s, 3'000'000)}},
                                           {u"nextCursor"_s, cursor}}));
    server.script("GET", u"/api/sessions"_s,
                  Server::json(QJsonObject{{u"sessions"_s, QJsonArray{}}, {u"nextCursor"_s, QJsonValue::Null}}));
    const TessikWorkspaceSnapshot snapshot = fetched(server);
    const auto pages = server.receivedOn(u"/api/sessions"_s);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(Server::queryOf(pages[1]).value(u"before"_s), cursor);
    EXPECT_TRUE(snapshot.sessionsComplete);
    EXPECT_EQ(idsOf(snapshot.sessions), QStringList{u"one"_s});
}

TEST(TessikWorkspaceFetch, AConversationReadTwiceIsListedOnceAsLastRead)
{
    Server server;
    QJsonObject first = conversation(u"same"_s, 1'000'000);
    QJsonObject again = first;
    again.insert(u"title"_s, u"Renamed"_s);
    QJsonObject last = first;
    last.insert(u"title"_s, u"Renamed twice"_s);
    server.script("GET", u"/api/sessions"_s,
                  Server::json(QJsonObject{{u"sessions"_s, QJsonArray{first}}, {u"pinned"_s, QJsonArray{again}},
                                           {u"nextCursor"_s, u"next"_s}}));
    server.script("GET", u"/api/sessions"_s,
                  Server::json(QJsonObject{{u"sessions"_s, QJsonArray{last}}, {u"nextCursor"_s, QJsonValue::Null}}));
    const TessikWorkspaceSnapshot snapshot = fetched(server);
    ASSERT_EQ(snapshot.sessions.size(), 1);
    EXPECT_EQ(snapshot.sessions[0].title, u"Renamed twice"_s);
}

TEST(TessikWorkspaceFetch, ChoosesTheTeamsWhoseSubagentsAreRead)
{
    {
        SCOPED_TRACE("the twenty most recent roots, with or without subagents");
        Server server;
        server.addSessions(25);
        server.sessions.append(conversation(u"old-team"_s, 1, {}, 2));
        fetched(server);
        QStringList expected;
        for (int i = 1; i <= 20; ++i)
            expected.append(u"/api/sessions/conversation-%1/children"_s.arg(i));
        expected.append(u"/api/sessions/old-team/children"_s);
        EXPECT_EQ(pathsOf(server).mid(3), expected);
    }
    {
        SCOPED_TRACE("no more than a hundred teams");
        Server server;
        for (int i = 1; i <= 150; ++i)
            server.sessions.append(conversation(u"team-%1"_s.arg(i), 2'000'000 - i, {}, 1));
        const TessikWorkspaceSnapshot snapshot = fetched(server);
        const QStringList children = pathsOf(server).mid(4);
        ASSERT_EQ(children.size(), 100);
        EXPECT_EQ(children.last(), u"/api/sessions/team-100/children"_s);
        EXPECT_EQ(snapshot.notices, QStringList{Texts::moreTeams});
        EXPECT_EQ(snapshot.sessions.size(), 150);
    }
}

TEST(TessikWorkspaceFetch, ChildrenThatDoNotDescendFromTheTeamAreAllLeftOut)
{
    struct Case {
        const char* name;
        QJsonArray children;
    };
    const QList<Case> cases{
        {"a child of another team", {conversation(u"mine"_s, 5, u"team"_s), conversation(u"theirs"_s, 5, u"other"_s)}},
        {"a child without a parent", {conversation(u"mine"_s, 5, u"team"_s), conversation(u"orphan"_s, 5)}},
        {"a cycle of parents", {conversation(u"a"_s, 5, u"b"_s), conversation(u"b"_s, 5, u"a"_s)}},
        {"its own parent", {conversation(u"a"_s, 5, u"a"_s)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        server.sessions = {conversation(u"team"_s, 10, {}, 1), conversation(u"calm"_s, 9, {}, 1)};
        server.children.insert(u"team"_s, c.children);
        server.children.insert(u"calm"_s, QJsonArray{conversation(u"calm-helper"_s, 8, u"calm"_s)});
        const TessikWorkspaceSnapshot snapshot = fetched(server);
        EXPECT_EQ(snapshot.notices, QStringList{u"Subagents for Title of team: "_s + Texts::foreignSubagent});
        // The other team's children are kept.
        EXPECT_EQ(idsOf(snapshot.sessions), (QStringList{u"team"_s, u"calm"_s, u"calm-helper"_s}));
    }
}

TEST(TessikWorkspaceFetch, ASectionThatFailsBecomesItsNotice)
{
    struct Case {
        const char* name;
        QString path;
        Server::Reply reply;
        QStringList notices;
        bool personas, projects, sessions;
    };
    const QString html = TessikAPI::notTessikJSON;
    const QList<Case> cases{
        {"no contexts", u"/api/contexts"_s, failing(404, u"Not found."_s), {notAvailable(u"Projects"_s, 404)},
         true, false, true},
        {"personas refused", u"/api/personas"_s, failing(403, u"No."_s), {notAvailable(u"Agents"_s, 403)},
         false, true, true},
        {"personas broken", u"/api/personas"_s, failing(500, u"Oops."_s),
         {u"Agents: "_s + TessikFailure::http(500).errorDescription()}, false, true, true},
        {"a page of HTML", u"/api/sessions"_s, Server::htmlPage(), {u"Tasks: "_s + html}, true, true, false},
        {"a reply that breaks a rule", u"/api/contexts"_s,
         Server::json(QJsonObject{{u"contexts"_s, u"none"_s}}),
         {u"Projects: "_s + TessikWorkspaceDecoder::projects(QJsonObject{{u"contexts"_s, u"none"_s}}).error().message},
         true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        server.addPersonas(1);
        server.addProject(u"atlas"_s, u"Atlas"_s);
        server.addSessions(1);
        server.script("GET", c.path, c.reply);
        const TessikWorkspaceSnapshot snapshot = fetched(server);
        EXPECT_EQ(snapshot.notices, c.notices);
        EXPECT_EQ(snapshot.personasAvailable, c.personas);
        EXPECT_EQ(snapshot.personas.size(), c.personas ? 1 : 0);
        EXPECT_EQ(snapshot.projectsAvailable, c.projects);
        EXPECT_EQ(snapshot.projects.size(), c.projects ? 1 : 0);
        EXPECT_EQ(snapshot.sessionsAvailable, c.sessions);
        EXPECT_EQ(snapshot.sessions.size(), c.sessions ? 1 : 0);
        // Without personas no model is asked for.
        EXPECT_EQ(server.receivedOn(u"/api/runtime-config"_s).size(), c.personas ? 1 : 0);
    }
}

TEST(TessikWorkspaceFetch, AnUnreachableServerFailsEverySection)
{
    Server server;
    int sent = 0;
    const TessikAPI api = client(server, {}, [&](APIHTTPRequest, CancellationToken) -> QCoro::Task<TessikReply> {
        ++sent;
        throw APITransportError(QNetworkReply::ConnectionRefusedError, u"Could not connect to the server."_s);
        co_return TessikReply{};
    });
    const TessikWorkspaceSnapshot snapshot = fetched(server, api);
    EXPECT_EQ(snapshot.notices, (QStringList{u"Agents: Could not connect to the server."_s,
                                             u"Projects: Could not connect to the server."_s,
                                             u"Tasks: Could not connect to the server."_s}));
    EXPECT_FALSE(snapshot.personasAvailable || snapshot.projectsAvailable || snapshot.sessionsAvailable
                 || snapshot.sessionsComplete);
    EXPECT_EQ(sent, 3);
}

TEST(TessikWorkspaceFetch, ASessionRenewedIntoAnotherWorkspaceReadsNothing)
{
    Server server;
    server.addPersonas(1);
    server.addSessions(1);
    server.setCookie = Server::renewal(u"session-2"_s);
    int saved = 0;
    const TessikAPI api = client(server, [&](const TessikReply&) -> std::optional<TessikAPI::Renewal> {
        return TessikAPI::Renewal{u"ws-other"_s, [&]() -> QCoro::Task<> {
                                      ++saved;
                                      co_return;
                                  }};
    });
    const TessikWorkspaceSnapshot snapshot = fetched(server, api);
    const QString changed = TessikAPI::workspaceChanged;
    EXPECT_EQ(snapshot.notices,
              (QStringList{u"Agents: "_s + changed, u"Projects: "_s + changed, u"Tasks: "_s + changed}));
    EXPECT_TRUE(snapshot.personas.isEmpty() && snapshot.sessions.isEmpty());
    EXPECT_EQ(saved, 0);
}

TEST(TessikWorkspaceFetch, AnExpiredSessionEndsTheFetch)
{
    for (const QString& path : {u"/api/personas"_s, u"/api/contexts"_s, u"/api/sessions"_s,
                                u"/api/sessions/conversation-1/children"_s, u"/api/runtime-config"_s}) {
        SCOPED_TRACE(path.toStdString());
        Server server;
        server.addPersonas(2);
        server.addSessions(1);
        server.script("GET", path, failing(401, u"Sign in."_s));
        const auto result = fetch(server, client(server));
        EXPECT_FALSE(result->value);
        const std::optional<TessikFailure> failure = result->thrown<TessikFailure>();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), TessikFailure::Kind::signedOut);
        // Nothing is asked after the refusal.
        EXPECT_EQ(Server::pathOf(server.received().last()), path);
        EXPECT_EQ(server.receivedOn(path).size(), 1);
    }
}

TEST(TessikWorkspaceFetch, ModelsAreReadForTheFirstHundredPersonas)
{
    Server server;
    server.addPersonas(101);
    const TessikWorkspaceSnapshot snapshot = fetched(server);
    const auto asked = server.receivedOn(u"/api/runtime-config"_s);
    ASSERT_EQ(asked.size(), 100);
    EXPECT_EQ(Server::queryOf(asked.last()).value(u"scopeId"_s), u"persona:persona-100"_s);
    EXPECT_EQ(snapshot.notices, QStringList{Texts::morePersonas});
    EXPECT_EQ(snapshot.personas[99].model, u"model-100"_s);
    EXPECT_EQ(snapshot.personas[100].model, std::nullopt);
    EXPECT_EQ(snapshot.personas[100].modelIssue, std::nullopt);
}

TEST(TessikWorkspaceFetch, AModelThatCannotBeReadStaysWithItsPersona)
{
    struct Case {
        const char* name;
        Server::Reply reply;
        std::optional<QString> model;
        std::optional<QString> issue;
    };
    const QList<Case> cases{
        {"no runtime configuration", failing(404, u"Not found."_s), std::nullopt, notAvailable(u"Model"_s, 404)},
        {"another persona's scope",
         Server::json(QJsonObject{{u"scopeId"_s, u"persona:persona-2"_s},
                                  {u"effective"_s, QJsonObject{{u"modelId"_s, u"m"_s}}}}),
         std::nullopt, u"Model: "_s + Texts::noEffectiveModel},
        {"a blank model",
         Server::json(QJsonObject{{u"scopeId"_s, u"persona:persona-1"_s},
                                  {u"effective"_s, QJsonObject{{u"modelId"_s, u"  "_s}}}}),
         std::nullopt, u"Model: "_s + Texts::noEffectiveModel},
        {"a model with a reason it is unavailable",
         Server::json(QJsonObject{{u"scopeId"_s, u"persona:persona-1"_s},
                                  {u"effective"_s, QJsonObject{{u"modelId"_s, u" big-model "_s}}},
                                  {u"unavailableReason"_s, u"Over quota."_s}}),
         u"big-model"_s, u"Over quota."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        server.addPersonas(2);
        server.script("GET", u"/api/runtime-config"_s, c.reply);
        const TessikWorkspaceSnapshot snapshot = fetched(server);
        ASSERT_EQ(snapshot.personas.size(), 2);
        EXPECT_EQ(snapshot.personas[0].model, c.model);
        EXPECT_EQ(snapshot.personas[0].modelIssue, c.issue);
        EXPECT_EQ(snapshot.personas[1].model, u"model-2"_s);
        EXPECT_TRUE(snapshot.notices.isEmpty());
    }
}

TEST(TessikWorkspaceFetch, ACancelledFetchReturnsNoSnapshot)
{
    Server server;
    server.addPersonas(1);
    server.hold();
    CancellationToken cancel;
    auto result = test::begin(tessik::fetchWorkspace(client(server), connectionOf(server), cancel));
    ASSERT_TRUE(test::waitUntil([&] { return !server.received().isEmpty(); }, test::kGenerousWaitMs));
    cancel.cancel();
    server.release();
    ASSERT_TRUE(test::waitFor(result));
    EXPECT_FALSE(result->value);
    EXPECT_TRUE(result->thrown<Cancelled>());
    EXPECT_EQ(server.received().size(), 1);
}

} // namespace
} // namespace lnh::tessik_workspace_fetch_test
