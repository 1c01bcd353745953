#include "engines-acp-api/ACPConnection.h"

#include "engines/AgentEngine.h"
#include "model/JsonMembers.h"
#include "model/RunFailure.h"
#include "model/SecretMasking.h"
#include "platform/BootTimer.h"

#include <optional>
#include <system_error>
#include <utility>
#include <variant>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QString kConnectionClosed = u"The CLI connection is closed."_s;
const QString kRequestFailed = u"The CLI request failed."_s;
const QString kNoRequestHandler = u"Client requests are unavailable during account checks."_s;

RunFailure noResponse(const QString& method)
{
    return RunFailure::execution(u"The CLI did not respond to "_s + method + u". Check the task before retrying."_s);
}

// The failure that an error object of the tool stands for.
ACPFailure failureFrom(const QJsonObject& error)
{
    const std::optional<qint64> code = wholeNumber(error.value(QLatin1StringView("code")));
    const QString message = string(error, "message").value_or(kRequestFailed);
    return ACPFailure(code.value_or(ACPConnection::serverError),
                      text::maskedPrefix(message, ACPConnection::maxErrorCharacters));
}

QJsonObject errorResponse(const QJsonValue& id, qint64 code, const QString& message)
{
    return {{u"jsonrpc"_s, u"2.0"_s},
            {u"id"_s, id},
            {u"error"_s, QJsonObject{{u"code"_s, code}, {u"message"_s, message}}}};
}

std::optional<Completion<QJsonObject>> take(QHash<qint64, Completion<QJsonObject>>& pending, qint64 id)
{
    const auto found = pending.find(id);
    if (found == pending.end())
        return std::nullopt;
    Completion<QJsonObject> waiting = found.value();
    pending.erase(found);
    return waiting;
}

QString describe(const std::error_code& error)
{
    return QString::fromStdString(error.message());
}

} // namespace

const char* ACPFailure::what() const noexcept
{
    what_ = message_.toUtf8();
    return what_.constData();
}

std::shared_ptr<ACPConnection> ACPConnection::create(std::shared_ptr<LineTransport> process)
{
    auto connection = std::make_shared<ACPConnection>(PrivateTag(), process);
    // The loop holds the connection weakly, so that only its owner keeps it, and the tool
    // strongly, so that the stream is read to its end.
    receiveLoop(connection, std::move(process));
    return connection;
}

ACPConnection::ACPConnection(PrivateTag, std::shared_ptr<LineTransport> process) : process_(std::move(process)) {}

ACPConnection::~ACPConnection() = default;

QCoro::Task<> ACPConnection::receiveLoop(std::weak_ptr<ACPConnection> weak, std::shared_ptr<LineTransport> process)
{
    // Unless the owner has closed the connection first, the requests still waiting learn that the
    // tool has gone; a broken stream passes on its own failure.
    std::exception_ptr ending = std::make_exception_ptr(RunFailure::execution(kConnectionClosed));
    try {
        while (const std::optional<LineTransport::Event> event = co_await process->next()) {
            const std::shared_ptr<ACPConnection> connection = weak.lock();
            if (!connection || connection->closed_)
                co_return;
            switch (event->kind) {
            case LineTransport::Event::Kind::line:
                // What is not a JSON object cannot be a message; the tool gets no reply to it.
                if (const std::optional<QJsonObject> message = AgentEngine::objectFrom(event->text))
                    connection->receive(*message);
                break;
            case LineTransport::Event::Kind::diagnostic:
                if (const DiagnosticHandler handler = connection->onDiagnostic)
                    handler(event->text);
                break;
            case LineTransport::Event::Kind::exit:
                connection->shutDown(ending);
                break;
            }
        }
    } catch (...) {
        ending = std::current_exception();
    }
    if (const std::shared_ptr<ACPConnection> connection = weak.lock())
        connection->shutDown(ending);
}

QCoro::Task<QJsonObject> ACPConnection::request(QString method, QJsonObject params, std::chrono::milliseconds limit,
                                                CancellationToken cancellation)
{
    // The connection lives at least as long as one of its callers waits.
    const std::shared_ptr<ACPConnection> self = shared_from_this();
    if (closed_)
        throw RunFailure::execution(kConnectionClosed);
    const qint64 id = nextID_++;

    // The tool serves the whole job through this one connection, so a caller that gives up ends
    // the job's connection, and every other waiting request with it.
    const CancellationRegistration onCancel = cancellation.onCancel([weak = weak_from_this()] {
        postToMainThread([weak] {
            if (const std::shared_ptr<ACPConnection> connection = weak.lock())
                connection->close();
        });
    });

    const Completion<QJsonObject> response;
    pending_.insert(id, response);
    const QJsonObject message{{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, id}, {u"method"_s, method}, {u"params"_s, params}};
    if (const auto sent = process_->send(message); !sent) {
        pending_.remove(id);
        throw std::system_error(sent.error());
    }

    auto timer = std::make_unique<BootTimer>([weak = weak_from_this(), id, method] {
        const std::shared_ptr<ACPConnection> connection = weak.lock();
        if (!connection)
            return;
        // Drops this very timer, which allows it from inside its callback.
        connection->timers_.erase(id);
        if (const auto waiting = take(connection->pending_, id))
            waiting->fail(noResponse(method));
    });
    timer->start(limit);
    timers_.insert_or_assign(id, std::move(timer));

    co_return co_await response;
}

