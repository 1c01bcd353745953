#include "extensions-runtime/MCPClient.h"

#include "engines/FailureText.h"
#include "engines/ProcessTransport.h"
#include "extensions-runtime/ExtensionREST.h"
#include "extensions-runtime/MCPSession.h"
#include "model/JsonMembers.h"
#include "model/Text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <utility>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 methodNotFound = -32601;
// An error message of the server, and the child's last diagnostics, are cut to this.
constexpr qsizetype maxServerTextCharacters = 500;
constexpr qsizetype maxDiagnosticLines = 20;

const QString kStopped = u"The connection to the MCP server was stopped."_s;
const QString kNotStarted = u"The MCP server has not been started."_s;
const QString kMalformed = u"The MCP server sent a malformed reply."_s;

QString sizeText(qsizetype bytes)
{
    if (bytes >= 1024 * 1024)
        return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 3) + u" MB"_s;
    if (bytes >= 1024)
        return QString::number(double(bytes) / 1024.0, 'g', 3) + u" KB"_s;
    return QString::number(bytes) + u" bytes"_s;
}

QString seconds(std::chrono::milliseconds span)
{
    return QString::number(double(span.count()) / 1000.0, 'g', 6) + u" seconds"_s;
}

QJsonObject jsonrpc(QJsonObject message)
{
    message.insert(u"jsonrpc"_s, u"2.0"_s);
    return message;
}

} // namespace

// ---- The JSON-RPC peer ----

ExtensionFailure MCPClient::Session::failure(ExtensionFailure::Kind kind, const QString& message) const
{
    QString text = extensions::masked(message, secrets_);
    switch (kind) {
    case ExtensionFailure::Kind::invalid:
        return ExtensionFailure::invalid(std::move(text));
    case ExtensionFailure::Kind::unavailable:
        return ExtensionFailure::unavailable(std::move(text));
    case ExtensionFailure::Kind::authentication:
        return ExtensionFailure::authentication(std::move(text));
    }
    return ExtensionFailure::unavailable(std::move(text));
}

ExtensionFailure MCPClient::Session::malformed() const
{
    return ExtensionFailure::invalid(kMalformed);
}

ExtensionFailure MCPClient::Session::oversized() const
{
    return ExtensionFailure::unavailable(u"The MCP server sent a reply larger than the limit of "_s
                                         + sizeText(limits_.maxMessageBytes) + u"."_s);
}

QCoro::Task<ExtensionExpected<QJsonObject>> MCPClient::Session::request(std::shared_ptr<Session> self, QString method,
                                                                       QJsonObject params,
                                                                       std::chrono::milliseconds limit,
                                                                       CancellationToken cancel)
{
    cancel.throwIfCancelled();
    if (self->ending_)
        co_return std::unexpected(*self->ending_);
    const qint64 id = self->nextID_++;
    const Completion<ExtensionExpected<QJsonObject>> done;
    auto timer = std::make_unique<BootTimer>([weak = self->weak_from_this(), id, method, limit] {
        if (const std::shared_ptr<Session> session = weak.lock())
            session->giveUp(id, session->failure(ExtensionFailure::Kind::unavailable,
                                                 u"The MCP server did not answer "_s + method + u" within "_s
                                                     + seconds(limit) + u"."_s));
    });
    timer->start(limit);
    self->pending_.emplace(id, Pending{method, done, std::move(timer)});
    // The callback may run on any thread; the request gives up on the main one.
    const CancellationRegistration registration = cancel.onCancel([weak = self->weak_from_this(), id] {
        postToMainThread([weak, id] {
            if (const std::shared_ptr<Session> session = weak.lock())
                session->giveUp(id, std::nullopt);
        });
    });
    self->transmit(jsonrpc({{u"id"_s, id}, {u"method"_s, method}, {u"params"_s, params}}), id);
    co_return co_await done;
}

