#include "openclaw/OpenClawClient.h"
#include "openclaw/RemoteRunIdentity.h"

#include "engines-acp-api/ModelAPIClient.h"
#include "fixtures/openclaw/StandInGateway.h"
#include "openclaw/GatewayReplies.h"
#include "base/Async.h"
#include "model/JsonStream.h"
#include "platform/BootTimer.h"
#include "platform/InMemoryKeychain.h"
#include "support/Tasks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace lnh;
using namespace lnh::test;
using namespace Qt::StringLiterals;
using lnh::test::gatewayText::notFullyReceived;

namespace {

using Scene = StandInGateway::Scene;

const QString tooLarge = u"The gateway response is too large. Open the remaining conversation in OpenClaw."_s;
const QString reportedError =
    u"OpenClaw reported an error while responding. Check the task in the gateway before sending it again."_s;
const QString invalidRunID =
    u"The gateway returned an invalid run identity. Recovery is unavailable; the task has not been sent again."_s;
const QString changedRunID =
    u"The gateway changed the run identity during its response. Check the original task before sending again."_s;
const QString notAnAgentList = u"This URL did not return an OpenClaw agent list. Check the gateway URL and version."_s;
const QString endpointUnavailable =
    u"The OpenClaw HTTP endpoint is unavailable. Enable chatCompletions on the gateway and check the URL."_s;
const QString redirects = u"The gateway redirects to another URL. Enter the final gateway URL directly."_s;
const QString invalidAgent = u"The agent ID may only contain letters, numbers, hyphens and underscores."_s;

const QUuid conversation = QUuid(u"3B1F0C2A-9D4E-4F6B-A1C7-5E2D8B9F0A13"_s);

OpenClawConnection connectionTo(const QString& gateway, const QString& agent = u"Main"_s)
{
    return OpenClawConnection{.gateway = gateway, .agent = agent, .conversationID = conversation};
}

// What one send() saw: callbacks in the order they came, and how it ended.
struct SendOutcome {
    QStringList events; // "run:<id>" and "text:<text>"
    TaskResult<void> result;

    std::optional<QString> failure() const
    {
        const auto failure = result.thrown<RunFailure>();
        return failure ? std::optional(failure->message()) : std::nullopt;
    }
};

SendOutcome sendTo(StandInGateway& gateway, const QString& message = u"Hello"_s, CancellationToken cancel = {})
{
    SendOutcome outcome;
    auto events = std::make_shared<QStringList>();
    const OpenClawClient client;
    outcome.result = finish(client.send(
        message, connectionTo(gateway.address()), u"secret-token"_s,
        [events](RemoteRunCorrelation correlation) -> QCoro::Task<> {
            events->append(u"run:"_s + correlation.runID);
            co_return;
        },
        [events](QString text) -> QCoro::Task<> {
            events->append(u"text:"_s + text);
            co_return;
        },
        cancel));
    outcome.events = *events;
    return outcome;
}

} // namespace

TEST(OpenClawStatusRule, GivesTheOwnersTextForEachStatus)
{
    const struct {
        int status;
        QString text; // empty for success
    } cases[] = {
        {0, u"Invalid gateway response."_s},
        {200, {}},
        {204, {}},
        {299, {}},
        {401, u"Gateway access denied. Check the token and permissions."_s},
        {403, u"Gateway access denied. Check the token and permissions."_s},
        {404, endpointUnavailable},
        {405, endpointUnavailable},
        {409, u"This session is archived. Start a new conversation or restore it in OpenClaw."_s},
        {429, u"The gateway or its provider reported a limit. Try again later."_s},
        {300, redirects},
        {302, redirects},
        {308, redirects},
        {399, redirects},
        {199, u"Gateway request failed (HTTP 199)."_s},
        {400, u"Gateway request failed (HTTP 400)."_s},
        {500, u"Gateway request failed (HTTP 500)."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const Expected<void> result = OpenClawClient::checkStatus(c.status);
        if (c.text.isEmpty()) {
            EXPECT_TRUE(result.has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), RunFailure::execution(c.text));
        }
    }
}

