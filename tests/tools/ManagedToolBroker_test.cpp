#include "base/Async.h"
#include "model/RunFailure.h"
#include "platform/BootTimer.h"
#include "support/FailingTakes.h"
#include "support/OtherAccount.h"
#include "support/Tasks.h"
#include "tools/BrokerTestSupport.h"
#include "tools/ManagedToolBroker.h"
#include "tools/ManagedTools.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace lnh {
namespace {

using namespace test;
using namespace std::chrono_literals;

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// The text of the first content item of a tools/call response.
QString resultText(const std::optional<QJsonObject>& response)
{
    return response->value("result").toObject().value("content").toArray().first().toObject().value("text").toString();
}

// The broker's tools: "echo" answers with its arguments, "hold" waits until the test releases it.
struct Tools {
    int held = 0;
    QList<Completion<>> gates;
    QJsonObject bigResult;

    std::shared_ptr<ManagedToolBroker> start(ManagedBrokerLimits limits = {})
    {
        QList<QJsonObject> definitions;
        for (const char* name : {"echo", "hold", "big"})
            definitions.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                                           {QStringLiteral("description"), QStringLiteral("test")},
                                           {QStringLiteral("inputSchema"), QJsonObject{}},
                                           {QStringLiteral("title"), QStringLiteral("dropped")}});
        return ManagedToolBroker::start(definitions, [this](QString name, QJsonObject arguments, CancellationToken) -> QCoro::Task<QJsonObject> {
            if (name == QLatin1String("hold")) {
                ++held;
                const Completion<> gate;
                gates.append(gate);
                co_await gate;
            }
            if (name == QLatin1String("big"))
                co_return QJsonObject(bigResult);
            co_return QJsonObject{{QStringLiteral("content"),
                                   QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                          {QStringLiteral("text"), QString::fromUtf8(rpc(arguments))}}}}};
        }, limits);
    }
};

class BrokerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        broker = tools.start(limits);
        ASSERT_TRUE(broker->endpoint());
        port = quint16(broker->endpoint()->port());
    }
    void TearDown() override { broker->close(); }

    std::optional<QJsonObject> respond(const QJsonObject& request)
    {
        return *finish(broker->respond(request)).value;
    }
    RawAnswer post(const QByteArray& body, const QByteArray& extraHeaders = {})
    {
        return exchange(port, request(broker->token(), body, extraHeaders));
    }

    // The limits lie far beyond any test's length and the broker's timer waits for the test: a
    // test reaches a limit through the broker's clock seam, and a slow machine never reaches one.
    const ManagedBrokerLimits limits{120s, 900s, 120s};
    ManualBootTimers timers;
    Tools tools;
    std::shared_ptr<ManagedToolBroker> broker;
    quint16 port = 0;
};

TEST_F(BrokerTest, EndpointAndToken)
{
    EXPECT_EQ(broker->endpoint()->toString(), QStringLiteral("http://127.0.0.1:%1/rpc").arg(port));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(broker->token()).hasMatch());
    EXPECT_NE(broker->token(), tools.start()->token());
}

