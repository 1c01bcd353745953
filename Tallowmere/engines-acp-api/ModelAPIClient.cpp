#include "engines-acp-api/ModelAPIClient.h"

#include "engines/Logging.h"
#include "model/JsonStream.h"
#include "model/RunFailure.h"
#include "model/Text.h"
#include "platform/EphemeralExchange.h"
#include "platform/BootTimer.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <memory>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QString unexpectedHost = u"The provider redirected the request to an unexpected host."_s;
const QString rejectedRequest =
    u"The provider rejected this model or request. Refresh its catalogue and check the agent's fixed model."_s;
const QString authenticationFailed = u"API authentication failed. Check this key and its permissions."_s;
const QString rateLimited =
    u"The API account reached a rate or billing limit. Check its provider console before retrying."_s;
const QString invalidResponse = u"The model API returned an invalid or oversized response."_s;
const QString notHTTP = u"Invalid response from the model provider."_s;
const QString exchangeTimedOut = u"The request timed out."_s;
const QString exchangeUnreachable = u"Could not connect to the server."_s;
const QString unreachable = u"Could not reach the model API. Check your internet connection, then try again."_s;

// A key with a line break or another control character would split or corrupt the header that
// carries it; no provider issues such keys, so it is refused before anything is sent.
bool fitsInHeader(const QString& key)
{
    return std::none_of(key.cbegin(), key.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

RunFailure statusFailure(int status)
{
    switch (status) {
    case 400:
    case 404:
    case 422:
        return RunFailure::execution(rejectedRequest);
    case 401:
    case 403:
        return RunFailure::execution(authenticationFailed);
    case 429:
        return RunFailure::execution(rateLimited);
    default:
        return RunFailure::execution(u"The model API returned HTTP "_s + QString::number(status) +
                                     u". Check the task before retrying."_s);
    }
}

} // namespace

APITransportError::APITransportError(QNetworkReply::NetworkError code, QString message)
    : code_(code), message_(std::move(message))
{
}

const char* APITransportError::what() const noexcept
{
    what_ = message_.toUtf8();
    return what_.constData();
}

std::optional<QByteArray> APIHTTPRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QCoro::Task<QJsonObject> ModelAPIClient::request(APIProvider provider, QString key, QString path,
                                                 std::optional<QJsonObject> body,
                                                 CancellationToken cancellation) const
{
    // Taken before the first suspension, so the client need not outlive the call.
    const Send sender = send;
    const QUrl base = baseAddress(provider);

    if (!fitsInHeader(key))
        throw RunFailure::execution(authenticationFailed);

    APIHTTPRequest request;
    request.url = base;
    request.url.setPath(base.path() + path);
    request.method = body ? "POST"_ba : "GET"_ba;
    request.timeout = timeout;
    request.headers.append({"Content-Type"_ba, "application/json"_ba});
    if (provider == APIProvider::anthropic) {
        request.headers.append({"x-api-key"_ba, key.toUtf8()});
        request.headers.append({"anthropic-version"_ba, "2023-06-01"_ba});
    } else {
        request.headers.append({"Authorization"_ba, "Bearer "_ba + key.toUtf8()});
    }
    if (body)
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);

    const APIHTTPExchange exchange = co_await sender(std::move(request), cancellation);
    cancellation.throwIfCancelled();

    if (exchange.response.url.host() != base.host())
        throw RunFailure::execution(unexpectedHost);
    const int status = exchange.response.statusCode;
    // The body of a failure is not read: providers echo request details there.
    if (status < 200 || status > 299)
        throw statusFailure(status);
    if (exchange.body.size() > maximumResponseSize)
        throw RunFailure::execution(invalidResponse);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(exchange.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw json::DecodeError(u"The model API's reply is not valid JSON ("_s + parseError.errorString() +
                                u" at offset "_s + QString::number(parseError.offset) + u")."_s);
    if (!document.isObject())
        throw RunFailure::execution(invalidResponse);
    co_return document.object();
}

QList<AvailableModel> ModelAPIClient::models(const QJsonObject& reply, APIProvider provider)
{
    const QJsonValue data = reply.value("data"_L1);
    if (!data.isArray())
        return {};
    const QJsonArray entries = data.toArray();
    if (std::any_of(entries.begin(), entries.end(), [](const QJsonValue& entry) { return !entry.isObject(); }))
        return {};

    const QString description =
        u"Listed by "_s + label(provider) + u" for this API account. API usage is billed separately."_s;
    QList<AvailableModel> models;
    QSet<QString> seen;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QJsonValue id = entry.value("id"_L1);
        if (!id.isString() || !acceptsModel(provider, id.toString()) || seen.contains(id.toString()))
            continue;
        seen.insert(id.toString());
        const QJsonValue displayName = entry.value("display_name"_L1);
        models.append(AvailableModel{.id = id.toString(),
                                     .name = displayName.isString() ? displayName.toString() : id.toString(),
                                     .description = description});
    }
    std::stable_sort(models.begin(), models.end(), [](const AvailableModel& a, const AvailableModel& b) {
        return text::compareNumeric(a.id, b.id) > 0;
    });
    return models;
}

