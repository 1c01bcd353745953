// LNHExtensionBridge: relays an agent tool's MCP messages (newline-delimited JSON-RPC on standard
// input) to the run's loopback tool broker, one HTTP POST per message, and writes the broker's
// answers to standard output, one JSON object per line. It interprets no MCP method and always
// exits with status 0; standard error is never written.

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

constexpr qsizetype kReadBytes = 16384;
constexpr qsizetype kMaxLineBytes = 1048576;
constexpr qsizetype kMaxAnswerBytes = 1052672;
constexpr qsizetype kMaxAnswerHeaderBytes = 16384;
constexpr qsizetype kMaxInFlight = 24;
// The broker gives a tool call up to 900 seconds before it drops the connection; a shorter limit
// here would cut off every call that the broker still lets run.
constexpr int kRequestTimeoutMs = 900 * 1000;
constexpr int kCancelTimeoutMs = 3 * 1000;

const QString kInvalidJSON = QStringLiteral("Invalid JSON.");
const QString kTooMany = QStringLiteral("Too many bridge requests are running.");
const QString kUnavailable = QStringLiteral("The local managed-tool session is unavailable.");

void writeLine(const QJsonObject& object)
{
    // Keys come out sorted and compact; the whole line goes out in one piece from this thread.
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the line is lost; the relay goes on
        written += n;
    }
}

QJsonObject errorLine(const QJsonValue& id, int code, const QString& message)
{
    return QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}},
                       {QStringLiteral("id"), id.isUndefined() ? QJsonValue(QJsonValue::Null) : id},
                       {QStringLiteral("jsonrpc"), QStringLiteral("2.0")}};
}

// One HTTP exchange with the broker on a connection of its own (the broker answers one request
// per connection). No proxy, no cookies, no redirects: a plain socket to 127.0.0.1.
class Exchange : public QObject {
public:
    struct Outcome {
        bool transportFailed = true;
        int status = 0;
        bool complete = false; // the answer fit the limits and arrived whole
        QByteArray body;
    };

    Exchange(quint16 port, const QByteArray& token, const QByteArray& body, int timeoutMs,
             std::function<void(Outcome)> done)
        : done_(std::move(done))
    {
        request_ = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                   + "\r\nContent-Type: application/json\r\nAuthorization: Bearer " + token
                   + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { finish(true); });
        connect(&socket_, &QTcpSocket::connected, this, [this] { socket_.write(request_); });
        connect(&socket_, &QTcpSocket::readyRead, this, [this] {
            answer_.append(socket_.readAll());
            if (answer_.size() > kMaxAnswerHeaderBytes + kMaxAnswerBytes)
                finish(false, true);
        });
        connect(&socket_, &QTcpSocket::disconnected, this, [this] { finish(false); });
        connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                finish(true);
        });
        // Straight to the loopback broker, whatever proxy the environment names.
        socket_.setProxy(QNetworkProxy::NoProxy);
        timer_.start(timeoutMs);
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    // Drops the exchange without telling anyone.
    void cancel()
    {
        done_ = nullptr;
        socket_.abort();
        deleteLater();
    }

private:
    void finish(bool transportFailed, bool oversize = false)
    {
        if (!done_)
            return;
        Outcome outcome;
        outcome.transportFailed = transportFailed;
        if (!transportFailed) {
            answer_.append(socket_.readAll());
            const qsizetype end = answer_.indexOf("\r\n\r\n");
            if (end < 0) {
                outcome.transportFailed = true; // the connection ended before any answer
            } else {
                const QList<QByteArray> lines = answer_.first(end).split('\n');
                const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
                outcome.status = statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/1.") ? statusLine[1].toInt() : 0;
                outcome.body = answer_.sliced(end + 4);
                outcome.complete = !oversize && outcome.body.size() <= kMaxAnswerBytes;
                for (const QByteArray& line : lines) {
                    const qsizetype colon = line.indexOf(':');
                    if (colon <= 0 || line.first(colon).trimmed().toLower() != "content-length")
                        continue;
                    bool ok = false;
                    const qint64 length = line.sliced(colon + 1).trimmed().toLongLong(&ok);
                    if (ok && outcome.body.size() < length)
                        outcome.transportFailed = true; // the connection ended inside the body
                    else if (!ok || outcome.body.size() != length)
                        outcome.complete = false;
                }
            }
        }
        auto done = std::exchange(done_, nullptr);
        timer_.stop();
        socket_.abort();
        deleteLater();
        done(std::move(outcome));
    }

    std::function<void(Outcome)> done_;
    QByteArray request_;
    QByteArray answer_;
    QTcpSocket socket_;
    QTimer timer_;
};

