// Streamable HTTP: every message of ours is one POST; the server answers a request with a JSON
// body or with an event stream that carries the response, possibly after notifications and
// requests of its own. The session id of the handshake's reply goes with every later request.

#include "extensions-runtime/MCPSession.h"

#include "platform/EphemeralExchange.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <functional>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QByteArray kSessionHeader = "Mcp-Session-Id";
const QByteArray kVersionHeader = "MCP-Protocol-Version";
const char* const kRequestProperty = "mcpRequest";
// Ending the session is a courtesy to the server: nobody waits for it, and it is dropped after this.
constexpr int deleteTimeoutMs = 10000;

// The events of a text/event-stream body, read as it arrives. Only the data of "message" events
// (the default type) matters; ids, retry times and comments are passed over.
class EventStream {
public:
    // Feeds the next bytes; calls `event` with the data of each complete event. False, and no
    // event from then on, once an event has grown past `limit`.
    bool feed(QByteArrayView chunk, qsizetype limit, const std::function<void(const QByteArray&)>& event)
    {
        buffer_ += chunk;
        qsizetype start = 0;
        for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n', start)) {
            QByteArrayView line = QByteArrayView(buffer_).sliced(start, end - start);
            start = end + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            if (data_.size() + line.size() > limit)
                return false;
            take(line, event);
        }
        buffer_.remove(0, start);
        return buffer_.size() + data_.size() <= limit;
    }

private:
    void take(QByteArrayView line, const std::function<void(const QByteArray&)>& event)
    {
        if (line.isEmpty()) {
            if (hasData_ && (type_.isEmpty() || type_ == "message"))
                event(data_);
            data_.clear();
            type_.clear();
            hasData_ = false;
            return;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArrayView field = colon < 0 ? line : line.first(colon);
        QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
        if (value.startsWith(' '))
            value = value.sliced(1);
        if (field == "data") {
            if (hasData_)
                data_ += '\n';
            data_ += value;
            hasData_ = true;
        } else if (field == "event") {
            type_ = value.toByteArray();
        }
    }

    QByteArray buffer_; // an unfinished line
    QByteArray data_;
    QByteArray type_;
    bool hasData_ = false;
};

bool isVisibleASCII(const QByteArray& text)
{
    return std::ranges::all_of(text, [](char c) { return c >= 0x21 && c <= 0x7e; });
}

class HttpSession final : public MCPClient::Session {
public:
    HttpSession(MCPClient::Http endpoint, MCPLimits limits)
        : Session(limits, endpoint.secrets), endpoint_(std::move(endpoint))
    {
    }

    void negotiated(const QString& version) override { version_ = version.toUtf8(); }

protected:
    void transmit(const QJsonObject& message, qint64 id) override
    {
        post(std::static_pointer_cast<HttpSession>(shared_from_this()), message, id);
    }

    void closeTransport() override
    {
        closing_.cancel();
        for (const QPointer<QNetworkReply>& reply : std::exchange(running_, {}))
            abortLater(reply);
        if (!sessionID_.isEmpty())
            endSession();
    }

