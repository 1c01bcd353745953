// LNHExtensionBridge: relays an agent tool's MCP messages (newline-delimited JSON-RPC on standard
// input) to the run's loopback tool broker, one HTTP POST per message, and writes the broker's
// answers to standard output, one JSON object per line. It interprets no MCP method and always
// exits with status 0; standard error is never written.
//
// The relay is one thread around one poll(): standard input and every exchange's socket are
// watched together, and with nothing in flight the bridge simply blocks reading its input. An
// event loop would cost more per message than the message itself.

#include "BridgeJson.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype kReadBytes = 16384;
constexpr qsizetype kMaxLineBytes = 1048576;
constexpr qsizetype kMaxAnswerBytes = 1052672;
constexpr qsizetype kMaxAnswerHeaderBytes = 16384;
constexpr qsizetype kMaxInFlight = 24;
// The broker gives a tool call up to 900 seconds before it drops the connection; a shorter limit
// here would cut off every call that the broker still lets run.
constexpr std::chrono::milliseconds kRequestTimeout = std::chrono::seconds(900);
constexpr std::chrono::milliseconds kCancelTimeout = std::chrono::seconds(3);

const QString kInvalidJSON = QStringLiteral("Invalid JSON.");
const QString kTooMany = QStringLiteral("Too many bridge requests are running.");
const QString kUnavailable = QStringLiteral("The local managed-tool session is unavailable.");
const QString kTooLarge = QStringLiteral("The message is too large for the local managed-tool bridge.");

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

// Calls `field(name, value)` for each line of a header block that has a colon, both parts
// trimmed, the status line included.
template <typename Field>
void eachField(QByteArrayView header, Field field)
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

bool isContentLength(QByteArrayView name)
{
    return name.size() == 14 && name.compare("content-length", Qt::CaseInsensitive) == 0;
}

// The value of the only Content-Length field of a header block, or -1 when there is none, more
// than one, or one that is not a number.
qint64 singleContentLength(QByteArrayView header)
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

// Sockets for the exchanges. One that carried a whole answer is not closed but dissolved:
// connect() to an unspecified address returns a TCP socket to its unconnected state (the broker's
// end, already closed, is reset), and the next exchange connects it again from a fresh local port.
// Making and freeing a socket for every message costs more than the rest of the bridge's work.
class Sockets {
public:
    Sockets() = default;
    Sockets(const Sockets&) = delete;
    Sockets& operator=(const Sockets&) = delete;
    ~Sockets()
    {
        for (int fd : spare_)
            ::close(fd);
    }

    // An unconnected non-blocking socket, or -1.
    int take()
    {
        if (spare_.empty())
            return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int fd = spare_.back();
        spare_.pop_back();
        return fd;
    }

    // Ends the connection on `fd`; `reusable` when its exchange ended with a whole answer.
    void giveBack(int fd, bool reusable)
    {
        static constexpr sockaddr unspecified{AF_UNSPEC, {}};
        if (reusable && spare_.size() < kMaxSpare && ::connect(fd, &unspecified, sizeof unspecified) == 0)
            spare_.push_back(fd);
        else
            ::close(fd);
    }

private:
    static constexpr size_t kMaxSpare = 4;
    std::vector<int> spare_;
};

// One HTTP exchange with the broker on a connection of its own (the broker answers one request
// per connection). No proxy, no cookies, no redirects: a plain non-blocking socket to 127.0.0.1.
// The exchange only moves when the relay's poll says its socket is ready, or when its time is up;
// once it has an outcome it does nothing more, and dropping it ends the connection.
class Exchange {
public:
    struct Outcome {
        bool transportFailed = true;
        int status = 0;
        bool complete = false; // the answer fit the limits and arrived whole
        QByteArray body;
    };

