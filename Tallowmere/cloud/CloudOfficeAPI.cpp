#include "cloud/CloudOfficeAPI.h"

namespace lnh {

const char* CloudOfficeFailure::what() const noexcept
{
    what_ = message_.toUtf8();
    return what_.constData();
}

QUrl CloudOfficeAPI::endpoint(const QString& text)
{
    Q_UNUSED(text);
    throw CloudOfficeFailure::invalid(invalidAddress);
}

QUrl CloudOfficeAPI::url(const CloudPath& path) const
{
    Q_UNUSED(path);
    throw CloudOfficeFailure::invalid(invalidResponse);
}

APIHTTPRequest CloudOfficeAPI::prepare(const CloudPath& path, const std::optional<QJsonObject>& body) const
{
    Q_UNUSED(body);
    APIHTTPRequest request;
    request.url = url(path);
    return request;
}

QCoro::Task<QByteArray> CloudOfficeAPI::exchange(CloudPath path, std::optional<QJsonObject> body,
                                                 CancellationToken cancel) const
{
    Q_UNUSED(path);
    Q_UNUSED(body);
    Q_UNUSED(cancel);
    throw CloudOfficeFailure::invalid(invalidResponse);
    co_return QByteArray();
}

CloudOfficeFailure CloudOfficeAPI::statusFailure(int status, const QByteArray& body)
{
    Q_UNUSED(body);
    return CloudOfficeFailure::invalid(u"Cloud request failed (HTTP "_qs + QString::number(status) + u")."_qs);
}

} // namespace lnh