TEST_F(BrokerTest, JsonRpcAnswers)
{
    const struct {
        const char* request;
        const char* response; // nullptr: no response
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
         R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"lanternhall","version":"1.0"}}})"},
        {R"({"id":"a","method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
         R"({"jsonrpc":"2.0","id":"a","result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"lanternhall","version":"1.0"}}})"},
        {R"({"id":2,"method":"initialize","params":[]})",
         R"({"jsonrpc":"2.0","id":2,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"lanternhall","version":"1.0"}}})"},
        {R"({"id":3,"method":"ping"})", R"({"jsonrpc":"2.0","id":3,"result":{}})"},
        {R"({"method":"notifications/initialized"})", nullptr},
        {R"({"method":"notifications/cancelled","params":{"requestId":99}})", nullptr},
        {R"({"id":4,"method":"notifications/cancelled","params":{"requestId":99}})", nullptr},
        {R"({"method":"tools/call","params":{"name":"echo"}})", nullptr},
        {R"({"id":5,"method":"resources/list"})", R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not supported."}})"},
        {R"({"id":6})", R"({"jsonrpc":"2.0","id":6,"error":{"code":-32600,"message":"Invalid request."}})"},
        {R"({"method":7})", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request."}})"},
        {R"({"id":null,"method":"tools/call","params":{"name":"echo"}})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32602,"message":"Invalid tool request."}})"},
        {R"({"id":{"a":1},"method":"tools/call","params":{"name":"echo"}})",
         R"({"jsonrpc":"2.0","id":{"a":1},"error":{"code":-32602,"message":"Invalid tool request."}})"},
        {R"({"id":7,"method":"tools/call","params":{"name":5}})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid tool request."}})"},
        {R"({"id":8,"method":"tools/call","params":{"name":"echo","arguments":[1]}})",
         R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"Invalid tool request."}})"},
        {R"({"id":9,"method":"tools/call","params":{"name":"echo","arguments":{"x":1}}})",
         R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":"{\"x\":1}"}]}})"},
        {R"({"id":10,"method":"tools/call","params":{"name":"nope"}})",
         R"({"jsonrpc":"2.0","id":10,"result":{"content":[{"type":"text","text":"This tool is not available to this agent."}],"isError":true}})"},
    };
    for (const auto& c : cases) {
        const std::optional<QJsonObject> response = respond(parse(c.request));
        if (c.response)
            EXPECT_EQ(response, parse(c.response)) << c.request;
        else
            EXPECT_FALSE(response) << c.request;
    }
    const QJsonArray listed = respond(parse(R"({"id":1,"method":"tools/list"})"))->value("result")["tools"].toArray();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].toObject().keys(), (QStringList{"description", "inputSchema", "name"}));
}

TEST_F(BrokerTest, RequestKeysKeepStringAndNumberApart)
{
    EXPECT_EQ(ManagedToolBroker::requestKey(7), QStringLiteral("7"));
    EXPECT_EQ(ManagedToolBroker::requestKey(QStringLiteral("7")), QStringLiteral("\"7\""));
    EXPECT_EQ(ManagedToolBroker::requestKey(true), QStringLiteral("true"));
    EXPECT_FALSE(ManagedToolBroker::requestKey(QJsonValue(QJsonValue::Null)));
    // A number id's key is its compact text as the encoder writes the decoded value, whether it
    // was read as a whole number or not.
    for (const char* text : {"0", "-3", "9007199254740993", "1000000", "1e6", "2.5", "1.0", "-0"}) {
        const QJsonArray decoded = QJsonDocument::fromJson(QByteArray("[") + text + "]").array();
        const QByteArray encoded = QJsonDocument(decoded).toJson(QJsonDocument::Compact);
        EXPECT_EQ(ManagedToolBroker::requestKey(decoded.at(0)), QString::fromUtf8(encoded.sliced(1, encoded.size() - 2))) << text;
    }

    const auto number = begin(broker->respond(parse(R"({"id":7,"method":"tools/call","params":{"name":"hold"}})")));
    const auto string = begin(broker->respond(parse(R"({"id":"7","method":"tools/call","params":{"name":"hold"}})")));
    ASSERT_TRUE(waitUntil([&] { return tools.held == 2; }));
    EXPECT_EQ(respond(parse(R"({"id":7,"method":"tools/call","params":{"name":"echo"}})")),
              parse(R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid tool request."}})"));
    // Cancelling the number id stops that call alone; it is still answered.
    EXPECT_FALSE(respond(parse(R"({"method":"notifications/cancelled","params":{"requestId":7}})")));
    ASSERT_TRUE(waitUntil([&] { return number->done; }));
    EXPECT_EQ(resultText(*number->value), QStringLiteral("The managed tool call was cancelled."));
    EXPECT_FALSE(string->done);
    tools.gates[1].complete();
    ASSERT_TRUE(waitUntil([&] { return string->done; }));
    EXPECT_EQ(resultText(*string->value), QStringLiteral("{}"));
}

