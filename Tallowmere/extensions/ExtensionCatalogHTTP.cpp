#include "extensions/ExtensionCatalog.h"

#include "extensions/CatalogueRequests.h"

#include "platform/EphemeralExchange.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace lnh {

Q_LOGGING_CATEGORY(lcCatalogue, "lanternhall.extensions.catalogue")

using namespace Qt::StringLiterals;

namespace {

const QString unsupported = u"This catalogue URL is not supported."_s;
const QString oversizedFile = u"The catalogue file exceeds the download limit."_s;
const QString rateLimited = u"The public catalogue rate limit was reached. Try again later or use a direct source."_s;
const QString unreachable =
    u"The catalogue could not be reached. Check this computer\u2019s internet connection and try again."_s;

ExtensionFailure statusFailure(int status)
{
    if (status == 403 || status == 429)
        return ExtensionFailure::unavailable(rateLimited);
    return ExtensionFailure::unavailable(u"The catalogue returned HTTP "_s + QString::number(status) + u'.');
}

bool successful(int status)
{
    return status >= 200 && status <= 299;
}

} // namespace

ExtensionCatalogHTTP::ExtensionCatalogHTTP(ExtensionCatalogHosts hosts, QObject* parent)
    : QObject(parent), hosts_(std::move(hosts))
{
}

QCoro::Task<ExtensionExpected<ExtensionCatalogHTTP::Body>> ExtensionCatalogHTTP::data(QUrl url, qint64 limit,
                                                                      CancellationToken cancellation)
{
    const QString host = url.host();
    if (!url.isValid() || url.scheme() != "https"_L1 || !url.userName().isEmpty() || !url.password().isEmpty()
        || host.isEmpty()
        || (host != hosts_.registry.host() && host != hosts_.githubAPI.host() && host != hosts_.rawContent.host()))
        co_return std::unexpected(ExtensionFailure::invalid(unsupported));
    cancellation.throwIfCancelled();

    platform::EphemeralExchange exchange;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setRawHeader("User-Agent", "Lanternhall/0.19");
    request.setRawHeader("Accept", "application/vnd.github+json");
    QNetworkReply* reply = exchange.send(request);
    // An answer that is no success stops at its headers: its body is not wanted. Named before the
    // await: GCC 12 mishandles a std::function temporary inside a co_await.
    const std::function<bool(QNetworkReply&)> refused = [](QNetworkReply& answer) {
        const QVariant status = answer.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() && !successful(status.toInt());
    };
    platform::BoundedReply progress = co_await exchange.read(limit, std::nullopt, cancellation, refused);

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusAttribute.isValid() && !successful(statusAttribute.toInt()))
        co_return std::unexpected(statusFailure(statusAttribute.toInt()));
    if (progress.oversized)
        co_return std::unexpected(ExtensionFailure::invalid(oversizedFile));
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError) // nobody else aborts: the transfer time-out
        co_return std::unexpected(ExtensionFailure::unavailable(u"The catalogue did not answer in time."_s));
    if (error != QNetworkReply::NoError) {
        qCWarning(lcCatalogue, "The catalogue at %s could not be reached: %s", qUtf8Printable(host),
                  qUtf8Printable(reply->errorString()));
        co_return std::unexpected(ExtensionFailure::unavailable(unreachable));
    }
    if (!statusAttribute.isValid())
        co_return std::unexpected(statusFailure(0));
    co_return Body{std::move(progress.body)};
}

} // namespace lnh