TEST(OpenClawRules, AgentIdsAreTrimmedAndLimitedToLettersMarksDigitsHyphensAndUnderscores)
{
    const struct {
        QString agent;
        std::optional<QString> accepted;
    } cases[] = {
        {u"  Main \n"_s, u"Main"_s},
        {QString(100, u'a'), QString(100, u'a')},
        {QString(101, u'a'), std::nullopt},
        {u"Agent_Ünïcode-٣"_s, u"Agent_Ünïcode-٣"_s},
        {u"e\u0301quipe"_s, u"e\u0301quipe"_s}, // a combining mark
        {u"two words"_s, std::nullopt},
        {u"main.agent"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"   "_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent.toStdString());
        const Expected<QString> result = OpenClawClient::validateAgent(c.agent);
        if (c.accepted) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, *c.accepted);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), RunFailure::blocked(invalidAgent));
        }
    }
}

TEST(OpenClawRules, AddressRefusalsLeaveTheRunBlocked)
{
    for (const QString& address : {u"ws://localhost:18789"_s, u"http://user:pw@localhost/"_s, u"https://h.example/?"_s,
                                   u"http://192.168.1.4:18789"_s}) {
        SCOPED_TRACE(address.toStdString());
        const Expected<QUrl> url = OpenClawClient::baseURL(address);
        ASSERT_FALSE(url.has_value());
        EXPECT_TRUE(url.error().isBlocked());
    }
    EXPECT_EQ(OpenClawClient::baseURL(u" http://[::1]:18789/gw "_s).value(), QUrl(u"http://[::1]:18789/gw"_s));
}

TEST(OpenClawRules, RunIdentitiesAreShortAsciiWordsWithHyphensAndUnderscores)
{
    const QString longest = QString(198, u'a') + u"-_"_s;
    EXPECT_TRUE(openclaw::isValidRunID(longest));
    EXPECT_TRUE(openclaw::isValidRunID(u"chatcmpl-Run_42"_s));
    for (const QString& runID : QStringList{u""_s, longest + u"b"_s, u"run.1"_s, u"run 1"_s, u"rün"_s})
        EXPECT_FALSE(openclaw::isValidRunID(runID)) << runID.toStdString();
}

TEST(OpenClawRules, ACorrelationNamesTheLowercaseAgentAndConversation)
{
    OpenClawConnection connection = connectionTo(u"http://localhost:18789/gw"_s, u" Main "_s);
    connection.sshProfile = u" build-host "_s;
    const Date started = Date::fromUnixSeconds(1'800'000'000);
    const Expected<RemoteRunCorrelation> correlation = openclaw::correlation(connection, u"run-1"_s, started);
    ASSERT_TRUE(correlation.has_value());
    EXPECT_EQ(correlation->gateway, u"http://localhost:18789/gw"_s);
    EXPECT_EQ(correlation->agent, u"main"_s);
    EXPECT_EQ(correlation->conversationID, conversation);
    EXPECT_EQ(correlation->sshProfile, u"build-host"_s);
    EXPECT_EQ(correlation->sessionKey, u"agent:main:openai-user:lanternhall-3b1f0c2a-9d4e-4f6b-a1c7-5e2d8b9f0a13"_s);
    EXPECT_EQ(correlation->runID, u"run-1"_s);
    EXPECT_EQ(correlation->startedAt, started);

    EXPECT_EQ(openclaw::correlation(connection, u"run 1"_s, started).error(), RunFailure::execution(invalidRunID));
}

TEST(OpenClawRequest, TheChatRequestCarriesTheAgentSessionAndOneUserMessage)
{
    const Expected<GatewayRequest> request =
        OpenClawClient::request(connectionTo(u"https://gw.example/base"_s), u"tok"_s, u"  Hi \n"_s);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->url, QUrl(u"https://gw.example/base/v1/chat/completions"_s));
    EXPECT_EQ(request->timeout, std::chrono::seconds(900));
    EXPECT_EQ(request->header("authorization"), "Bearer tok");
    EXPECT_EQ(request->header("content-type"), "application/json");
    EXPECT_EQ(request->header("accept"), "text/event-stream");
    EXPECT_EQ(request->header("x-openclaw-agent-id"), "Main");
    EXPECT_EQ(request->header("x-openclaw-session-key"),
              "agent:main:openai-user:lanternhall-3b1f0c2a-9d4e-4f6b-a1c7-5e2d8b9f0a13");
    const QJsonObject body = QJsonDocument::fromJson(request->body).object();
    EXPECT_EQ(body.keys(), (QStringList{u"messages"_s, u"model"_s, u"stream"_s, u"user"_s}));
    EXPECT_EQ(body.value("model"_L1), u"openclaw:Main"_s);
    EXPECT_EQ(body.value("stream"_L1), true);
    EXPECT_EQ(body.value("user"_L1), u"lanternhall-3b1f0c2a-9d4e-4f6b-a1c7-5e2d8b9f0a13"_s);
    const QJsonArray messages = body.value("messages"_L1).toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject(), (QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"  Hi \n"_s}}));
}

