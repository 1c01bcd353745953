#pragma once

// A listener on 127.0.0.1 that answers one small HTTP request per connection, for the pages that
// only the owner's own browser should reach: a sign-in's return, a one-time link. Any local
// account can connect to a loopback port, so it is bounded: a handful of connections at once
// (further ones are closed as they come), a few seconds for each to send its whole request, a
// size limit on that request, and a request from another account's connection is refused with a
// page before anything else looks at it.

#include "platform/BootTimer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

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
    static constexpr int connectionLimit = 8;
    static constexpr std::chrono::milliseconds requestDeadline{5000};
    static constexpr qsizetype maxRequestBytes = 16 * 1024;

    // Called for each whole request of the owner's account; what it returns is sent and the
    // connection closed.
    using Handler = std::function<LoopbackAnswer(const LoopbackRequest&)>;

    explicit LoopbackListener(Handler handler, QObject* parent = nullptr);
    ~LoopbackListener() override;

    // Listens on 127.0.0.1 at `port` (0: any free port).
    bool listen(quint16 port);
    QAbstractSocket::SocketError serverError() const { return server_.serverError(); }
    quint16 port() const { return server_.serverPort(); }
    // Takes no more connections; the open ones are served or dropped as before.
    void close() { server_.close(); }

    // A small page with one sentence.
    static QByteArray page(const char* sentence);

private:
    struct Connection {
        QByteArray buffer;
        std::unique_ptr<BootTimer> deadline;
    };

    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const LoopbackAnswer& answer);
    void drop(QTcpSocket* socket);

    Handler handler_;
    QTcpServer server_;
    std::unordered_map<QTcpSocket*, Connection> connections_;
};

} // namespace lnh::platform
