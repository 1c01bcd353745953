#pragma once

// The client's end of the wake helper's socket, as plain descriptors: what a test sends and
// everything the helper sends back until it closes.

#include "WakeWire.h"

#include "support/EventLoop.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lnh::test {

inline sockaddr_un localAddress(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    qstrncpy(address.sun_path, bytes.constData(), sizeof address.sun_path);
    return address;
}

// A listening local stream socket bound to `path`, or -1.
inline int listenAt(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = localAddress(path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

class HelperClient {
public:
    explicit HelperClient(const QString& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const sockaddr_un address = localAddress(path);
        m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    HelperClient(const HelperClient&) = delete;
    HelperClient& operator=(const HelperClient&) = delete;
    ~HelperClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool connected() const { return m_connected; }

    bool send(QByteArrayView bytes)
    {
        return ::send(m_fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // Runs the event loop until the helper has closed the connection; false if it has not within
    // `timeoutMs`.
    bool waitForClose(int timeoutMs = 60000)
    {
        return waitUntil([this] { return readAvailable(); }, timeoutMs);
    }
    const QByteArray& received() const { return m_received; }

private:
    // Takes what has arrived; true once the connection has ended.
    bool readAvailable()
    {
        char chunk[16384];
        while (true) {
            const ssize_t count = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (count > 0) {
                m_received.append(chunk, count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            return !(count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        }
    }

    int m_fd;
    bool m_connected = false;
    QByteArray m_received;
};

// The reply in a whole reply frame and nothing after it.
inline std::optional<WakeHelperReply> replyIn(const QByteArray& frame)
{
    if (frame.size() < wakewire::replyHeaderBytes
        || qFromBigEndian<quint32>(frame.constData()) != quint32(frame.size() - wakewire::replyHeaderBytes))
        return std::nullopt;
    return WakeHelperReply::decode(QByteArrayView(frame).sliced(wakewire::replyHeaderBytes));
}

} // namespace lnh::test
