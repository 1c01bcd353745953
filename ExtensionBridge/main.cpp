// LNHExtensionBridge: relays an agent tool's MCP messages (newline-delimited JSON-RPC on standard
// input) to the run's loopback tool broker, one HTTP POST per message, and writes the broker's
// answers to standard output, one JSON object per line. It interprets no MCP method and always
// exits with status 0; standard error is never written.

#include "BridgeJson.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <vector>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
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

// The whole line goes out in one piece from this thread.
void writeBytes(const QByteArray& line)
{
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

void writeLine(const QJsonObject& object)
{
    // Keys come out sorted and compact.
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    writeBytes(line);
}

QJsonObject errorLine(const QJsonValue& id, int code, const QString& message)
{
    return QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}},
                       {QStringLiteral("id"), id.isUndefined() ? QJsonValue(QJsonValue::Null) : id},
                       {QStringLiteral("jsonrpc"), QStringLiteral("2.0")}};
}

class Exchange;

// Finished exchanges, deleted when the next input line comes in: an exchange ends inside its own
// socket's callback, where it cannot delete itself, and a deferred delete would cost the event
// loop an extra wake-up for every message.
std::vector<Exchange*> finishedExchanges;

// One HTTP exchange with the broker on a connection of its own (the broker answers one request
// per connection). No proxy, no cookies, no redirects: a plain non-blocking socket to 127.0.0.1,
// watched by the event loop, which costs a fraction of a full socket class per message.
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
        : done_(std::move(done)), readable_(QSocketNotifier::Read), writable_(QSocketNotifier::Write)
    {
        request_ = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                   + "\r\nContent-Type: application/json\r\nAuthorization: Bearer " + token
                   + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        timer_ = startTimer(timeoutMs);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            failLater();
            return;
        }
        // The request goes out in one write; nothing may hold it back waiting for an acknowledgement.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int connected;
        do
            connected = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        while (connected < 0 && errno == EINTR);
        if (connected < 0 && errno != EINPROGRESS) {
            failLater();
            return;
        }
        readable_.setSocket(fd_);
        writable_.setSocket(fd_);
        connect(&readable_, &QSocketNotifier::activated, this, [this] { received(); });
        connect(&writable_, &QSocketNotifier::activated, this, [this] { send(); });
        // A loopback connection is usually up by the time connect() returns; the write then goes
        // out at once instead of a turn of the event loop later.
        send();
        readable_.setEnabled(true);
    }

    ~Exchange() override { closeSocket(); }

    // Drops the exchange without telling anyone.
    void cancel()
    {
        done_ = nullptr;
        closeSocket();
        deleteLater();
    }

protected:
    void timerEvent(QTimerEvent*) override { finish(true); }