void ACPConnection::notify(const QString& method, const QJsonObject& params)
{
    if (closed_)
        return;
    process_->sendOrThrow({{u"jsonrpc"_s, u"2.0"_s}, {u"method"_s, method}, {u"params"_s, params}});
}

void ACPConnection::close()
{
    shutDown(std::make_exception_ptr(Cancelled()));
}

void ACPConnection::shutDown(const std::exception_ptr& failure)
{
    if (closed_)
        return;
    closed_ = true;
    // The receive loop leaves at the next event; the stopped tool's exit is the last one.
    process_->stop();
    timers_.clear();
    for (const Completion<QJsonObject>& waiting : std::exchange(pending_, {}))
        waiting.fail(failure);
    for (const CancellationToken& handling : std::exchange(requests_, {}))
        handling.cancel();
}

void ACPConnection::receive(const QJsonObject& message)
{
    if (message.isEmpty())
        return;
    const std::optional<QString> method = string(message, "method");
    if (method == u"session/update") {
        // A notification, whatever id it may carry: nothing is answered.
        if (const UpdateHandler handler = onUpdate)
            handler(object(object(message, "params"), "update"));
        return;
    }
    if (method) {
        // Notifications of other methods mean nothing to the application.
        if (!message.contains(QLatin1StringView("id")))
            return;
        const QUuid key = QUuid::createUuid();
        const CancellationToken handling;
        requests_.insert(key, handling);
        // Each in a task of its own, so that an answer that waits (for the owner, say) holds up
        // neither the messages that follow nor the tool's other requests.
        answer(weak_from_this(), key, *method, message.value(QLatin1StringView("id")), object(message, "params"),
               handling);
        return;
    }
    // A response; one with an id of another kind cannot belong to a request of ours.
    if (const std::optional<qint64> id = integerID(message))
        settle(*id, message);
}

void ACPConnection::settle(qint64 id, const QJsonObject& response)
{
    const auto waiting = take(pending_, id);
    // Late (after its time limit) or never asked for.
    if (!waiting)
        return;
    timers_.erase(id);
    const QJsonValue error = response.value(QLatin1StringView("error"));
    if (error.isObject())
        waiting->fail(failureFrom(error.toObject()));
    else
        waiting->complete(response.value(QLatin1StringView("result")).toObject());
}

QCoro::Task<> ACPConnection::answer(std::weak_ptr<ACPConnection> weak, QUuid key, QString method, QJsonValue id,
                                    QJsonObject params, CancellationToken cancellation)
{
    RequestHandler handler;
    if (const std::shared_ptr<ACPConnection> connection = weak.lock())
        handler = connection->onRequest;
    else
        co_return;

    std::variant<QJsonObject, ACPFailure> outcome = ACPFailure(methodNotFound, kNoRequestHandler);
    if (handler) {
        try {
            // Named first: g++ 12 destroys a temporary argument inside co_await twice.
            QCoro::Task<QJsonObject> handling = handler(std::move(method), std::move(params), cancellation);
            outcome = co_await std::move(handling);
        } catch (const ACPFailure& failure) {
            outcome = failure;
        } catch (const RunFailure& failure) {
            outcome = ACPFailure(serverError, failure.message());
        } catch (const std::exception& failure) {
            outcome = ACPFailure(serverError, QString::fromLocal8Bit(failure.what()));
        }
    }

    const std::shared_ptr<ACPConnection> connection = weak.lock();
    if (!connection)
        co_return;
    connection->requests_.remove(key);
    // A closed connection writes nothing more; its tool is on its way out.
    if (connection->closed_)
        co_return;
    if (const QJsonObject* result = std::get_if<QJsonObject>(&outcome)) {
        const auto sent = connection->process_->send({{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, id}, {u"result"_s, *result}});
        if (!sent)
            outcome = ACPFailure(serverError, describe(sent.error()));
    }
    // The tool may have stopped reading; nothing more can be done for it then.
    if (const ACPFailure* failure = std::get_if<ACPFailure>(&outcome))
        (void)connection->process_->send(errorResponse(id, failure->code(), failure->message()));
}

} // namespace lnh
