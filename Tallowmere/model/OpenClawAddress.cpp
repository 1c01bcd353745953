#include "model/OpenClawAddress.h"

#include "model/Text.h"

namespace lnh::openclaw {

Expected<QUrl> baseURL(const QString& text)
{
    const QUrl url(text::trimmed(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || (scheme != u"http" && scheme != u"https"))
        return std::unexpected(
            RunFailure::execution(QStringLiteral("Enter a gateway URL without a token, username or URL parameters.")));
    const QString host = url.host().toLower();
    if (scheme == u"http" && host != u"localhost" && host != u"127.0.0.1" && host != u"::1" && host != u"[::1]")
        return std::unexpected(RunFailure::execution(QStringLiteral("For remote gateways, use HTTPS or an SSH tunnel to localhost.")));
    return url;
}

} // namespace lnh::openclaw
