#include "tessik/TessikSignIn.h"

#include "model/Date.h"
#include "tessik/TessikAPI.h"

#include "base/Async.h"
#include "platform/BootTimer.h"
#include "platform/LinkOpener.h"
#include "platform/PrivateLineSocket.h"
#include "platform/RuntimeHostPaths.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QUrlQuery>

#include <algorithm>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QString couldNotOpen = u"This computer could not open the Tessik sign-in browser."_s;
const QString cancelledByOwner = u"Tessik sign-in was cancelled. Nothing was connected."_s;
const QString expired = u"Tessik sign-in expired. Start sign-in again."_s;
const QString badCallback = u"The Tessik sign-in callback was invalid or expired. Start sign-in again."_s;
const QString redeemRefused = u"Tessik could not complete sign-in. The login may have expired, or this server may "
                              u"need a newer Tessik desktop-login endpoint. Start sign-in again."_s;

QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString& installedSocket()
{
    static QString path;
    return path;
}

} // namespace

// ---- The attempt -----------------------------------------------------------------------------

QUrl TessikDesktopLoginAttempt::loginURL() const
{
    QUrl url = endpoint;
    url.setPath(u"/auth/desktop"_s);
    QUrlQuery query;
    query.addQueryItem(u"challenge"_s, challenge(verifier));
    query.addQueryItem(u"state"_s, state);
    url.setQuery(query);
    return url;
}

QString TessikDesktopLoginAttempt::code(const QUrl& callback, const QDateTime& now) const
{
    const auto refuse = [] { return TessikAuthenticationFailure::invalid(badCallback); };
    if (!(now < expiresAt))
        throw refuse();
    if (callback.toEncoded().size() > maximumCallbackBytes || !callback.isValid())
        throw refuse();
    if (callback.scheme() != "tessik-desktop"_L1 || callback.host() != "auth"_L1
        || callback.path(QUrl::FullyEncoded) != "/callback"_L1)
        throw refuse();
    if (!callback.userName().isEmpty() || !callback.password().isEmpty() || callback.port() != -1
        || callback.hasFragment())
        throw refuse();
    const QList<std::pair<QString, QString>> items = QUrlQuery(callback).queryItems(QUrl::FullyDecoded);
    const auto named = [&items](QStringView name) {
        return std::count_if(items.begin(), items.end(), [name](const auto& item) { return item.first == name; });
    };
    if (items.size() != 2 || named(u"state") != 1 || named(u"code") != 1)
        throw refuse();
    QString received;
    QString code;
    for (const auto& [name, value] : items)
        (name == "state"_L1 ? received : code) = value;
    if (received.isEmpty() || !equal(received, state))
        throw refuse();
    const qsizetype bytes = code.toUtf8().size();
    if (bytes < 1 || bytes > maximumCodeBytes)
        throw refuse();
    for (const QChar c : code) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            throw refuse();
    }
    return code;
}

APIHTTPRequest TessikDesktopLoginAttempt::redeemRequest(const QUrl& callback, const QDateTime& now) const
{
    const QString oneTimeCode = code(callback, now);
    APIHTTPRequest request;
    request.url = endpoint;
    request.url.setPath(u"/auth/desktop/redeem"_s);
    request.method = "POST";
    request.timeout = redeemSilence;
    request.headers = {
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Accept", "application/json"},
        {"Origin", TessikStoredCookie::originOf(endpoint).toUtf8()},
    };
    // Fields by name; only the unreserved characters stay as they are.
    const std::pair<const char*, const QString*> fields[] = {
        {"code", &oneTimeCode}, {"state", &state}, {"verifier", &verifier}};
    QByteArrayList parts;
    for (const auto& [name, value] : fields)
        parts.append(QByteArray(name) + '=' + value->toUtf8().toPercentEncoding());
    request.body = parts.join('&');
    return request;
}

QString TessikDesktopLoginAttempt::randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // The system generator reads the kernel's entropy; it has no failure to report.
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    const QString token = base64url(bytes);
    if (token.size() != 43)
        throw TessikAuthenticationFailure::invalid(u"Could not create secure Tessik sign-in state."_s);
    return token;
}

