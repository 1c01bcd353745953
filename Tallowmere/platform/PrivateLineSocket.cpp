#include "platform/PrivateLineSocket.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lnh::platform {

namespace {

constexpr int listenBacklog = 8;
constexpr int sendTimeoutSeconds = 5;

std::optional<sockaddr_un> address(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un result{};
    result.sun_family = AF_UNIX;
    if (name.isEmpty() || std::size_t(name.size()) >= sizeof result.sun_path)
        return std::nullopt;
    std::memcpy(result.sun_path, name.constData(), std::size_t(name.size()));
    return result;
}

bool peerIsThisUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return false;
    return credentials.uid == ::getuid();
}

// The folder is a real directory of this user with no group or other permission bits.
bool isPrivateDirectory(const QString& path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// A connected stream socket to `path`, or -1.
int connectTo(const sockaddr_un& target)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

struct PrivateLineListener::Peer {
    std::unique_ptr<QSocketNotifier> notifier;
    QByteArray buffer;
};

PrivateLineListener::PrivateLineListener(QString path, qsizetype limit, Received received)
    : path_(std::move(path)), limit_(limit), received_(std::move(received))
{
}

std::unique_ptr<PrivateLineListener> PrivateLineListener::listen(const QString& path, qsizetype limit,
                                                                 Received received)
{
    const std::optional<sockaddr_un> target = address(path);
    if (!target || !isPrivateDirectory(QFileInfo(path).path()))
        return nullptr;
    const QByteArray name = QFile::encodeName(path);

    // A listener that died leaves its socket behind; only that is cleared. One that answers is
    // alive, and anything else at the name is somebody's doing and stays.
    struct stat info{};
    if (::lstat(name.constData(), &info) == 0) {
        if (info.st_uid != ::getuid() || !S_ISSOCK(info.st_mode))
            return nullptr;
        if (const int alive = connectTo(*target); alive >= 0) {
            ::close(alive);
            return nullptr;
        }
        if (::unlink(name.constData()) != 0)
            return nullptr;
    } else if (errno != ENOENT) {
        return nullptr;
    }

    std::unique_ptr<PrivateLineListener> listener(new PrivateLineListener(path, limit, std::move(received)));
    listener->listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener->listening_ < 0)
        return nullptr;
    if (::bind(listener->listening_, reinterpret_cast<const sockaddr*>(&*target), sizeof *target) != 0)
        return nullptr;
    if (::chmod(name.constData(), 0600) != 0 || ::listen(listener->listening_, listenBacklog) != 0) {
        ::unlink(name.constData());
        return nullptr;
    }
    listener->notifier_ = std::make_unique<QSocketNotifier>(listener->listening_, QSocketNotifier::Read);
    QObject::connect(listener->notifier_.get(), &QSocketNotifier::activated, listener->notifier_.get(),
                     [raw = listener.get()] { raw->accept(); });
    return listener;
}

PrivateLineListener::~PrivateLineListener()
{
    notifier_.reset();
    while (!peers_.empty())
        drop(peers_.begin()->first);
    if (listening_ >= 0) {
        ::close(listening_);
        // Bound: the name is ours to remove.
        ::unlink(QFile::encodeName(path_).constData());
    }
}

void PrivateLineListener::accept()
{
    for (;;) {
        const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto peer = std::make_unique<Peer>();
        peer->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(peer->notifier.get(), &QSocketNotifier::activated, peer->notifier.get(),
                         [this, fd] { readFrom(fd); });
        peers_.emplace(fd, std::move(peer));
    }
}

void PrivateLineListener::readFrom(int fd)
{
    const auto found = peers_.find(fd);
    if (found == peers_.end())
        return;
    Peer& peer = *found->second;
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (count <= 0) {
            // Ended (or broke) before its line feed: no line.
            drop(fd);
            return;
        }
        peer.buffer.append(chunk, count);
        const qsizetype end = peer.buffer.indexOf('\n');
        if (end >= 0 || peer.buffer.size() > limit_) {
            const bool whole = end >= 0 && end <= limit_;
            const QByteArray line = peer.buffer.left(end);
            drop(fd);
            // Last: the receiver may end this listener.
            if (whole && received_)
                received_(line);
            return;
        }
    }
}

void PrivateLineListener::drop(int fd)
{
    const auto found = peers_.find(fd);
    if (found == peers_.end())
        return;
    std::unique_ptr<Peer> peer = std::move(found->second);
    peers_.erase(found);
    peer->notifier->setEnabled(false);
    // The notifier may be the one whose signal is running: let the event loop delete it.
    peer->notifier.release()->deleteLater();
    ::close(fd);
}

bool sendPrivateLine(const QString& path, const QByteArray& line)
{
    const std::optional<sockaddr_un> target = address(path);
    if (!target || line.contains('\n'))
        return false;
    const int fd = connectTo(*target);
    if (fd < 0)
        return false;
    timeval limit{sendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    bool sent = peerIsThisUser(fd);
    QByteArray bytes = line;
    bytes.append('\n');
    qsizetype written = 0;
    while (sent && written < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.constData() + written, std::size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            sent = false;
        else
            written += count;
    }
    ::close(fd);
    return sent;
}

} // namespace lnh::platform