TEST_F(BrokerTest, HeaderRulesAndStatuses)
{
    const QByteArray ping = R"({"id":1,"method":"ping"})";
    const QByteArray token = broker->token().toLatin1();
    const QByteArray length = QByteArray::number(ping.size());
    const auto raw = [&](const QByteArray& head, const QByteArray& body) -> QByteArray { return head + "\r\n\r\n" + body; };
    const QByteArray good = "Content-Type: application/json\r\nContent-Length: " + length + "\r\nAuthorization: Bearer " + token;
    QByteArray lastDiffers = token;
    lastDiffers.back() = lastDiffers.back() == 'A' ? 'B' : 'A';
    QByteArray firstDiffers = token;
    firstDiffers.front() = firstDiffers.front() == 'A' ? 'B' : 'A';

    // The header block padded so that its blank line ends at byte `end`.
    const auto padded = [](const QByteArray& head, qsizetype end) -> QByteArray {
        return head + QByteArray(end - head.size() - 4, 'p') + "\r\n\r\n";
    };
    const struct {
        const char* label;
        QByteArray bytes;
        int status;
    } cases[] = {
        {"valid", raw("POST /rpc HTTP/1.1\r\n" + good, ping), 200},
        {"upper-case media type with charset",
         raw("POST /rpc HTTP/1.1\r\ncontent-type:APPLICATION/JSON; charset=utf-8\r\nContent-Length:\t" + length
                 + "\r\nAUTHORIZATION: Bearer " + token, ping), 200},
        {"notification", raw("POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 40\r\nAuthorization: Bearer " + token,
                             R"({"method":"notifications/initialized"}  )"), 204},
        {"lower-case request line", raw("post /rpc HTTP/1.1\r\n" + good, ping), 403},
        {"slash after the path", raw("POST /rpc/ HTTP/1.1\r\n" + good, ping), 403},
        {"HTTP/1.0", raw("POST /rpc HTTP/1.0\r\n" + good, ping), 403},
        {"line without colon", raw("POST /rpc HTTP/1.1\r\n" + good + "\r\nX-Junk", ping), 403},
        {"origin", raw("POST /rpc HTTP/1.1\r\n" + good + "\r\nOrigin: http://127.0.0.1", ping), 403},
        {"transfer-encoding", raw("POST /rpc HTTP/1.1\r\n" + good + "\r\nTransfer-Encoding: identity", ping), 403},
        {"header twice in other case", raw("POST /rpc HTTP/1.1\r\n" + good + "\r\ncontent-length: " + length, ping), 403},
        {"length zero", raw("POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 0\r\nAuthorization: Bearer " + token, ""), 403},
        {"length over 1 MiB", raw("POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 1048577\r\nAuthorization: Bearer " + token, ping), 403},
        {"space inside length", raw("POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 2 4\r\nAuthorization: Bearer " + token, ping), 403},
        {"other content type", raw("POST /rpc HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: " + length + "\r\nAuthorization: Bearer " + token, ping), 403},
        {"missing token", raw("POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + length, ping), 403},
        {"lower-case scheme", raw("POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + length + "\r\nAuthorization: bearer " + token, ping), 403},
        {"token one short", raw("POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + length + "\r\nAuthorization: Bearer " + token.chopped(1), ping), 403},
        {"last character differs", raw("POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + length + "\r\nAuthorization: Bearer " + lastDiffers, ping), 403},
        {"first character differs", raw("POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + length + "\r\nAuthorization: Bearer " + firstDiffers, ping), 403},
        {"header not UTF-8", raw("POST /rpc HTTP/1.1\r\n" + good + "\r\nX-Name: \xff", ping), 403},
        {"body not an object", raw("POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 3\r\nAuthorization: Bearer " + token, "[1]"), 400},
        {"one byte after the body", raw("POST /rpc HTTP/1.1\r\n" + good, ping + "x"), 400},
        {"no header end in 16,385 bytes", QByteArray(16385, 'x'), 413},
        {"header end at byte 16,385", padded("POST /rpc HTTP/1.1\r\n" + good + "\r\nX-Pad: ", 16385) + ping, 403},
    };
    for (const auto& c : cases) {
        const RawAnswer answer = exchange(port, c.bytes);
        EXPECT_EQ(answer.status(), c.status) << c.label;
        EXPECT_TRUE(answer.closed) << c.label;
        if (c.status != 200) {
            EXPECT_EQ(answer.body(), QByteArray()) << c.label;
            const QByteArray reason = c.status == 204 ? "No Content" : "Request Rejected";
            EXPECT_TRUE(answer.bytes.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(c.status) + ' ' + reason + "\r\n"))) << c.label;
        }
    }
}

TEST_F(BrokerTest, ResponseBytesAndOneByteChunks)
{
    const QByteArray ping = R"({"id":1,"method":"ping"})";
    const QByteArray expected = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 36\r\n"
                                "Connection: close\r\nCache-Control: no-store\r\n\r\n{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}";
    EXPECT_EQ(exchange(port, request(broker->token(), ping)).bytes, expected);
    EXPECT_EQ(exchange(port, request(broker->token(), ping), 1).bytes, expected);
}

TEST_F(BrokerTest, WireBodyIsTheCompactEncodingOfTheAnswer)
{
    // A success goes out as the encoder would write the whole response object, whatever the id
    // and the result hold; the bridge relays such a body byte for byte.
    const char* requests[] = {
        R"({"id":1,"method":"ping"})",
        R"({"id":-3,"method":"ping"})",
        R"({"id":9007199254740993,"method":"ping"})",
        R"({"id":1e300,"method":"ping"})",
        R"({"id":2.5,"method":"ping"})",
        R"({"id":-0,"method":"ping"})",
        R"({"id":null,"method":"ping"})",
        R"({"id":{"b":[1,"x"],"a":true},"method":"ping"})",
        R"({"id":"q\"\\\n\u0001é😀","method":"ping"})",
        R"({"id":"a","method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
        R"({"id":2,"method":"tools/list"})",
        R"({"id":"\u2028","method":"tools/call","params":{"name":"echo","arguments":{"z":"é\t","a":[1.5,null]}}})",
        R"({"id":4,"method":"tools/call","params":{"name":"nope"}})",
        R"({"id":5,"method":"resources/list"})",
        R"({"method":7})",
    };
    for (const char* text : requests) {
        const QJsonObject object = parse(text);
        ASSERT_FALSE(object.isEmpty()) << text;
        const RawAnswer answer = post(text);
        EXPECT_EQ(answer.status(), 200) << text;
        EXPECT_EQ(answer.body(), rpc(*respond(object))) << text;
    }
}

TEST_F(BrokerTest, LargestRequestIsAccepted)
{
    QJsonObject body = parse(R"({"id":1,"method":"ping"})");
    body.insert(QStringLiteral("pad"), QString());
    const qsizetype bare = rpc(body).size();
    body.insert(QStringLiteral("pad"), QString(1048576 - bare, u'p'));
    const QByteArray bytes = rpc(body);
    ASSERT_EQ(bytes.size(), 1048576);
    QByteArray head = request(broker->token(), bytes).chopped(bytes.size());
    head.chop(2); // the blank line goes back after the padding header
    head += "X-Pad: ";
    head += QByteArray(16384 - head.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(head.size(), 16384);
    EXPECT_EQ(exchange(port, head + bytes).status(), 200);
}

TEST_F(BrokerTest, OversizeResponseIs500)
{
    tools.bigResult = QJsonObject{{QStringLiteral("content"), QJsonArray{}}, {QStringLiteral("pad"), QString(1048576 - 23, u'p')}};
    ASSERT_EQ(ManagedTools::compact(tools.bigResult).size(), 1048576);
    // {"id":"…","jsonrpc":"2.0","result":…} is 35 bytes around the id text and the result.
    const QString id(1052673 - 1048576 - 35, u'i');
    const QByteArray call = rpc(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("method"), QStringLiteral("tools/call")},
                                            {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), QStringLiteral("big")}}}});
    const RawAnswer over = post(call);
    EXPECT_EQ(over.status(), 500);
    EXPECT_EQ(over.body(), QByteArray());
    const QByteArray fits = rpc(QJsonObject{{QStringLiteral("id"), id.chopped(1)}, {QStringLiteral("method"), QStringLiteral("tools/call")},
                                            {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), QStringLiteral("big")}}}});
    const RawAnswer answer = post(fits);
    EXPECT_EQ(answer.status(), 200);
    EXPECT_EQ(answer.body().size(), 1052672);
}

