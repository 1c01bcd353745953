#include "extensions/ExtensionCatalog.h"

#include "platform/EphemeralExchange.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QString unsupported = u"This catalogue URL is not supported."_s;
const QString oversizedFile = u"The catalogue file exceeds the download limit."_s;
const QString rateLimited = u"The public catalogue rate limit was reached. Try again later or use a direct source."_s;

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
    // Small reads, so the body is counted as it arrives rather than after it has piled up.
    reply->setReadBufferSize(64 * 1024);

    struct Progress {
        QByteArray body;
        bool refused = false;   // an answer that is no success: its body is not wanted
        bool oversized = false; // announced or delivered more than the limit
        bool stopped() const { return refused || oversized; }
    } progress;
    const auto stop = [reply] {
        // Queued: aborting finishes the reply, and the waiting coroutine must not resume inside
        // the handler that decided to stop.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, &progress, limit, stop] {
        if (progress.stopped())
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !successful(status.toInt())) {
            progress.refused = true;
            stop();
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            progress.oversized = true;
            stop();
        }
    });
    const auto take = [reply, &progress, limit, stop] {
        if (progress.stopped())
            return;
        const QByteArray chunk = reply->readAll();
        if (progress.body.size() + chunk.size() > limit) {
            progress.oversized = true;
            stop();
            return;
        }
        progress.body += chunk;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    // The callback may run on any thread; the abort itself happens on the reply's own.
    const CancellationRegistration registration = cancellation.onCancel(stop);

    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    cancellation.throwIfCancelled();
    take();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusAttribute.isValid() && !successful(statusAttribute.toInt()))
        co_return std::unexpected(statusFailure(statusAttribute.toInt()));
    if (progress.oversized)
        co_return std::unexpected(ExtensionFailure::invalid(oversizedFile));
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError) // nobody else aborts: the transfer time-out
        co_return std::unexpected(ExtensionFailure::unavailable(u"The catalogue did not answer in time."_s));
    if (error != QNetworkReply::NoError)
        co_return std::unexpected(
            ExtensionFailure::unavailable(u"The catalogue could not be reached ("_s + reply->errorString() + u")."_s));
    if (!statusAttribute.isValid())
        co_return std::unexpected(statusFailure(0));
    co_return Body{std::move(progress.body)};
}

} // namespace lnh
