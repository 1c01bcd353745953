#include "app/RuntimeHostControl.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh {

namespace {

constexpr qsizetype requestLimit = 31;  // bytes before the line feed
constexpr qsizetype replyLimit = 4095;  // bytes before the line feed
constexpr int listenBacklog = 8;
// Pause after an accept error: long enough not to spin on a connection that keeps failing (a full
// descriptor table), short enough that the next owner's request is hardly delayed.
constexpr int acceptBackOffMilliseconds = 100;

QByteArray fileName(const QString& path)
{
    return QFile::encodeName(path);
}

// Closes a descriptor when the exchange ends, whichever way it ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Bounds the calls that poll cannot wait on (the client's connect, a send into a full buffer) to
// the same limit; the exchange's own deadline bounds everything taken together.
bool setCallTimeouts(int fd)
{
    constexpr timeval limit{RuntimeHostControl::exchangeLimit.count() / 1000,
                            (RuntimeHostControl::exchangeLimit.count() % 1000) * 1000};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0
        && ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

// The kernel records the peer's effective user id when the connection is made.
bool peerIsThisUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return false;
    return credentials.uid == ::getuid();
}

enum class ReadLine { complete, tooLong, failed };

// One request and its reply on a connected socket, all within one deadline taken from the clock
// when the exchange starts. Every wait polls for the time that is left, so a peer that keeps
// sending a byte just before each wait would end cannot stretch the exchange.
class Exchange {
public:
    Exchange(int fd, RuntimeHostControl::Clock clock)
        : fd_(fd), clock_(clock ? std::move(clock) : RuntimeHostControl::Clock(std::chrono::steady_clock::now)),
          deadline_(clock_() + RuntimeHostControl::exchangeLimit)
    {
    }

    // Reads one byte at a time up to the line feed, so that nothing after the line is consumed
    // and the cap bounds memory.
    ReadLine readLine(qsizetype limit, QByteArray& line)
    {
        for (;;) {
            if (line.size() > limit)
                return ReadLine::tooLong;
            if (!waitFor(POLLIN))
                return ReadLine::failed;
            char byte = 0;
            const ssize_t count = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
            if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (count <= 0)
                return ReadLine::failed;
            if (byte == '\n')
                return ReadLine::complete;
            line.append(byte);
        }
    }

