#pragma once

// Inside MCPClient: the JSON-RPC peer that both transports share, and the two transports. Only
// MCPClient's sources include this.

#include "base/Async.h"
#include "extensions-runtime/MCPClient.h"
#include "platform/BootTimer.h"

#include <QJsonValue>

#include <memory>
#include <optional>
#include <unordered_map>

namespace lnh {

// One connection to the server. The transport below hands every message it receives to
// receive(); requests wait for the message with their id. Coroutines hold the session, never the
// client, so a client destroyed while a request waits leaves nothing dangling.
class MCPClient::Session : public std::enable_shared_from_this<Session> {
public:
    Session(MCPLimits limits, QStringList secrets) : limits_(limits), secrets_(std::move(secrets)) {}
    virtual ~Session() = default;

    // The child's start, for stdio; nothing to do over HTTP.
    virtual ExtensionExpected<void> launch() { return {}; }
    virtual qint64 processID() const { return 0; }
    // The protocol version the server answered the handshake with.
    virtual void negotiated(const QString& version) { (void)version; }

    // Sends a request and answers its `result` object, or the failure that ended it: an error
    // response, the time limit, the end of the connection. Throws Cancelled when `cancel` is
    // cancelled while it waits. Either way the server is told it may drop the request, or, when
    // the transport cannot trust it to (a child), the session ends.
    static QCoro::Task<ExtensionExpected<QJsonObject>> request(std::shared_ptr<Session> self, QString method,
                                                               QJsonObject params, std::chrono::milliseconds limit,
                                                               CancellationToken cancel);
    void notify(const QString& method, const QJsonObject& params);
    // Ends the connection: every waiting request and every later one fails with `why`. The first
    // ending counts.
    void end(const ExtensionFailure& why);
    void stop();

    bool isEnded() const { return ending_.has_value(); }
    bool started = false;
    const MCPLimits& limits() const { return limits_; }
    ExtensionFailure failure(ExtensionFailure::Kind kind, const QString& message) const;
    ExtensionFailure malformed() const;
    ExtensionFailure oversized() const;

protected:
    // Writes one message; `id` is that of a request awaiting its response, else 0.
    virtual void transmit(const QJsonObject& message, qint64 id) = 0;
    // Ends the transport itself (the child, the session); once.
    virtual void closeTransport() = 0;
    // A request gave up waiting, after its time limit (`why`) or cancelled (none): what still
    // carries it may go. Called before the request's waiter hears of it.
    virtual void abandoned(qint64 id, const std::optional<ExtensionFailure>& why)
    {
        (void)id;
        (void)why;
    }

    enum class Received { notJson, noMessage, message };
    // One message or batch of the server, as text: whether it was JSON at all, and whether it held
    // a JSON-RPC message (a request, a notification or a response).
    Received receiveText(QByteArrayView text);
    // Whether `message` was one.
    bool receive(const QJsonObject& message);
    // Hands the waiting request its outcome; nothing when it no longer waits.
    void settle(qint64 id, ExtensionExpected<QJsonObject> outcome);
    bool isWaiting(qint64 id) const { return pending_.contains(id); }

private:
    struct Pending {
        QString method;
        Completion<ExtensionExpected<QJsonObject>> done;
        std::unique_ptr<BootTimer> timer;
    };

    void giveUp(qint64 id, std::optional<ExtensionFailure> why);

    const MCPLimits limits_;
    const QStringList secrets_;
    std::unordered_map<qint64, Pending> pending_;
    qint64 nextID_ = 1;
    std::optional<ExtensionFailure> ending_;
};

std::shared_ptr<MCPClient::Session> makeStdioSession(MCPClient::Stdio launch, MCPLimits limits);
std::shared_ptr<MCPClient::Session> makeHttpSession(MCPClient::Http endpoint, MCPLimits limits);

} // namespace lnh
