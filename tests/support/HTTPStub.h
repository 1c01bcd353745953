#pragma once

// A one-file HTTP/1.1 server on 127.0.0.1 that records each request and answers it from a script,
// standing in for a model provider's API or another outside service. One request per connection;
// plain or, given a server configuration (see support/TestCertificates.h), over TLS.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lnh::test {

// One request as a stand-in server received it.
struct HTTPRequest {
    QByteArray method;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

// The request at the start of `buffer` once its head and the body its length announces have all
// arrived; nothing while some of it is still to come.
inline std::optional<HTTPRequest> completeRequest(const QByteArray& buffer)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    HTTPRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return std::nullopt;
    request.body = buffer.mid(headerEnd + 4, length);
    return request;
}

// The requests arriving on a test server's connections, one per connection: bytes are gathered
// until the request is whole; then the socket is no longer read and belongs to the answer.
class RequestReader {
public:
    // Whether the request on `socket` is whole now; `receiver` is the one whose readyRead
    // connection is dropped then.
    std::optional<HTTPRequest> read(QObject* receiver, QTcpSocket* socket)
    {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        std::optional<HTTPRequest> complete = completeRequest(buffer);
        if (!complete)
            return std::nullopt;
        buffers_.remove(socket);
        QObject::disconnect(socket, &QTcpSocket::readyRead, receiver, nullptr);
        return complete;
    }

private:
    QMap<QTcpSocket*, QByteArray> buffers_;
};

// Hands every connection that `server` accepts to `owner`, which reads it with `read` as its
// bytes arrive (also those that came with the connection).
inline void acceptConnections(QTcpServer& server, QObject* owner, std::function<void(QTcpSocket*)> read)
{
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, owner, [&server, owner, read] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            socket->setParent(owner);
            QObject::connect(socket, &QTcpSocket::readyRead, owner, [read, socket] { read(socket); });
            if (socket->bytesAvailable() > 0)
                read(socket);
        }
    });
}

class HTTPStub : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool hang = false; // never answer
        bool announceLength = true; // without it the body ends where the connection closes
    };
    using Received = HTTPRequest;

    explicit HTTPStub(std::optional<QSslConfiguration> tls = std::nullopt)
    {
        if (tls) {
            auto server = std::make_unique<QSslServer>();
            server->setSslConfiguration(*tls);
            // A busy machine may take long over a handshake; the test's own wait bounds it.
            server->setHandshakeTimeout(600000);
            server_ = std::move(server);
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        server_->listen(QHostAddress::LocalHost, 0);
        // Emitted once a connection is ready for use: for TLS, after its handshake.
        acceptConnections(*server_, this, [this](QTcpSocket* socket) { readFrom(socket); });
        scheme_ = tls ? QStringLiteral("https") : QStringLiteral("http");
    }

    bool isListening() const { return server_->isListening(); }

    // While held, complete requests wait for their answer; releasing answers every waiting one.
    void hold() { held_ = true; }
    void release()
    {
        held_ = false;
        for (const QPointer<QTcpSocket>& socket : std::exchange(waiting_, {})) {
            if (socket)
                writeReply(socket);
        }
    }

    // The answer to every following request.
    void answer(Reply reply)
    {
        reply_ = std::move(reply);
        route_ = nullptr;
    }
    // An answer chosen for each following request.
    void answer(std::function<Reply(const Received&)> route) { route_ = std::move(route); }
    void answer(int status, QByteArray body = {}) { answer(Reply{.status = status, .body = std::move(body)}); }

    // An API base address on this server, e.g. http://127.0.0.1:PORT/v1/.
    QUrl base(const QString& path = QStringLiteral("/v1/")) const
    {
        QUrl url;
        url.setScheme(scheme_);
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(server_->serverPort());
        url.setPath(path);
        return url;
    }

    const QList<Received>& received() const { return received_; }

private:
    void readFrom(QTcpSocket* socket)
    {
        const std::optional<HTTPRequest> complete = requests_.read(this, socket);
        if (!complete)
            return;
        const Received& request = *complete;
        received_.append(request);
        replies_.insert(socket, route_ ? route_(request) : reply_);
        if (replies_.value(socket).hang)
            return;
        if (held_) {
            waiting_.append(socket);
            return;
        }
        writeReply(socket);
    }

    void writeReply(QTcpSocket* socket)
    {
        const Reply answer = replies_.take(socket);
        QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
        for (const auto& [name, value] : answer.headers)
            response += name + ": " + value + "\r\n";
        // JSON unless the reply names its own type.
        if (std::none_of(answer.headers.cbegin(), answer.headers.cend(),
                         [](const auto& header) { return header.first.toLower() == "content-type"; }))
            response += "Content-Type: application/json\r\n";
        if (answer.announceLength)
            response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        response += "Connection: close\r\n\r\n" + answer.body;
        socket->write(response);
        socket->disconnectFromHost();
    }

    std::unique_ptr<QTcpServer> server_;
    QString scheme_;
    Reply reply_;
    std::function<Reply(const Received&)> route_;
    QMap<QTcpSocket*, Reply> replies_;
    QList<Received> received_;
    RequestReader requests_;
    bool held_ = false;
    QList<QPointer<QTcpSocket>> waiting_;
};

} // namespace lnh::test