QString TessikDesktopLoginAttempt::challenge(const QString& verifier)
{
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

bool TessikDesktopLoginAttempt::equal(const QString& first, const QString& second)
{
    const QByteArray a = first.toUtf8();
    const QByteArray b = second.toUtf8();
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// ---- The wait for the browser ----------------------------------------------------------------

// The open wait of one sign-in: its result slot and its time limit. While any wait is open the
// callback socket listens; a callback goes to the wait whose state it carries, or, with a single
// wait open, to that one (which then refuses a wrong state).
class TessikAuthentication::Waiting {
public:
    explicit Waiting(TessikAuthentication* owner)
        : owner(owner), timeout([owner] { owner->finish(std::make_exception_ptr(TessikAuthenticationFailure::invalid(expired))); })
    {
    }

    TessikAuthentication* owner;
    Completion<QUrl> continuation;
    BootTimer timeout;
};

namespace {

QList<TessikAuthentication*>& waitingSignIns()
{
    static QList<TessikAuthentication*> list;
    return list;
}

std::unique_ptr<platform::PrivateLineListener>& callbackListener()
{
    static std::unique_ptr<platform::PrivateLineListener> listener;
    return listener;
}

} // namespace

QString TessikAuthentication::callbackSocketPath(const RuntimeHostPaths& paths)
{
    return paths.directory() + u'/' + QString::fromLatin1(callbackSocketName);
}

void TessikAuthentication::setCallbackSocket(QString path)
{
    installedSocket() = std::move(path);
}

QString TessikAuthentication::callbackSocket()
{
    return installedSocket();
}

bool TessikAuthentication::isWaiting()
{
    return !waitingSignIns().isEmpty();
}

bool TessikAuthentication::cancelWaiting()
{
    const QList<TessikAuthentication*> waiting = waitingSignIns();
    for (TessikAuthentication* signIn : waiting)
        signIn->finish(std::make_exception_ptr(TessikAuthenticationFailure::invalid(cancelledByOwner)));
    return !waiting.isEmpty();
}

void TessikAuthentication::deliver(const QByteArray& line)
{
    const QUrl callback = QUrl::fromEncoded(line, QUrl::StrictMode);
    const QString state = QUrlQuery(callback).queryItemValue(u"state"_s, QUrl::FullyDecoded);
    const QList<TessikAuthentication*> waiting = waitingSignIns();
    for (TessikAuthentication* signIn : waiting) {
        if (TessikDesktopLoginAttempt::equal(state, signIn->attempt_.state)) {
            signIn->finish(callback);
            return;
        }
    }
    if (waiting.size() == 1)
        waiting.front()->finish(callback);
}

TessikAuthentication::TessikAuthentication(TessikDesktopLoginAttempt attempt) : attempt_(std::move(attempt)) {}

TessikAuthentication::~TessikAuthentication()
{
    waitingSignIns().removeAll(this);
    if (waitingSignIns().isEmpty())
        callbackListener().reset();
}

void TessikAuthentication::finish(QUrl callback)
{
    if (!waiting_)
        return;
    waiting_->timeout.stop();
    waiting_->continuation.complete(std::move(callback));
}

void TessikAuthentication::finish(std::exception_ptr failure)
{
    if (!waiting_)
        return;
    waiting_->timeout.stop();
    waiting_->continuation.fail(std::move(failure));
}

QCoro::Task<QUrl> TessikAuthentication::receiveCallback(CancellationToken cancel, PageShown shown)
{
    cancel.throwIfCancelled();
    waiting_ = std::make_unique<Waiting>(this);
    const Completion<QUrl> continuation = waiting_->continuation;
    waitingSignIns().append(this);
    // However the wait ends, it leaves no timer, registration or socket behind.
    const auto close = qScopeGuard([this] {
        waitingSignIns().removeAll(this);
        if (waitingSignIns().isEmpty())
            callbackListener().reset();
        waiting_.reset();
    });

    // Cancelling may happen on any thread; the slot takes the first result from whichever.
    const CancellationRegistration onCancel =
        cancel.onCancel([continuation] { continuation.fail(std::make_exception_ptr(Cancelled())); });

    waiting_->timeout.start(std::chrono::duration_cast<std::chrono::milliseconds>(TessikDesktopLoginAttempt::lifetime));
    if (!callbackListener() && !installedSocket().isEmpty())
        callbackListener() = platform::PrivateLineListener::listen(
            installedSocket(), TessikDesktopLoginAttempt::maximumCallbackBytes, &TessikAuthentication::deliver);
    if (!callbackListener() || !platform::canOpenLinks()) {
        finish(std::make_exception_ptr(TessikAuthenticationFailure::invalid(couldNotOpen)));
    } else {
        // The owner's own browser, with its cookies for the server. Where none took the page, the
        // owner may still open it by hand while the sign-in waits.
        const platform::LinkOpening opening = co_await platform::openSignInPage(attempt_.loginURL(), shown);
        if (!opening.opened() && !shown)
            finish(std::make_exception_ptr(TessikAuthenticationFailure::invalid(couldNotOpen)));
    }
    QUrl callback = co_await continuation;
    co_return callback;
}

// ---- Sign-in and redeem ----------------------------------------------------------------------

QCoro::Task<QList<TessikStoredCookie>> TessikAuthentication::signIn(QUrl endpoint, CancellationToken cancel,
                                                                    PageShown shown)
{
    const QDateTime started = Date::now().toDateTime();
    const QString origin = TessikStoredCookie::originOf(endpoint);
    TessikDesktopLoginAttempt attempt;
    attempt.endpoint = QUrl(origin);
    attempt.verifier = TessikDesktopLoginAttempt::randomToken();
    attempt.state = TessikDesktopLoginAttempt::randomToken();
    attempt.expiresAt = started.addSecs(TessikDesktopLoginAttempt::lifetime.count());

    QUrl callback;
    {
        TessikAuthentication authentication(attempt);
        callback = co_await authentication.receiveCallback(cancel, std::move(shown));
    }
    cancel.throwIfCancelled();
    QList<TessikStoredCookie> cookies = co_await redeem(std::move(attempt), std::move(callback), {}, cancel);
    co_return cookies;
}

QCoro::Task<QList<TessikStoredCookie>> TessikAuthentication::redeem(TessikDesktopLoginAttempt attempt, QUrl callback,
                                                                    Send send, CancellationToken cancel)
{
    const APIHTTPRequest request = attempt.redeemRequest(callback, Date::now().toDateTime());
    TessikHTTPReply reply;
    if (send)
        reply = co_await send(request, cancel);
    else
        reply = co_await TessikAPI::exchange(request, TessikDesktopLoginAttempt::maximumRedeemReplyBytes, cancel);

    if (reply.statusCode != 200 || reply.body.size() > TessikDesktopLoginAttempt::maximumRedeemReplyBytes)
        throw TessikAuthenticationFailure::invalid(redeemRefused);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    const QJsonValue ok = document.object().value(u"ok"_s);
    if (error.error != QJsonParseError::NoError || !document.isObject() || !ok.isBool() || !ok.toBool())
        throw TessikAuthenticationFailure::invalid(redeemRefused);
    co_return TessikStoredCookie::capture(reply, attempt.endpoint, Date::now().toDateTime());
}

} // namespace lnh