// Lives on the main thread; every field is touched only there, so output lines never interleave.
class BridgeClient : public QObject {
public:
    BridgeClient(const QUrl& endpoint, QByteArray token) : port_(quint16(endpoint.port())), token_(std::move(token)) {}

    void receive(const QByteArray& line)
    {
        if (closed_)
            return;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            writeLine(errorLine(QJsonValue(QJsonValue::Null), -32700, kInvalidJSON));
            return;
        }
        const QJsonObject message = document.object();
        const bool isRequest = message.contains(QLatin1String("id"));
        const QJsonValue id = message.value(QLatin1String("id"));
        if (requests_.size() >= kMaxInFlight) {
            if (isRequest)
                writeLine(errorLine(id, -32001, kTooMany));
            return;
        }
        const QUuid key = QUuid::createUuid();
        requests_.insert(key, new Exchange(port_, token_, line, kRequestTimeoutMs,
                                           [this, key, isRequest, id](Exchange::Outcome outcome) {
                                               answered(key, isRequest, id, std::move(outcome));
                                           }));
    }

    void close()
    {
        closed_ = true;
        for (Exchange* exchange : std::exchange(requests_, {}))
            if (exchange)
                exchange->cancel();
    }

private:
    void answered(QUuid key, bool isRequest, QJsonValue id, Exchange::Outcome outcome)
    {
        if (closed_)
            return;
        if (outcome.transportFailed) {
            if (!isRequest) {
                requests_.remove(key);
                return;
            }
            // The broker may still be running the call: ask it to stop before reporting the failure.
            // The entry keeps its place among the in-flight ones meanwhile.
            const QJsonObject cancel{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("method"), QStringLiteral("notifications/cancelled")},
                                     {QStringLiteral("params"), QJsonObject{{QStringLiteral("requestId"), id}}}};
            requests_[key] = new Exchange(port_, token_, QJsonDocument(cancel).toJson(QJsonDocument::Compact),
                                          kCancelTimeoutMs, [this, key, id](Exchange::Outcome) {
                                              if (closed_)
                                                  return;
                                              requests_.remove(key);
                                              writeLine(errorLine(id, -32001, kUnavailable));
                                          });
            return;
        }
        requests_.remove(key);
        if (!isRequest)
            return;
        if (outcome.status == 200 && outcome.complete) {
            QJsonParseError parseError;
            const QJsonDocument answer = QJsonDocument::fromJson(outcome.body, &parseError);
            if (parseError.error == QJsonParseError::NoError && answer.isObject()) {
                writeLine(answer.object());
                return;
            }
        }
        writeLine(errorLine(id, -32001, kUnavailable));
    }

    const quint16 port_;
    const QByteArray token_;
    QHash<QUuid, QPointer<Exchange>> requests_;
    bool closed_ = false;
};

bool validEndpoint(const QByteArray& text, QUrl& url)
{
    if (text.isEmpty())
        return false;
    url = QUrl(QString::fromUtf8(text), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1")
           && url.port() != -1 && url.path() == QLatin1String("/rpc") && url.userInfo().isEmpty()
           && !url.hasQuery() && !url.hasFragment();
}

// Blocking reads of standard input on a thread of their own; each complete line is handed to the
// client and the next line waits until the client has taken it.
void readInput(BridgeClient* client)
{
    QByteArray pending;
    char chunk[kReadBytes];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(chunk, n);
        bool overlong = false;
        qsizetype start = 0;
        for (qsizetype feed = pending.indexOf('\n'); feed >= 0; feed = pending.indexOf('\n', start)) {
            const qsizetype length = feed - start;
            if (length > kMaxLineBytes) {
                overlong = true;
                break;
            }
            if (length > 0) {
                const QByteArray line = pending.sliced(start, length);
                QMetaObject::invokeMethod(client, [client, line] { client->receive(line); },
                                          Qt::BlockingQueuedConnection);
            }
            start = feed + 1;
        }
        pending.remove(0, start);
        if (overlong || pending.size() > kMaxLineBytes)
            break;
    }
    QMetaObject::invokeMethod(client, [client] {
        client->close();
        QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that has gone away must not end the relay through a signal; the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
    QUrl endpoint;
    const QByteArray token = qgetenv("LNH_BROKER_TOKEN");
    if (!validEndpoint(qgetenv("LNH_BROKER_ENDPOINT"), endpoint)
        || !QRegularExpression(QStringLiteral("^[A-Fa-f0-9]{64}$")).match(QString::fromLatin1(token)).hasMatch())
        return 0;

    QCoreApplication app(argc, argv);
    BridgeClient client(endpoint, token);
    std::thread reader(readInput, &client);
    app.exec();
    reader.join();
    return 0;
}
