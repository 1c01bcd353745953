#include "tools/ManagedToolBroker.h"

#include "model/RunFailure.h"
#include "platform/BootTimer.h"
#include "tools/ManagedTools.h"
#include "tools/RunToolConfiguration.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace lnh {

namespace {

const QString kStartFailed = QStringLiteral("Could not start the local managed-tool bridge.");
const QByteArray kRequestLine = QByteArrayLiteral("POST /rpc HTTP/1.1");
constexpr qsizetype kReadChunk = 32768;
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
bool equalToken(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::optional<qint64> contentLength(const QString& value)
{
    QStringView digits = value;
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    qint64 number = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Leading zeros are allowed; anything past the limit only needs to stay past it.
        number = std::min<qint64>(number * 10 + (c.unicode() - u'0'), ManagedToolBroker::maxBodyBytes + 1);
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
    ManagedBrokerPeer(QTcpSocket* socket, std::weak_ptr<ManagedToolBroker> broker, QUuid id)
        : socket_(socket), broker_(std::move(broker)), id_(id)
    {
        socket_->setParent(this);
        const auto locked = broker_.lock();
        token_ = locked->token_.toUtf8();
        limits_ = locked->limits_;
    }

    void start()
    {
        QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { receive(); });
        QObject::connect(socket_, &QTcpSocket::disconnected, this, [this] { close(); });
        QObject::connect(socket_, &QTcpSocket::errorOccurred, this, [this] { close(); });
        timer_.start(limits_.request);
        receive();
    }

    // Finishes the connection without an answer (or after the answer has gone out).
    void close()
    {
        if (finished_)
            return;
        finished_ = true;
        timer_.stop();
        work_.cancel();
        socket_->disconnect(this);
        if (replying_)
            socket_->disconnectFromHost();
        else
            socket_->abort();
        if (const auto broker = broker_.lock())
            broker->peers_.remove(id_);
        deleteLater();
    }

private:
    void receive()
    {
        while (!finished_ && !replying_ && socket_->bytesAvailable() > 0) {
            if (serving_) {
                // The client sent bytes after its request: it is not waiting for our answer.
                close();
                return;
            }
            buffer_.append(socket_->read(kReadChunk));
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

    bool parse(const QByteArray& header)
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
        const std::optional<qint64> length = contentLength(fields.value(QStringLiteral("content-length")));
        if (!length || *length < 1 || *length > ManagedToolBroker::maxBodyBytes)
            return false;
        const auto authorization = fields.constFind(QStringLiteral("authorization"));
        if (authorization == fields.cend() || !equalToken(authorization->toUtf8(), QByteArrayLiteral("Bearer ") + token_))
            return false;
        length_ = *length;
        return true;
    }

    void serve(QJsonObject body)
    {
        serving_ = true;
        timer_.start(limits_.response);
        work(QPointer<ManagedBrokerPeer>(this), broker_, std::move(body), work_);
    }

    static QCoro::Task<> work(QPointer<ManagedBrokerPeer> peer, std::weak_ptr<ManagedToolBroker> weakBroker,
                              QJsonObject body, CancellationToken cancel)
    {
        std::optional<QJsonObject> response;
        {
            const auto broker = weakBroker.lock();
            if (!broker || broker->closed_ || cancel.isCancelled())
                co_return;
            response = co_await broker->respond(std::move(body), cancel);
        }
        if (!peer || peer->finished_ || cancel.isCancelled())
            co_return;
        if (!response)
            co_return peer->reply(204);
        const QByteArray encoded = ManagedTools::compact(*response);
        if (encoded.size() > ManagedToolBroker::maxResponseBytes)
            co_return peer->reply(500);
        peer->reply(200, encoded);
    }

    void reply(int status, const QByteArray& body = {})
    {
        if (finished_ || replying_)
            return;
        replying_ = true;
        const char* reason = status == 200 ? "OK" : status == 204 ? "No Content" : "Request Rejected";
        QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                           + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                           + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body;
        QObject::connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
            if (socket_->bytesToWrite() == 0)
                close();
        });
        socket_->write(bytes);
    }

