#include "extensions-runtime/ExtensionOAuthRedirect.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace lnh::extensions {

using namespace Qt::StringLiterals;

namespace {

const QString callbackPath = u"/oauth/callback"_s;

} // namespace

bool sameSecret(const QByteArray& a, const QByteArray& b)
{
    // Every byte of the longer one is looked at, whatever differs first.
    const qsizetype length = std::max(a.size(), b.size());
    unsigned difference = a.size() == b.size() ? 0U : 1U;
    for (qsizetype i = 0; i < length; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0U && !a.isEmpty();
}

ExtensionOAuthRedirect::ExtensionOAuthRedirect(QByteArray state, QObject* parent)
    : QObject(parent)
    , state_(std::move(state))
    , listener_([this](const platform::LoopbackRequest& request) { return respond(request); })
{
}

std::optional<QString> ExtensionOAuthRedirect::listen(quint16 port)
{
    if (listener_.listen(port))
        return std::nullopt;
    if (listener_.serverError() == QAbstractSocket::AddressInUseError)
        return u"Port "_s + QString::number(port)
            + u" on this computer is in use, and sign-in needs it for the browser's return. Close the program that uses it and try again."_s;
    return u"Sign-in could not listen for the browser's return on this computer."_s;
}

QUrl ExtensionOAuthRedirect::address() const
{
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(u"127.0.0.1"_s);
    url.setPort(listener_.port());
    url.setPath(callbackPath);
    return url;
}

platform::LoopbackAnswer ExtensionOAuthRedirect::respond(const platform::LoopbackRequest& request)
{
    using platform::LoopbackListener;
    const QUrl target(QString::fromLatin1(request.target), QUrl::StrictMode);
    const QUrlQuery query(target);
    const QByteArray state = query.queryItemValue(u"state"_s, QUrl::FullyDecoded).toUtf8();
    const QString code = query.queryItemValue(u"code"_s, QUrl::FullyDecoded);
    const QString error = query.queryItemValue(u"error"_s, QUrl::FullyDecoded);
    const bool matches = request.method == "GET" && target.isValid() && target.path() == callbackPath
        && sameSecret(state, state_) && (!code.isEmpty() || !error.isEmpty());
    if (!matches || callback.isDone())
        return {400, LoopbackListener::page("This is not the sign-in that Lanternhall is waiting for."), {}};
    listener_.close();
    if (!error.isEmpty()) {
        // Only a plain error code reaches the owner's sentence.
        static const QRegularExpression plain(u"^[A-Za-z0-9_.-]{1,64}$"_s);
        callback.complete(OAuthCallback{{}, plain.match(error).hasMatch() ? error : u"invalid_response"_s});
        return {200, LoopbackListener::page("Sign-in did not finish. You can close this window and return to Lanternhall."), {}};
    }
    callback.complete(OAuthCallback{code, {}});
    return {200, LoopbackListener::page("Sign-in complete. You can close this window and return to Lanternhall."), {}};
}

} // namespace lnh::extensions
