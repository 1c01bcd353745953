#pragma once

// A listener on 127.0.0.1 that answers one small HTTP request per connection, for the pages that
// only the owner's own browser should reach: a sign-in's return, a one-time link. Any local
// account can connect to a loopback port, so each connection's account is asked of the kernel as
// soon as it is taken (off the main thread), and another account's connection is refused with a
// page and closed before it is read or counted; one whose account cannot be told is refused the
// same way. Only the owner's connections are then bounded: a handful at once (further ones are
// closed as they come), a few seconds for each to send its whole request, and a size limit on
// that request. While their accounts are being asked, connections wait among a bounded number of
// their own; with all those places taken, the listener takes no more until one is free, and the
// kernel keeps the rest waiting in the order they came. A failed take (the process or the system
// out of descriptors or memory) pauses taking for a moment. Lives on the main thread.

#include "platform/BootTimer.h"
#include "platform/LoopbackPeer.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

class QSocketNotifier;
class QTcpSocket;

namespace lnh::platform {

// The request line of a request whose head has arrived whole.
struct LoopbackRequest {
    QByteArray method;
    QByteArray target;
    QByteArray version;
};

struct LoopbackAnswer {
    int status = 200;
    QByteArray body; // an HTML page
    QList<std::pair<QByteArray, QByteArray>> headers;
};

class LoopbackListener : public QObject {
public:
    // The owner's connections served at once.
    static constexpr int connectionLimit = 8;
    // Connections whose account is being asked. The kernel answers within microseconds, so these
    // places come free at once; they are many so that a burst of connections waits in them
    // rather than in the kernel.
    static constexpr int lookupLimit = 64;
    static constexpr std::chrono::milliseconds requestDeadline{5000};
    // The rest after a failed take, before the listener tries again.
    static constexpr std::chrono::milliseconds acceptPause{100};
    static constexpr qsizetype maxRequestBytes = 16 * 1024;

    // Called for each whole request of the owner's account; what it returns is sent and the
    // connection closed.
    using Handler = std::function<LoopbackAnswer(const LoopbackRequest&)>;

    // What takes a waiting connection (accept4); a test puts in one that fails as a process out of
    // descriptors does.
    static inline int (*acceptConnection)(int fd, sockaddr* address, socklen_t* length, int flags) = ::accept4;

    explicit LoopbackListener(Handler handler, QObject* parent = nullptr);
    ~LoopbackListener() override;

    // Listens on 127.0.0.1 at `port` (0: any free port).
    bool listen(quint16 port);
    // Why listen() failed.
    QAbstractSocket::SocketError serverError() const { return error_; }
    quint16 port() const { return port_; }
    // Takes no more connections; the open ones are served or dropped as before.
    void close();

    // A small page with one sentence.
    static QByteArray page(const char* sentence);

private:
    struct Connection {
        QByteArray buffer;
        std::unique_ptr<BootTimer> deadline;
    };

    void acceptWaiting();
    void acceptFailed(int error);
    // Takes connections while it listens, has not paused after a failure and has places for
    // lookups.
    void watch();
    void lookUp(int fd, const LoopbackEnds& ends);
    void settle(quint64 lookup, const std::expected<LoopbackPeer, int>& peer);
    void serve(int fd);
    void refuse(int fd, const char* sentence);
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const LoopbackAnswer& answer);
    void drop(QTcpSocket* socket);

    Handler handler_;
    int listening_ = -1;
    sockaddr_storage address_{};
    quint16 port_ = 0;
    QAbstractSocket::SocketError error_ = QAbstractSocket::UnknownSocketError;
    std::unique_ptr<QSocketNotifier> waiting_;
    BootTimer resume_;
    bool paused_ = false;
    bool failureLogged_ = false;
    bool strangerLogged_ = false;
    bool unknownLogged_ = false;
    // The descriptors of connections whose account is being asked, by lookup.
    std::map<quint64, int> lookups_;
    quint64 lastLookup_ = 0;
    std::unordered_map<QTcpSocket*, Connection> connections_;
};

} // namespace lnh::platform
