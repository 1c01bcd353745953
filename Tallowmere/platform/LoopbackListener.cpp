#include "platform/LoopbackListener.h"

#include "base/Async.h"
#include "platform/Logging.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThreadPool>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <unistd.h>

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

QByteArray responseOf(const LoopbackAnswer& answer)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonOf(answer.status)
        + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n";
    for (const auto& [name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    return head + "Connection: close\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body;
}

// A connection's timer may be the one whose expiry is running: it is deleted once that is over.
void retire(std::unique_ptr<BootTimer> timer)
{
    if (!timer)
        return;
    timer->stop();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [timer = timer.release()] { delete timer; }, Qt::QueuedConnection);
}

// The lookups of every listener, one at a time on a thread of their own: the shared pool may be
// busy with long work, and a browser would wait behind it.
QThreadPool& lookupThread()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

} // namespace

LoopbackListener::LoopbackListener(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), resume_([this] {
          paused_ = false;
          watch();
      }, BootTimer::Clock::monotonic)
{
}

LoopbackListener::~LoopbackListener()
{
    close();
    // Lookups still under way find the listener gone and drop their answer.
    for (const auto& [lookup, fd] : lookups_)
        ::close(fd);
    // The sockets still open are children of this object and go with it; their timers go first.
    for (auto& [socket, connection] : connections_)
        retire(std::move(connection.deadline));
    connections_.clear();
}

bool LoopbackListener::listen(quint16 port)
{
    close();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    const int one = 1;
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Reusing the address lets a fixed port be taken again while connections of an earlier
    // listener wait out their end.
    if (listening_ < 0 || ::setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
        || ::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(listening_, 50) != 0
        || ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error_ = errno == EADDRINUSE ? QAbstractSocket::AddressInUseError
            : errno == EACCES        ? QAbstractSocket::SocketAccessError
                                     : QAbstractSocket::SocketResourceError;
        close();
        return false;
    }
    std::memcpy(&address_, &address, sizeof address);
    port_ = ntohs(address.sin_port);
    waiting_ = std::make_unique<QSocketNotifier>(listening_, QSocketNotifier::Read);
    connect(waiting_.get(), &QSocketNotifier::activated, this, [this] { acceptWaiting(); });
    return true;
}

void LoopbackListener::close()
{
    waiting_.reset();
    resume_.stop();
    paused_ = false;
    if (listening_ >= 0)
        ::close(listening_);
    listening_ = -1;
}

QByteArray LoopbackListener::page(const char* sentence)
{
    return QByteArray("<!doctype html><meta charset=\"utf-8\"><title>Lanternhall</title><p>") + sentence + "</p>\n";
}

void LoopbackListener::watch()
{
    if (waiting_)
        waiting_->setEnabled(!paused_ && lookups_.size() < std::size_t(lookupLimit));
}

void LoopbackListener::acceptWaiting()
{
    while (listening_ >= 0 && !paused_ && lookups_.size() < std::size_t(lookupLimit)) {
        LoopbackEnds ends;
        ends.local = address_;
        socklen_t length = sizeof ends.peer;
        const int fd = acceptConnection(listening_, reinterpret_cast<sockaddr*>(&ends.peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            failureLogged_ = false;
            lookUp(fd, ends);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            acceptFailed(errno);
        break;
    }
    watch();
}

void LoopbackListener::acceptFailed(int error)
{
    // Out of descriptors or memory, for this process or the whole system: taking connections
    // rests for a moment, while those already taken finish and free theirs, and then resumes. The
    // connections meanwhile wait in the kernel.
    if (!failureLogged_)
        qCWarning(lcPlatform, "A loopback listener could not take a connection (%s); it tries again shortly", std::strerror(error));
    failureLogged_ = true;
    paused_ = true;
    resume_.start(acceptPause);
}

void LoopbackListener::lookUp(int fd, const LoopbackEnds& ends)
{
    const quint64 lookup = ++lastLookup_;
    lookups_.emplace(lookup, fd);
    lookupThread().start([listener = QPointer<LoopbackListener>(this), lookup, ends]() mutable {
        const std::expected<LoopbackPeer, int> peer = loopbackPeerOf(ends);
        postToMainThread([listener = std::move(listener), lookup, peer] {
            if (listener)
                listener->settle(lookup, peer);
        });
    });
}

void LoopbackListener::settle(quint64 lookup, const std::expected<LoopbackPeer, int>& peer)
{
    const auto found = lookups_.find(lookup);
    if (found == lookups_.end())
        return;
    const int fd = found->second;
    lookups_.erase(found);
    if (peer == LoopbackPeer::owner) {
        serve(fd);
    } else if (peer) {
        if (!std::exchange(strangerLogged_, true))
            qCWarning(lcPlatform) << "A loopback connection from another account was refused";
        refuse(fd, "This page was opened by another account on this computer, so Lanternhall did not accept it.");
    } else {
        if (!std::exchange(unknownLogged_, true))
            qCWarning(lcPlatform, "A loopback connection was refused because its account could not be told (%s)",
                      std::strerror(peer.error()));
        refuse(fd, "Lanternhall could not tell which account on this computer opened this page, so it did not accept it.");
    }
    watch();
}

void LoopbackListener::serve(int fd)
{
    if (connections_.size() >= std::size_t(connectionLimit)) {
        // Each open connection holds a descriptor of the whole process: beyond the handful a
        // browser needs, they are closed before a byte is read.
        ::close(fd);
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        return;
    }
    Connection& connection = connections_[socket];
    connection.deadline = std::make_unique<BootTimer>([this, socket] { drop(socket); }, BootTimer::Clock::monotonic);
    connection.deadline->start(requestDeadline);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    if (socket->bytesAvailable() > 0)
        read(socket);
}

void LoopbackListener::refuse(int fd, const char* sentence)
{
    // Nothing of the request is looked at. What has arrived of it is dropped first, so that the
    // close ends the page rather than resetting the connection, which can take the page with it.
    char sink[4096];
    for (qsizetype dropped = 0; dropped <= maxRequestBytes;) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0)
            dropped += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    // A small page goes out whole into an empty connection; whatever does not is not retried.
    const QByteArray response = responseOf({403, page(sentence), {}});
    (void)::send(fd, response.constData(), std::size_t(response.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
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
    socket->write(responseOf(answer));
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
