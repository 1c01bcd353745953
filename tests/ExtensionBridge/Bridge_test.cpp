#include "base/Async.h"
#include "support/EventLoop.h"
#include "support/OtherAccount.h"
#include "tools/ManagedToolBroker.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lnh {
namespace {

using test::waitUntil;

const QByteArray kToken(64, 'a');

std::unique_ptr<QProcess> startBridge(const QString& endpoint, const QByteArray& token)
{
    auto bridge = std::make_unique<QProcess>();
    QProcessEnvironment environment;
    if (!endpoint.isNull())
        environment.insert(QStringLiteral("LNH_BROKER_ENDPOINT"), endpoint);
    if (!token.isNull())
        environment.insert(QStringLiteral("LNH_BROKER_TOKEN"), QString::fromLatin1(token));
    bridge->setProcessEnvironment(environment);
    bridge->start(QStringLiteral(LNH_BRIDGE_EXECUTABLE), {});
    bridge->waitForStarted();
    return bridge;
}

bool exited(QProcess& bridge, int timeoutMs = test::kGenerousWaitMs)
{
    return waitUntil([&] { return bridge.state() == QProcess::NotRunning; }, timeoutMs);
}

// Output lines as text, waiting until `count` have arrived.
QList<QByteArray> lines(QProcess& bridge, qsizetype count, int timeoutMs = test::kGenerousWaitMs)
{
    QByteArray output;
    waitUntil([&] {
        output += bridge.readAllStandardOutput();
        return output.count('\n') >= count;
    }, timeoutMs);
    QList<QByteArray> result = output.split('\n');
    result.removeLast();
    return result;
}

// A loopback port that refuses connections: bound but never listening, so that no other test
// running at the same time can take it while this one uses it.
class ClosedPort {
public:
    ClosedPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(fd_); }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1/rpc").arg(port_); }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

TEST(Bridge, StartUpChecksEndSilently)
{
    const ClosedPort closed;
    const QString good = closed.endpoint();
    const struct {
        const char* label;
        QString endpoint;
        QByteArray token;
    } cases[] = {
        {"no endpoint", QString(), kToken},
        {"no port", QStringLiteral("http://127.0.0.1/rpc"), kToken},
        {"https", QStringLiteral("https://127.0.0.1:9/rpc"), kToken},
        {"host name", QStringLiteral("http://localhost:9/rpc"), kToken},
        {"other path", QStringLiteral("http://127.0.0.1:9/other"), kToken},
        {"query", QStringLiteral("http://127.0.0.1:9/rpc?a=1"), kToken},
        {"user", QStringLiteral("http://me@127.0.0.1:9/rpc"), kToken},
        {"no token", good, QByteArray()},
        {"63 digits", good, QByteArray(63, 'a')},
        {"65 digits", good, QByteArray(65, 'a')},
        {"not hexadecimal", good, QByteArray(63, 'a') + 'g'},
    };
    for (const auto& c : cases) {
        const auto bridge = startBridge(c.endpoint, c.token);
        bridge->write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
        ASSERT_TRUE(exited(*bridge)) << c.label;
        EXPECT_EQ(bridge->exitCode(), 0) << c.label;
        EXPECT_EQ(bridge->readAll() + bridge->readAllStandardError(), QByteArray()) << c.label;
    }
}

TEST(Bridge, OwnErrorLines)
{
    // Nothing listens: every exchange fails, requests get the unavailable line, notifications nothing.
    const ClosedPort closed;
    const auto bridge = startBridge(closed.endpoint(), kToken.toUpper());
    bridge->write("\n[1,2]\n   \n{\"method\":\"notifications/initialized\"}\n{\"id\":null,\"method\":\"ping\"}\n"
                  "{\"id\":\"x\",\"method\":\"ping\"}\n");
    const QList<QByteArray> output = lines(*bridge, 4);
    ASSERT_EQ(output.size(), 4);
    EXPECT_EQ(output[0], R"({"error":{"code":-32700,"message":"Invalid JSON."},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(output[1], R"({"error":{"code":-32700,"message":"Invalid JSON."},"id":null,"jsonrpc":"2.0"})");
    const QSet<QByteArray> failures{output[2], output[3]};
    EXPECT_EQ(failures, (QSet<QByteArray>{
                            R"({"error":{"code":-32001,"message":"The local managed-tool session is unavailable."},"id":null,"jsonrpc":"2.0"})",
                            R"({"error":{"code":-32001,"message":"The local managed-tool session is unavailable."},"id":"x","jsonrpc":"2.0"})"}));
    bridge->closeWriteChannel();
    ASSERT_TRUE(exited(*bridge));
    EXPECT_EQ(bridge->exitCode(), 0);
    EXPECT_EQ(bridge->readAllStandardError(), QByteArray());
}

TEST(Bridge, RelaysThroughTheBroker)
{
    int held = 0;
    // By the request's id: the broker may take two requests sent together in either order.
    QHash<int, Completion<>> gates;
    const QList<QJsonObject> tools{{{"name", "hold"}, {"description", "Waits."}, {"inputSchema", QJsonObject{}}}};
    const auto broker = ManagedToolBroker::start(tools, [&](QString, QJsonObject arguments, CancellationToken) -> QCoro::Task<QJsonObject> {
        ++held;
        const Completion<> gate;
        gates.insert(arguments.value("id").toInt(), gate);
        co_await gate;
        co_return QJsonObject{{"content", QJsonArray{}}};
    });
    const auto bridge = startBridge(broker->endpoint()->toString(), broker->token().toLatin1());

    // The answer is re-encoded compactly with sorted keys. A message with an id that the broker
    // does not answer (204) gets the unavailable line.
    bridge->write("{ \"method\" : \"ping\", \"id\" : 1 }\n{\"id\":2,\"method\":\"notifications/cancelled\",\"params\":{}}\n");
    QList<QByteArray> output = lines(*bridge, 2);
    ASSERT_EQ(output.size(), 2);
    EXPECT_TRUE(output.contains(R"({"id":1,"jsonrpc":"2.0","result":{}})"));
    EXPECT_TRUE(output.contains(R"({"error":{"code":-32001,"message":"The local managed-tool session is unavailable."},"id":2,"jsonrpc":"2.0"})"));

    // The longest line the broker takes as a body goes through whole.
    QByteArray longest = "{\"id\":3,\"method\":\"ping\",\"pad\":\"\"}";
    longest.insert(longest.size() - 2, QByteArray(1048576 - longest.size(), 'p'));
    ASSERT_EQ(longest.size(), 1048576);
    bridge->write(longest + "\n");
    output = lines(*bridge, 1);
    ASSERT_EQ(output.size(), 1);
    EXPECT_EQ(output[0], R"({"id":3,"jsonrpc":"2.0","result":{}})");

    // Answers leave in the order their calls finish.
    bridge->write("{\"id\":10,\"method\":\"tools/call\",\"params\":{\"name\":\"hold\",\"arguments\":{\"id\":10}}}\n"
                  "{\"id\":11,\"method\":\"tools/call\",\"params\":{\"name\":\"hold\",\"arguments\":{\"id\":11}}}\n");
    ASSERT_TRUE(waitUntil([&] { return held == 2; }));
    gates.value(11).complete();
    output = lines(*bridge, 1);
    gates.value(10).complete();
    output += lines(*bridge, 1);
    ASSERT_EQ(output.size(), 2);
    EXPECT_TRUE(output[0].contains("\"id\":11"));
    EXPECT_TRUE(output[1].contains("\"id\":10"));
    bridge->write("{\"id\":12,\"method\":\"tools/call\",\"params\":{\"name\":\"hold\"}}\n");
    ASSERT_TRUE(waitUntil([&] { return held == 3; }));

    // End of input with calls in flight: the bridge ends at once, and the broker sees its
    // connections go, which cancels their calls.
    bridge->closeWriteChannel();
    ASSERT_TRUE(exited(*bridge));
    EXPECT_EQ(bridge->exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return broker->session()->runningCalls() == 0; }));
}

