#include "platform/LoopbackListener.h"

#include "platform/LoopbackPeer.h"
#include "platform/Logging.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

namespace lnh::platform {

namespace {

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 303:
        return "See Other";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

// A connection's timer may be the one whose expiry is running: it is deleted once that is over.
void retire(std::unique_ptr<BootTimer> timer)
{
    if (!timer)
        return;
    timer->stop();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [timer = timer.release()] { delete timer; }, Qt::QueuedConnection);
}

} // namespace

LoopbackListener::LoopbackListener(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler))
{
    connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
}

LoopbackListener::~LoopbackListener()
{
    // The sockets still open are children of this object and go with it; their timers go first.
    for (auto& [socket, connection] : connections_)
        retire(std::move(connection.deadline));
    connections_.clear();
}

bool LoopbackListener::listen(quint16 port)
{
    return server_.listen(QHostAddress::LocalHost, port);
}

QByteArray LoopbackListener::page(const char* sentence)
{
    return QByteArray("<!doctype html><meta charset=\"utf-8\"><title>Lanternhall</title><p>") + sentence + "</p>\n";
}

void LoopbackListener::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (connections_.size() >= std::size_t(connectionLimit)) {
            // Each open connection holds a descriptor of the whole process: beyond the handful
            // a browser needs, they are closed before a byte is read.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        Connection& connection = connections_[socket];
        connection.deadline = std::make_unique<BootTimer>([this, socket] { drop(socket); }, BootTimer::Clock::monotonic);
        connection.deadline->start(requestDeadline);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void LoopbackListener::read(QTcpSocket* socket)
{
    const auto found = connections_.find(socket);
    if (found == connections_.end())
        return;
    QByteArray& buffer = found->second.buffer;
    buffer += socket->read(maxRequestBytes + 1 - buffer.size());
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > maxRequestBytes)
            answer(socket, {431, page("The request is too large."), {}});
        return;
    }
    if (!loopbackPeerIsOwner(*socket)) {
        qCWarning(lcPlatform) << "A loopback request from another account was refused";
        answer(socket, {403, page("This page was opened by another account on this computer, so Lanternhall did not accept it."), {}});
        return;
    }
    const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    if (line.size() != 3) {
        answer(socket, {400, page("This is not a request that Lanternhall understands."), {}});
        return;
    }
    answer(socket, handler_(LoopbackRequest{line[0], line[1], line[2]}));
}

void LoopbackListener::answer(QTcpSocket* socket, const LoopbackAnswer& answer)
{
    // One request per connection: whatever else arrives on it is not read.
    if (const auto found = connections_.find(socket); found != connections_.end()) {
        retire(std::move(found->second.deadline));
        connections_.erase(found);
    }
    disconnect(socket, nullptr, this, nullptr);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonOf(answer.status)
        + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n";
    for (const auto& [name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    socket->write(head + "Connection: close\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n"
                  + answer.body);
    // The answer may still be on its way when the listener goes: the socket lives on until it has
    // written it.
    socket->setParent(nullptr);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void LoopbackListener::drop(QTcpSocket* socket)
{
    // Too slow to send its request, or gone before it did.
    const auto found = connections_.find(socket);
    if (found == connections_.end())
        return;
    retire(std::move(found->second.deadline));
    connections_.erase(found);
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

} // namespace lnh::platform