void MCPClient::Session::notify(const QString& method, const QJsonObject& params)
{
    if (ending_)
        return;
    QJsonObject message{{u"method"_s, method}};
    if (!params.isEmpty())
        message.insert(u"params"_s, params);
    transmit(jsonrpc(std::move(message)), 0);
}

void MCPClient::Session::giveUp(qint64 id, std::optional<ExtensionFailure> why)
{
    const auto found = pending_.find(id);
    if (found == pending_.end())
        return;
    Pending pending = std::move(found->second);
    pending_.erase(found);
    abandoned(id, why);
    // The server may stop the work; the handshake itself is never cancelled.
    if (pending.method != u"initialize"_s)
        notify(u"notifications/cancelled"_s, {{u"requestId"_s, id}});
    if (why)
        pending.done.complete(std::unexpected(*why));
    else
        pending.done.fail(Cancelled());
}

void MCPClient::Session::settle(qint64 id, ExtensionExpected<QJsonObject> outcome)
{
    const auto found = pending_.find(id);
    if (found == pending_.end())
        return; // late, cancelled or never asked for
    const Completion<ExtensionExpected<QJsonObject>> done = found->second.done;
    pending_.erase(found);
    done.complete(std::move(outcome));
}

void MCPClient::Session::end(const ExtensionFailure& why)
{
    if (ending_)
        return;
    ending_ = why;
    closeTransport();
    for (auto& [id, pending] : std::exchange(pending_, {}))
        pending.done.complete(std::unexpected(why));
}

void MCPClient::Session::stop()
{
    end(ExtensionFailure::unavailable(kStopped));
}

MCPClient::Session::Received MCPClient::Session::receiveText(QByteArrayView text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray());
    bool any = false;
    if (document.isObject()) {
        any = receive(document.object());
    } else if (document.isArray()) {
        for (const QJsonValue& message : document.array())
            any = receive(message.toObject()) || any;
    } else {
        return Received::notJson;
    }
    return any ? Received::message : Received::noMessage;
}

bool MCPClient::Session::receive(const QJsonObject& message)
{
    const QJsonValue id = message.value("id"_L1);
    const std::optional<QString> method = string(message, "method");
    // A request, a notification or a response; a response without its result still fails the
    // request it names, but is no sign of a server that talks sense.
    const bool isMessage =
        method || (!id.isUndefined() && !id.isNull() && (message.contains("result"_L1) || message.contains("error"_L1)));
    if (ending_ || message.isEmpty())
        return isMessage;
    if (method) {
        if (id.isUndefined() || id.isNull())
            return true; // a notification: progress, logs and list changes mean nothing here
        // The server's requests (sampling, elicitation, roots) are not offered; a ping must be answered.
        if (*method == u"ping"_s)
            transmit(jsonrpc({{u"id"_s, id}, {u"result"_s, QJsonObject()}}), 0);
        else
            transmit(jsonrpc({{u"id"_s, id},
                              {u"error"_s, QJsonObject{{u"code"_s, methodNotFound}, {u"message"_s, u"Method not found"_s}}}}),
                     0);
        return true;
    }
    const std::optional<qint64> number = integerID(message);
    if (!number)
        return isMessage;
    const QJsonValue error = message.value("error"_L1);
    const QJsonValue result = message.value("result"_L1);
    if (error.isObject()) {
        const auto found = pending_.find(*number);
        const QString asked = found == pending_.end() ? QString() : found->second.method;
        const QString text = string(error.toObject(), "message").value_or(u"no reason given"_s);
        settle(*number, std::unexpected(failure(ExtensionFailure::Kind::invalid,
                                                u"The MCP server refused "_s + asked + u": "_s
                                                    + text::prefixCharacters(text, maxServerTextCharacters))));
    } else if (result.isObject()) {
        settle(*number, result.toObject());
    } else {
        settle(*number, std::unexpected(malformed()));
    }
    return isMessage;
}

// ---- Standard streams ----

