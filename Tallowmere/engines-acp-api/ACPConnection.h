#pragma once

// The application's side of the Agent Client Protocol: a JSON-RPC 2.0 peer over the standard
// streams of one agent command-line tool. Every message is one line of compact JSON; the tool's
// standard error carries free-form diagnostic lines. The connection sends numbered requests and
// waits for their responses, each with its own time limit; sends notifications; hands the tool's
// session progress to one handler and the tool's own requests (file reads and writes, permission
// questions, forms) to another, answering each; and ends everything, the tool included, in one
// close().
//
// Each connection serves one owner for one job (a run, a sign-in check or sign-out, a model
// catalogue read, an interactive sign-in), and that owner always closes it when done, on success
// and on failure: a connection that is merely let go does not stop its tool.

#include "base/Async.h"
#include "base/Cancellation.h"
#include "base/Failure.h"
#include "engines/LineTransport.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>

namespace lnh {

class BootTimer;

// A JSON-RPC error object, in both directions: an error response of the tool reaches the caller
// of request() as this, and a request handler throws it to choose the error response the tool
// receives.
class ACPFailure : public std::exception, public Failure {
public:
    ACPFailure(qint64 code, QString message) : code_(code), message_(std::move(message)) {}

    qint64 code() const { return code_; }
    const QString& message() const { return message_; }
    // The message as the tool gave it.
    QString localizedDescription() const override { return message_; }
    const char* what() const noexcept override;

    bool operator==(const ACPFailure& other) const { return code_ == other.code_ && message_ == other.message_; }

private:
    qint64 code_;
    QString message_;
    mutable QByteArray what_;
};

// All state belongs to the main thread: every member is called there, and the receive loop, the
// time limits and the handlers run there.
class ACPConnection : public std::enable_shared_from_this<ACPConnection> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    // Receives the `update` object of every "session/update" notification (empty when absent).
    using UpdateHandler = std::function<void(const QJsonObject& update)>;
    // Answers one request of the tool: the `result` object, or a thrown failure that becomes the
    // error response (an ACPFailure its code and message, anything else -32000 and its text).
    // `cancellation` is cancelled when the connection closes, and no answer is written then.
    using RequestHandler =
        std::function<QCoro::Task<QJsonObject>(QString method, QJsonObject params, CancellationToken cancellation)>;
    // Receives each line that the tool writes to standard error.
    using DiagnosticHandler = std::function<void(const QString& line)>;

    // The error response while no request handler is set.
    static constexpr qint64 methodNotFound = -32601;
    // The error response to a handler's failure that carries no code of its own.
    static constexpr qint64 serverError = -32000;
    // An error message from the tool is cut to this many characters.
    static constexpr qsizetype maxErrorCharacters = 500;

    // Takes over a started tool and begins reading its output. Never fails.
    static std::shared_ptr<ACPConnection> create(std::shared_ptr<LineTransport> process);
    ACPConnection(PrivateTag, std::shared_ptr<LineTransport> process);
    ~ACPConnection();
    ACPConnection(const ACPConnection&) = delete;
    ACPConnection& operator=(const ACPConnection&) = delete;

    // Unset at first; the owner sets them right after creation, before the first request.
    UpdateHandler onUpdate;
    RequestHandler onRequest;
    DiagnosticHandler onDiagnostic;

    // Sends a request with the next id (1, 2, ...; never reused) and returns the `result` of its
    // response as an object (empty when the result is missing or no object). Throws:
    // - ACPFailure for an error response;
    // - RunFailure (execution) "The CLI did not respond to <method>. Check the task before
    //   retrying." when no response comes within `limit` on the boot-time clock; the connection
    //   stays open and a late response is dropped;
    // - RunFailure (execution) "The CLI connection is closed." when the connection is closed
    //   already (nothing is written and no id is used), or when the tool exits or its output ends
    //   while the request waits; a failure of the output stream itself is thrown unchanged;
    // - Cancelled when the owner closes the connection while the request waits;
    // - std::system_error when the request cannot be written (its id is used all the same).
    // Cancelling `cancellation` closes the whole connection, so every waiting request ends.
    QCoro::Task<QJsonObject> request(QString method, QJsonObject params, std::chrono::milliseconds limit,
                                     CancellationToken cancellation = {});
    // Writes a notification. Does nothing once the connection is closed; throws std::system_error
    // when the line cannot be written.
    void notify(const QString& method, const QJsonObject& params);
    // Stops the tool, fails every waiting request with Cancelled and cancels the handling of the
    // tool's requests. Any number of times; the connection never opens again.
    void close();

private:
    // Reads the tool's events until the stream ends or the connection closes.
    static QCoro::Task<> receiveLoop(std::weak_ptr<ACPConnection> weak, std::shared_ptr<LineTransport> process);
    // Answers one request of the tool, in a task of its own.
    static QCoro::Task<> answer(std::weak_ptr<ACPConnection> weak, QUuid key, QString method, QJsonValue id,
                                QJsonObject params, CancellationToken cancellation);

    // Dispatches one message of the tool.
    void receive(const QJsonObject& message);
    void settle(qint64 id, const QJsonObject& response);
    // Closes the connection; the waiting requests fail with `failure`.
    void shutDown(const std::exception_ptr& failure);

    const std::shared_ptr<LineTransport> process_;
    QHash<qint64, Completion<QJsonObject>> pending_;
    std::unordered_map<qint64, std::unique_ptr<BootTimer>> timers_;
    qint64 nextID_ = 1;
    QHash<QUuid, CancellationToken> requests_;
    bool closed_ = false;
};

} // namespace lnh
