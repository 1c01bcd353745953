#include "tessik/TessikAPI.h"

#include "model/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>

#include <algorithm>

namespace lnh {

using namespace Qt::StringLiterals;

namespace tessik_api {

// A text member of a reply; a value of any other type counts as absent.
std::optional<QString> textOf(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

int effectivePort(const QUrl& url)
{
    if (url.port() >= 0)
        return url.port();
    return url.scheme().compare("https"_L1, Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// A query value written so that only the unreserved characters of an address stay as they are:
// "+" and "/" of an opaque cursor are sent encoded, never read back as a space or a path.
QByteArray encodedQueryPart(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

QString joinedCookies(const QList<QNetworkCookie>& cookies)
{
    QByteArray header;
    for (const QNetworkCookie& cookie : cookies) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return QString::fromLatin1(header);
}

bool isContentJSON(const TessikReply& reply)
{
    const std::optional<QByteArray> type = reply.header("Content-Type");
    return type && type->toLower().contains("application/json");
}

TessikApproval approvalFrom(const QJsonObject& element)
{
    TessikApproval approval;
    const std::optional<QString> requestID = textOf(element, "requestId"_L1);
    if (!requestID)
        throw TessikFailure::invalid(u"Tessik returned an approval without an identifier."_s);
    approval.requestID = TessikAPI::segment(*requestID);
    const QString summary = textOf(element, "summary"_L1)
                                .value_or(textOf(element, "purpose"_L1).value_or(u"Tessik needs your approval"_s));
    approval.summary = text::prefixCharacters(summary, TessikAPI::maximumSummaryCharacters);
    approval.reason = text::prefixCharacters(textOf(element, "reason"_L1).value_or(QString()),
                                             TessikAPI::maximumReasonCharacters);
    approval.command = text::prefixCharacters(textOf(element, "command"_L1).value_or(QString()),
                                              TessikAPI::maximumCommandCharacters);
    approval.kind = textOf(element, "kind"_L1).value_or(u"approval"_s);
    return approval;
}

// Whether every element of a list is an object.
bool isListOfObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray list = value.toArray();
    return std::all_of(list.begin(), list.end(), [](const QJsonValue& element) { return element.isObject(); });
}

const QString unrecognizable = u"The Tessik response did not contain a recognizable task result."_s;

// The run record's own state, when it carries no result with a state.
TessikTask applyingRunState(const QJsonObject& record, TessikTask task)
{
    const std::optional<QString> status = textOf(record, "status"_L1);
    if (status == u"running"_s || status == u"pending"_s) {
        task.status = u"running"_s;
        if (const std::optional<QString> partial = textOf(record, "partial"_L1))
            task.output = text::prefixCharacters(*partial, TessikAPI::maximumOutputCharacters);
        return task;
    }
    if (status == u"failed"_s) {
        task.status = u"failed"_s;
        task.error = u"Tessik reports that this run failed. Open Tessik for details."_s;
        return task;
    }
    throw TessikFailure::invalid(unrecognizable);
}

} // namespace tessik_api


bool TessikAPI::sameOrigin(const QUrl& first, const QUrl& second)
{
    return first.scheme().compare(second.scheme(), Qt::CaseInsensitive) == 0
           && first.host().compare(second.host(), Qt::CaseInsensitive) == 0
           && tessik_api::effectivePort(first) == tessik_api::effectivePort(second);
}

QString TessikAPI::segment(const QString& identifier)
{
    const QByteArray bytes = identifier.toUtf8();
    if (bytes.isEmpty() || bytes.size() > maximumSegmentBytes)
        throw TessikFailure::invalid(invalidIdentifier);
    for (const char c : bytes) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
                             || c == '-';
        if (!allowed)
            throw TessikFailure::invalid(invalidIdentifier);
    }
    return identifier;
}

APIHTTPRequest TessikAPI::prepare(const QString& path, const std::optional<QJsonObject>& body,
                                  const QList<TessikQueryItem>& query) const
{
    if (!path.startsWith(u'/') || path.startsWith("//"_L1) || path.contains(".."_L1) || path.contains(u'\\')
        || path.contains(u'%') || path.contains(u'?') || path.contains(u'#'))
        throw TessikFailure::invalid(invalidPath);

    QString base = endpoint_.path(QUrl::FullyEncoded);
    if (base.endsWith(u'/'))
        base.chop(1);
    QUrl url = endpoint_;
    url.setPath(base + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")), QUrl::StrictMode);
    if (!query.isEmpty()) {
        QByteArray encoded;
        for (const auto& [name, value] : query) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += tessik_api::encodedQueryPart(name) + '=' + tessik_api::encodedQueryPart(value);
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    if (!url.isValid() || url.host().isEmpty() || !sameOrigin(url, endpoint_))
        throw TessikFailure::invalid(invalidURL);

    APIHTTPRequest request;
    request.url = url;
    request.method = body ? "POST" : "GET";
    request.timeout = silenceLimit;
    QString origin = endpoint_.toString(QUrl::FullyEncoded);
    while (origin.startsWith(u'/'))
        origin.remove(0, 1);
    while (origin.endsWith(u'/'))
        origin.chop(1);
    request.headers = {
        {"Accept", "application/json"},
        {"Content-Type", "application/json"},
        {"Origin", origin.toUtf8()},
    };
    if (!session_->cookies.isEmpty())
        request.headers.append({"Cookie", tessik_api::joinedCookies(session_->cookies).toLatin1()});
    if (body)
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    return request;
}

QCoro::Task<QJsonObject> TessikAPI::request(QString path, std::optional<QJsonObject> body,
                                            QList<TessikQueryItem> query, CancellationToken cancel) const
{
    // Everything this value holds is taken before the first wait, so the request does not rely
    // on the value outliving it.
    APIHTTPRequest prepared = prepare(path, body, query);
    const QUrl endpoint = endpoint_;
    const std::shared_ptr<Session> session = session_;
    const std::optional<QString> binding = session->workspaceBinding;
    const Renew renew = renew_;
    const Send sender = send_;

    TessikReply reply;
    if (sender) {
        reply = co_await sender(std::move(prepared), cancel);
        if (reply.oversized || reply.body.size() > maximumReplyBytes)
            throw TessikFailure::invalid(invalidResponse);
    } else {
        reply = co_await exchange(std::move(prepared), maximumReplyBytes, cancel);
        if (reply.oversized)
            throw TessikFailure::invalid(tooLarge);
    }

    if (reply.statusCode <= 0)
        throw TessikFailure::invalid(invalidResponse);
    if (reply.url.isEmpty() || !sameOrigin(reply.url, endpoint))
        throw TessikFailure::invalid(otherServer);
    if (reply.statusCode == 401 || (reply.statusCode >= 300 && reply.statusCode <= 399))
        throw TessikFailure::signedOut();

    // A refusal of the work itself is an answer the caller records, not a failed request.
    const bool refusable = body && (path == "/api/turn"_L1 || path.startsWith("/api/approvals/"_L1));
    if (refusable && reply.statusCode == 403 && tessik_api::isContentJSON(reply)) {
        const QJsonDocument document = QJsonDocument::fromJson(reply.body);
        if (document.isObject() && tessik_api::textOf(document.object(), "status"_L1) == u"refused"_s)
            co_return document.object();
    }
    if (reply.statusCode < 200 || reply.statusCode > 299)
        throw TessikFailure::http(reply.statusCode);

    if (!tessik_api::isContentJSON(reply))
        throw TessikFailure::invalid(notTessikJSON);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw TessikFailure::invalid(unreadableReply);
    if (!document.isObject())
        throw TessikFailure::invalid(notTessikJSON);
    const QJsonObject object = document.object();

    if (reply.setCookieValues().isEmpty() || !renew)
        co_return object;
    const std::optional<Renewal> renewal = renew(reply);
    if (!renewal)
        co_return object;
    // A session may be renewed, never moved to another workspace behind the owner's back.
    if (renewal->workspaceBinding != binding)
        throw TessikFailure::invalid(workspaceChanged);
    if (renewal->save) {
        const std::function<QCoro::Task<>()> save = renewal->save;
        co_await save();
        // The stored session is the one to send next; the one just replaced may be gone already.
        if (!renewal->cookies.isEmpty())
            *session = Session{renewal->cookies, renewal->workspaceBinding};
    }
    co_return object;
}

TessikIdentity TessikAPI::identityFrom(const QJsonObject& me)
{
    const std::optional<QString> user = tessik_api::textOf(me, "user"_L1);
    const std::optional<QString> organization = tessik_api::textOf(me, "org"_L1);
    const QJsonValue impersonatedBy = me.value("impersonatedBy"_L1);
    if (tessik_api::textOf(me, "mode"_L1) != u"portal"_s || !user || user->isEmpty() || !organization || organization->isEmpty()
        || !(impersonatedBy.isUndefined() || impersonatedBy.isNull()))
        throw TessikFailure::invalid(irregularAccount);
    TessikIdentity identity;
    identity.principal = *user;
    identity.organization = *organization;
    identity.displayName = tessik_api::textOf(me, "displayName"_L1).value_or(*user);
    return identity;
}

QCoro::Task<TessikIdentity> TessikAPI::identity(CancellationToken cancel) const
{
    const std::optional<QString> binding = session_->workspaceBinding;
    const QJsonObject me = co_await request(u"/me"_s, std::nullopt, {}, std::move(cancel));
    TessikIdentity identity = identityFrom(me);
    identity.workspaceID = binding;
    co_return identity;
}

QCoro::Task<QJsonObject> TessikAPI::submit(TessikTask task, CancellationToken cancel) const
{
    if (!task.approvedByUser)
        throw TessikFailure::invalid(unapproved);
    const QJsonObject body{
        {u"text"_s, task.prompt},
        {u"threadRef"_s, task.threadRef},
        {u"idempotencyKey"_s, QString(u"lnh-"_s + json::uuidText(task.id))},
        {u"timezone"_s, QString::fromUtf8(QTimeZone::systemTimeZoneId())},
    };
    co_return co_await request(u"/api/turn"_s, body, {}, std::move(cancel));
}

TessikTask TessikAPI::applying(const QJsonObject& reply, const TessikTask& original, bool isRun)
{
    TessikTask task = original;
    QJsonObject source;
    if (isRun) {
        const auto sameRun = [&task](const std::optional<QString>& runID) {
            return !runID || (task.runID && *task.runID == *runID);
        };
        if (!sameRun(tessik_api::textOf(reply, "id"_L1)))
            throw TessikFailure::invalid(u"The Tessik response belongs to a different run."_s);
        const QJsonValue input = reply.value("input"_L1);
        if (input.isObject() && !sameRun(tessik_api::textOf(input.toObject(), "runId"_L1)))
            throw TessikFailure::invalid(u"The Tessik input belongs to a different run."_s);
        const QJsonValue result = reply.value("result"_L1);
        if (result.isObject() && !sameRun(tessik_api::textOf(result.toObject(), "runId"_L1)))
            throw TessikFailure::invalid(u"The Tessik result belongs to a different run."_s);
        if (!result.isObject())
            return tessik_api::applyingRunState(reply, task);
        source = result.toObject();
    } else {
        if (const std::optional<QString> runID = tessik_api::textOf(reply, "runId"_L1))
            task.runID = segment(*runID);
        source = reply;
    }

    const std::optional<QString> status = tessik_api::textOf(source, "status"_L1);
    if (!status) {
        if (isRun)
            return tessik_api::applyingRunState(reply, task);
        throw TessikFailure::invalid(tessik_api::unrecognizable);
    }
    static const QStringList supported{u"ok"_s,     u"refused"_s, u"failed"_s, u"pending_approval"_s,
                                       u"queued"_s, u"silent"_s,  u"react"_s};
    if (!supported.contains(*status))
        throw TessikFailure::invalid(u"This Tessik server returned an unsupported task state."_s);

    const bool waiting = *status == u"queued"_s || *status == u"pending_approval"_s;
    const QString output = tessik_api::textOf(source, "reply"_L1).value_or(waiting ? task.output : QString());
    task.output = text::prefixCharacters(output, maximumOutputCharacters);
    task.error = text::prefixCharacters(tessik_api::textOf(source, "reason"_L1).value_or(QString()), maximumErrorCharacters);

    QList<TessikApproval> approvals;
    if (const QJsonValue pending = source.value("pendingApprovals"_L1); tessik_api::isListOfObjects(pending)) {
        const QJsonArray list = pending.toArray();
        for (qsizetype i = 0; i < list.size() && i < maximumApprovals; ++i)
            approvals.append(tessik_api::approvalFrom(list.at(i).toObject()));
    }
    task.pendingApprovals = approvals;

    if (*status == u"queued"_s)
        task.status = u"running"_s;
    else if (*status == u"pending_approval"_s)
        task.status = u"approval"_s;
    else if (*status == u"refused"_s || *status == u"failed"_s)
        task.status = *status;
    else
        task.status = source.value("stopped"_L1) == QJsonValue(true) ? u"stopped"_s : u"done"_s;

    if (task.status == u"running"_s && !task.runID)
        throw TessikFailure::invalid(
            u"Tessik accepted the task without a run identifier. Its delivery needs to be checked."_s);
    return task;
}

QCoro::Task<TessikReply> TessikAPI::exchange(APIHTTPRequest request, qsizetype limit, CancellationToken cancel)
{
    APIHTTPBoundedReply read = co_await sendWithSilenceLimit(std::move(request), limit, std::move(cancel));
    co_return TessikReply{.url = read.url,
                          .statusCode = read.statusCode,
                          .headers = std::move(read.headers),
                          .body = std::move(read.body),
                          .oversized = read.oversized};
}

} // namespace lnh