namespace {

class StdioSession final : public MCPClient::Session {
public:
    StdioSession(MCPClient::Stdio launch, MCPLimits limits)
        : Session(limits, launch.secrets), launch_(std::move(launch))
    {
    }

    ExtensionExpected<void> launch() override
    {
        if (isEnded())
            return std::unexpected(failure(ExtensionFailure::Kind::unavailable, kStopped));
        try {
            process_ = ProcessTransport::start(launch_.program, launch_.arguments, launch_.folder,
                                               launch_.environment, u"the MCP server"_s);
        } catch (const RunFailure& failed) {
            const ExtensionFailure why = failure(ExtensionFailure::Kind::unavailable, failed.message());
            end(why);
            return std::unexpected(why);
        }
        processID_ = process_->processID();
        read(std::static_pointer_cast<StdioSession>(shared_from_this()), process_);
        return {};
    }

    qint64 processID() const override { return processID_; }

protected:
    void transmit(const QJsonObject& message, qint64 id) override
    {
        if (!process_)
            return;
        if (const auto sent = process_->send(message); !sent) {
            const ExtensionFailure why = failure(ExtensionFailure::Kind::unavailable,
                                                 engines::unreachableText(u"The MCP server"_s, sent.error()));
            if (id != 0)
                settle(id, std::unexpected(why));
        }
    }

    void closeTransport() override
    {
        // Released too: once the reader has let go as well, whatever the child still writes
        // before it is gone is dropped rather than held for no one.
        if (const std::shared_ptr<ProcessTransport> process = std::exchange(process_, nullptr))
            process->stop();
    }

    void abandoned(qint64, const std::optional<ExtensionFailure>& why) override
    {
        // The child may still be working on what it was asked, or be stuck in it; only a new one
        // is known to be idle. Its owner starts that at the next use.
        if (why)
            end(*why);
        else
            stop();
    }

private:
    // Reads the child's output until it ends; holds the session weakly, the child strongly, so
    // that its stream is read to the end.
    static QCoro::Task<> read(std::weak_ptr<StdioSession> weak, std::shared_ptr<ProcessTransport> process)
    {
        std::optional<ExtensionFailure> ending;
        try {
            while (const std::optional<LineTransport::Event> event = co_await process->next()) {
                const std::shared_ptr<StdioSession> session = weak.lock();
                if (!session || session->isEnded())
                    co_return;
                switch (event->kind) {
                case LineTransport::Event::Kind::line: {
                    if (session->tooLong(event->text)) {
                        session->end(session->oversized());
                        co_return;
                    }
                    // A line that is no message is passed over: what the server meant by it
                    // cannot be known, and the response it owes still comes or runs out of time.
                    // A long run of them ends the session.
                    const QByteArray bytes = event->text.toUtf8();
                    if (session->receiveText(bytes) == Received::message) {
                        session->strayLines_ = 0;
                        session->strayBytes_ = 0;
                    } else if (const std::optional<ExtensionFailure> flooded = session->stray(bytes.size())) {
                        session->end(*flooded);
                        co_return;
                    }
                    break;
                }
                case LineTransport::Event::Kind::diagnostic:
                    session->diagnostics_.push_back(text::prefixCharacters(event->text, maxServerTextCharacters));
                    if (qsizetype(session->diagnostics_.size()) > maxDiagnosticLines)
                        session->diagnostics_.pop_front();
                    break;
                case LineTransport::Event::Kind::exit:
                    session->end(session->exited(event->status));
                    co_return;
                }
            }
        } catch (const RunFailure&) {
            // The transport's own line limit, above ours.
            if (const std::shared_ptr<StdioSession> session = weak.lock())
                ending = session->oversized();
        }
        if (const std::shared_ptr<StdioSession> session = weak.lock())
            session->end(ending.value_or(session->exited(-1)));
    }

