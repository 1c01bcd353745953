#include "cloud/CloudOfficeAPI.h"


#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBoundaryFinder>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

// What the network layer says when no reply arrives; its own wording is a developer's.

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count && (position = finder.toNextBoundary()) != -1)
        ++seen;
    if (seen < count || position == -1)
        return text;
    return text.left(position);
}

// Sends `request` on an exchange of its own and reads the reply, at most one byte past the limit.
QCoro::Task<APIHTTPExchange> sendOnNetwork(APIHTTPRequest request, CancellationToken cancel)
{
    APIHTTPBoundedReply read =
        co_await sendWithSilenceLimit(std::move(request), CloudOfficeAPI::maximumReplyBytes, std::move(cancel));
    co_return APIHTTPExchange{.body = std::move(read.body),
                              .response = APIHTTPResponse{.url = read.url, .statusCode = read.statusCode}};
}

} // namespace

QUrl CloudOfficeAPI::url(const CloudPath& path) const
{
    QString encoded = endpoint_.path(QUrl::FullyEncoded);
    if (encoded.endsWith(u'/'))
        encoded.chop(1);
    for (const QString& segment : path) {
        // Resolved, these would climb out of the request's place; no server id is one.
        if (segment == "."_L1 || segment == ".."_L1)
            throw CloudOfficeFailure::invalid(invalidResponse);
        encoded += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    QUrl url = endpoint_;
    url.setPath(encoded, QUrl::StrictMode);
    return url;
}

APIHTTPRequest CloudOfficeAPI::prepare(const CloudPath& path, const std::optional<QJsonObject>& body) const
{
    APIHTTPRequest request;
    request.url = url(path);
    request.method = body ? "POST" : "GET";
    request.headers.append(std::pair(QByteArray("Content-Type"), QByteArray("application/json")));
    if (token_)
        request.headers.append(std::pair(QByteArray("Authorization"), QByteArray("Bearer ").append(token_->toUtf8())));
    if (body)
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    request.timeout = silenceLimit;
    return request;
}

QCoro::Task<QByteArray> CloudOfficeAPI::exchange(CloudPath path, std::optional<QJsonObject> body,
                                                 CancellationToken cancel) const
{
    // Everything this value holds is taken before the first wait, so the request does not rely
    // on the value outliving it.
    APIHTTPRequest request = prepare(path, body);
    const Send sender = send_ ? send_ : Send(&sendOnNetwork);
    const APIHTTPExchange answer = co_await sender(std::move(request), cancel);

    if (answer.response.statusCode <= 0 || answer.body.size() > maximumReplyBytes)
        throw CloudOfficeFailure::invalid(invalidResponse);
    if (answer.response.statusCode >= 200 && answer.response.statusCode <= 299)
        co_return answer.body;
    throw statusFailure(answer.response.statusCode, answer.body);
}

CloudOfficeFailure CloudOfficeAPI::statusFailure(int status, const QByteArray& body)
{
    QString message = u"Cloud request failed (HTTP "_s + QString::number(status) + u")."_s;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        if (const QJsonValue error = document.object().value("error"_L1); error.isString())
            message = error.toString();
    }
    return CloudOfficeFailure::invalid(firstCharacters(message, maximumErrorCharacters));
}

} // namespace lnh