TEST(Bridge, EveryMessageIsAnsweredOnceWhenSocketsAreReused)
{
    // The bridge keeps the sockets of finished exchanges for later ones: one message after
    // another, a burst in flight together, and one after another again must each be answered
    // once.
    const QList<QJsonObject> tools{{{"name", "echo"}, {"description", "Echoes."}, {"inputSchema", QJsonObject{}}}};
    const auto broker = ManagedToolBroker::start(tools, [](QString, QJsonObject arguments, CancellationToken) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", arguments.value("n").toString()}}}}};
    });
    const auto bridge = startBridge(broker->endpoint()->toString(), broker->token().toLatin1());
    const auto call = [](int n) -> QByteArray {
        return QStringLiteral(R"({"id":%1,"method":"tools/call","params":{"name":"echo","arguments":{"n":"%1"}}})").arg(n).toUtf8() + '\n';
    };
    const auto expected = [](int n) -> QByteArray {
        return QStringLiteral(R"({"id":%1,"jsonrpc":"2.0","result":{"content":[{"text":"%1","type":"text"}]}})").arg(n).toUtf8();
    };
    for (int n = 0; n < 10; ++n) {
        bridge->write(call(n));
        const QList<QByteArray> output = lines(*bridge, 1);
        ASSERT_EQ(output, QList<QByteArray>{expected(n)}) << n;
    }
    QByteArray burst;
    for (int n = 10; n < 20; ++n)
        burst += call(n);
    bridge->write(burst);
    const QList<QByteArray> together = lines(*bridge, 10);
    ASSERT_EQ(together.size(), 10);
    for (int n = 10; n < 20; ++n)
        EXPECT_TRUE(together.contains(expected(n))) << n;
    for (int n = 20; n < 30; ++n) {
        bridge->write(call(n));
        const QList<QByteArray> output = lines(*bridge, 1);
        ASSERT_EQ(output, QList<QByteArray>{expected(n)}) << n;
    }
    bridge->closeWriteChannel();
    ASSERT_TRUE(exited(*bridge));
    EXPECT_EQ(bridge->readAllStandardError(), QByteArray());
}

