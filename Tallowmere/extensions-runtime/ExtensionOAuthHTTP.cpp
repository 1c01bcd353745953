#include "extensions-runtime/ExtensionOAuthHTTP.h"

#include "extensions/ExtensionOAuth.h"
#include "platform/EphemeralExchange.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace lnh::extensions {

using namespace Qt::StringLiterals;

namespace {

ExtensionFailure unreachable(QString sentence)
{
    return ExtensionFailure::unavailable(std::move(sentence));
}

} // namespace

QByteArray OAuthHTTPReply::header(const QByteArray& name) const
{
    QByteArray joined;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!joined.isEmpty())
            joined += ", ";
        joined += value;
    }
    return joined;
}

bool oauthEndpointAllowed(const QUrl& url)
{
    return ExtensionOAuth::endpointAllowed(url);
}

QCoro::Task<ExtensionExpected<OAuthHTTPReply>> oauthExchange(OAuthHTTPRequest request, CancellationToken cancel,
                                                             OAuthHTTPLimits limits)
{
    if (!oauthEndpointAllowed(request.url))
        co_return std::unexpected(ExtensionFailure::invalid(
            u"The sign-in service's address must use HTTPS without credentials or a fragment. HTTP is allowed only on loopback."_s));
    cancel.throwIfCancelled();

    platform::EphemeralExchange exchange;
    QNetworkRequest outgoing(request.url);
    outgoing.setRawHeader("User-Agent", "Lanternhall");
    for (const auto& [name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    QNetworkReply* reply = exchange.send(outgoing, request.method, request.body);
    bool headersIn = false;
    // Named before the await: GCC 12 mishandles a std::function temporary inside a co_await.
    const std::function<bool(QNetworkReply&)> atHeaders = [&headersIn, &request](QNetworkReply& answer) {
        headersIn = answer.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        return request.headersOnly && headersIn;
    };
    platform::BoundedReply progress = co_await exchange.read(limits.bytes, limits.time, cancel, atHeaders);

    if (progress.oversized)
        co_return std::unexpected(unreachable(u"The sign-in service's answer exceeds the size limit."_s));
    if (progress.late)
        co_return std::unexpected(unreachable(u"The sign-in service did not answer in time."_s));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool complete = reply->error() == QNetworkReply::NoError
        || (request.headersOnly && headersIn)
        // Qt reports an error for 4xx and 5xx answers; their status and body are still the answer.
        || (status.isValid() && reply->error() > QNetworkReply::UnknownProxyError);
    if (!status.isValid() || !complete)
        co_return std::unexpected(unreachable(u"The sign-in service could not be reached."_s));
    OAuthHTTPReply answer;
    answer.status = status.toInt();
    if (answer.status >= 300 && answer.status <= 399)
        co_return std::unexpected(
            unreachable(u"The sign-in service redirected the request. Redirects are blocked; configure its final HTTPS address."_s));
    for (const auto& [name, value] : reply->rawHeaderPairs())
        answer.headers.append({name, value});
    answer.body = std::move(progress.body);
    co_return answer;
}

} // namespace lnh::extensions
