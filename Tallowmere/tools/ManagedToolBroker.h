#pragma once

// Serves one run's managed tools to an agent command-line tool as an MCP server: JSON-RPC 2.0 over
// HTTP/1.1 on 127.0.0.1, one POST /rpc per connection, guarded by a per-run bearer token. The
// bridge program is its only client: a connection of another account on the computer is closed as
// it is taken. Everything runs on the main thread.

#include "base/Cancellation.h"
#include "model/EngineTypes.h"
#include "tools/ManagedToolSession.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <sys/socket.h>

class QSocketNotifier;

namespace lnh {

class BootTimer;
class ManagedBrokerPeer;

// Time limits of one broker connection: until its request has been read, then until it is answered;
// and, within the first, until its header block has shown the run's token.
struct ManagedBrokerLimits {
    std::chrono::milliseconds request = std::chrono::seconds(10);
    std::chrono::milliseconds response = std::chrono::seconds(900);
    // A connection of the owner's account that has not shown the token yet may be any of the
    // owner's programs. The bridge writes its whole request the moment it is connected, so its
    // header arrives within milliseconds; two seconds leave a loaded machine ample room, and a
    // stranger that only holds a connection open is dropped soon.
    std::chrono::milliseconds authentication = std::chrono::seconds(2);
};

class ManagedToolBroker : public std::enable_shared_from_this<ManagedToolBroker> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    // Connections that have shown the token.
    static constexpr qsizetype maxConnections = 24;
    // Connections that have not shown it yet, counted apart so that they never take the places
    // above. When all of these are taken, a new connection pushes out the oldest of them rather
    // than being turned away, so that holding this many open does not lock the bridge out.
    static constexpr qsizetype maxUnauthenticatedConnections = 64;
    // How long taking connections rests after a take failed for want of descriptors or memory.
    static constexpr std::chrono::milliseconds acceptPause{100};
    // What takes a waiting connection (accept4); a test puts in one that fails as a process out of
    // descriptors does.
    static inline int (*acceptConnection)(int fd, sockaddr* address, socklen_t* length, int flags) = ::accept4;
    static constexpr qsizetype maxHeaderBytes = 16384;
    static constexpr qsizetype maxBodyBytes = 1048576;
    static constexpr qsizetype maxResponseBytes = 1052672;

    using Limits = ManagedBrokerLimits;

    // A listening broker with its endpoint set. Throws the session's RunFailure for an invalid
    // tool set, or RunFailure::execution("Could not start the local managed-tool bridge.") when
    // the loopback listener cannot be opened. The broker is closed before any error leaves.
    static std::shared_ptr<ManagedToolBroker> start(const QList<QJsonObject>& tools, ManagedToolCall handler,
                                                    Limits limits = {});
    ManagedToolBroker(PrivateTag, std::shared_ptr<ManagedToolSession> session, Limits limits);
    ~ManagedToolBroker();
    ManagedToolBroker(const ManagedToolBroker&) = delete;
    ManagedToolBroker& operator=(const ManagedToolBroker&) = delete;

    // "http://127.0.0.1:<port>/rpc" once listening.
    const std::optional<QUrl>& endpoint() const { return endpoint_; }
    // 64 upper-case hexadecimal characters, made fresh for each broker.
    const QString& token() const { return token_; }
    const std::shared_ptr<ManagedToolSession>& session() const { return session_; }
    bool isClosed() const { return closed_; }
    // Every open connection, and those among them that have not shown the token yet.
    qsizetype openConnections() const { return peers_.size() + strangers_.size(); }
    qsizetype unauthenticatedConnections() const { return strangers_.size(); }
    const std::optional<QString>& configurationDirectory() const { return configurationDirectory_; }

    // Writes the run's mcp.json into a fresh private folder of the per-user runtime directory and
    // returns its path; see RunToolConfiguration.h. Throws RunFailure::execution or
    // std::system_error.
    QString claudeConfiguration(std::optional<QString> bridgeExecutable = std::nullopt);

    // Stops listening, cancels every call, drops every connection without an answer and removes
    // the configuration folder. Only the first call acts.
    void close();

    // Closes, without an answer, every connection whose time limit ends at or before `now` (on
    // BootTimer::now()'s clock) and watches for the next limit. The broker's timer calls it with
    // the present; a test passes a later time to reach a limit without waiting for it.
    void expire(std::chrono::nanoseconds now);

    // Answers one JSON-RPC request object; nothing for a notification. `cancel` is the
    // connection's: a client that goes away cancels the call it asked for.
    QCoro::Task<std::optional<QJsonObject>> respond(QJsonObject request, CancellationToken cancel = {});

    // The request key of a JSON-RPC id: its compact JSON text when it is a string, number or
    // boolean; nothing for null, arrays, objects or a missing id.
    static std::optional<QString> requestKey(const QJsonValue& id);

private:
    friend class ManagedBrokerPeer;
    // An answer before it is written: nothing, a whole response object (an error), or the
    // "result" member of a success, which the connection writes around its encoding.
    struct Answer {
        std::optional<QJsonObject> whole;
        std::optional<QJsonObject> result;
        QJsonValue id;
    };
    QCoro::Task<Answer> answer(QJsonObject request, CancellationToken cancel);
    // The response's bytes: compact, keys sorted, as encoding the whole object would give.
    static std::optional<QByteArray> encode(const Answer& answer);
    void accept();
    // A take that failed for want of descriptors or memory: the listener rests for acceptPause
    // rather than wake at once for the connection still waiting, again and again.
    void pauseTaking();
    // Every connection's time limit runs on one timer, set for the earliest of them, so that a
    // connection costs no system timer of its own. Deadlines are on BootTimer::now().
    void watchDeadline(std::chrono::nanoseconds deadline);
    void deadlinePassed();
    // Moves a connection whose header block showed the token among the authenticated ones; false
    // when all their places are taken.
    bool admit(quint64 id);
    QCoro::Task<QJsonObject> callTool(QString key, QString name, QJsonObject arguments, CancellationToken cancel);

    std::shared_ptr<ManagedToolSession> session_;
    const Limits limits_;
    std::optional<QUrl> endpoint_;
    QString token_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::unique_ptr<QSocketNotifier> listener_;
    QHash<quint64, ManagedBrokerPeer*> peers_; // shown the token
    // Not shown it yet, oldest first (ids only grow).
    std::map<quint64, ManagedBrokerPeer*> strangers_;
    quint64 lastPeer_ = 0;
    // Finished peers, deleted when the next connection comes: a peer finishes inside its own
    // socket's callback, where it cannot be deleted, and a deferred delete wakes the event loop.
    std::vector<ManagedBrokerPeer*> retired_;
    std::unique_ptr<BootTimer> deadlineTimer_;
    std::unique_ptr<BootTimer> resumeTimer_;
    std::optional<std::chrono::nanoseconds> armedDeadline_;
    QHash<QString, CancellationToken> requests_;
    std::optional<QString> configurationDirectory_;
    bool closed_ = false;
};

} // namespace lnh