QCoro::Task<APIHTTPExchange> ModelAPIClient::sendEphemeral(APIHTTPRequest request, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    // The network manager also reads local files and other schemes, and even reports them with an
    // HTTP status; only an HTTP exchange can answer a model request.
    const QString scheme = request.url.scheme();
    if (scheme != "https"_L1 && scheme != "http"_L1)
        throw RunFailure::execution(notHTTP);

    platform::EphemeralExchange exchange;
    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    QNetworkReply* reply = exchange.send(networkRequest, request.method, request.body);

    // Read as it arrives, so that an endless reply stops at the limit instead of filling memory.
    QByteArray body;
    bool oversized = false;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &body, &oversized] {
        if (oversized)
            return;
        body += reply->readAll();
        if (body.size() > maximumResponseSize) {
            oversized = true;
            body.truncate(maximumResponseSize + 1);
            // Queued: aborting finishes the reply, and the waiting coroutine must not resume
            // inside this handler.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    // The callback may run on any thread; the abort itself happens on the reply's own.
    const CancellationRegistration registration = cancellation.onCancel([reply] {
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });

    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    cancellation.throwIfCancelled();
    if (!oversized)
        body += reply->readAll();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Errors from 1 to 199 are the connection's own (refused, reset, timed out, proxy); the
    // others describe an HTTP reply that did arrive, whose status code tells the caller enough.
    const bool connectionFailed = error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
    if (!oversized && (connectionFailed || (!status.isValid() && error != QNetworkReply::NoError))) {
        // The only abort left is the manager's own transfer time-out.
        if (error == QNetworkReply::OperationCanceledError)
            throw APITransportError(QNetworkReply::TimeoutError, u"The model API did not answer in time."_s);
        // The network layer's own text ("Connection refused") goes to the log only.
        qCWarning(lcEngines, "The model API could not be reached: %s", qUtf8Printable(reply->errorString()));
        throw APITransportError(error, unreachable);
    }
    if (!status.isValid())
        throw RunFailure::execution(notHTTP);
    co_return APIHTTPExchange{.body = std::move(body),
                              .response = APIHTTPResponse{.url = reply->url(), .statusCode = status.toInt()}};
}

QCoro::Task<APIHTTPBoundedReply> sendWithSilenceLimit(APIHTTPRequest request, qsizetype limit, CancellationToken cancel)
{
    cancel.throwIfCancelled();
    platform::EphemeralExchange exchange;
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    QNetworkReply* reply = exchange.send(networkRequest, request.method, request.body);

    // Silence ends the exchange; every sign of life (the head, body bytes, the request's own
    // bytes going out) starts the count again. On the monotonic clock: a computer that slept
    // through a request has not heard silence from the server.
    bool silent = false;
    BootTimer silence(
        [&silent, reply] {
            silent = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        },
        BootTimer::Clock::monotonic);
    const std::chrono::milliseconds span = request.timeout;
    silence.start(span);
    const auto alive = [&silence, span] { silence.start(span); };
    const QList<QMetaObject::Connection> connections{
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, alive),
        QObject::connect(reply, &QNetworkReply::readyRead, reply, alive),
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, alive),
    };
    const auto disconnect = qScopeGuard([&connections] {
        for (const QMetaObject::Connection& connection : connections)
            QObject::disconnect(connection);
    });

    platform::BoundedReply read = co_await exchange.read(limit, std::nullopt, cancel);
    silence.stop();

    APIHTTPBoundedReply answer;
    answer.url = reply->url();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.statusCode = status.isValid() ? status.toInt() : 0;
    answer.headers = reply->rawHeaderPairs();
    if (read.oversized) {
        answer.oversized = true;
        read.body.resize(limit + 1);
        answer.body = std::move(read.body);
        co_return answer;
    }
    if (silent)
        throw APITransportError(QNetworkReply::TimeoutError, exchangeTimedOut);
    // Errors from 1 to 199 are the connection's own (refused, reset, closed before the body
    // ended); the others describe an HTTP reply that did arrive, whose status tells enough.
    const QNetworkReply::NetworkError error = reply->error();
    if (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        throw APITransportError(error, error == QNetworkReply::TimeoutError ? exchangeTimedOut : exchangeUnreachable);
    answer.body = std::move(read.body);
    co_return answer;
}


} // namespace lnh