private:
    // A failure found while the exchange is being made is reported from the event loop, like any
    // other, once the client has recorded the exchange.
    void failLater()
    {
        QMetaObject::invokeMethod(this, [this] { finish(true); }, Qt::QueuedConnection);
    }

    void send()
    {
        while (sent_ < request_.size()) {
            const ssize_t n = ::send(fd_, request_.constData() + sent_, size_t(request_.size() - sent_), MSG_NOSIGNAL);
            if (n >= 0) {
                sent_ += n;
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN) {
                writable_.setEnabled(true); // still connecting, or the socket buffer is full
                return;
            }
            // Refused or reset: the socket reads as ended now, and the read side settles the
            // exchange with whatever the broker managed to send first.
            writable_.setEnabled(false);
            return;
        }
        writable_.setEnabled(false);
        request_.clear();
    }

    void received()
    {
        for (;;) {
            const qsizetype before = answer_.size();
            answer_.resize(before + kReadBytes);
            const ssize_t n = ::recv(fd_, answer_.data() + before, size_t(kReadBytes), 0);
            answer_.resize(before + std::max<ssize_t>(n, 0));
            if (n > 0) {
                if (answer_.size() > kMaxAnswerHeaderBytes + kMaxAnswerBytes)
                    return finish(false, true);
                if (n < kReadBytes)
                    break; // most likely all there is for now; the check below decides
                continue;
            }
            if (n == 0)
                return finish(false); // the broker closed the connection
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            // A reset ends the answer like a close does; any other error fails the exchange.
            return finish(errno != ECONNRESET);
        }
        if (headerEnd_ < 0) {
            headerEnd_ = answer_.indexOf("\r\n\r\n");
            if (headerEnd_ < 0)
                return;
            declaredLength_ = singleContentLength(answer_.first(headerEnd_));
        }
        // The answer is whole once its declared body is in; waiting for the broker's close as well
        // would cost another wake-up for nothing. Without one clear length, the close ends it.
        if (declaredLength_ >= 0 && answer_.size() - (headerEnd_ + 4) >= declaredLength_)
            finish(false);
    }

    // Calls `field(name, value)` for each line of a header block that has a colon, both parts
    // trimmed, the status line included.
    template <typename Field>
    static void eachField(QByteArrayView header, Field field)
    {
        for (qsizetype start = 0; start <= header.size();) {
            qsizetype feed = header.indexOf('\n', start);
            if (feed < 0)
                feed = header.size();
            const QByteArrayView line = header.sliced(start, feed - start);
            start = feed + 1;
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                field(line.first(colon).trimmed(), line.sliced(colon + 1).trimmed());
        }
    }

    static bool isContentLength(QByteArrayView name)
    {
        return name.size() == 14 && name.compare("content-length", Qt::CaseInsensitive) == 0;
    }

    // The value of the only Content-Length field of a header block, or -1 when there is none,
    // more than one, or one that is not a number.
    static qint64 singleContentLength(QByteArrayView header)
    {
        qint64 found = -1;
        int count = 0;
        eachField(header, [&](QByteArrayView name, QByteArrayView value) {
            if (!isContentLength(name))
                return;
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            found = ok && ++count == 1 ? length : -1;
            if (!ok)
                count = 2;
        });
        return count == 1 ? found : -1;
    }

    void finish(bool transportFailed, bool oversize = false)
    {
        if (!done_)
            return;
        Outcome outcome;
        outcome.transportFailed = transportFailed;
        if (!transportFailed) {
            const qsizetype end = answer_.indexOf("\r\n\r\n");
            if (end < 0) {
                outcome.transportFailed = true; // the connection ended before any answer
            } else {
                const QByteArrayView header = QByteArrayView(answer_).first(end);
                const qsizetype feed = header.indexOf('\n');
                const QByteArrayView statusLine = (feed < 0 ? header : header.first(feed)).trimmed();
                // "HTTP/1.x", one space, the status code up to the next space.
                const qsizetype space = statusLine.indexOf(' ');
                if (space >= 0 && statusLine.startsWith("HTTP/1.")) {
                    const QByteArrayView rest = statusLine.sliced(space + 1);
                    const qsizetype next = rest.indexOf(' ');
                    outcome.status = (next < 0 ? rest : rest.first(next)).toInt();
                }
                outcome.body = answer_.sliced(end + 4);
                outcome.complete = !oversize && outcome.body.size() <= kMaxAnswerBytes;
                eachField(header, [&](QByteArrayView name, QByteArrayView value) {
                    if (!isContentLength(name))
                        return;
                    bool ok = false;
                    const qint64 length = value.toLongLong(&ok);
                    if (ok && outcome.body.size() < length)
                        outcome.transportFailed = true; // the connection ended inside the body
                    else if (!ok || outcome.body.size() != length)
                        outcome.complete = false;
                });
            }
        }
        auto done = std::exchange(done_, nullptr);
        finishedExchanges.push_back(this);
        // The answer line first: closing the connection can wait until it is out.
        done(std::move(outcome));
        closeSocket();
    }

    void closeSocket()
    {
        if (timer_) {
            killTimer(timer_);
            timer_ = 0;
        }
        readable_.setEnabled(false);
        writable_.setEnabled(false);
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    std::function<void(Outcome)> done_;
    QByteArray request_;
    qsizetype sent_ = 0;
    QByteArray answer_;
    qsizetype headerEnd_ = -1;
    qint64 declaredLength_ = -1;
    int fd_ = -1;
    int timer_ = 0;
    QSocketNotifier readable_;
    QSocketNotifier writable_;
};

// One forwarded message, as the client needs it once the broker's part is over.
struct Message {
    QByteArray line;
    lnh::bridge::LineShape shape;
    bool isRequest = false;

