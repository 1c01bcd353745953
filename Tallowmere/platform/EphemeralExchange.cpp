#include "platform/EphemeralExchange.h"

#include "base/Async.h"
#include "platform/BootTimer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

#include <QCoro/QCoroNetworkReply>

namespace lnh::platform {

EphemeralExchange::EphemeralExchange() : manager_(new QNetworkAccessManager)
{
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_->setAutoDeleteReplies(false);
}

EphemeralExchange::~EphemeralExchange()
{
    deadline_.reset();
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
                                                  std::function<bool(QNetworkReply&)> atHeaders,
                                                  std::function<bool(const QByteArray&)> sink)
{
    QNetworkReply* reply = reply_;
    // Small reads, so the body is counted as it arrives rather than after it has piled up.
    reply->setReadBufferSize(64 * 1024);
    BoundedReply read;
    qint64 received = 0;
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
        if (received + chunk.size() > limit) {
            read.oversized = true;
            stop();
            return;
        }
        received += chunk.size();
        if (!sink) {
            read.body += chunk;
        } else if (!chunk.isEmpty() && !sink(chunk)) {
            read.refused = true;
            stop();
        }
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

void EphemeralExchange::limitTime(std::chrono::milliseconds span)
{
    deadline_ = std::make_unique<BootTimer>(
        [this] {
            late_ = true;
            if (reply_ && reply_->isRunning())
                QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
        },
        BootTimer::Clock::monotonic);
    deadline_->start(span);
}

QCoro::Task<> EphemeralExchange::nextEvent(CancellationToken cancel)
{
    const Completion<> event;
    // The connections end with this frame; the completion resumes it from the event loop, never
    // inside one of the reply's signals.
    QObject context;
    const auto wake = [event] { event.complete(); };
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, &context, wake);
    QObject::connect(reply_, &QNetworkReply::readyRead, &context, wake);
    QObject::connect(reply_, &QNetworkReply::finished, &context, wake);
    QObject::connect(reply_, &QObject::destroyed, &context, wake);
    const CancellationRegistration registration = cancel.onCancel(wake);
    co_await event;
}

QCoro::Task<> EphemeralExchange::waitForHead(CancellationToken cancel)
{
    while (!late_ && !reply_->isFinished() && !reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        cancel.throwIfCancelled();
        co_await nextEvent(cancel);
    }
    cancel.throwIfCancelled();
}

QCoro::Task<ReplyLine> EphemeralExchange::readLine(qint64 limit, CancellationToken cancel)
{
    // Small reads, so that a reply that comes faster than it is handled waits in the network
    // rather than in memory.
    reply_->setReadBufferSize(64 * 1024);
    for (;;) {
        cancel.throwIfCancelled();
        if (late_)
            co_return ReplyLine{.kind = ReplyLine::Kind::late};
        // Taken before reading: whatever arrived until the reply finished is in its buffer then.
        const bool finished = reply_->isFinished();
        if (reply_->bytesAvailable() > 0) {
            if (offset_ > 0) {
                pending_.remove(0, offset_);
                offset_ = 0;
            }
            pending_ += reply_->readAll();
        }
        if (afterCarriageReturn_ && offset_ < pending_.size()) {
            if (pending_.at(offset_) == '\n')
                ++offset_;
            afterCarriageReturn_ = false;
        }
        const char* begin = pending_.constData() + offset_;
        const char* end = pending_.constData() + pending_.size();
        const char* lineEnd = std::find_if(begin, end, [](char c) { return c == '\n' || c == '\r'; });
        if (lineEnd != end) {
            ReplyLine line{.kind = ReplyLine::Kind::line, .text = QByteArray(begin, lineEnd - begin)};
            qsizetype next = lineEnd - pending_.constData() + 1;
            if (*lineEnd == '\r') {
                if (next < pending_.size()) {
                    if (pending_.at(next) == '\n')
                        ++next;
                } else {
                    afterCarriageReturn_ = true;
                }
            }
            offset_ = next;
            lineBytes_ += line.text.size();
            if (lineBytes_ > limit)
                co_return ReplyLine{.kind = ReplyLine::Kind::oversized};
            co_return line;
        }
        const qsizetype partial = end - begin;
        if (lineBytes_ + partial > limit)
            co_return ReplyLine{.kind = ReplyLine::Kind::oversized};
        if (finished) {
            if (late_)
                co_return ReplyLine{.kind = ReplyLine::Kind::late};
            if (partial > 0) {
                ReplyLine line{.kind = ReplyLine::Kind::line, .text = QByteArray(begin, partial)};
                offset_ = pending_.size();
                lineBytes_ += partial;
                co_return line;
            }
            co_return ReplyLine{.kind = ReplyLine::Kind::end};
        }
        co_await nextEvent(cancel);
    }
}

} // namespace lnh::platform