TEST_F(BrokerTest, SilentClientIsClosedWithoutResponse)
{
    const auto beforeConnecting = BootTimer::now();
    const auto socket = connectTo(port);
    socket->write("POST /rpc HTTP/1.1\r\n");
    ASSERT_TRUE(waitUntil([&] { return broker->openConnections() == 1; }));
    const auto accepted = BootTimer::now();
    broker->expire(beforeConnecting + limits.request - 1ms);
    EXPECT_EQ(broker->openConnections(), 1) << "not before its limit";
    broker->expire(accepted + limits.request);
    const RawAnswer answer = collect(*socket);
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.bytes, QByteArray());
}

TEST_F(BrokerTest, EachConnectionKeepsItsOwnTimeLimit)
{
    // Two silent clients, the second connected after the first: the first one's expiry must not
    // take the second along, and the broker's timer then watches for the second one's limit.
    const auto first = connectTo(port);
    ASSERT_TRUE(waitUntil([&] { return broker->openConnections() == 1; }));
    const auto between = BootTimer::now();
    const auto second = connectTo(port);
    ASSERT_EQ(second->state(), QAbstractSocket::ConnectedState);
    ASSERT_TRUE(waitUntil([&] { return broker->openConnections() == 2; }));
    const auto afterBoth = BootTimer::now();
    ASSERT_EQ(timers.armed().size(), 1) << "one timer for every connection";

    broker->expire(between + limits.request);
    const RawAnswer firstAnswer = collect(*first);
    EXPECT_TRUE(firstAnswer.closed);
    EXPECT_EQ(broker->openConnections(), 1);
    EXPECT_EQ(second->state(), QAbstractSocket::ConnectedState);

    // The timer, set for the first one's limit, finds the second one's still ahead and waits for
    // that instead.
    ASSERT_EQ(timers.fire(), 1);
    EXPECT_EQ(broker->openConnections(), 1);
    ASSERT_EQ(timers.armed().size(), 1);
    EXPECT_LE(timers.armed().first(), limits.request);

    broker->expire(afterBoth + limits.request);
    const RawAnswer secondAnswer = collect(*second);
    EXPECT_TRUE(secondAnswer.closed);
    EXPECT_EQ(secondAnswer.bytes, QByteArray());
    EXPECT_EQ(broker->openConnections(), 0);
}