    QTcpSocket* socket_;
    std::weak_ptr<ManagedToolBroker> broker_;
    const QUuid id_;
    QByteArray token_;
    ManagedToolBroker::Limits limits_;
    QByteArray buffer_;
    std::optional<qsizetype> headerEnd_;
    qsizetype length_ = 0;
    bool serving_ = false;
    bool replying_ = false;
    bool finished_ = false;
    // Runs from the connection's start; it closes the connection without an answer when it fires.
    // Deferred, since the timer must not be torn down from inside its own expiry.
    BootTimer timer_{[this] { QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection); }};
    CancellationToken work_;
};

std::shared_ptr<ManagedToolBroker> ManagedToolBroker::start(const QList<QJsonObject>& tools, ManagedToolCall handler,
                                                            Limits limits)
{
    auto broker = std::make_shared<ManagedToolBroker>(PrivateTag{}, ManagedToolSession::create(tools, std::move(handler)),
                                                      limits);
    broker->listener_ = std::make_unique<QTcpServer>();
    if (!broker->listener_->listen(QHostAddress(QHostAddress::LocalHost), 0) || broker->listener_->serverPort() == 0) {
        broker->close();
        throw RunFailure::execution(kStartFailed);
    }
    broker->endpoint_ = QUrl(QStringLiteral("http://127.0.0.1:%1/rpc").arg(broker->listener_->serverPort()));
    const std::weak_ptr<ManagedToolBroker> weak = broker;
    QObject::connect(broker->listener_.get(), &QTcpServer::newConnection, broker->listener_.get(), [weak] {
        if (const auto broker = weak.lock())
            broker->accept();
    });
    return broker;
}

ManagedToolBroker::ManagedToolBroker(PrivateTag, std::shared_ptr<ManagedToolSession> session, Limits limits)
    : session_(std::move(session)), limits_(limits), token_(makeToken())
{
}

ManagedToolBroker::~ManagedToolBroker()
{
    close();
}

void ManagedToolBroker::accept()
{
    while (listener_ && listener_->hasPendingConnections()) {
        QTcpSocket* socket = listener_->nextPendingConnection();
        if (closed_ || peers_.size() >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const QUuid id = QUuid::createUuid();
        auto* peer = new ManagedBrokerPeer(socket, weak_from_this(), id);
        peers_.insert(id, peer);
        peer->start();
    }
}

std::optional<QString> ManagedToolBroker::requestKey(const QJsonValue& id)
{
    if (!id.isString() && !id.isDouble() && !id.isBool())
        return std::nullopt;
    const QByteArray array = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.sliced(1, array.size() - 2));
}

QCoro::Task<std::optional<QJsonObject>> ManagedToolBroker::respond(QJsonObject request, CancellationToken cancel)
{
    if (closed_ || cancel.isCancelled())
        co_return std::nullopt;
    const auto self = shared_from_this();
    const bool hasID = request.contains(QLatin1String("id"));
    const QJsonValue id = request.value(QLatin1String("id"));
    const QJsonValue method = request.value(QLatin1String("method"));
    if (!method.isString())
        co_return rpcError(id, -32600, QStringLiteral("Invalid request."));
    const QJsonObject params = request.value(QLatin1String("params")).toObject();
    if (method.toString() == QLatin1String("notifications/cancelled")) {
        if (const auto key = requestKey(params.value(QLatin1String("requestId"))); key && requests_.contains(*key))
            requests_.value(*key).cancel();
        co_return std::nullopt;
    }
    if (!hasID)
        co_return std::nullopt;

    const auto result = [&](QJsonObject value) {
        return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("result"), value}};
    };
    const QString name = method.toString();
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
        co_return rpcError(id, -32601, QStringLiteral("Method not supported."));

    const QJsonValue toolName = params.value(QLatin1String("name"));
    const QJsonValue arguments = params.value(QLatin1String("arguments"));
    const std::optional<QString> key = requestKey(id);
    if (!toolName.isString() || (!arguments.isUndefined() && !arguments.isObject()) || !key || requests_.contains(*key))
        co_return rpcError(id, -32602, QStringLiteral("Invalid tool request."));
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
        listener_->close();
    session_->close();
    for (const CancellationToken& request : std::exchange(requests_, {}))
        request.cancel();
    for (ManagedBrokerPeer* peer : std::exchange(peers_, {}))
        peer->close();
    if (configurationDirectory_) {
        QDir(*configurationDirectory_).removeRecursively();
        configurationDirectory_.reset();
    }
}

} // namespace lnh
