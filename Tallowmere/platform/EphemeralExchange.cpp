#include "platform/EphemeralExchange.h"

#include "platform/BootTimer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QCoro/QCoroNetworkReply>

namespace lnh::platform {

EphemeralExchange::EphemeralExchange() : manager_(new QNetworkAccessManager)
{
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_->setAutoDeleteReplies(false);
}

EphemeralExchange::~EphemeralExchange()
{
    if (reply_) {
        QObject::disconnect(reply_, nullptr, nullptr, nullptr);
        if (reply_->isRunning())
            reply_->abort();
    }
    manager_->deleteLater(); // and with it the reply, its child
}

QNetworkReply* EphemeralExchange::send(QNetworkRequest request, const QByteArray& method, const QByteArray& body)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    reply_ = method == "GET" && body.isEmpty() ? manager_->get(request)
                                               : manager_->sendCustomRequest(request, method, body);
    return reply_;
}

QCoro::Task<BoundedReply> EphemeralExchange::read(qint64 limit, std::optional<std::chrono::milliseconds> time,
                                                  CancellationToken cancel,
                                                  std::function<bool(QNetworkReply&)> atHeaders)
{
    QNetworkReply* reply = reply_;
    // Small reads, so the body is counted as it arrives rather than after it has piled up.
    reply->setReadBufferSize(64 * 1024);
    BoundedReply read;
    bool stopped = false;
    // The handlers below end with this frame, whatever the reply does afterwards.
    QObject context;
    const auto stop = [reply, &stopped] {
        if (stopped)
            return;
        stopped = true;
        // Queued: aborting finishes the reply, and the waiting coroutine must not resume inside
        // the handler that decided to stop.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [&, reply] {
        if (stopped)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            read.oversized = true;
            stop();
        } else if (atHeaders && atHeaders(*reply)) {
            stop();
        }
    });
    const auto take = [&, reply] {
        if (stopped)
            return;
        const QByteArray chunk = reply->readAll();
        if (read.body.size() + chunk.size() > limit) {
            read.oversized = true;
            stop();
            return;
        }
        read.body += chunk;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &context, take);
    BootTimer deadline(
        [&] {
            if (stopped)
                return;
            read.late = true;
            stop();
        },
        BootTimer::Clock::monotonic);
    if (time)
        deadline.start(*time);
    // Cancellation may come from any thread: it only queues the abort, and the throw below tells.
    const CancellationRegistration registration = cancel.onCancel(
        [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); });

    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    deadline.stop();
    cancel.throwIfCancelled();
    take();
    co_return read;
}

} // namespace lnh::platform