TEST(Bridge, ReadsTheBrokerAnswerUpToItsLength)
{
    // A stand-in broker that answers each request with scripted bytes and closes the connection
    // only when told to; cancellations are answered 204 and recorded.
    struct Script {
        QByteArray answer;
        bool close;
    } script;
    QList<QByteArray> cancellations;
    QTcpServer broker;
    broker.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&broker, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = broker.nextPendingConnection()) {
            auto* received = new QByteArray;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, received] {
                delete received;
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, received] {
                *received += socket->readAll();
                const qsizetype end = received->indexOf("\r\n\r\n");
                const qsizetype at = received->toLower().indexOf("content-length: ");
                if (end < 0 || at < 0)
                    return;
                const qsizetype length = received->mid(at + 16, received->indexOf('\r', at) - at - 16).toLongLong();
                if (received->size() < end + 4 + length)
                    return;
                const QByteArray body = received->mid(end + 4, length);
                if (body.contains("notifications/cancelled")) {
                    cancellations.append(body);
                    socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(script.answer);
                if (script.close)
                    socket->disconnectFromHost();
            });
        }
    });
    const auto bridge = startBridge(QStringLiteral("http://127.0.0.1:%1/rpc").arg(broker.serverPort()), kToken);
    const QByteArray unavailable = R"({"error":{"code":-32001,"message":"The local managed-tool session is unavailable."},"id":1,"jsonrpc":"2.0"})";
    const QByteArray header = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    const QByteArray body = R"({"result":{"b":1,"a":2},"jsonrpc":"2.0","id":1})";
    const QByteArray relayed = R"({"id":1,"jsonrpc":"2.0","result":{"a":2,"b":1}})";
    const QByteArray length = "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    // Already compact with sorted keys: relayed exactly as it came, escapes and UTF-8 included.
    const QByteArray plain = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"text\":\"\xC3\xA9 \\\"q\\\" \\n /\"}}";
    const QByteArray plainLength = "Content-Length: " + QByteArray::number(plain.size()) + "\r\n\r\n";
    const struct {
        const char* label;
        Script script;
        QByteArray line;
        bool cancelled;
    } cases[] = {
        {"whole answer, connection kept open", {header + length + body, false}, relayed, false},
        {"whole answer, then close", {header + length + body, true}, relayed, false},
        {"compact sorted answer", {header + plainLength + plain, false}, plain, false},
        {"no length, body until close", {header + "\r\n" + body, true}, relayed, false},
        {"close inside the body", {header + "Content-Length: 999\r\n\r\n" + body, true}, unavailable, true},
        {"close inside the header", {"HTTP/1.1 200 OK\r\nContent-Le", true}, unavailable, true},
        {"bytes beyond the length", {header + length + body + "{}", false}, unavailable, false},
        {"length given twice", {header + "Content-Length: 1\r\n" + length + body, true}, unavailable, false},
        {"no content, connection kept open", {"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", false}, unavailable, false},
        {"refused with a JSON body", {"HTTP/1.1 401 Unauthorized\r\n" + length + body, false}, unavailable, false},
        {"a body that is not an object", {header + "Content-Length: 2\r\n\r\n[]", false}, unavailable, false},
    };
    for (const auto& c : cases) {
        script = c.script;
        cancellations.clear();
        bridge->write("{\"id\":1,\"method\":\"ping\"}\n");
        const QList<QByteArray> output = lines(*bridge, 1);
        ASSERT_EQ(output.size(), 1) << c.label;
        EXPECT_EQ(output[0], c.line) << c.label;
        if (c.cancelled) {
            ASSERT_EQ(cancellations.size(), 1) << c.label;
            EXPECT_EQ(QJsonDocument::fromJson(cancellations[0]).object(),
                      (QJsonObject{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", QJsonObject{{"requestId", 1}}}}))
                << c.label;
        } else {
            EXPECT_TRUE(cancellations.isEmpty()) << c.label;
        }
    }
    bridge->closeWriteChannel();
    ASSERT_TRUE(exited(*bridge));
    EXPECT_EQ(bridge->readAllStandardError(), QByteArray());
}

TEST(Bridge, TwentyFifthRequestIsRefusedAtOnce)
{
    // A broker that accepts and never answers keeps every exchange in flight.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    QList<QTcpSocket*> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (silent.hasPendingConnections())
            accepted.append(silent.nextPendingConnection());
    });
    const auto bridge = startBridge(QStringLiteral("http://127.0.0.1:%1/rpc").arg(silent.serverPort()), kToken);
    for (int i = 0; i < 24; ++i)
        bridge->write(QStringLiteral("{\"id\":%1,\"method\":\"ping\"}\n").arg(i).toUtf8());
    ASSERT_TRUE(waitUntil([&] { return accepted.size() == 24; }));
    bridge->write("{\"method\":\"notifications/progress\"}\n{\"id\":\"late\",\"method\":\"ping\"}\n");
    const QList<QByteArray> output = lines(*bridge, 1);
    ASSERT_EQ(output.size(), 1);
    EXPECT_EQ(output[0], R"({"error":{"code":-32001,"message":"Too many bridge requests are running."},"id":"late","jsonrpc":"2.0"})");
    test::spin(100);
    EXPECT_EQ(accepted.size(), 24);
    bridge->closeWriteChannel();
    ASSERT_TRUE(exited(*bridge));
    EXPECT_EQ(bridge->exitCode(), 0);
    EXPECT_EQ(bridge->readAllStandardOutput(), QByteArray());
}