    // `head`: the request's fields up to the value of Content-Length, the same for every exchange.
    Exchange(Sockets& sockets, quint16 port, const QByteArray& head, const QByteArray& body, Clock::duration timeout)
        : sockets_(sockets), deadline_(Clock::now() + timeout)
    {
        request_.reserve(head.size() + body.size() + 32);
        request_.append(head).append(QByteArray::number(body.size())).append("\r\nConnection: close\r\n\r\n").append(body);
        fd_ = sockets_.take();
        if (fd_ < 0) {
            finish(true);
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int connected;
        do
            connected = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        while (connected < 0 && errno == EINTR);
        if (connected < 0 && errno != EINPROGRESS) {
            finish(true);
            return;
        }
        // A loopback connection is usually up by the time connect() returns; the request then goes
        // out at once instead of after another poll.
        send();
    }

    ~Exchange()
    {
        if (fd_ >= 0)
            sockets_.giveBack(fd_, settled_ && !outcome_.transportFailed);
    }

    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    bool settled() const { return settled_; }
    const Outcome& outcome() const { return outcome_; }
    Clock::time_point deadline() const { return deadline_; }

    // What to poll for, or -1 when the exchange has settled.
    int fd() const { return settled_ ? -1 : fd_; }
    short events() const { return sending_ ? POLLIN | POLLOUT : POLLIN; }

    void ready(short revents)
    {
        if (sending_ && (revents & (POLLOUT | POLLERR | POLLHUP)))
            send();
        if (!settled_ && (revents & (POLLIN | POLLERR | POLLHUP)))
            received();
    }

    void expire() { finish(true); }

private:
    void send()
    {
        while (sent_ < request_.size()) {
            const ssize_t n = ::send(fd_, request_.constData() + sent_, size_t(request_.size() - sent_), MSG_NOSIGNAL);
            if (n >= 0) {
                sent_ += n;
                if (sent_ < request_.size())
                    holdNothingBack();
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN)
                return; // still connecting, or the socket buffer is full: the poll says when
            // Refused or reset: the socket reads as ended now, and the read side settles the
            // exchange with whatever the broker managed to send first.
            break;
        }
        sending_ = false;
        request_.clear();
    }

    // A request taken whole by its first send leaves as full segments and at most one short one,
    // which goes at once since nothing short is unacknowledged before it. One sent in pieces can
    // leave a short segment waiting for an acknowledgement that the receiver delays.
    void holdNothingBack()
    {
        if (noDelay_)
            return;
        noDelay_ = true;
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
            declaredLength_ = singleContentLength(QByteArrayView(answer_).first(headerEnd_));
        }
        // The answer is whole once its declared body is in; waiting for the broker's close as well
        // would cost another wake-up for nothing. Without one clear length, the close ends it.
        if (declaredLength_ >= 0 && answer_.size() - (headerEnd_ + 4) >= declaredLength_)
            finish(false);
    }

    void finish(bool transportFailed, bool oversize = false)
    {
        if (settled_)
            return;
        settled_ = true;
        sending_ = false;
        request_.clear();
        Outcome& outcome = outcome_;
        outcome.transportFailed = transportFailed;
        if (transportFailed)
            return;
        const qsizetype end = headerEnd_ >= 0 ? headerEnd_ : answer_.indexOf("\r\n\r\n");
        if (end < 0) {
            outcome.transportFailed = true; // the connection ended before any answer
            return;
        }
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
        answer_.clear();
    }

    Sockets& sockets_;
    const Clock::time_point deadline_;
    int fd_ = -1;
    QByteArray request_;
    qsizetype sent_ = 0;
    bool sending_ = true;
    bool noDelay_ = false;
    QByteArray answer_;
    qsizetype headerEnd_ = -1;
    qint64 declaredLength_ = -1;
    bool settled_ = false;
    Outcome outcome_;
};

// One forwarded message, as the relay needs it once the broker's part is over.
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

// A message in flight: its exchange with the broker, or, once that failed for a request, the
// exchange that tells the broker to stop the call before the failure is reported.
struct InFlight {
    Message message;
    std::unique_ptr<Exchange> exchange;
    bool cancelling = false;
};

class Bridge {
public:
    Bridge(const QUrl& endpoint, const QByteArray& token)
        : port_(quint16(endpoint.port())),
          head_("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_)
                + "\r\nContent-Type: application/json\r\nAuthorization: Bearer " + token + "\r\nContent-Length: ")
    {
    }