    // Counts one more line in a row that held no message; the failure that ends the session once
    // the run is too long.
    std::optional<ExtensionFailure> stray(qsizetype bytes)
    {
        ++strayLines_;
        strayBytes_ += bytes + 1; // with its line feed
        if (strayLines_ >= limits().maxStrayLines)
            return failure(ExtensionFailure::Kind::unavailable,
                           u"The MCP server was stopped because it wrote "_s + QString::number(strayLines_)
                               + u" lines in a row without an MCP message."_s);
        if (strayBytes_ > limits().maxStrayBytes)
            return failure(ExtensionFailure::Kind::unavailable,
                           u"The MCP server was stopped because it wrote more than "_s
                               + sizeText(limits().maxStrayBytes) + u" in a row without an MCP message."_s);
        return std::nullopt;
    }

    bool tooLong(const QString& line) const
    {
        const qsizetype limit = limits().maxMessageBytes;
        // A character takes at most three bytes of UTF-8; count them only when that could matter.
        return line.size() > limit || (line.size() * 3 > limit && line.toUtf8().size() > limit);
    }

    ExtensionFailure exited(qint32 status) const
    {
        QString message = status >= 0 ? u"The MCP server stopped (exit status "_s + QString::number(status) + u")"_s
                                      : u"The MCP server stopped"_s;
        QStringList tail(diagnostics_.begin(), diagnostics_.end());
        tail.removeAll(QString());
        if (!tail.isEmpty())
            message += u": "_s + text::suffixCharacters(tail.join(u' '), maxServerTextCharacters * 2);
        return failure(ExtensionFailure::Kind::unavailable, message + u"."_s);
    }

    const MCPClient::Stdio launch_;
    std::shared_ptr<ProcessTransport> process_; // until the session ends
    qint64 processID_ = 0;
    std::deque<QString> diagnostics_; // the last lines of the child's standard error
    // The lines since the last message, and their bytes.
    int strayLines_ = 0;
    qsizetype strayBytes_ = 0;
};

} // namespace

std::shared_ptr<MCPClient::Session> makeStdioSession(MCPClient::Stdio launch, MCPLimits limits)
{
    return std::make_shared<StdioSession>(std::move(launch), limits);
}

// ---- The client ----

const QStringList& MCPClient::supportedProtocolVersions()
{
    static const QStringList versions{protocolVersion, u"2025-03-26"_s, u"2024-11-05"_s};
    return versions;
}

std::unique_ptr<MCPClient> MCPClient::stdio(Stdio launch, MCPLimits limits)
{
    return std::unique_ptr<MCPClient>(new MCPClient(makeStdioSession(std::move(launch), limits)));
}

std::unique_ptr<MCPClient> MCPClient::http(Http endpoint, MCPLimits limits)
{
    return std::unique_ptr<MCPClient>(new MCPClient(makeHttpSession(std::move(endpoint), limits)));
}

MCPClient::MCPClient(std::shared_ptr<Session> session) : session_(std::move(session)) {}

MCPClient::~MCPClient()
{
    stop();
}

void MCPClient::stop()
{
    session_->stop();
}

bool MCPClient::isOpen() const
{
    return session_->started && !session_->isEnded();
}

qint64 MCPClient::processID() const
{
    return session_->processID();
}

