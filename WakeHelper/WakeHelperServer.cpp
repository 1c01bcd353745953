#include "WakeHelperServer.h"

#include <QIODevice>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lnh {

namespace {

// A connected socket as a device for the call reader: it reads what has arrived without waiting,
// and notes the end of the client's bytes.
class SocketDevice : public QIODevice {
public:
    explicit SocketDevice(int fd) : m_fd(fd) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return true; }
    bool ended() const { return m_ended; }

protected:
    qint64 readData(char* data, qint64 maximum) override
    {
        while (true) {
            const ssize_t count = ::read(m_fd, data, size_t(maximum));
            if (count > 0)
                return count;
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return 0;
            m_ended = true;
            return count == 0 ? 0 : -1;
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int m_fd;
    bool m_ended = false;
};

// The file opened and locked for this process alone, waiting for any other holder; -1 when it
// cannot be.
int lockedFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

struct WakeHelperServer::Connection {
    explicit Connection(int socket)
        : fd(socket)
        , device(socket)
        , reading(qintptr(socket), QSocketNotifier::Read)
        , writing(qintptr(socket), QSocketNotifier::Write)
    {
        writing.setEnabled(false);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    void close()
    {
        reading.setEnabled(false);
        writing.setEnabled(false);
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int fd;
    SocketDevice device;
    QSocketNotifier reading;
    QSocketNotifier writing;
    WakeCallReader reader;
    bool callRead = false; // the whole call has arrived, or was refused on its header
    QByteArray reply;      // what is left to write
};

WakeHelperServer::WakeHelperServer(Setup setup, QObject* parent)
    : QObject(parent)
    , listening_(setup.listeningSocket)
    , owner_(setup.owner)
    , idleExit_(setup.idleExit)
    , callTime_(setup.callTime)
    , after_(std::move(setup.after))
    , transactionLock_(std::move(setup.transactionLock))
    , engine_(std::make_unique<WakeScheduleEngine>(std::move(setup.run)))
{
    if (!after_) {
        after_ = [this](std::chrono::milliseconds span, std::function<void()> expired) {
            QTimer::singleShot(span, this, std::move(expired));
        };
    }
    workThread_.setObjectName(QStringLiteral("wake schedule work"));
    workContext_ = new QObject;
    workContext_->moveToThread(&workThread_);
    workThread_.start();

    // Connections are taken without waiting, so that one that vanishes between the readiness and
    // the accept cannot hold the service.
    ::fcntl(listening_, F_SETFL, ::fcntl(listening_, F_GETFL) | O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(qintptr(listening_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { acceptConnections(); });

    // A helper that is started and never called exits after the idle span as well.
    scheduleIdleExit();
}

WakeHelperServer::~WakeHelperServer()
{
    notifier_.reset();
    workThread_.quit();
    workThread_.wait();
    delete workContext_;
    if (listening_ >= 0)
        ::close(listening_);
}

std::optional<QByteArray> WakeHelperServer::socketFile(int listeningSocket)
{
    sockaddr_un address {};
    socklen_t size = sizeof address;
    if (::getsockname(listeningSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sun_family != AF_UNIX)
        return std::nullopt;
    const qsizetype pathBytes = qsizetype(size) - qsizetype(offsetof(sockaddr_un, sun_path));
    if (pathBytes <= 1 || address.sun_path[0] == '\0')
        return std::nullopt;
    return QByteArray(address.sun_path, qstrnlen(address.sun_path, size_t(pathBytes)));
}

std::optional<uid_t> WakeHelperServer::socketOwner(int listeningSocket)
{
    const std::optional<QByteArray> path = socketFile(listeningSocket);
    struct stat info {};
    if (!path || ::stat(path->constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    return info.st_uid;
}

void WakeHelperServer::acceptConnections()
{
    while (!stopped_) {
        const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Only the owner is served; anyone else is closed before a byte of theirs is read.
        if (WakeHelperIdentity::peerUser(fd) != owner_) {
            ::close(fd);
            continue;
        }
        const QUuid id = QUuid::createUuid();
        const auto connection = std::make_shared<Connection>(fd);
        connections_.insert(id, connection);
        connect(&connection->reading, &QSocketNotifier::activated, this, [this, id] { readCall(id); });
        connect(&connection->writing, &QSocketNotifier::activated, this, [this, id] { writeReply(id); });
        // A client holds its connection, and with it the helper, only as long as it takes to send
        // its call; a reply being prepared or written is not its doing.
        after_(callTime_, [server = QPointer(this), id, held = std::weak_ptr(connection)] {
            const std::shared_ptr<Connection> current = held.lock();
            if (server && current && !current->callRead && server->connections_.value(id) == current)
                server->dropConnection(id);
        });
        // Bytes that came with the connection are read now; later ones announce themselves.
        readCall(id);
    }
}

void WakeHelperServer::readCall(const QUuid& id)
{
    const std::shared_ptr<Connection> connection = connections_.value(id);
    if (!connection)
        return;
    const WakeCallReader::State state = connection->reader.readFrom(connection->device);
    if (state != WakeCallReader::State::incomplete) {
        // One call per connection: whatever follows it is never read.
        connection->callRead = true;
        connection->reading.setEnabled(false);
    }
    switch (state) {
    case WakeCallReader::State::incomplete:
        if (connection->device.ended())
            dropConnection(id); // the client left before its call was whole
        return;
    case WakeCallReader::State::refused:
        // Too long, or not a call at all: refused before its request is read, and not counted.
        answer(id, wakewire::replyFrame(WakeHelperReply::failure(WakeFailure(WakeFailure::Kind::invalidRequest))));
        return;
    case WakeCallReader::State::complete:
        if (connection->reader.method() == WakeHelperMethod::apply && connection->reader.request().isEmpty()) {
            answer(id, wakewire::replyFrame(WakeHelperReply::failure(WakeFailure(WakeFailure::Kind::invalidRequest))));
            return;
        }
        perform(id, connection->reader.method(), connection->reader.request());
        return;
    }
}

void WakeHelperServer::perform(const QUuid& id, WakeHelperMethod method, QByteArray request)
{
    // The connection stays open until its reply is written, so no idle exit comes while the request
    // waits for its turn.
    QMetaObject::invokeMethod(workContext_, [this, id, method, request = std::move(request)] {
        QByteArray frame;
        // Held until the operation has ended; closing the descriptor releases it.
        const int lock = transactionLock_.isEmpty() ? -1 : lockedFile(transactionLock_);
        if (!transactionLock_.isEmpty() && lock < 0) {
            frame = wakewire::replyFrame(WakeHelperReply::unexpectedFailure());
        } else try {
            const auto result = method == WakeHelperMethod::ping ? engine_->read() : engine_->apply(request);
            frame = wakewire::replyFrame(result ? WakeHelperReply::success(*result) : WakeHelperReply::failure(result.error()));
        } catch (...) {
            frame = wakewire::replyFrame(WakeHelperReply::unexpectedFailure());
        }
        if (lock >= 0)
            ::close(lock);
        QMetaObject::invokeMethod(this, [this, id, frame = std::move(frame)] { answer(id, frame); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void WakeHelperServer::answer(const QUuid& id, const QByteArray& frame)
{
    const std::shared_ptr<Connection> connection = connections_.value(id);
    if (!connection)
        return;
    connection->reply = frame;
    writeReply(id);
}

void WakeHelperServer::writeReply(const QUuid& id)
{
    const std::shared_ptr<Connection> connection = connections_.value(id);
    if (!connection)
        return;
    QByteArray& reply = connection->reply;
    while (!reply.isEmpty()) {
        const ssize_t written = ::send(connection->fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            connection->writing.setEnabled(true);
            return;
        }
        if (written < 0)
            break; // the client has gone; the change it asked for still stands
        reply.remove(0, written);
    }
    dropConnection(id);
}

void WakeHelperServer::dropConnection(const QUuid& id)
{
    const std::shared_ptr<Connection> connection = connections_.take(id);
    if (!connection)
        return;
    connection->close();
    // Released from the event loop: this may run inside one of its own notifiers' signals.
    QMetaObject::invokeMethod(this, [connection] { }, Qt::QueuedConnection);
    scheduleIdleExit();
}

void WakeHelperServer::scheduleIdleExit()
{
    // Each arming voids the timer armed before it, which may have seen connections come and go.
    const quint64 generation = ++idleGeneration_;
    if (!connections_.isEmpty())
        return;
    after_(idleExit_, [server = QPointer(this), generation] {
        if (!server || server->stopped_ || server->idleGeneration_ != generation || !server->connections_.isEmpty())
            return;
        // Connections that arrive from now on wait for the next start of the helper.
        server->stopped_ = true;
        server->notifier_->setEnabled(false);
        Q_EMIT server->idle();
    });
}

} // namespace lnh
