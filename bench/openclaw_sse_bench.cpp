// A gateway's streamed reply of 2,000,000 bytes read by the client as it reads every chat reply:
// from a loopback connection, line by line, each line counted and its event parsed, every piece of
// text handed on. Beside it, a plain pass splits the same bytes into lines and does nothing else;
// what the reader costs over that is reported as `ratio`.

#include "CoreApplication.h"

#include "openclaw/OpenClawClient.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <chrono>

namespace lnh {
namespace {

constexpr qsizetype replyBytes = 2'000'000;

// Chunks of one run, each with a short piece of text, then the end; the lines' bytes, breaks
// left out, stay within the client's limit.
QByteArray replyBody()
{
    static const QByteArray body = [] {
        QByteArray lines;
        const QByteArray done = "data: [DONE]\n";
        for (int i = 0;; ++i) {
            QJsonObject delta{{QStringLiteral("content"), QStringLiteral("word %1 of the reply, ").arg(i)}};
            QJsonObject choice{{QStringLiteral("delta"), delta}};
            QJsonObject chunk{{QStringLiteral("id"), QStringLiteral("chatcmpl-run-42")},
                              {QStringLiteral("choices"), QJsonArray{choice}}};
            const QByteArray line = "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
            if (lines.size() + line.size() + done.size() > replyBytes)
                break;
            lines += line;
        }
        lines += done;
        return lines;
    }();
    return body;
}

// Answers every request with the reply and closes.
class Gateway : public QObject {
public:
    Gateway()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" +
                                  replyBody());
                    socket->disconnectFromHost();
                    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                });
            }
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

private:
    QTcpServer server_;
};

QCoro::Task<qsizetype> readReply(QString address)
{
    qsizetype received = 0;
    const OpenClawClient client;
    // Named, not passed as temporaries: GCC 12 mishandles temporaries in an awaited expression.
    const QString message = QStringLiteral("Summarise the week.");
    const OpenClawConnection connection{.gateway = address, .agent = QStringLiteral("main")};
    const OpenClawClient::OnCorrelation onCorrelation = [](RemoteRunCorrelation) -> QCoro::Task<> { co_return; };
    const OpenClawClient::OnText onText = [&received](QString text) -> QCoro::Task<> {
        received += text.size();
        co_return;
    };
    co_await client.send(message, connection, std::nullopt, onCorrelation, onText);
    co_return received;
}

qsizetype readerPass(const Gateway& gateway)
{
    QEventLoop loop;
    qsizetype received = -1;
    auto run = [&]() -> QCoro::Task<> {
        try {
            received = co_await readReply(gateway.address());
        } catch (...) {
            received = 0;
        }
        loop.quit();
    };
    auto task = run();
    if (received < 0)
        loop.exec();
    return received;
}

qsizetype splitPass()
{
    const QByteArray body = replyBody();
    qsizetype lines = 0;
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype end = body.indexOf('\n', start);
        if (end < 0)
            end = body.size();
        benchmark::DoNotOptimize(QByteArray(body.constData() + start, end - start));
        ++lines;
        start = end + 1;
    }
    return lines;
}

double secondsOf(const auto& pass)
{
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pass());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void SplitIntoLines(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(splitPass());
    state.SetBytesProcessed(int64_t(state.iterations()) * replyBody().size());
}

void GatewayStreamReader(benchmark::State& state)
{
    bench::application();
    const Gateway gateway;
    const double plain = secondsOf([] { return splitPass(); });
    double reader = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const qsizetype received = readerPass(gateway);
        reader += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (received <= 0) {
            state.SkipWithError("The reply was not read.");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * replyBody().size());
    state.counters["ratio"] = reader / double(state.iterations()) / plain;
}

BENCHMARK(SplitIntoLines)->Unit(benchmark::kMillisecond);
BENCHMARK(GatewayStreamReader)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lnh
