#include "openclaw/OpenClawClient.h"

#include "openclaw/RemoteRunIdentity.h"

#include "engines-acp-api/ModelAPIClient.h"
#include "engines/FailureText.h"
#include "model/JsonStream.h"
#include "model/OpenClawAddress.h"
#include "model/Text.h"
#include "base/Async.h"
#include "platform/EphemeralExchange.h"
#include "platform/Keychain.h"
#include "platform/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QString invalidAgent = u"The agent ID may only contain letters, numbers, hyphens and underscores."_s;
const QString notAnAgentList = u"This URL did not return an OpenClaw agent list. Check the gateway URL and version."_s;
const QString notFullyReceived = u"The response was not fully received. The task may still be running in the gateway; "
                                 u"check it there before sending again."_s;
const QString tooLarge = u"The gateway response is too large. Open the remaining conversation in OpenClaw."_s;
const QString reportedError =
    u"OpenClaw reported an error while responding. Check the task in the gateway before sending it again."_s;
const QString changedRunID =
    u"The gateway changed the run identity during its response. Check the original task before sending again."_s;
// What the network layer says when no reply arrives; its own wording goes to the log only.
const QString timedOut = u"The request timed out."_s;
const QString unreachable = u"Could not connect to the gateway. Check that it is running and reachable."_s;

QString lowercaseID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The exchange ended without an HTTP reply: a time-out, or a connection that never answered.
[[noreturn]] void throwTransportFailure(const platform::EphemeralExchange& exchange, const QNetworkReply& reply)
{
    if (exchange.isLate() || reply.error() == QNetworkReply::TimeoutError
        || reply.error() == QNetworkReply::OperationCanceledError)
        throw APITransportError(QNetworkReply::TimeoutError, timedOut);
    qCWarning(lcPlatform, "The OpenClaw gateway could not be reached: %s", qUtf8Printable(reply.errorString()));
    throw APITransportError(reply.error(), unreachable);
}

// Starts `request` on `exchange` and waits for the reply's head; throws unless it is a success.
QCoro::Task<QNetworkReply*> start(platform::EphemeralExchange& exchange, const GatewayRequest& request,
                                  CancellationToken cancel)
{
    cancel.throwIfCancelled();
    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    QNetworkReply* reply = exchange.send(networkRequest, request.method, request.body);
    exchange.limitTime(OpenClawClient::wholeCallLimit);
    co_await exchange.waitForHead(cancel);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // Errors from 1 to 199 are the connection's own (refused, reset, timed out).
        if (exchange.isLate()
            || (reply->error() > QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied))
            throwTransportFailure(exchange, *reply);
    }
    if (const Expected<void> checked = OpenClawClient::checkStatus(status.isValid() ? status.toInt() : 0); !checked)
        throw checked.error();
    co_return reply;
}

// The payload as one JSON value; a parser error is thrown.
QJsonValue parsePayload(const QByteArray& payload)
{
    // Wrapped, so that a payload that is a plain value parses too (and is then skipped).
    const QByteArray wrapped = '[' + payload + ']';
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw json::DecodeError(u"The gateway sent an event that is not valid JSON."_s);
    return document.array().first();
}

QByteArray trimmedPayload(QByteArrayView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t'))
        ++begin;
    while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return line.sliced(begin, end - begin).toByteArray();
}

} // namespace

std::optional<QByteArray> GatewayRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QString OpenClawClient::callFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const json::DecodeError& error) {
        return error.message();
    } catch (...) {
        // Every other failure is worded below.
    }
    return engines::failureText(failure, u"Invalid gateway response."_s);
}

Expected<QUrl> OpenClawClient::baseURL(const QString& text)
{
    Expected<QUrl> url = openclaw::baseURL(text);
    if (!url)
        return std::unexpected(RunFailure::blocked(url.error().message()));
    return url;
}

Expected<QString> OpenClawClient::validateAgent(const QString& agent)
{
    const QString trimmed = text::trimmed(agent);
    const qsizetype count = characterCount(trimmed);
    const QList<uint> scalars = trimmed.toUcs4();
    const bool allowed = std::all_of(scalars.cbegin(), scalars.cend(), [](uint scalar) {
        return scalar == '-' || scalar == '_' || text::isAlphanumeric(char32_t(scalar));
    });
    if (count < 1 || count > 100 || !allowed)
        return std::unexpected(RunFailure::blocked(invalidAgent));
    return trimmed;
}

Expected<void> OpenClawClient::checkStatus(int status)
{
    const auto fail = [](QString text) -> Expected<void> {
        return std::unexpected(RunFailure::execution(std::move(text)));
    };
    if (status <= 0)
        return fail(u"Invalid gateway response."_s);
    if (status >= 200 && status <= 299)
        return {};
    switch (status) {
    case 401:
    case 403:
        return fail(u"Gateway access denied. Check the token and permissions."_s);
    case 404:
    case 405:
        return fail(u"The OpenClaw HTTP endpoint is unavailable. Enable chatCompletions on the gateway and check the URL."_s);
    case 409:
        return fail(u"This session is archived. Start a new conversation or restore it in OpenClaw."_s);
    case 429:
        return fail(u"The gateway or its provider reported a limit. Try again later."_s);
    default:
        break;
    }
    if (status >= 300 && status <= 399)
        return fail(u"The gateway redirects to another URL. Enter the final gateway URL directly."_s);
    return fail(u"Gateway request failed (HTTP "_s + QString::number(status) + u")."_s);
}