TEST(Bridge, OverLongLinesAreAnsweredAndPassedOver)
{
    const QList<QJsonObject> tools{{{"name", "echo"}, {"description", "Echoes."}, {"inputSchema", QJsonObject{}}}};
    const auto broker = ManagedToolBroker::start(tools, [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject{{"content", QJsonArray{}}};
    });
    const auto bridge = startBridge(broker->endpoint()->toString(), broker->token().toLatin1());
    constexpr qsizetype limit = 1048576;
    const QByteArray tooLarge =
        R"({"error":{"code":-32001,"message":"The message is too large for the local managed-tool bridge."},"id":null,"jsonrpc":"2.0"})";
    QByteArray request = R"({"id":1,"method":"ping","pad":""})";
    request.insert(request.size() - 2, QByteArray(limit + 1 - request.size(), 'p'));
    const QByteArray mebibyte(limit, 'm');
    const struct {
        const char* label;
        QList<QByteArray> writes;
        int refused;
    } cases[] = {
        {"a request one byte over the limit", {request + '\n'}, 1},
        {"not JSON, one byte over", {QByteArray(limit + 1, 'x') + '\n'}, 1},
        {"two in one write", {QByteArray(limit + 1, 'x') + '\n' + QByteArray(limit + 9, 'y') + '\n'}, 2},
        {"over the limit well before its line feed", {QByteArray(limit + 1, 'z'), "zz\n"}, 1},
        {"64 MiB in pieces", QList<QByteArray>(64, mebibyte) << "\n", 1},
    };
    int id = 100;
    for (const auto& c : cases) {
        // The next request follows in the same write as the over-long line's end.
        QList<QByteArray> writes = c.writes;
        writes.back() += QStringLiteral("{\"id\":%1,\"method\":\"ping\"}\n").arg(++id).toUtf8();
        for (const QByteArray& bytes : writes)
            bridge->write(bytes);
        QList<QByteArray> expected(c.refused, tooLarge);
        expected.append(QStringLiteral(R"({"id":%1,"jsonrpc":"2.0","result":{}})").arg(id).toUtf8());
        EXPECT_EQ(lines(*bridge, expected.size(), 60000), expected) << c.label;
        ASSERT_EQ(bridge->state(), QProcess::Running) << c.label;
    }
    // What it passed over was never held: the peak stays far below the longest line.
    QFile status(QStringLiteral("/proc/%1/status").arg(bridge->processId()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QByteArray text = status.readAll();
    const qsizetype at = text.indexOf("VmHWM:");
    ASSERT_GE(at, 0);
    const qint64 peakKiB = text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().split(' ').first().toLongLong();
    EXPECT_LT(peakKiB, 32 * 1024);

    bridge->closeWriteChannel();
    ASSERT_TRUE(exited(*bridge));
    EXPECT_EQ(bridge->exitCode(), 0);
    EXPECT_EQ(bridge->readAllStandardError(), QByteArray());
}

// Another account's idle connections, renewed as fast as they are closed, keep none of the places
// that the bridge's calls need.
TEST(Bridge, OwnerCallsSucceedWhileAnotherAccountHoldsConnections)
{
    if (const QString problem = test::otherAccountPythonProblem(); !problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();

    int held = 0;
    QList<Completion<>> gates;
    const QList<QJsonObject> tools{{{"name", "hold"}, {"description", "Waits."}, {"inputSchema", QJsonObject{}}},
                                   {{"name", "echo"}, {"description", "Echoes."}, {"inputSchema", QJsonObject{}}}};
    const auto broker = ManagedToolBroker::start(tools, [&](QString name, QJsonObject arguments, CancellationToken) -> QCoro::Task<QJsonObject> {
        if (name == QLatin1String("hold")) {
            ++held;
            const Completion<> gate;
            gates.append(gate);
            co_await gate;
        }
        co_return QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", arguments.value("n").toString()}}}}};
    });

    // More idle connections than there are places for the bridge, each opened again as soon as the
    // broker closes it; the broker closes each as it takes it, so none of them ever waits in a place.
    constexpr int strangers = 32;
    test::OtherAccountConnections holder;
    ASSERT_TRUE(holder.hold(quint16(broker->endpoint()->port()), strangers));
    ASSERT_TRUE(waitUntil([&] { return holder.closed().size() >= strangers; }, 60000));

    const auto bridge = startBridge(broker->endpoint()->toString(), broker->token().toLatin1());
    const auto call = [](const char* tool, int n) -> QByteArray {
        return QStringLiteral(R"({"id":%1,"method":"tools/call","params":{"name":"%2","arguments":{"n":"%1"}}})")
                   .arg(n)
                   .arg(QLatin1String(tool))
                   .toUtf8()
               + '\n';
    };
    const auto answer = [](int n) -> QByteArray {
        return QStringLiteral(R"({"id":%1,"jsonrpc":"2.0","result":{"content":[{"text":"%1","type":"text"}]}})").arg(n).toUtf8();
    };
    // As many calls at once as the session runs...
    const int running = int(ManagedToolSession::maxRunningCalls);
    for (int n = 0; n < running; ++n)
        bridge->write(call("hold", n));
    ASSERT_TRUE(waitUntil([&] { return held == running; }, 60000));
    for (const auto& gate : gates)
        gate.complete();
    const QList<QByteArray> together = lines(*bridge, running, 60000);
    ASSERT_EQ(together.size(), running);
    for (int n = 0; n < running; ++n)
        EXPECT_TRUE(together.contains(answer(n))) << n;
    // ...then one call after another, 59 in all.
    for (int n = running; n < 59; ++n) {
        bridge->write(call("echo", n));
        ASSERT_EQ(lines(*bridge, 1, 60000), QList<QByteArray>{answer(n)}) << n;
    }

    // Renewed all along, the strangers were still closed as they came.
    const qsizetype closedBefore = holder.closed().size();
    EXPECT_TRUE(waitUntil([&] { return holder.closed().size() > closedBefore; }, 60000));
    EXPECT_EQ(broker->unauthenticatedConnections(), 0);

    bridge->closeWriteChannel();
    ASSERT_TRUE(exited(*bridge, 60000));
    EXPECT_EQ(bridge->readAllStandardError(), QByteArray());
}

} // namespace
} // namespace lnh
