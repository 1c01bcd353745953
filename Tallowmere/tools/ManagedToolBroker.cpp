#include "tools/ManagedToolBroker.h"

#include "model/RunFailure.h"
#include "platform/BootTimer.h"
#include "platform/LoopbackPeer.h"
#include "tools/ManagedTools.h"
#include "tools/RunToolConfiguration.h"

#include <QCborValue>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lnh {

namespace {

const QString kStartFailed = QStringLiteral("Could not start the local managed-tool bridge.");
const QByteArray kRequestLine = QByteArrayLiteral("POST /rpc HTTP/1.1");
constexpr qsizetype kReadChunk = 32768;
// Header blocks up to this size are looked at as plain bytes first.
constexpr qsizetype kPlainHeaderBytes = 4096;
constexpr qsizetype kMaxRequestBytes = ManagedToolBroker::maxHeaderBytes + ManagedToolBroker::maxBodyBytes;

QString makeToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toUpper());
}

QJsonObject rpcError(const QJsonValue& id, int code, const QString& message)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id.isUndefined() ? QJsonValue(QJsonValue::Null) : id},
                       {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                             {QStringLiteral("message"), message}}}};
}

// The one comparison of the token: its time depends on the lengths only, never on where the
// first difference lies.
bool equalToken(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

template <typename Text>
std::optional<qint64> contentLength(Text digits)
{
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    qint64 number = 0;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const char16_t c = QChar(digits[i]).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Leading zeros are allowed; anything past the limit only needs to stay past it.
        number = std::min<qint64>(number * 10 + (c - u'0'), ManagedToolBroker::maxBodyBytes + 1);
    }
    return negative ? -number : number;
}

QString trimmedValue(QStringView value)
{
    qsizetype begin = 0, end = value.size();
    while (begin < end && (value[begin] == u' ' || value[begin] == u'\t'))
        ++begin;
    while (end > begin && (value[end - 1] == u' ' || value[end - 1] == u'\t'))
        --end;
    return value.mid(begin, end - begin).toString();
}

} // namespace

// One accepted connection: reads exactly one request, checks it, has the broker answer it, writes
// one response and closes. A client that goes away while its request is served cancels it.
class ManagedBrokerPeer : public QObject {
public:
    // Takes over `fd`, an accepted connection.
    ManagedBrokerPeer(int fd, std::weak_ptr<ManagedToolBroker> broker, quint64 id)
        : fd_(fd), broker_(std::move(broker)), id_(id)
    {
        const auto locked = broker_.lock();
        bearer_ = "Bearer " + locked->token_.toUtf8();
        limits_ = locked->limits_;
    }

    ~ManagedBrokerPeer() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    void start()
    {
        // No TCP_NODELAY: the answer is the last thing sent, and closing pushes out whatever the
        // delay algorithm still holds.
        started_ = BootTimer::now();
        limitUntil(started_ + std::min(limits_.authentication, limits_.request));
        receive();
    }

    // When the connection's running time limit ends.
    std::chrono::nanoseconds deadline() const { return deadline_; }