    // The id as decoded, wanted only for the bridge's own error lines.
    QJsonValue id() const
    {
        if (shape.id == lnh::bridge::LineShape::Id::Present) {
            const QByteArray array = '[' + line.sliced(shape.idBegin, shape.idLength) + ']';
            return QJsonDocument::fromJson(array).array().at(0);
        }
        return QJsonDocument::fromJson(line).object().value(QLatin1String("id"));
    }
};

// Lives on the main thread; every field is touched only there, so output lines never interleave.
class BridgeClient : public QObject {
public:
    BridgeClient(const QUrl& endpoint, QByteArray token) : port_(quint16(endpoint.port())), token_(std::move(token)) {}

    void receive(const QByteArray& line)
    {
        for (Exchange* exchange : std::exchange(finishedExchanges, {}))
            delete exchange;
        if (closed_)
            return;
        // The line goes to the broker byte for byte, so it is only checked here, not decoded.
        Message message{line, lnh::bridge::inspectLine(line)};
        if (!message.shape.object) {
            writeLine(errorLine(QJsonValue(QJsonValue::Null), -32700, kInvalidJSON));
            return;
        }
        message.isRequest = message.shape.id == lnh::bridge::LineShape::Id::Unsure
                                ? QJsonDocument::fromJson(line).object().contains(QLatin1String("id"))
                                : message.shape.id == lnh::bridge::LineShape::Id::Present;
        if (requests_.size() >= kMaxInFlight) {
            if (message.isRequest)
                writeLine(errorLine(message.id(), -32001, kTooMany));
            return;
        }
        const quint64 key = ++lastKey_;
        requests_.insert(key, new Exchange(port_, token_, line, kRequestTimeoutMs,
                                           [this, key, message](Exchange::Outcome outcome) {
                                               answered(key, message, std::move(outcome));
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
    void answered(quint64 key, const Message& message, Exchange::Outcome outcome)
    {
        if (closed_)
            return;
        if (outcome.transportFailed) {
            if (!message.isRequest) {
                requests_.remove(key);
                return;
            }
            // The broker may still be running the call: ask it to stop before reporting the failure.
            // The entry keeps its place among the in-flight ones meanwhile.
            const QJsonValue id = message.id();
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
        if (!message.isRequest)
            return;
        if (outcome.status == 200 && outcome.complete) {
            // An answer already written compactly with sorted keys is what re-encoding would give.
            if (lnh::bridge::isCompactSorted(outcome.body)) {
                outcome.body.append('\n');
                writeBytes(outcome.body);
                return;
            }
            QJsonParseError parseError;
            const QJsonDocument answer = QJsonDocument::fromJson(outcome.body, &parseError);
            if (parseError.error == QJsonParseError::NoError && answer.isObject()) {
                writeLine(answer.object());
                return;
            }
        }
        writeLine(errorLine(message.id(), -32001, kUnavailable));
    }

    const quint16 port_;
    const QByteArray token_;
    QHash<quint64, QPointer<Exchange>> requests_;
    quint64 lastKey_ = 0;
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

// Standard input, read on the client's own thread whenever it is readable: a read then takes
// what is there without blocking, and each complete line has been handed to the client before the
// next read.
class InputReader : public QObject {
public:
    explicit InputReader(BridgeClient& client) : client_(client), notifier_(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { read(); });
    }

private:
    void read()
    {
        char chunk[kReadBytes];
        ssize_t n;
        do
            n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return end();
        pending_.append(chunk, n);
        qsizetype start = 0;
        for (qsizetype feed = pending_.indexOf('\n'); feed >= 0; feed = pending_.indexOf('\n', start)) {
            const qsizetype length = feed - start;
            if (length > kMaxLineBytes)
                return end();
            if (length > 0)
                client_.receive(pending_.sliced(start, length));
            start = feed + 1;
        }
        pending_.remove(0, start);
        if (pending_.size() > kMaxLineBytes)
            end();
    }

    void end()
    {
        notifier_.setEnabled(false);
        client_.close();
        QCoreApplication::exit(0);
    }

    BridgeClient& client_;
    QSocketNotifier notifier_;
    QByteArray pending_;
};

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

    // A closed standard input ends the relay as its first read would.
    if (::fcntl(STDIN_FILENO, F_GETFL) < 0)
        return 0;

    // Qt's own poll loop: the bridge needs nothing that only the GLib loop offers, and it is lighter
    // per wake-up.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    BridgeClient client(endpoint, token);
    InputReader input(client);
    app.exec();
    return 0;
}