Expected<GatewayRequest> OpenClawClient::request(const OpenClawConnection& connection,
                                                 const std::optional<QString>& token,
                                                 const std::optional<QString>& message)
{
    const Expected<QUrl> base = baseURL(connection.gateway);
    if (!base)
        return std::unexpected(base.error());
    const Expected<QString> agent = validateAgent(connection.agent);
    if (!agent)
        return std::unexpected(agent.error());

    GatewayRequest request;
    request.url = *base;
    QString path = base->path();
    if (!path.endsWith(u'/'))
        path += u'/';
    request.url.setPath(path + (message ? u"v1/chat/completions"_s : u"v1/models"_s));
    request.timeout = message ? wholeCallLimit : agentListTimeout;
    if (token && !token->isEmpty())
        request.headers.append({"Authorization"_ba, "Bearer "_ba + token->toUtf8()});
    if (!message) {
        request.method = "GET"_ba;
        return request;
    }
    const Expected<QString> key = openclaw::sessionKey(connection);
    if (!key)
        return std::unexpected(key.error());
    request.method = "POST"_ba;
    request.headers.append({"Content-Type"_ba, "application/json"_ba});
    request.headers.append({"Accept"_ba, "text/event-stream"_ba});
    request.headers.append({"x-openclaw-agent-id"_ba, agent->toUtf8()});
    request.headers.append({"x-openclaw-session-key"_ba, key->toUtf8()});
    QJsonObject turn;
    turn.insert(u"role"_s, u"user"_s);
    turn.insert(u"content"_s, *message);
    QJsonObject body;
    body.insert(u"model"_s, QString(u"openclaw:"_s + *agent));
    body.insert(u"stream"_s, true);
    body.insert(u"user"_s, QString(u"lanternhall-"_s + lowercaseID(connection.conversationID)));
    body.insert(u"messages"_s, QJsonArray{turn});
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

QCoro::Task<QStringList> OpenClawClient::probe(OpenClawConnection connection, std::optional<QString> token,
                                               CancellationToken cancel) const
{
    const Expected<GatewayRequest> request = OpenClawClient::request(connection, token, std::nullopt);
    if (!request)
        throw request.error();
    // Torn down however the call ends, with whatever still runs.
    platform::EphemeralExchange exchange;
    QNetworkReply* reply = co_await start(exchange, *request, cancel);
    QByteArray body;
    for (;;) {
        const platform::ReplyLine line = co_await exchange.readLine(maximumReplyBytes, cancel);
        if (line.kind == platform::ReplyLine::Kind::end) {
            // A list cut short by the connection would only read as broken JSON.
            if (reply->error() > QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
                throwTransportFailure(exchange, *reply);
            break;
        }
        if (line.kind == platform::ReplyLine::Kind::late)
            throwTransportFailure(exchange, *reply);
        if (line.kind == platform::ReplyLine::Kind::oversized)
            throw RunFailure::execution(notAnAgentList);
        // Line breaks are white space to JSON, so one line feed stands for whichever there was.
        body += line.text;
        body += '\n';
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw json::DecodeError(u"The gateway's agent list is not valid JSON."_s);
    const QJsonValue data = document.object().value("data"_L1);
    if (!document.isObject() || !data.isArray())
        throw RunFailure::execution(notAnAgentList);
    const QJsonArray entries = data.toArray();
    if (std::any_of(entries.begin(), entries.end(), [](const QJsonValue& entry) { return !entry.isObject(); }))
        throw RunFailure::execution(notAnAgentList);
    QStringList agents;
    for (const QJsonValue& entry : entries) {
        const QJsonValue id = entry.toObject().value("id"_L1);
        if (id.isString())
            agents.append(id.toString());
    }
    co_return agents;
}

QCoro::Task<> OpenClawClient::send(QString message, OpenClawConnection connection, std::optional<QString> token,
                                   OnCorrelation onCorrelation, OnText onText, CancellationToken cancel) const
{
    const Expected<GatewayRequest> request = OpenClawClient::request(connection, token, message);
    if (!request)
        throw request.error();
    platform::EphemeralExchange exchange;
    QNetworkReply* reply = co_await start(exchange, *request, cancel);
    const Date startedAt = Date::now();
    std::optional<QString> recordedRunID;
    bool delivered = false;
    for (;;) {
        const platform::ReplyLine line = co_await exchange.readLine(maximumReplyBytes, cancel);
        switch (line.kind) {
        case platform::ReplyLine::Kind::end:
            throw RunFailure::execution(notFullyReceived);
        case platform::ReplyLine::Kind::late:
            throwTransportFailure(exchange, *reply);
        case platform::ReplyLine::Kind::oversized:
            throw RunFailure::execution(tooLarge);
        case platform::ReplyLine::Kind::line:
            break;
        }
        cancel.throwIfCancelled();
        if (!line.text.startsWith("data:"))
            continue;
        const QByteArray payload = trimmedPayload(QByteArrayView(line.text).sliced(5));
        if (payload == "[DONE]") {
            if (delivered)
                co_return;
            throw RunFailure::execution(notFullyReceived);
        }
        const QJsonValue value = parsePayload(payload);
        if (!value.isObject())
            continue;
        const QJsonObject chunk = value.toObject();
        if (chunk.contains("error"_L1))
            throw RunFailure::execution(reportedError);
        if (const QJsonValue id = chunk.value("id"_L1); id.isString()) {
            const QString runID = id.toString();
            // An identity that breaks the rule is refused by the record it would make.
            const Expected<RemoteRunCorrelation> found = openclaw::correlation(connection, runID, startedAt);
            if (!found)
                throw found.error();
            if (recordedRunID) {
                if (*recordedRunID != runID)
                    throw RunFailure::execution(changedRunID);
            } else {
                if (onCorrelation) {
                    const OnCorrelation callback = onCorrelation;
                    co_await callback(*found);
                }
                recordedRunID = runID;
            }
        }
        if (const QJsonValue choices = chunk.value("choices"_L1); choices.isArray()) {
            const QJsonArray list = choices.toArray();
            if (std::all_of(list.begin(), list.end(), [](const QJsonValue& choice) { return choice.isObject(); })) {
                bool chunkDelivered = false;
                for (const QJsonValue& choice : list) {
                    const QJsonValue delta = choice.toObject().value("delta"_L1);
                    const QJsonValue content = delta.isObject() ? delta.toObject().value("content"_L1) : QJsonValue();
                    if (!content.isString() || content.toString().isEmpty())
                        continue;
                    const OnText callback = onText;
                    const QString piece = content.toString();
                    co_await callback(piece);
                    chunkDelivered = true;
                }
                if (chunkDelivered)
                    delivered = true;
            }
        }
    }
}

namespace {

const QString credentialsUnavailable =
    u"Gateway credentials are unavailable. Unlock the system keyring, then use Allow keyring access in "
    u"Connection."_s;

// The keychain's turn: each operation waits for the one before it, and hands the turn on when it
// ends, however it ends.
class KeychainTurn {
public:
    KeychainTurn() : previous_(std::exchange(last(), mine_)) {}
    ~KeychainTurn() { mine_.complete(); }
    KeychainTurn(const KeychainTurn&) = delete;
    KeychainTurn& operator=(const KeychainTurn&) = delete;

    QCoro::Task<> wait() const
    {
        if (previous_)
            co_await *previous_;
    }

private:
    static std::optional<Completion<>>& last()
    {
        static std::optional<Completion<>> turn;
        return turn;
    }

    Completion<> mine_;
    std::optional<Completion<>> previous_;
};

QCoro::Task<> saveHoldingTurn(QString token, QString id)
{
    const std::shared_ptr<Keychain> keychain = Keychain::shared();
    const KeychainResult<void> saved = co_await keychain->save(GatewaySecret::service, id, token);
    if (!saved)
        throw RunFailure::execution(u"Could not save gateway credentials in the system keyring ("_s +
                                    QString::number(saved.error().status()) + u")."_s);
}

} // namespace

QCoro::Task<> GatewaySecret::save(QString token, QString id)
{
    const KeychainTurn turn;
    co_await turn.wait();
    co_await saveHoldingTurn(std::move(token), std::move(id));
}

QCoro::Task<std::optional<QString>> GatewaySecret::read(std::optional<QString> id, bool allowInteraction)
{
    if (!id)
        co_return std::nullopt;
    const KeychainTurn turn;
    co_await turn.wait();
    const std::shared_ptr<Keychain> keychain = Keychain::shared();
    // Once unlocked for the current service, the legacy item lies in the same keychain: only the
    // first read may ask.
    // (No conditional expression around the two awaits: this compiler destroys its temporaries twice.)
    KeychainResult<std::optional<QString>> current;
    if (allowInteraction)
        current = co_await keychain->readAskingOwner(service, *id);
    else
        current = co_await keychain->read(service, *id);
    if (!current)
        throw RunFailure::blocked(credentialsUnavailable);
    if (*current) {
        const QString token = **current;
        co_return token;
    }
    const KeychainResult<std::optional<QString>> legacy = co_await keychain->read(legacyService, *id);
    if (!legacy || !*legacy)
        throw RunFailure::blocked(credentialsUnavailable);
    const QString token = **legacy;
    co_await saveHoldingTurn(token, *id);
    co_return token;
}

} // namespace lnh