QCoro::Task<ExtensionExpected<void>> MCPClient::start(CancellationToken cancel)
{
    const std::shared_ptr<Session> session = session_;
    cancel.throwIfCancelled();
    if (session->started)
        co_return {};
    if (const ExtensionExpected<void> launched = session->launch(); !launched)
        co_return std::unexpected(launched.error());
    const QJsonObject params{
        {u"protocolVersion"_s, protocolVersion},
        {u"capabilities"_s, QJsonObject()},
        {u"clientInfo"_s, QJsonObject{{u"name"_s, u"Lanternhall"_s},
                                      {u"version"_s, QCoreApplication::applicationVersion().isEmpty()
                                                         ? u"1"_s
                                                         : QCoreApplication::applicationVersion()}}}};
    ExtensionExpected<QJsonObject> answer;
    try {
        QCoro::Task<ExtensionExpected<QJsonObject>> handshake =
            Session::request(session, u"initialize"_s, params, session->limits().requestTime, cancel);
        answer = co_await std::move(handshake);
    } catch (const Cancelled&) {
        session->stop();
        throw;
    }
    if (!answer) {
        session->end(answer.error());
        co_return std::unexpected(answer.error());
    }
    const QString version = string(*answer, "protocolVersion").value_or(QString());
    if (!supportedProtocolVersions().contains(version)) {
        const ExtensionFailure why = version.isEmpty()
            ? session->malformed()
            : session->failure(ExtensionFailure::Kind::invalid,
                               u"The MCP server speaks protocol version "_s
                                   + text::prefixCharacters(version, 40) + u", which this app does not support."_s);
        session->end(why);
        co_return std::unexpected(why);
    }
    session->negotiated(version);
    session->notify(u"notifications/initialized"_s, {});
    session->started = true;
    co_return {};
}

QCoro::Task<ExtensionExpected<QList<ExtensionTool>>> MCPClient::listTools(CancellationToken cancel)
{
    const std::shared_ptr<Session> session = session_;
    if (!session->started)
        co_return std::unexpected(ExtensionFailure::unavailable(kNotStarted));
    QList<ExtensionTool> tools;
    QString cursor;
    for (int page = 0; page < session->limits().maxToolPages; ++page) {
        QJsonObject params;
        if (!cursor.isEmpty())
            params.insert(u"cursor"_s, cursor);
        QCoro::Task<ExtensionExpected<QJsonObject>> reading =
            Session::request(session, u"tools/list"_s, params, session->limits().requestTime, cancel);
        const ExtensionExpected<QJsonObject> answer = co_await std::move(reading);
        if (!answer)
            co_return std::unexpected(answer.error());
        const QJsonValue list = answer->value("tools"_L1);
        if (!list.isArray())
            co_return std::unexpected(session->malformed());
        for (const QJsonValue& value : list.toArray()) {
            const QJsonObject tool = value.toObject();
            const QString name = string(tool, "name").value_or(QString());
            if (name.isEmpty())
                co_return std::unexpected(session->malformed());
            const QJsonValue schema = tool.value("inputSchema"_L1);
            tools.append(ExtensionTool{
                .name = name,
                .description = string(tool, "description").value_or(QString()),
                .inputSchema = schema.isObject()
                    ? QString::fromUtf8(QJsonDocument(schema.toObject()).toJson(QJsonDocument::Compact))
                    : u"{\"type\":\"object\"}"_s,
                .readOnly = object(tool, "annotations").value("readOnlyHint"_L1).toBool(false),
            });
        }
        cursor = string(*answer, "nextCursor").value_or(QString());
        if (cursor.isEmpty())
            co_return tools;
    }
    co_return std::unexpected(session->failure(ExtensionFailure::Kind::invalid,
                                               u"The MCP server's tool list did not end after "_s
                                                   + QString::number(session->limits().maxToolPages) + u" pages."_s));
}

QCoro::Task<ExtensionExpected<QJsonObject>> MCPClient::callTool(QString name, QJsonObject arguments,
                                                                CancellationToken cancel)
{
    const std::shared_ptr<Session> session = session_;
    if (!session->started)
        co_return std::unexpected(ExtensionFailure::unavailable(kNotStarted));
    QJsonObject params;
    params.insert(u"name"_s, name);
    params.insert(u"arguments"_s, arguments);
    // Named first: g++ 12 mishandles temporaries inside co_await.
    QCoro::Task<ExtensionExpected<QJsonObject>> call =
        Session::request(session, u"tools/call"_s, params, session->limits().callTime, cancel);
    co_return co_await std::move(call);
}

} // namespace lnh