    void abandoned(qint64 id, const std::optional<ExtensionFailure>&) override
    {
        for (const QPointer<QNetworkReply>& reply : running_) {
            if (reply && reply->property(kRequestProperty).toLongLong() == id)
                abortLater(reply);
        }
    }

private:
    // Queued: aborting finishes the reply, and a coroutine awaiting it must not resume inside the
    // code that decided to stop.
    static void abortLater(const QPointer<QNetworkReply>& reply)
    {
        if (reply)
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QNetworkRequest requestFor(const ExtensionHeaders& headers) const
    {
        QNetworkRequest request(endpoint_.url);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        if (!sessionID_.isEmpty())
            request.setRawHeader(kSessionHeader, sessionID_);
        if (!version_.isEmpty())
            request.setRawHeader(kVersionHeader, version_);
        return request;
    }

    // Sends one message and hands what the server answers to receive(). A failure of the exchange
    // ends the request `id`, when there is one, and nothing else.
    static QCoro::Task<> post(std::shared_ptr<HttpSession> self, QJsonObject message, qint64 id)
    {
        const auto fail = [&self, id](const ExtensionFailure& why) {
            if (id != 0)
                self->settle(id, std::unexpected(why));
        };
        ExtensionHeaders headers;
        if (self->endpoint_.headers) {
            ExtensionExpected<ExtensionHeaders> asked;
            try {
                QCoro::Task<ExtensionExpected<ExtensionHeaders>> asking = self->endpoint_.headers(self->closing_);
                asked = co_await std::move(asking);
            } catch (const Cancelled&) {
                co_return; // stopped: the request has failed already
            }
            if (!asked) {
                fail(asked.error());
                co_return;
            }
            headers = std::move(*asked);
        }
        if (self->isEnded())
            co_return;
        self->lastHeaders_ = headers;

        QNetworkRequest request = self->requestFor(headers);
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        request.setRawHeader("Accept", "application/json, text/event-stream");
        const bool handshake = message.value("method"_L1).toString() == u"initialize"_s;
        platform::EphemeralExchange exchange;
        QNetworkReply* reply =
            exchange.send(request, "POST", QJsonDocument(message).toJson(QJsonDocument::Compact));
        // Small reads, so that the body is counted as it arrives rather than after it has piled up.
        reply->setReadBufferSize(64 * 1024);
        reply->setProperty(kRequestProperty, id);
        self->running_.append(reply);

        struct Reading {
            bool checked = false;
            bool stream = false;
            QString type;
            std::optional<ExtensionFailure> refused; // the exchange failed; the rest is not read
            QByteArray body;
            EventStream events;
        } reading;
        const auto check = [&self, &reading, reply, handshake] {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (reading.checked || !status.isValid())
                return;
            reading.checked = true;
            reading.refused = self->refusal(status.toInt());
            if (!reading.refused && handshake) {
                const QByteArray session = reply->rawHeader(kSessionHeader);
                if (!session.isEmpty() && !isVisibleASCII(session))
                    reading.refused = self->malformed();
                else
                    self->sessionID_ = session;
            }
            reading.type =
                reply->header(QNetworkRequest::ContentTypeHeader).toString().section(u';', 0, 0).trimmed().toLower();
            reading.stream = reading.type == u"text/event-stream"_s;
            if (reading.refused)
                abortLater(reply);
        };
        const auto take = [&self, &reading, reply, check] {
            check();
            if (reading.refused || !reading.checked)
                return;
            const QByteArray chunk = reply->readAll();
            if (reading.stream) {
                const auto deliver = [&self](const QByteArray& data) { self->receiveText(data); };
                if (!reading.events.feed(chunk, self->limits().maxMessageBytes, deliver))
                    reading.refused = self->oversized();
            } else if (reading.body.size() + chunk.size() > self->limits().maxMessageBytes) {
                reading.refused = self->oversized();
            } else {
                reading.body += chunk;
            }
            if (reading.refused)
                abortLater(reply);
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, take);

        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
        take();
        self->running_.removeAll(reply);
        if (self->isEnded())
            co_return;
        if (reading.refused) {
            fail(*reading.refused);
            co_return;
        }
        if (!reading.checked) {
            // No HTTP answer at all; an abort is ours, for a request that gave up waiting.
            if (reply->error() != QNetworkReply::OperationCanceledError)
                fail(self->failure(ExtensionFailure::Kind::unavailable,
                                   u"The MCP server could not be reached ("_s + reply->errorString() + u")."_s));
            co_return;
        }
        if (!reading.stream && !reading.body.isEmpty()) {
            if (reading.type != u"application/json"_s) {
                fail(ExtensionFailure::invalid(
                    u"The MCP server answered with content that is neither JSON nor an event stream."_s));
                co_return;
            }
            if (self->receiveText(reading.body) == Received::notJson) {
                fail(self->malformed());
                co_return;
            }
        }
        if (id != 0 && self->isWaiting(id))
            fail(ExtensionFailure::unavailable(u"The MCP server ended the exchange without answering."_s));
    }

    // What an HTTP status means for the exchange; nothing for a success.
    std::optional<ExtensionFailure> refusal(int status)
    {
        if (status >= 200 && status <= 299)
            return std::nullopt;
        const QString code = QString::number(status);
        if (status == 401 || status == 403)
            return ExtensionFailure::authentication(u"The service refused authentication or permission (HTTP "_s + code
                                                    + u"). Sign in again or check its scopes."_s);
        if (status >= 300 && status <= 399)
            return ExtensionFailure::unavailable(
                u"The service redirected the request. Redirects are blocked; configure its final HTTPS endpoint."_s);
        if (status == 404 && !sessionID_.isEmpty()) {
            // The server has forgotten the session: this client can do nothing more.
            const ExtensionFailure ended =
                ExtensionFailure::unavailable(u"The MCP server ended the session. Check the connection again."_s);
            sessionID_.clear();
            end(ended);
            return ended;
        }
        return ExtensionFailure::unavailable(u"The service returned HTTP "_s + code + u"."_s);
    }

    // Tells the server that the session is over. Nobody waits for the answer.
    void endSession()
    {
        QNetworkRequest request = requestFor(lastHeaders_);
        request.setTransferTimeout(deleteTimeoutMs);
        auto* exchange = new platform::EphemeralExchange;
        QNetworkReply* reply = exchange->send(request, "DELETE");
        QObject::connect(reply, &QNetworkReply::finished, reply, [exchange] { delete exchange; });
        sessionID_.clear();
    }

    const MCPClient::Http endpoint_;
    CancellationToken closing_; // of the header requests in flight
    QByteArray sessionID_;
    QByteArray version_;
    ExtensionHeaders lastHeaders_;
    QList<QPointer<QNetworkReply>> running_;
};

} // namespace

std::shared_ptr<MCPClient::Session> makeHttpSession(MCPClient::Http endpoint, MCPLimits limits)
{
    return std::make_shared<HttpSession>(std::move(endpoint), limits);
}

} // namespace lnh