    // Finishes the connection without an answer (or after the answer has gone out).
    void close()
    {
        if (finished_)
            return;
        finished_ = true;
        work_.cancel();
        if (readable_)
            readable_->setEnabled(false);
        if (writable_)
            writable_->setEnabled(false);
        if (replying_ && status_ >= 400) {
            // Unread bytes would make the close a reset, which can take the answer with it.
            char sink[4096];
            for (qsizetype drained = 0; drained < kMaxRequestBytes;) {
                const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
                if (n > 0)
                    drained += n;
                else if (n < 0 && errno == EINTR)
                    continue;
                else
                    break;
            }
        }
        ::close(fd_);
        fd_ = -1;
        buffer_ = {};
        answer_ = {};
        if (const auto broker = broker_.lock()) {
            broker->peers_.remove(id_);
            broker->strangers_.erase(id_);
            broker->retired_.push_back(this);
        } else {
            deleteLater();
        }
    }

private:
    void receive()
    {
        while (!finished_ && !replying_) {
            if (serving_) {
                char byte;
                const ssize_t n = ::recv(fd_, &byte, 1, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return waitReadable();
                // Bytes after the request, its end of stream or an error: the client is not
                // waiting for our answer.
                close();
                return;
            }
            char chunk[kReadChunk];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return waitReadable();
            if (n <= 0) {
                close(); // the request ended unfinished: no response
                return;
            }
            buffer_.append(chunk, n);
            if (buffer_.size() > kMaxRequestBytes)
                return reply(413);
            if (!headerEnd_) {
                const qsizetype blank = buffer_.indexOf("\r\n\r\n");
                if (blank < 0) {
                    if (buffer_.size() > ManagedToolBroker::maxHeaderBytes)
                        return reply(413);
                    continue;
                }
                if (blank + 4 > ManagedToolBroker::maxHeaderBytes)
                    return reply(403);
                if (!parse(buffer_.first(blank)))
                    return reply(403);
                headerEnd_ = blank + 4;
                // The token is right: the connection takes one of the authenticated places, or,
                // with none free, goes without an answer as any connection beyond them does.
                const auto broker = broker_.lock();
                if (!broker || !broker->admit(id_)) {
                    close();
                    return;
                }
                limitUntil(started_ + limits_.request);
            }
            const qsizetype needed = *headerEnd_ + length_;
            if (buffer_.size() < needed)
                continue;
            if (buffer_.size() > needed)
                return reply(400);
            QJsonParseError error;
            const QJsonDocument body = QJsonDocument::fromJson(buffer_.sliced(*headerEnd_), &error);
            if (error.error != QJsonParseError::NoError || !body.isObject())
                return reply(400);
            buffer_.clear();
            serve(body.object());
        }
    }

    // The connection is watched only once a read finds nothing waiting: a request that is
    // already there when the connection is taken is served without the event loop ever
    // watching the socket.
    void waitReadable()
    {
        if (!readable_) {
            readable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
            QObject::connect(readable_.get(), &QSocketNotifier::activated, this, [this] { receive(); });
        }
        readable_->setEnabled(true);
    }

    bool parse(const QByteArray& header)
    {
        // The bridge's headers are a handful of ASCII lines; those are read straight from the
        // bytes. Anything else takes the general road, where names are compared as decoded text.
        if (header.size() <= kPlainHeaderBytes
            && std::all_of(header.begin(), header.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            if (const std::optional<bool> plain = parsePlain(header))
                return *plain;
        return parseText(header);
    }

    // The header block as ASCII bytes; nothing when it has more lines than are worth comparing
    // pairwise.
    std::optional<bool> parsePlain(QByteArrayView header)
    {
        constexpr qsizetype kMaxLines = 32;
        QByteArrayView names[kMaxLines];
        qsizetype count = 0;
        QByteArrayView contentType, length, authorization;
        bool haveType = false, haveLength = false, haveAuthorization = false;
        qsizetype at = header.indexOf("\r\n");
        if ((at < 0 ? header : header.first(at)) != kRequestLine)
            return false;
        while (at >= 0) {
            const qsizetype begin = at + 2;
            at = header.indexOf("\r\n", begin);
            const QByteArrayView line = header.sliced(begin, (at < 0 ? header.size() : at) - begin);
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                return false;
            const QByteArrayView name = line.first(colon);
            const auto is = [&](QByteArrayView other) {
                return name.size() == other.size() && name.compare(other, Qt::CaseInsensitive) == 0;
            };
            for (qsizetype i = 0; i < count; ++i)
                if (is(names[i]))
                    return false;
            if (count == kMaxLines)
                return std::nullopt;
            names[count++] = name;
            QByteArrayView value = line.sliced(colon + 1);
            while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
                value = value.sliced(1);
            while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t'))
                value.chop(1);
            if (is("transfer-encoding") || is("origin"))
                return false;
            if (is("content-type")) {
                contentType = value;
                haveType = true;
            } else if (is("content-length")) {
                length = value;
                haveLength = true;
            } else if (is("authorization")) {
                authorization = value;
                haveAuthorization = true;
            }
        }
        const QByteArrayView json("application/json");
        if (!haveType || contentType.size() < json.size() || contentType.first(json.size()).compare(json, Qt::CaseInsensitive) != 0)
            return false;
        const std::optional<qint64> parsed = haveLength ? contentLength(QLatin1StringView(length)) : std::nullopt;
        if (!parsed || *parsed < 1 || *parsed > ManagedToolBroker::maxBodyBytes)
            return false;
        if (!haveAuthorization || !equalToken(authorization, bearer_))
            return false;
        length_ = *parsed;
        return true;
    }

    bool parseText(const QByteArray& header)
    {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(header);
        if (decoder.hasError())
            return false;
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        if (lines.first() != QLatin1String(kRequestLine))
            return false;
        QHash<QString, QString> fields;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(u':');
            if (colon < 0)
                return false;
            const QString name = lines[i].first(colon).toLower();
            if (fields.contains(name))
                return false;
            fields.insert(name, trimmedValue(QStringView(lines[i]).sliced(colon + 1)));
        }
        if (fields.contains(QStringLiteral("transfer-encoding")) || fields.contains(QStringLiteral("origin")))
            return false;
        if (!fields.value(QStringLiteral("content-type")).toLower().startsWith(QLatin1String("application/json")))
            return false;
        const std::optional<qint64> length = contentLength(QStringView(fields.value(QStringLiteral("content-length"))));
        if (!length || *length < 1 || *length > ManagedToolBroker::maxBodyBytes)
            return false;
        const auto authorization = fields.constFind(QStringLiteral("authorization"));
        if (authorization == fields.cend() || !equalToken(authorization->toUtf8(), bearer_))
            return false;
        length_ = *length;
        return true;
    }

    void serve(QJsonObject body)
    {
        serving_ = true;
        limitUntil(BootTimer::now() + limits_.response);
        work(QPointer<ManagedBrokerPeer>(this), broker_, std::move(body), work_);
    }

    static QCoro::Task<> work(QPointer<ManagedBrokerPeer> peer, std::weak_ptr<ManagedToolBroker> weakBroker,
                              QJsonObject body, CancellationToken cancel)
    {
        std::optional<QByteArray> response;
        {
            const auto broker = weakBroker.lock();
            if (!broker || broker->closed_ || cancel.isCancelled())
                co_return;
            response = ManagedToolBroker::encode(co_await broker->answer(std::move(body), cancel));
        }
        if (!peer || peer->finished_ || cancel.isCancelled())
            co_return;
        if (!response)
            co_return peer->reply(204);
        const QByteArray encoded = std::move(*response);
        if (encoded.size() > ManagedToolBroker::maxResponseBytes)
            co_return peer->reply(500);
        peer->reply(200, encoded);
    }

    void reply(int status, const QByteArray& body = {})
    {
        if (finished_ || replying_)
            return;
        replying_ = true;
        status_ = status;
        const char* reason = status == 200 ? "OK" : status == 204 ? "No Content" : "Request Rejected";
        answer_ = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                  + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                  + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body;
        send();
    }

    // Writes as much of the answer as the connection takes now, the rest when it takes more, and
    // closes once all of it is out or sending fails (which is not reported).
    void send()
    {
        while (sent_ < answer_.size()) {
            // The answer is the last thing sent: held back until the close, it leaves in the same
            // segment as the end of the stream, which spares the client a wake-up.
            const ssize_t n = ::send(fd_, answer_.constData() + sent_, size_t(answer_.size() - sent_), MSG_NOSIGNAL | MSG_MORE);
            if (n >= 0) {
                sent_ += n;
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Only a large answer gets here; nothing more is read meanwhile.
                if (readable_)
                    readable_->setEnabled(false);
                if (!writable_) {
                    writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
                    QObject::connect(writable_.get(), &QSocketNotifier::activated, this, [this] { send(); });
                }
                writable_->setEnabled(true);
                return;
            }
            break;
        }
        close();
    }

    // The connection may last until `deadline`; the broker closes it when that has passed.
    void limitUntil(std::chrono::nanoseconds deadline)
    {
        deadline_ = deadline;
        if (const auto broker = broker_.lock())
            broker->watchDeadline(deadline_);
    }

    int fd_;
    std::weak_ptr<ManagedToolBroker> broker_;
    const quint64 id_;
    QByteArray bearer_; // the whole Authorization value expected
    ManagedToolBroker::Limits limits_;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_; // made only when an answer does not go out at once
    QByteArray buffer_;
    QByteArray answer_;
    qsizetype sent_ = 0;
    std::optional<qsizetype> headerEnd_;
    qsizetype length_ = 0;
    bool serving_ = false;
    bool replying_ = false;
    int status_ = 0;
    bool finished_ = false;
    // When the connection was taken and when its running time limit ends, on the boot-time clock
    // so that time in suspend counts.
    std::chrono::nanoseconds started_{};
    std::chrono::nanoseconds deadline_{};
    CancellationToken work_;
};

std::shared_ptr<ManagedToolBroker> ManagedToolBroker::start(const QList<QJsonObject>& tools, ManagedToolCall handler,
                                                            Limits limits)
{
    auto broker = std::make_shared<ManagedToolBroker>(PrivateTag{}, ManagedToolSession::create(tools, std::move(handler)),
                                                      limits);
    // A plain loopback listener: each accepted connection goes to its peer as a descriptor, which
    // the peer reads and writes itself; a socket object per connection would cost more than the
    // whole exchange.
    broker->listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (broker->listenFd_ < 0 || ::bind(broker->listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(broker->listenFd_, 50) != 0
        || ::getsockname(broker->listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_port == 0) {
        broker->close();
        throw RunFailure::execution(kStartFailed);
    }
    broker->listener_ = std::make_unique<QSocketNotifier>(broker->listenFd_, QSocketNotifier::Read);
    QObject::connect(broker->listener_.get(), &QSocketNotifier::activated,
                     [weak = std::weak_ptr<ManagedToolBroker>(broker)] {
                         if (const auto broker = weak.lock())
                             broker->accept();
                     });
    broker->port_ = ntohs(address.sin_port);
    broker->endpoint_ = QUrl(QStringLiteral("http://127.0.0.1:%1/rpc").arg(broker->port_));
    return broker;
}

ManagedToolBroker::ManagedToolBroker(PrivateTag, std::shared_ptr<ManagedToolSession> session, Limits limits)
    : session_(std::move(session)), limits_(limits), token_(makeToken())
{
}

ManagedToolBroker::~ManagedToolBroker()
{
    close();
    // The last owner may let go from inside a peer's or the listener's own callback.
    for (ManagedBrokerPeer* peer : std::exchange(retired_, {}))
        peer->deleteLater();
    if (listener_)
        listener_.release()->deleteLater();
}

void ManagedToolBroker::watchDeadline(std::chrono::nanoseconds deadline)
{
    if (closed_ || (armedDeadline_ && *armedDeadline_ <= deadline))
        return; // the timer fires first anyway and then looks again
    if (!deadlineTimer_) {
        deadlineTimer_ = std::make_unique<BootTimer>([weak = weak_from_this()] {
            if (const auto broker = weak.lock())
                broker->deadlinePassed();
        });
    }
    armedDeadline_ = deadline;
    const auto left = std::max(deadline - BootTimer::now(), std::chrono::nanoseconds(0));
    deadlineTimer_->start(std::chrono::ceil<std::chrono::milliseconds>(left));
}

void ManagedToolBroker::deadlinePassed()
{
    armedDeadline_.reset();
    expire(BootTimer::now());
}

void ManagedToolBroker::expire(std::chrono::nanoseconds now)
{
    if (closed_)
        return;
    // A copy: closing a peer takes it out of its map.
    std::vector<ManagedBrokerPeer*> open(peers_.cbegin(), peers_.cend());
    for (const auto& [id, peer] : strangers_)
        open.push_back(peer);
    std::optional<std::chrono::nanoseconds> next;
    for (ManagedBrokerPeer* peer : open) {
        if (peer->deadline() <= now)
            peer->close();
        else if (!next || peer->deadline() < *next)
            next = peer->deadline();
    }
    if (next)
        watchDeadline(*next);
}

bool ManagedToolBroker::admit(quint64 id)
{
    const auto stranger = strangers_.find(id);
    if (closed_ || stranger == strangers_.end() || peers_.size() >= maxConnections)
        return false;
    peers_.insert(id, stranger->second);
    strangers_.erase(stranger);
    return true;
}

void ManagedToolBroker::accept()
{
    // Peers that finished since the last connection; none of them is running now.
    for (ManagedBrokerPeer* peer : std::exchange(retired_, {}))
        delete peer;
    // One per wake-up; another one waiting keeps the listener readable.
    platform::LoopbackEnds ends;
    auto& local = reinterpret_cast<sockaddr_in&>(ends.local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(port_);
    int fd;
    do {
        socklen_t length = sizeof ends.peer;
        fd = acceptConnection(listenFd_, reinterpret_cast<sockaddr*>(&ends.peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            pauseTaking();
        return;
    }
    // Only the bridge of the owner's own account has any business here. Another account's
    // connection, or one whose account cannot be told, is closed before a byte of it is read, and
    // never takes one of the strangers' places. The kernel answers about the one socket within the
    // request, in microseconds, so the bridge's request is still read at once.
    if (closed_ || platform::loopbackPeerOf(ends) != platform::LoopbackPeer::owner) {
        ::close(fd);
        return;
    }
    // Whether a connection may take an authenticated place is known only once its header block is
    // in; until then it counts among the strangers, and with all their places taken the oldest
    // makes way. A new connection is read at once, and the bridge's request is normally there by
    // then, so the bridge's connections leave the strangers before any newcomer could push them out.
    if (qsizetype(strangers_.size()) >= maxUnauthenticatedConnections)
        strangers_.begin()->second->close();
    const quint64 id = ++lastPeer_;
    auto* peer = new ManagedBrokerPeer(fd, weak_from_this(), id);
    strangers_.emplace(id, peer);
    peer->start();
}

void ManagedToolBroker::pauseTaking()
{
    if (closed_ || !listener_)
        return;
    // The connection stays readable in the kernel's queue: without a rest, the listener would wake
    // for it at once, fail again and spin a core while the descriptors are gone.
    listener_->setEnabled(false);
    if (!resumeTimer_) {
        resumeTimer_ = std::make_unique<BootTimer>([weak = weak_from_this()] {
            if (const auto broker = weak.lock(); broker && !broker->closed_ && broker->listener_)
                broker->listener_->setEnabled(true);
        });
    }
    resumeTimer_->start(acceptPause);
}

std::optional<QString> ManagedToolBroker::requestKey(const QJsonValue& id)
{
    if (!id.isString() && !id.isDouble() && !id.isBool())
        return std::nullopt;
    // The common id, a whole number as read, is written by the encoder as its plain digits.
    if (const QCborValue number = QCborValue::fromJsonValue(id); number.isInteger())
        return QString::number(number.toInteger());
    const QByteArray array = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.sliced(1, array.size() - 2));
}

QCoro::Task<std::optional<QJsonObject>> ManagedToolBroker::respond(QJsonObject request, CancellationToken cancel)
{
    Answer reply = co_await answer(std::move(request), std::move(cancel));
    if (reply.result)
        co_return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("id"), reply.id},
                              {QStringLiteral("result"), *reply.result}};
    co_return std::move(reply.whole);
}

std::optional<QByteArray> ManagedToolBroker::encode(const Answer& answer)
{
    if (!answer.result) {
        if (!answer.whole)
            return std::nullopt;
        return ManagedTools::compact(*answer.whole);
    }
    // The members in the encoder's own order ("id" < "jsonrpc" < "result"), each value written by
    // the encoder itself; wrapping the result in one more object only to encode it again costs
    // more than the rest of a small call.
    const QByteArray id = QJsonDocument(QJsonArray{answer.id}).toJson(QJsonDocument::Compact);
    const QByteArray result = ManagedTools::compact(*answer.result);
    QByteArray encoded;
    encoded.reserve(id.size() + result.size() + 32);
    encoded.append("{\"id\":").append(QByteArrayView(id).sliced(1, id.size() - 2));
    encoded.append(",\"jsonrpc\":\"2.0\",\"result\":").append(result).append('}');
    return encoded;
}

QCoro::Task<ManagedToolBroker::Answer> ManagedToolBroker::answer(QJsonObject request, CancellationToken cancel)
{
    const auto whole = [](QJsonObject response) { return Answer{std::move(response), std::nullopt, {}}; };
    if (closed_ || cancel.isCancelled())
        co_return Answer{};
    const auto self = shared_from_this();
    const bool hasID = request.contains(QLatin1String("id"));
    const QJsonValue id = request.value(QLatin1String("id"));
    const QJsonValue method = request.value(QLatin1String("method"));
    if (!method.isString())
        co_return whole(rpcError(id, -32600, QStringLiteral("Invalid request.")));
    const QJsonObject params = request.value(QLatin1String("params")).toObject();
    const QString name = method.toString();
    if (name == QLatin1String("notifications/cancelled")) {
        if (const auto key = requestKey(params.value(QLatin1String("requestId"))); key && requests_.contains(*key))
            requests_.value(*key).cancel();
        co_return Answer{};
    }
    if (!hasID)
        co_return Answer{};

    const auto result = [&](QJsonObject value) { return Answer{std::nullopt, std::move(value), id}; };
    if (name == QLatin1String("initialize")) {
        static const QSet<QString> supported{QStringLiteral("2024-11-05"), QStringLiteral("2025-03-26"),
                                             QStringLiteral("2025-06-18")};
        const QJsonValue asked = params.value(QLatin1String("protocolVersion"));
        const QString version = asked.isString() && supported.contains(asked.toString()) ? asked.toString()
                                                                                           : QStringLiteral("2024-11-05");
        co_return result(QJsonObject{
            {QStringLiteral("protocolVersion"), version},
            {QStringLiteral("capabilities"),
             QJsonObject{{QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
            {QStringLiteral("serverInfo"),
             QJsonObject{{QStringLiteral("name"), QStringLiteral("lanternhall")}, {QStringLiteral("version"), QStringLiteral("1.0")}}},
        });
    }
    if (name == QLatin1String("ping"))
        co_return result(QJsonObject{});
    if (name == QLatin1String("tools/list")) {
        QJsonArray tools;
        for (const QJsonObject& tool : session_->tools())
            tools.append(tool);
        co_return result(QJsonObject{{QStringLiteral("tools"), tools}});
    }
    if (name != QLatin1String("tools/call"))
        co_return whole(rpcError(id, -32601, QStringLiteral("Method not supported.")));

    const QJsonValue toolName = params.value(QLatin1String("name"));
    const QJsonValue arguments = params.value(QLatin1String("arguments"));
    const std::optional<QString> key = requestKey(id);
    if (!toolName.isString() || (!arguments.isUndefined() && !arguments.isObject()) || !key || requests_.contains(*key))
        co_return whole(rpcError(id, -32602, QStringLiteral("Invalid tool request.")));
    co_return result(co_await callTool(*key, toolName.toString(), arguments.toObject(), cancel));
}

QCoro::Task<QJsonObject> ManagedToolBroker::callTool(QString key, QString name, QJsonObject arguments,
                                                     CancellationToken cancel)
{
    // A call of its own, so that notifications/cancelled stops this call and nothing else; the
    // connection's cancellation reaches it too.
    const CancellationToken call;
    requests_.insert(key, call);
    const CancellationRegistration forward = cancel.onCancel([call] { call.cancel(); });
    QJsonObject value = co_await session_->call(std::move(name), std::move(arguments), call);
    // The key cannot have been taken by another call meanwhile: a second call under a key in
    // flight is refused, and close() admits none.
    requests_.remove(key);
    co_return value;
}

QString ManagedToolBroker::claudeConfiguration(std::optional<QString> bridgeExecutable)
{
    if (closed_ || !endpoint_)
        throw RunFailure::execution(QStringLiteral("The managed-tool bridge is not running."));
    const QString bridge = bridgeExecutable ? RunToolConfiguration::checkedBridge(*bridgeExecutable)
                                            : RunToolConfiguration::bundledBridge();
    if (configurationDirectory_) {
        QDir(*configurationDirectory_).removeRecursively();
        configurationDirectory_.reset();
    }
    const QString folder = RunToolConfiguration::makePrivateFolder();
    configurationDirectory_ = folder;
    return RunToolConfiguration::write(folder, bridge, *endpoint_, token_);
}

void ManagedToolBroker::close()
{
    if (closed_)
        return;
    closed_ = true;
    if (listener_)
        listener_->setEnabled(false);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    session_->close();
    for (const CancellationToken& request : std::exchange(requests_, {}))
        request.cancel();
    for (ManagedBrokerPeer* peer : std::exchange(peers_, {}))
        peer->close();
    for (const auto& [id, peer] : std::exchange(strangers_, {}))
        peer->close();
    if (deadlineTimer_)
        deadlineTimer_->stop();
    if (resumeTimer_)
        resumeTimer_->stop();
    armedDeadline_.reset();
    if (configurationDirectory_) {
        QDir(*configurationDirectory_).removeRecursively();
        configurationDirectory_.reset();
    }
}

} // namespace lnh