    void run()
    {
        std::vector<pollfd> watched;
        while (!ended_) {
            settle();
            if (inFlight_.empty()) {
                // Nothing to watch but the input, and nothing that can time out: a plain read
                // waits, unless standard input was handed over non-blocking.
                if (!readInput()) {
                    pollfd input{STDIN_FILENO, POLLIN, 0};
                    ::poll(&input, 1, -1);
                }
                continue;
            }
            watched.clear();
            watched.push_back({STDIN_FILENO, POLLIN, 0});
            Clock::time_point nearest = Clock::time_point::max();
            for (const InFlight& entry : inFlight_) {
                watched.push_back({entry.exchange->fd(), entry.exchange->events(), 0});
                nearest = std::min(nearest, entry.exchange->deadline());
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
            const int ready = ::poll(watched.data(), nfds_t(watched.size()), int(std::clamp<long long>(left, 0, 60000)));
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            const Clock::time_point now = Clock::now();
            // inFlight_ is unchanged since `watched` was made, one entry after the input's.
            for (size_t i = 0; i < inFlight_.size(); ++i) {
                Exchange& exchange = *inFlight_[i].exchange;
                if (watched[i + 1].revents)
                    exchange.ready(watched[i + 1].revents);
                if (!exchange.settled() && exchange.deadline() <= now)
                    exchange.expire();
            }
            // Answers first, so that a line read next sees the in-flight count they leave.
            settle();
            if (watched[0].revents)
                readInput();
        }
        // End of input: the bridge leaves at once; dropping the connections tells the broker that
        // nobody waits for their calls.
        inFlight_.clear();
    }

private:
    // Reads what standard input has and hands each complete line on before the next read; false
    // when a non-blocking input had nothing yet.
    //
    // A line longer than the broker takes is answered with an error line and passed over up to its
    // line feed, a chunk at a time, so that neither the relay nor its memory depends on how long
    // it goes on; the lines after it are relayed as usual. Ending the relay instead would take
    // every tool from the agent for the rest of its run.
    bool readInput()
    {
        char chunk[kReadBytes];
        ssize_t n;
        do
            n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (n <= 0) {
            ended_ = true;
            return true;
        }
        QByteArrayView read(chunk, n);
        if (skipping_) {
            const qsizetype feed = read.indexOf('\n');
            if (feed < 0)
                return true;
            skipping_ = false;
            read = read.sliced(feed + 1);
        }
        const qsizetype scanned = pending_.size();
        pending_.append(read);
        qsizetype start = 0;
        for (qsizetype feed = pending_.indexOf('\n', scanned); feed >= 0; feed = pending_.indexOf('\n', start)) {
            const qsizetype length = feed - start;
            if (length > kMaxLineBytes)
                tooLarge();
            else if (length > 0)
                receive(pending_.sliced(start, length));
            start = feed + 1;
        }
        pending_.remove(0, start);
        if (pending_.size() > kMaxLineBytes) {
            tooLarge();
            pending_.clear();
            skipping_ = true;
        }
        return true;
    }

    // The line's id is not looked for: finding it would mean keeping the whole line.
    static void tooLarge() { writeLine(errorLine(QJsonValue(QJsonValue::Null), -32001, kTooLarge)); }

    void receive(const QByteArray& line)
    {
        // The line goes to the broker byte for byte, so it is only checked here, not decoded.
        Message message{line, lnh::bridge::inspectLine(line)};
        if (!message.shape.object) {
            writeLine(errorLine(QJsonValue(QJsonValue::Null), -32700, kInvalidJSON));
            return;
        }
        message.isRequest = message.shape.id == lnh::bridge::LineShape::Id::Unsure
                                ? QJsonDocument::fromJson(line).object().contains(QLatin1String("id"))
                                : message.shape.id == lnh::bridge::LineShape::Id::Present;
        if (qsizetype(inFlight_.size()) >= kMaxInFlight) {
            if (message.isRequest)
                writeLine(errorLine(message.id(), -32001, kTooMany));
            return;
        }
        // A failure found while the exchange is being made is settled with the others, once the
        // lines read together with this one have been handed on.
        auto exchange = std::make_unique<Exchange>(sockets_, port_, head_, line, kRequestTimeout);
        inFlight_.push_back(InFlight{std::move(message), std::move(exchange)});
    }

    // Deals with every exchange that has an outcome, in the order of the in-flight list.
    void settle()
    {
        for (size_t i = 0; i < inFlight_.size();) {
            if (!inFlight_[i].exchange->settled()) {
                ++i;
                continue;
            }
            if (!answered(inFlight_[i]))
                inFlight_.erase(inFlight_.begin() + qsizetype(i));
            // else the entry has a new exchange, which may have settled already: look again
        }
    }

    // Reports one settled exchange; true when the entry stays in flight with a new exchange.
    bool answered(InFlight& entry)
    {
        const Message& message = entry.message;
        const Exchange::Outcome& outcome = entry.exchange->outcome();
        if (entry.cancelling) {
            writeLine(errorLine(message.id(), -32001, kUnavailable));
            return false;
        }
        if (outcome.transportFailed) {
            if (!message.isRequest)
                return false;
            // The broker may still be running the call: ask it to stop before reporting the
            // failure. The entry keeps its place among the in-flight ones meanwhile, and the failed
            // connection goes once the new one is made.
            const QJsonObject cancel{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("method"), QStringLiteral("notifications/cancelled")},
                                     {QStringLiteral("params"), QJsonObject{{QStringLiteral("requestId"), message.id()}}}};
            auto next = std::make_unique<Exchange>(sockets_, port_, head_, QJsonDocument(cancel).toJson(QJsonDocument::Compact),
                                                   kCancelTimeout);
            entry.exchange = std::move(next);
            entry.cancelling = true;
            return true;
        }
        if (!message.isRequest)
            return false;
        // The answer line first: closing the connection can wait until it is out.
        if (outcome.status == 200 && outcome.complete) {
            // An answer already written compactly with sorted keys is what re-encoding would give.
            if (lnh::bridge::isCompactSorted(outcome.body)) {
                QByteArray line = outcome.body;
                line.append('\n');
                writeBytes(line);
                return false;
            }
            QJsonParseError parseError;
            const QJsonDocument answer = QJsonDocument::fromJson(outcome.body, &parseError);
            if (parseError.error == QJsonParseError::NoError && answer.isObject()) {
                writeLine(answer.object());
                return false;
            }
        }
        writeLine(errorLine(message.id(), -32001, kUnavailable));
        return false;
    }

    const quint16 port_;
    const QByteArray head_;
    Sockets sockets_; // outlives the exchanges below, which give their sockets back to it
    std::vector<InFlight> inFlight_;
    QByteArray pending_;
    bool skipping_ = false; // inside an over-long line, already answered
    bool ended_ = false;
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

} // namespace

int main()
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

    Bridge(endpoint, token).run();
    return 0;
}