TEST_F(BrokerTest, ClientThatGoesAwayCancelsItsCall)
{
    for (const bool halfClose : {true, false}) {
        const int before = tools.held;
        const auto socket = connectTo(port);
        socket->write(request(broker->token(), R"({"id":1,"method":"tools/call","params":{"name":"hold"}})"));
        ASSERT_TRUE(waitUntil([&] { return tools.held == before + 1; }));
        EXPECT_EQ(broker->session()->runningCalls(), 1);
        if (halfClose) {
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        } else {
            socket->write("x"); // bytes after the request: the client is not waiting
        }
        const RawAnswer answer = collect(*socket);
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(answer.bytes, QByteArray());
        EXPECT_TRUE(waitUntil([&] { return broker->session()->runningCalls() == 0; }));
    }
}

QByteArray holdCall(int id)
{
    return rpc(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("method"), QStringLiteral("tools/call")},
                           {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), QStringLiteral("hold")}}}});
}

TEST(ManagedToolBrokerPlaces, StrangersNeverTakeThePlacesOfAuthenticatedConnections)
{
    // Limits far beyond the test's length: every connection stays until the test ends it.
    Tools tools;
    const auto broker = tools.start({60s, 900s, 60s});
    const quint16 port = quint16(broker->endpoint()->port());
    const qsizetype cap = ManagedToolBroker::maxUnauthenticatedConnections;

    // Connections that never show the token fill the places of their own...
    std::vector<std::unique_ptr<QTcpSocket>> strangers;
    for (qsizetype i = 0; i < cap; ++i)
        strangers.push_back(connectTo(port));
    ASSERT_TRUE(waitUntil([&] { return broker->unauthenticatedConnections() == cap; }));
    // ...where a newcomer pushes out the oldest of them, without an answer.
    strangers.push_back(connectTo(port));
    const RawAnswer pushedOut = collect(*strangers.front());
    EXPECT_TRUE(pushedOut.closed);
    EXPECT_EQ(pushedOut.bytes, QByteArray());
    EXPECT_EQ(broker->unauthenticatedConnections(), cap);
    EXPECT_EQ(strangers.back()->state(), QAbstractSocket::ConnectedState);

    // The 24 authenticated places are all there meanwhile: as many held calls as the session
    // runs at once, and the rest taken by requests whose bodies are still on the way.
    const qsizetype running = ManagedToolSession::maxRunningCalls;
    const QByteArray ping = R"({"id":1,"method":"ping"})";
    std::vector<std::unique_ptr<QTcpSocket>> calls, reading;
    for (int i = 0; i < ManagedToolBroker::maxConnections; ++i) {
        if (i < running) {
            calls.push_back(connectTo(port));
            calls.back()->write(request(broker->token(), holdCall(i)));
        } else {
            reading.push_back(connectTo(port));
            reading.back()->write(request(broker->token(), ping).chopped(1));
        }
    }
    ASSERT_TRUE(waitUntil([&] {
        return tools.held == running
               && broker->openConnections() - broker->unauthenticatedConnections() == ManagedToolBroker::maxConnections;
    }));

    // A 25th authenticated connection is closed at once without a response.
    const RawAnswer refused = exchange(port, request(broker->token(), ping));
    EXPECT_TRUE(refused.closed);
    EXPECT_EQ(refused.bytes, QByteArray());

    for (const auto& socket : reading)
        socket->write(ping.last(1));
    for (const auto& socket : reading)
        EXPECT_EQ(collect(*socket).status(), 200);
    for (const auto& gate : tools.gates)
        gate.complete();
    for (const auto& call : calls)
        EXPECT_EQ(collect(*call).status(), 200);
    broker->close();
}