TEST(OpenClawRequest, TheAgentListRequestIsABareGetAndAnEmptyTokenIsNotSent)
{
    const Expected<GatewayRequest> request =
        OpenClawClient::request(connectionTo(u"http://localhost:18789"_s), u""_s, std::nullopt);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->url, QUrl(u"http://localhost:18789/v1/models"_s));
    EXPECT_EQ(request->timeout, std::chrono::seconds(20));
    EXPECT_TRUE(request->headers.isEmpty());
    EXPECT_TRUE(request->body.isEmpty());

    // The agent rule applies although the list does not name the agent.
    EXPECT_EQ(OpenClawClient::request(connectionTo(u"http://localhost:18789"_s, u"a b"_s), std::nullopt, std::nullopt)
                  .error(),
              RunFailure::blocked(invalidAgent));
}

TEST(OpenClawProbe, ReadsTheTextIdsOfTheAgentList)
{
    const struct {
        const char* name;
        QByteArray reply;
        std::optional<QStringList> agents; // nothing: the agent list text
    } cases[] = {
        {"ids in order, entries without a text id left out",
         R"({"object":"list","data":[{"id":"main"},{"name":"x"},{"id":7},{"id":"writer"}]})", QStringList{u"main"_s, u"writer"_s}},
        {"an empty list", R"({"data":[]})", QStringList{}},
        {"no data", R"({"object":"list"})", std::nullopt},
        {"data not a list", R"({"data":{"id":"main"}})", std::nullopt},
        {"a text among the entries", R"({"data":[{"id":"main"},"writer"]})", std::nullopt},
        {"not an object", R"([{"id":"main"}])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInGateway gateway;
        gateway.play(StandInGateway::agentList(c.reply));
        const auto result = finish(OpenClawClient().probe(connectionTo(gateway.address()), u"tok"_s));
        ASSERT_TRUE(result.done);
        if (c.agents) {
            ASSERT_TRUE(result.value.has_value());
            EXPECT_EQ(*result.value, *c.agents);
        } else {
            ASSERT_TRUE(result.thrown<RunFailure>().has_value());
            EXPECT_EQ(result.thrown<RunFailure>()->message(), notAnAgentList);
        }
        ASSERT_EQ(gateway.received().size(), 1);
        EXPECT_EQ(gateway.received()[0].method, "GET");
        EXPECT_EQ(gateway.received()[0].target, "/v1/models");
        EXPECT_EQ(gateway.received()[0].headers.value("authorization"), "Bearer tok");
    }
}

TEST(OpenClawProbe, AReplyThatIsNotJsonFailsAsSuch)
{
    StandInGateway gateway;
    gateway.play(StandInGateway::agentList("<html>gateway</html>"));
    const auto result = finish(OpenClawClient().probe(connectionTo(gateway.address()), std::nullopt));
    EXPECT_TRUE(result.thrown<json::DecodeError>().has_value());
    EXPECT_FALSE(gateway.received()[0].headers.contains("authorization"));
}

TEST(OpenClawProbe, StatusesAndRedirectsEndTheCallAfterOneRequest)
{
    const struct {
        const char* name;
        Scene (*scene)(const StandInGateway&) = nullptr;
        QString text;
    } cases[] = {
        {"not found", [](const StandInGateway&) { return StandInGateway::status(404); }, endpointUnavailable},
        {"denied", [](const StandInGateway&) { return StandInGateway::status(401); },
         u"Gateway access denied. Check the token and permissions."_s},
        {"redirect to itself",
         [](const StandInGateway& g) { return StandInGateway::redirect(g.address(u"/elsewhere/v1/models"_s)); },
         redirects},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInGateway gateway;
        gateway.play([&gateway, &c](const StandInGateway::Received& request) {
            return request.target == "/v1/models" ? c.scene(gateway) : StandInGateway::agentList(R"({"data":[]})");
        });
        const auto result = finish(OpenClawClient().probe(connectionTo(gateway.address()), std::nullopt));
        ASSERT_TRUE(result.thrown<RunFailure>().has_value());
        EXPECT_EQ(*result.thrown<RunFailure>(), RunFailure::execution(c.text));
        EXPECT_EQ(gateway.received().size(), 1);
    }
}

TEST(OpenClawSend, StreamsTheReplyAndSendsOneRequest)
{
    StandInGateway gateway;
    gateway.play(StandInGateway::stream({": keep-alive", StandInGateway::chunk(u"run-1"_s, u"Hel"_s), "",
                                         StandInGateway::chunk(u"run-1"_s, u"lo "_s), "data: [DONE]"}));
    const SendOutcome outcome = sendTo(gateway, u"Write the summary"_s);
    ASSERT_TRUE(outcome.result.value.has_value()) << outcome.failure().value_or(u"?"_s).toStdString();
    EXPECT_EQ(outcome.events, (QStringList{u"run:run-1"_s, u"text:Hel"_s, u"text:lo "_s}));

    ASSERT_EQ(gateway.received().size(), 1);
    const StandInGateway::Received& request = gateway.received()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/chat/completions");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer secret-token");
    EXPECT_EQ(request.headers.value("accept"), "text/event-stream");
    EXPECT_EQ(request.headers.value("x-openclaw-agent-id"), "Main");
    EXPECT_EQ(request.headers.value("x-openclaw-session-key"),
              "agent:main:openai-user:lanternhall-3b1f0c2a-9d4e-4f6b-a1c7-5e2d8b9f0a13");
    EXPECT_FALSE(request.headers.contains("cookie"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("messages"_L1).toArray()[0].toObject().value("content"_L1), u"Write the summary"_s);
}

TEST(OpenClawSend, EventStreamCases)
{
    const struct {
        const char* name;
        QList<QByteArray> lines;
        QByteArray lineBreak = "\n";
        QStringList events;
        std::optional<QString> failure;
    } cases[] = {
        {"carriage returns end lines", {StandInGateway::chunk(u"r1"_s, u"a"_s), "data: [DONE]"}, "\r", {u"run:r1"_s, u"text:a"_s}},
        {"both end one line", {StandInGateway::chunk(u"r1"_s, u"a"_s), "", "data: [DONE]"}, "\r\n", {u"run:r1"_s, u"text:a"_s}},
        {"payload trimmed of spaces and tabs, text kept as sent",
         {"data:\t{\"choices\":[{\"delta\":{\"content\":\"  x  \"}}]}  ", "data:[DONE]\t"}, "\n", {u"text:  x  "_s}},
        {"comments, event lines and blank lines skipped",
         {": ping", "event: message", "", "id: 4", StandInGateway::chunk({}, u"a"_s), "data: [DONE]"}, "\n", {u"text:a"_s}},
        {"chunks without an identity still deliver text",
         {StandInGateway::chunk({}, u"a"_s), StandInGateway::chunk(u"r1"_s, u"b"_s), StandInGateway::chunk({}, u"c"_s), "data: [DONE]"}, "\n",
         {u"text:a"_s, u"run:r1"_s, u"text:b"_s, u"text:c"_s}},
        {"the identity is reported once, before its text",
         {StandInGateway::chunk(u"r1"_s, {}), StandInGateway::chunk(u"r1"_s, u"a"_s), StandInGateway::chunk(u"r1"_s, u"b"_s), "data: [DONE]"}, "\n",
         {u"run:r1"_s, u"text:a"_s, u"text:b"_s}},
        {"payloads that are not objects skipped, empty content ignored",
         {"data: 42", "data: [1,2]", "data: \"x\"", StandInGateway::chunk({}, u""_s), StandInGateway::chunk({}, u"a"_s), "data: [DONE]"}, "\n",
         {u"text:a"_s}},
        {"several choices of one chunk", {R"(data: {"choices":[{"delta":{"content":"a"}},{"delta":{}},{"x":1},{"delta":{"content":"b"}}]})", "data: [DONE]"}, "\n",
         {u"text:a"_s, u"text:b"_s}},
        {"done before any text", {StandInGateway::chunk(u"r1"_s, {}), "data: [DONE]"}, "\n", {u"run:r1"_s}, notFullyReceived},
        {"end without done after text", {StandInGateway::chunk(u"r1"_s, u"a"_s)}, "\n", {u"run:r1"_s, u"text:a"_s}, notFullyReceived},
        {"a changed identity", {StandInGateway::chunk(u"r1"_s, u"a"_s), StandInGateway::chunk(u"r2"_s, u"b"_s), "data: [DONE]"}, "\n",
         {u"run:r1"_s, u"text:a"_s}, changedRunID},
        {"an identity with a space", {StandInGateway::chunk(u"run 1"_s, u"a"_s), "data: [DONE]"}, "\n", {}, invalidRunID},
        {"an error member, even null",
         {StandInGateway::chunk({}, u"a"_s), R"(data: {"error":null,"choices":[{"delta":{"content":"b"}}]})", "data: [DONE]"}, "\n",
         {u"text:a"_s}, reportedError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInGateway gateway;
        gateway.play(StandInGateway::stream(c.lines, c.lineBreak));
        const SendOutcome outcome = sendTo(gateway);
        ASSERT_TRUE(outcome.result.done);
        EXPECT_EQ(outcome.events, c.events);
        EXPECT_EQ(outcome.failure(), c.failure);
        if (!c.failure)
            EXPECT_TRUE(outcome.result.value.has_value());
        EXPECT_EQ(gateway.received().size(), 1);
    }
}

TEST(OpenClawSend, AnEventThatIsNotJsonEndsTheCall)
{
    StandInGateway gateway;
    gateway.play(StandInGateway::stream({StandInGateway::chunk({}, u"a"_s), "data: {broken", "data: [DONE]"}));
    const SendOutcome outcome = sendTo(gateway);
    EXPECT_EQ(outcome.events, QStringList{u"text:a"_s});
    EXPECT_TRUE(outcome.result.thrown<json::DecodeError>().has_value());
}

TEST(OpenClawSend, EveryLineCountsTowardTheLimitButNotItsBreak)
{
    // The lines' own bytes add up to `total`; their breaks come on top and do not count.
    const auto streamOf = [](qint64 total) {
        const QByteArray last = StandInGateway::chunk({}, u"a"_s);
        const QByteArray done = "data: [DONE]";
        QList<QByteArray> lines{last};
        qint64 left = total - last.size() - done.size();
        while (left > 0) {
            const qint64 size = std::min<qint64>(left, 999);
            lines.append(':' + QByteArray(size - 1, 'x'));
            left -= size;
        }
        lines.append(done);
        return lines;
    };
    {
        StandInGateway gateway;
        gateway.play(StandInGateway::stream(streamOf(2'000'000), "\r\n"));
        const SendOutcome outcome = sendTo(gateway);
        EXPECT_TRUE(outcome.result.value.has_value()) << outcome.failure().value_or(u"?"_s).toStdString();
    }
    {
        StandInGateway gateway;
        gateway.play(StandInGateway::stream(streamOf(2'000'001), "\r\n"));
        const SendOutcome outcome = sendTo(gateway);
        EXPECT_EQ(outcome.failure(), tooLarge);
        EXPECT_EQ(outcome.events, QStringList{u"text:a"_s});
    }
}

TEST(OpenClawSend, AnEndlessLineIsRefusedWithoutWaitingForItsEnd)
{
    StandInGateway gateway;
    // Never ends while the client reads: the limit must stop it, not the end of the body.
    Scene scene = StandInGateway::stream({"data: " + QByteArray(2'100'000, 'x')}, "", Scene::Ending::hang);
    gateway.play(scene);
    const SendOutcome outcome = sendTo(gateway);
    EXPECT_EQ(outcome.failure(), tooLarge);
}

TEST(OpenClawSend, AnIdentityThenADroppedConnectionReportsTheRunAndTheLoss)
{
    StandInGateway gateway;
    gateway.play(StandInGateway::stream({StandInGateway::chunk(u"run-7"_s, u"Working"_s)}, "\n", Scene::Ending::drop));
    const SendOutcome outcome = sendTo(gateway);
    EXPECT_EQ(outcome.events, (QStringList{u"run:run-7"_s, u"text:Working"_s}));
    EXPECT_EQ(outcome.failure(), notFullyReceived);
    EXPECT_EQ(gateway.received().size(), 1);
}

TEST(OpenClawSend, FailureStatusesAndRedirectsAreNeverFollowedOrRepeated)
{
    const struct {
        int status;
        QString text;
    } cases[] = {
        {404, endpointUnavailable},
        {409, u"This session is archived. Start a new conversation or restore it in OpenClaw."_s},
        {429, u"The gateway or its provider reported a limit. Try again later."_s},
        {307, redirects},
        {502, u"Gateway request failed (HTTP 502)."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        StandInGateway gateway;
        gateway.play([&](const StandInGateway::Received& request) {
            if (request.target != "/v1/chat/completions")
                return StandInGateway::stream({StandInGateway::chunk(u"r1"_s, u"a"_s), "data: [DONE]"});
            Scene scene = StandInGateway::status(c.status);
            if (c.status == 307)
                scene.headers.append({"Location", gateway.address(u"/other/v1/chat/completions"_s).toUtf8()});
            return scene;
        });
        const SendOutcome outcome = sendTo(gateway);
        EXPECT_EQ(outcome.failure(), c.text);
        EXPECT_TRUE(outcome.events.isEmpty());
        EXPECT_EQ(gateway.received().size(), 1);
    }
}

TEST(OpenClawSend, TheWholeCallEndsAfterNineHundredSecondsEvenWhileTextKeepsComing)
{
    ManualBootTimers timers;
    StandInGateway gateway;
    gateway.play(StandInGateway::stream({StandInGateway::chunk(u"r1"_s, u"a"_s)}, "\n", Scene::Ending::hang));
    auto events = std::make_shared<QStringList>();
    const auto result = begin(OpenClawClient().send(
        u"Hi"_s, connectionTo(gateway.address()), std::nullopt, {},
        [events](QString text) -> QCoro::Task<> {
            events->append(text);
            co_return;
        }));
    ASSERT_TRUE(waitUntil([&] { return !events->isEmpty(); }, kGenerousWaitMs));
    EXPECT_FALSE(result->done);
    EXPECT_TRUE(timers.armed().contains(std::chrono::milliseconds(std::chrono::seconds(900))));
    timers.fire(std::chrono::seconds(900));
    ASSERT_TRUE(waitFor(result));
    const auto failure = result->thrown<APITransportError>();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code(), QNetworkReply::TimeoutError);
    EXPECT_EQ(gateway.received().size(), 1);
}

TEST(OpenClawSend, CancellingEndsTheCallWithoutAnotherRequest)
{
    StandInGateway gateway;
    gateway.play(StandInGateway::stream({StandInGateway::chunk(u"r1"_s, u"a"_s)}, "\n", Scene::Ending::hang));
    const CancellationToken cancel;
    auto events = std::make_shared<QStringList>();
    const auto result = begin(OpenClawClient().send(
        u"Hi"_s, connectionTo(gateway.address()), std::nullopt, {},
        [events](QString text) -> QCoro::Task<> {
            events->append(text);
            co_return;
        },
        cancel));
    ASSERT_TRUE(waitUntil([&] { return !events->isEmpty(); }, kGenerousWaitMs));
    cancel.cancel();
    ASSERT_TRUE(waitFor(result));
    EXPECT_TRUE(result->thrown<Cancelled>().has_value());
    EXPECT_EQ(gateway.received().size(), 1);
}

TEST(OpenClawSend, RuleErrorsComeBeforeAnyRequest)
{
    StandInGateway gateway;
    const OpenClawClient client;
    const auto noText = [](QString) -> QCoro::Task<> { co_return; };
    const auto badAgent = finish(client.send(u"Hi"_s, connectionTo(gateway.address(), u"a.b"_s), std::nullopt, {}, noText));
    EXPECT_EQ(*badAgent.thrown<RunFailure>(), RunFailure::blocked(invalidAgent));
    const auto badAddress =
        finish(client.send(u"Hi"_s, connectionTo(u"http://10.0.0.2:18789"_s), std::nullopt, {}, noText));
    EXPECT_EQ(*badAddress.thrown<RunFailure>(),
              RunFailure::blocked(u"For remote gateways, use HTTPS or an SSH tunnel to localhost."_s));
    EXPECT_TRUE(gateway.received().isEmpty());
}

namespace {

struct GatewaySecretTest : ::testing::Test {
    GatewaySecretTest() { Keychain::setShared(keychain); }
    ~GatewaySecretTest() override { Keychain::setShared(nullptr); }

    std::optional<QString> stored(const QString& service, const QString& account)
    {
        return finish(keychain->read(service, account)).value.value().value();
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
};

const QString credentialsUnavailable =
    u"Gateway credentials are unavailable. Unlock the system keyring, then use Allow keyring access in "
    u"Connection."_s;

} // namespace

TEST_F(GatewaySecretTest, GatewayTokensAreSavedAndReadUnderTheCurrentService)
{
    ASSERT_TRUE(finish(GatewaySecret::save(u"tok-1"_s, u"ID-1"_s)).value.has_value());
    EXPECT_EQ(stored(u"local.tallowmere.openclaw.apple"_s, u"ID-1"_s), u"tok-1"_s);
    EXPECT_EQ(keychain->accessOf(u"local.tallowmere.openclaw.apple"_s, u"ID-1"_s),
              KeychainAccess::afterFirstUnlockThisDeviceOnly);
    ASSERT_TRUE(finish(GatewaySecret::save(u"tok-2"_s, u"ID-1"_s)).value.has_value());
    EXPECT_EQ(finish(GatewaySecret::read(u"ID-1"_s)).value, std::optional(std::optional(u"tok-2"_s)));
    EXPECT_EQ(keychain->size(), 1);
}

TEST_F(GatewaySecretTest, ALegacyTokenIsReadAndCopiedToTheCurrentServiceAndKept)
{
    finish(keychain->save(u"local.tallowmere.openclaw"_s, u"OLD"_s, u"legacy-token"_s));
    EXPECT_EQ(finish(GatewaySecret::read(u"OLD"_s)).value, std::optional(std::optional(u"legacy-token"_s)));
    EXPECT_EQ(stored(u"local.tallowmere.openclaw.apple"_s, u"OLD"_s), u"legacy-token"_s);
    EXPECT_EQ(stored(u"local.tallowmere.openclaw"_s, u"OLD"_s), u"legacy-token"_s);
}

TEST_F(GatewaySecretTest, MissingOrRefusedTokensLeaveTheRunBlockedAndNoIdReadsNothing)
{
    EXPECT_EQ(*finish(GatewaySecret::read(u"NONE"_s)).thrown<RunFailure>(), RunFailure::blocked(credentialsUnavailable));

    finish(keychain->save(u"local.tallowmere.openclaw.apple"_s, u"ID"_s, u"tok"_s));
    keychain->setFailure(KeychainError{KeychainError::Kind::denied, u"Locked."_s});
    EXPECT_EQ(*finish(GatewaySecret::read(u"ID"_s)).thrown<RunFailure>(), RunFailure::blocked(credentialsUnavailable));
    // Without an id the keychain is not asked, so even a refusing one answers nothing.
    const auto none = finish(GatewaySecret::read(std::nullopt));
    ASSERT_TRUE(none.value.has_value());
    EXPECT_FALSE(none.value->has_value());

    EXPECT_EQ(*finish(GatewaySecret::save(u"tok"_s, u"ID"_s)).thrown<RunFailure>(),
              RunFailure::execution(u"Could not save gateway credentials in the system keyring (3)."_s));
}

// A keychain that, like the system's, lets other work run while each operation is under way.
class SlowKeychain final : public Keychain {
protected:
    QCoro::Task<KeychainResult<void>> saveItem(QString service, QString account, QString secret,
                                               KeychainAccess) override
    {
        co_await pause();
        items_.insert({service, account}, secret);
        co_return KeychainResult<void>();
    }
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString service, QString account) override
    {
        co_await pause();
        const auto found = items_.constFind({service, account});
        co_return found == items_.cend() ? std::nullopt : std::optional(*found);
    }
    QCoro::Task<KeychainResult<void>> removeItem(QString service, QString account) override
    {
        co_await pause();
        items_.remove({service, account});
        co_return KeychainResult<void>();
    }

private:
    static QCoro::Task<> pause()
    {
        // A settled completion still resumes its awaiter from the event loop.
        const Completion<> settled;
        settled.complete();
        co_await settled;
    }

    QHash<std::pair<QString, QString>, QString> items_;
};

TEST(GatewaySecret, OperationsTakeTheKeychainOneAtATime)
{
    const auto keychain = std::make_shared<SlowKeychain>();
    Keychain::setShared(keychain);
    const std::shared_ptr<void> restore(nullptr, [](void*) { Keychain::setShared(nullptr); });
    finish(keychain->save(u"local.tallowmere.openclaw"_s, u"OLD"_s, u"legacy"_s));
    // Started together: the read copies the legacy token before the save replaces it, never after.
    const auto read = begin(GatewaySecret::read(u"OLD"_s));
    const auto save = begin(GatewaySecret::save(u"new"_s, u"OLD"_s));
    ASSERT_TRUE(waitFor(read) && waitFor(save));
    EXPECT_EQ(read->value, std::optional(std::optional(u"legacy"_s)));
    EXPECT_EQ(finish(keychain->read(u"local.tallowmere.openclaw.apple"_s, u"OLD"_s)).value.value().value(), u"new"_s);
}

TEST(OpenClawSend, NoTextIsHandedOnUntilTheRunIdentityHasBeenTaken)
{
    StandInGateway gateway;
    gateway.play(StandInGateway::stream({StandInGateway::chunk(u"run-1"_s, u"first"_s), StandInGateway::chunk(u"run-1"_s, u"second"_s), "data: [DONE]"}));
    // The caller stores the identity before any text, which takes a while: text must wait for it.
    const Completion<> stored;
    auto events = std::make_shared<QStringList>();
    const auto result = begin(OpenClawClient().send(
        u"Hi"_s, connectionTo(gateway.address()), std::nullopt,
        [events, stored](RemoteRunCorrelation correlation) -> QCoro::Task<> {
            events->append(u"run:"_s + correlation.runID);
            co_await stored;
            events->append(u"stored"_s);
        },
        [events](QString text) -> QCoro::Task<> {
            events->append(u"text:"_s + text);
            co_return;
        }));
    ASSERT_TRUE(waitUntil([&] { return !events->isEmpty(); }, kGenerousWaitMs));
    // The whole reply has long arrived; still nothing past the identity.
    ASSERT_TRUE(waitUntil([&] { return gateway.received().size() == 1; }, kGenerousWaitMs));
    EXPECT_EQ(*events, QStringList{u"run:run-1"_s});
    stored.complete();
    ASSERT_TRUE(waitFor(result));
    EXPECT_TRUE(result->value.has_value());
    EXPECT_EQ(*events, (QStringList{u"run:run-1"_s, u"stored"_s, u"text:first"_s, u"text:second"_s}));
}
