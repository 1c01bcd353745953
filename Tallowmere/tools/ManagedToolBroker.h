#pragma once

// Serves one run's managed tools to an agent command-line tool as an MCP server: JSON-RPC 2.0 over
// HTTP/1.1 on 127.0.0.1, one POST /rpc per connection, guarded by a per-run bearer token. The
// bridge program is its only client. Everything runs on the main thread.

#include "engines/Cancellation.h"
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
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace lnh {

class BootTimer;
class ManagedBrokerPeer;

// Time limits of one broker connection: until its request has been read, then until it is answered.
struct ManagedBrokerLimits {
    std::chrono::milliseconds request = std::chrono::seconds(10);
    std::chrono::milliseconds response = std::chrono::seconds(900);
};

class ManagedToolBroker : public std::enable_shared_from_this<ManagedToolBroker> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    static constexpr qsizetype maxConnections = 24;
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
    qsizetype openConnections() const { return peers_.size(); }
    const std::optional<QString>& configurationDirectory() const { return configurationDirectory_; }

    // Writes the run's mcp.json into a fresh private folder of the per-user runtime directory and
    // returns its path; see RunToolConfiguration.h. Throws RunFailure::execution or
    // std::system_error.
    QString claudeConfiguration(std::optional<QString> bridgeExecutable = std::nullopt);

    // Stops listening, cancels every call, drops every connection without an answer and removes
    // the configuration folder. Only the first call acts.
    void close();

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
    // Every connection's time limit runs on one timer, set for the earliest of them, so that a
    // connection costs no system timer of its own. Deadlines are on BootTimer::now().
    void watchDeadline(std::chrono::nanoseconds deadline);
    void deadlinePassed();
    QCoro::Task<QJsonObject> callTool(QString key, QString name, QJsonObject arguments, CancellationToken cancel);

    std::shared_ptr<ManagedToolSession> session_;
    const Limits limits_;
    std::optional<QUrl> endpoint_;
    QString token_;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> listener_;
    QHash<quint64, ManagedBrokerPeer*> peers_;
    quint64 lastPeer_ = 0;
    // Finished peers, deleted when the next connection comes: a peer finishes inside its own
    // socket's callback, where it cannot be deleted, and a deferred delete wakes the event loop.
    std::vector<ManagedBrokerPeer*> retired_;
    std::unique_ptr<BootTimer> deadlineTimer_;
    std::optional<std::chrono::nanoseconds> armedDeadline_;
    QHash<QString, CancellationToken> requests_;
    std::optional<QString> configurationDirectory_;
    bool closed_ = false;
};

} // namespace lnh
