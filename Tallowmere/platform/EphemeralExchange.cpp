#include "platform/EphemeralExchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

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

} // namespace lnh::platform