TEST(ManagedToolBrokerPlaces, StrangersHaveATimeLimitOfTheirOwn)
{
    // Each limit is reached through the broker's clock seam, not by waiting for it, and all of them
    // lie far beyond the test's length, so that only the seam ends a connection.
    Tools tools;
    const ManagedBrokerLimits limits{120s, 900s, 30s};
    const auto broker = tools.start(limits);
    const quint16 port = quint16(broker->endpoint()->port());

    const QByteArray body = R"({"id":1,"method":"tools/call","params":{"name":"hold"}})";
    const auto silent = connectTo(port);
    const auto tokenless = connectTo(port);
    tokenless->write("POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\n");
    const auto reading = connectTo(port); // authenticated, its body still on the way
    reading->write(request(broker->token(), body).chopped(10));
    const auto serving = connectTo(port);
    serving->write(request(broker->token(), body));
    ASSERT_TRUE(waitUntil([&] {
        return tools.held == 1 && broker->openConnections() == 4 && broker->unauthenticatedConnections() == 2;
    }));

    const auto now = BootTimer::now();
    const struct {
        const char* label;
        std::chrono::nanoseconds at;
        QList<QTcpSocket*> closed;
        qsizetype open;
    } steps[] = {
        {"the strangers' limit", now + limits.authentication, {silent.get(), tokenless.get()}, 2},
        {"the request limit", now + limits.request, {reading.get()}, 1},
        {"the response limit", now + limits.response, {serving.get()}, 0},
    };
    for (const auto& step : steps) {
        broker->expire(step.at);
        EXPECT_EQ(broker->openConnections(), step.open) << step.label;
        for (QTcpSocket* socket : step.closed) {
            const RawAnswer answer = collect(*socket);
            EXPECT_TRUE(answer.closed) << step.label;
            EXPECT_EQ(answer.bytes, QByteArray()) << step.label;
        }
    }
    // The dropped connection took its call with it.
    EXPECT_TRUE(waitUntil([&] { return broker->session()->runningCalls() == 0; }));
    broker->close();
}