    // Writes every byte, never raising SIGPIPE; unavailable when a write fails or time runs out.
    std::expected<void, RuntimeHostError> write(QByteArrayView bytes)
    {
        qsizetype written = 0;
        while (written < bytes.size()) {
            if (!waitFor(POLLOUT))
                return std::unexpected(RuntimeHostError::unavailable);
            const ssize_t count = ::send(fd_, bytes.data() + written, std::size_t(bytes.size() - written),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (count <= 0)
                return std::unexpected(RuntimeHostError::unavailable);
            written += count;
        }
        return {};
    }

private:
    // True once the socket is ready for `events` (or has failed, which the next call reports);
    // false once the deadline has passed. The time is read again after every wake-up, and only
    // the clock decides that the exchange is over.
    bool waitFor(short events)
    {
        for (;;) {
            const auto left = deadline_ - clock_();
            if (left <= std::chrono::steady_clock::duration::zero())
                return false;
            pollfd descriptor{fd_, events, 0};
            const int ready =
                ::poll(&descriptor, 1, int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    int fd_;
    RuntimeHostControl::Clock clock_;
    std::chrono::steady_clock::time_point deadline_;
};

bool isCommand(QByteArrayView bytes)
{
    return bytes == "show" || bytes == "status" || bytes == "capture";
}

} // namespace

QString RuntimeHostFailure::localizedDescription() const
{
    return error_ ? platform::localizedDescription(*error_) : decodeText_;
}

// ---- Lease ---------------------------------------------------------------------------------------

std::expected<RuntimeHostLease, RuntimeHostError> RuntimeHostLease::take(const RuntimeHostPaths& paths)
{
    if (auto prepared = paths.prepare(); !prepared)
        return std::unexpected(prepared.error());
    const QByteArray path = fileName(paths.lockFile());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(RuntimeHostError::invalidLocation);
    struct stat info{};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::getuid() || !S_ISREG(info.st_mode) || (info.st_mode & 077) != 0) {
        ::close(fd);
        return std::unexpected(RuntimeHostError::invalidLocation);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::unexpected(RuntimeHostError::alreadyRunning);
    }
    return RuntimeHostLease(fd);
}

RuntimeHostLease::RuntimeHostLease(RuntimeHostLease&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

RuntimeHostLease& RuntimeHostLease::operator=(RuntimeHostLease&& other) noexcept
{
    if (this != &other) {
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

RuntimeHostLease::~RuntimeHostLease()
{
    release();
}

void RuntimeHostLease::release()
{
    if (descriptor_ < 0)
        return;
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    descriptor_ = -1;
}

// ---- Snapshot box --------------------------------------------------------------------------------

RuntimeHostSnapshot RuntimeHostSnapshotBox::copy() const
{
    std::lock_guard guard(lock_);
    return snapshot_;
}

void RuntimeHostSnapshotBox::store(RuntimeHostSnapshot snapshot)
{
    std::lock_guard guard(lock_);
    snapshot_ = std::move(snapshot);
}

// ---- Client --------------------------------------------------------------------------------------

namespace RuntimeHostControl {

std::expected<sockaddr_un, RuntimeHostError> address(const QString& socketPath)
{
    const QByteArray path = fileName(socketPath);
    sockaddr_un result{};
    result.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof result.sun_path)
        return std::unexpected(RuntimeHostError::invalidLocation);
    std::memcpy(result.sun_path, path.constData(), std::size_t(path.size()));
    return result;
}

std::expected<RuntimeHostSnapshot, RuntimeHostFailure> request(const QString& command, const RuntimeHostPaths& paths,
                                                               Clock clock)
{
    const QByteArray bytes = command.toUtf8();
    if (!isCommand(bytes))
        return std::unexpected(RuntimeHostError::protocolFailure);

    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid() || !setCallTimeouts(socket.get()))
        return std::unexpected(RuntimeHostError::unavailable);
    Exchange exchange(socket.get(), std::move(clock));
    const auto target = address(paths.socketFile());
    if (!target)
        return std::unexpected(target.error());
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*target), sizeof *target) != 0
        || !peerIsThisUser(socket.get()))
        return std::unexpected(RuntimeHostError::unavailable);
    QByteArray line = bytes;
    line.append('\n');
    if (auto sent = exchange.write(line); !sent)
        return std::unexpected(sent.error());

    QByteArray reply;
    switch (exchange.readLine(replyLimit, reply)) {
    case ReadLine::complete:
        break;
    case ReadLine::tooLong:
        return std::unexpected(RuntimeHostError::protocolFailure);
    case ReadLine::failed:
        return std::unexpected(RuntimeHostError::unavailable);
    }
    auto snapshot = RuntimeHostSnapshot::fromJson(reply);
    if (!snapshot)
        return std::unexpected(RuntimeHostFailure(snapshot.error()));
    return *snapshot;
}

} // namespace RuntimeHostControl

// ---- Server --------------------------------------------------------------------------------------

RuntimeHostControlServer::RuntimeHostControlServer(RuntimeHostPaths paths,
                                                   std::shared_ptr<RuntimeHostSnapshotBox> snapshot, ShowHandler show,
                                                   RuntimeHostControl::Clock clock, ShowHandler capture)
    : paths_(std::move(paths)), snapshot_(std::move(snapshot)), show_(std::move(show)), capture_(std::move(capture)),
      clock_(std::move(clock))
{
}

std::expected<std::unique_ptr<RuntimeHostControlServer>, RuntimeHostError>
RuntimeHostControlServer::start(const RuntimeHostPaths& paths, std::shared_ptr<RuntimeHostSnapshotBox> snapshot,
                                ShowHandler show, RuntimeHostControl::Clock clock, ShowHandler capture)
{
    const QByteArray socketPath = fileName(paths.socketFile());

    // A host that died leaves its socket behind; only that is cleared. A file, folder or link at
    // the name is somebody's doing and stays.
    struct stat info{};
    if (::lstat(socketPath.constData(), &info) == 0) {
        if (info.st_uid != ::getuid() || !S_ISSOCK(info.st_mode) || ::unlink(socketPath.constData()) != 0)
            return std::unexpected(RuntimeHostError::invalidLocation);
    } else if (errno != ENOENT) {
        return std::unexpected(RuntimeHostError::invalidLocation);
    }

    std::unique_ptr<RuntimeHostControlServer> server(
        new RuntimeHostControlServer(paths, std::move(snapshot), std::move(show), std::move(clock), std::move(capture)));
    // Non-blocking, so that a connection that vanishes between the wake-up and accept cannot
    // leave the thread stuck in accept.
    server->listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server->listening_ < 0)
        return std::unexpected(RuntimeHostError::unavailable);
    const auto address = RuntimeHostControl::address(paths.socketFile());
    if (!address)
        return std::unexpected(address.error());
    if (::bind(server->listening_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return std::unexpected(RuntimeHostError::unavailable);
    if (::chmod(socketPath.constData(), 0600) != 0 || ::listen(server->listening_, listenBacklog) != 0) {
        ::unlink(socketPath.constData());
        return std::unexpected(RuntimeHostError::unavailable);
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::unlink(socketPath.constData());
        return std::unexpected(RuntimeHostError::unavailable);
    }
    server->wakeRead_ = wake[0];
    server->wakeWrite_ = wake[1];
    try {
        server->thread_ = std::thread([raw = server.get()] { raw->run(); });
    } catch (const std::system_error&) {
        ::unlink(socketPath.constData());
        return std::unexpected(RuntimeHostError::unavailable);
    }
    server->serving_ = true;
    return server;
}

RuntimeHostControlServer::~RuntimeHostControlServer()
{
    stop();
    if (thread_.joinable())
        thread_.join();
    for (int fd : {listening_, wakeRead_, wakeWrite_}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void RuntimeHostControlServer::stop()
{
    std::lock_guard guard(stoppedLock_);
    if (stopped_)
        return;
    stopped_ = true;
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    if (serving_)
        ::unlink(fileName(paths_.socketFile()).constData());
}

bool RuntimeHostControlServer::isStopped() const
{
    std::lock_guard guard(stoppedLock_);
    return stopped_;
}

void RuntimeHostControlServer::waitForStop(int milliseconds)
{
    pollfd wake{wakeRead_, POLLIN, 0};
    ::poll(&wake, 1, milliseconds);
}

namespace {

using ControlTime = std::chrono::steady_clock::time_point;

// One connection the server holds: its request so far, then its reply, all within the deadline
// taken when it was accepted.
struct ControlPeer {
    int fd;
    ControlTime deadline;
    QByteArray request;
    QByteArray reply; // empty until a whole command has come
    qsizetype written = 0;
};

// The poll timeout for a deadline `left` away: at least one millisecond, so that a deadline a
// fraction of a millisecond ahead is not polled without waiting until it passes.
int controlPollMilliseconds(std::chrono::steady_clock::duration left)
{
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return int(std::clamp<decltype(milliseconds)>(milliseconds, 1, std::numeric_limits<int>::max()));
}

} // namespace

void RuntimeHostControlServer::run()
{
    const RuntimeHostControl::Clock clock = clock_ ? clock_ : RuntimeHostControl::Clock(std::chrono::steady_clock::now);
    std::vector<ControlPeer> peers;
    // After an accept error the listening socket rests for a moment, while the connections already
    // taken go on being served.
    std::optional<ControlTime> acceptResumes;

    // Sends what the socket takes of the reply; false once the peer is done with, answered or not.
    const auto sendReply = [&](ControlPeer& peer) {
        while (peer.written < peer.reply.size()) {
            if (clock() >= peer.deadline)
                return false;
            const ssize_t count = ::send(peer.fd, peer.reply.constData() + peer.written,
                                         std::size_t(peer.reply.size() - peer.written), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (count <= 0)
                return false;
            peer.written += count;
        }
        return false;
    };
    // Reads one byte at a time up to the line feed, so that nothing after the line is consumed
    // and the cap bounds memory; the deadline is looked at before every byte, so that bytes that
    // piled up while the thread was busy are not taken after it. False once the peer is done with.
    const auto readRequest = [&](ControlPeer& peer) {
        for (;;) {
            if (peer.request.size() > requestLimit || clock() >= peer.deadline)
                return false;
            char byte = 0;
            const ssize_t count = ::recv(peer.fd, &byte, 1, MSG_DONTWAIT);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (count <= 0)
                return false;
            if (byte != '\n') {
                peer.request.append(byte);
                continue;
            }
            // A line ended the network way (as a terminal tool may send it) is the same request.
            if (peer.request.endsWith('\r'))
                peer.request.chop(1);
            if (!isCommand(peer.request))
                return false;
            if (peer.request == "show" && show_)
                show_();
            if (peer.request == "capture" && capture_)
                capture_();
            peer.reply = snapshot_->copy().toJson();
            peer.reply.append('\n');
            return sendReply(peer);
        }
    };

    std::vector<pollfd> fds;
    for (;;) {
        // Drops the connections whose time is up and waits no longer than the nearest deadline.
        int timeout = -1;
        if (!peers.empty()) {
            const ControlTime now = clock();
            std::erase_if(peers, [&](const ControlPeer& peer) {
                if (now < peer.deadline)
                    return false;
                ::close(peer.fd);
                return true;
            });
            for (const ControlPeer& peer : peers) {
                const int left = controlPollMilliseconds(peer.deadline - now);
                timeout = timeout < 0 ? left : std::min(timeout, left);
            }
        }
        if (acceptResumes) {
            const auto left = *acceptResumes - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                acceptResumes.reset();
            } else {
                const int rest = controlPollMilliseconds(left);
                timeout = timeout < 0 ? rest : std::min(timeout, rest);
            }
        }

        fds.clear();
        fds.push_back({acceptResumes ? -1 : listening_, POLLIN, 0});
        fds.push_back({wakeRead_, POLLIN, 0});
        for (const ControlPeer& peer : peers)
            fds.push_back({peer.fd, short(peer.reply.isEmpty() ? POLLIN : POLLOUT), 0});
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        if (isStopped())
            break;
        if (ready < 0) {
            if (errno != EINTR)
                waitForStop(acceptBackOffMilliseconds);
            continue;
        }

        // The peers first, while their places in `fds` still match.
        std::vector<bool> done(peers.size(), false);
        for (std::size_t index = 0; index < peers.size(); ++index) {
            if (fds[index + 2].revents == 0)
                continue;
            ControlPeer& peer = peers[index];
            done[index] = !(peer.reply.isEmpty() ? readRequest(peer) : sendReply(peer));
        }
        for (std::size_t index = peers.size(); index-- > 0;) {
            if (done[index]) {
                ::close(peers[index].fd);
                peers.erase(peers.begin() + std::ptrdiff_t(index));
            }
        }

        if (fds[0].revents == 0)
            continue;
        const int connection = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            // Only stop() ends the loop. Everything else here passes: a client that gave up
            // before it was taken, or a shortage of descriptors or buffers that leaves the
            // connection waiting in the backlog until the next attempt.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                acceptResumes = std::chrono::steady_clock::now() + std::chrono::milliseconds(acceptBackOffMilliseconds);
            continue;
        }
        if (!peerIsThisUser(connection)) {
            ::close(connection);
            continue;
        }
        if (std::ssize(peers) >= RuntimeHostControl::connectionLimit) {
            ::close(peers.front().fd);
            peers.erase(peers.begin());
        }
        peers.push_back({.fd = connection, .deadline = clock() + RuntimeHostControl::exchangeLimit});
    }
    for (const ControlPeer& peer : peers)
        ::close(peer.fd);
    // Connections still waiting in the backlog are refused now rather than at destruction.
    ::close(listening_);
    listening_ = -1;
}

} // namespace lnh