// Another account's connections never take the strangers' places, where they used to wait out
// the strangers' limit: each is closed as it is taken, without an answer, and the bridge's calls
// are answered meanwhile.
TEST(ManagedToolBrokerPlaces, AnotherAccountsConnectionsAreClosedAsTheyAreTaken)
{
    if (const QString problem = otherAccountPythonProblem(); !problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    // No limit runs out by itself: only the connection's account can end it.
    ManualBootTimers timers;
    Tools tools;
    const auto broker = tools.start({120s, 900s, 120s});
    const quint16 port = quint16(broker->endpoint()->port());
    const qsizetype held = ManagedToolBroker::maxUnauthenticatedConnections;
    OtherAccountConnections stranger;
    ASSERT_TRUE(stranger.hold(port, int(held)));
    ASSERT_TRUE(waitUntil([&] { return stranger.closed().size() >= held; }, kGenerousWaitMs));
    for (const QByteArray& line : stranger.closed())
        EXPECT_EQ(line, QByteArray());
    EXPECT_EQ(broker->openConnections(), 0);
    EXPECT_EQ(exchange(port, request(broker->token(), R"({"id":1,"method":"ping"})")).status(), 200);
    broker->close();
}

// A take that fails for want of descriptors leaves the bridge's connection waiting in the kernel,
// so the listener stays readable: it rests rather than wake for it again at once, and takes it
// once the rest is over.
TEST(ManagedToolBrokerPlaces, AFailedTakeRestsTheListenerRatherThanSpinning)
{
    ManualBootTimers timers;
    FailingTakes::failNext(3);
    ManagedToolBroker::acceptConnection = &FailingTakes::take;
    const auto restore = qScopeGuard([] { ManagedToolBroker::acceptConnection = ::accept4; });
    Tools tools;
    const auto broker = tools.start({120s, 900s, 120s});
    const quint16 port = quint16(broker->endpoint()->port());
    const auto socket = connectTo(port);
    ASSERT_TRUE(waitUntil([] { return FailingTakes::tried >= 1; }, kGenerousWaitMs));
    // Many turns of the event loop with the connection waiting: a listener that does not rest
    // tries again on each.
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(FailingTakes::tried, 1);
    for (int rest = 0; rest < 3 && FailingTakes::tried < 4; ++rest) {
        ASSERT_EQ(timers.fire(ManagedToolBroker::acceptPause), 1) << rest;
        ASSERT_TRUE(waitUntil([&] { return FailingTakes::tried >= rest + 2; }, kGenerousWaitMs)) << rest;
    }
    socket->write(request(broker->token(), R"({"id":1,"method":"ping"})"));
    EXPECT_EQ(collect(*socket, kGenerousWaitMs).status(), 200);
    broker->close();
}

TEST_F(BrokerTest, CloseEndsEverything)
{
    const auto held = begin(broker->respond(parse(R"({"id":1,"method":"tools/call","params":{"name":"hold"}})")));
    const auto socket = connectTo(port);
    ASSERT_TRUE(waitUntil([&] { return broker->openConnections() == 1 && tools.held == 1; }));
    broker->close();
    broker->close();
    EXPECT_EQ(broker->openConnections(), 0);
    EXPECT_TRUE(collect(*socket).closed);
    ASSERT_TRUE(waitUntil([&] { return held->done; }));
    EXPECT_EQ(resultText(*held->value), QStringLiteral("The managed tool call was cancelled."));
    EXPECT_FALSE(respond(parse(R"({"id":1,"method":"ping"})")));
    QTcpSocket late;
    late.connectToHost(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(waitUntil([&] { return late.state() == QAbstractSocket::UnconnectedState; }, kGenerousWaitMs));
}

TEST(ManagedToolBrokerStart, InvalidToolsFailTheStart)
{
    try {
        ManagedToolBroker::start({QJsonObject{{QStringLiteral("name"), QStringLiteral("a b")}}}, {});
        FAIL();
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("A managed tool definition is invalid."));
    }
}

} // namespace
} // namespace lnh
