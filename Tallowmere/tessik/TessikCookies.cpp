#include "tessik/TessikCookies.h"

#include "model/Date.h"
#include "platform/Keychain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <cmath>
#include <memory>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QString addressRule = u"Use the Tessik server's HTTPS address without a path or credentials. HTTP is available "
                            u"only for localhost testing."_s;
const QString addressInvalid = u"The Tessik server address is invalid."_s;
const QString otherServer = u"Tessik sign-in returned a session for a different server."_s;
const QString noSession =
    u"Tessik did not return a desktop session. Check that this server supports Tessik desktop sign-in."_s;
const QString badPolicy = u"Tessik returned a session with an invalid domain or transport policy."_s;
const QString unusable = u"The saved Tessik session is expired or belongs to another server. Sign in again in this "
                         u"office's Connection settings."_s;
const QString badReference = u"The Tessik credential reference is invalid."_s;
const QString unavailable = u"The Tessik session is unavailable in the system keyring. Choose Allow keyring access or "
                            u"sign in again in Connection settings."_s;
const QString invalidSession = u"The Tessik session is invalid."_s;
const QString notUpdated = u"The Tessik session could not be updated in the system keyring."_s;
const QString notSaved = u"The Tessik session could not be saved in the system keyring."_s;
const QString notRemoved = u"The Tessik session could not be removed from the system keyring."_s;

constexpr char cookieName[] = "portal_session";
constexpr qsizetype maximumClaimBytes = 12288;
constexpr qsizetype maximumLabelBytes = 1024;
constexpr double maximumExactInteger = 9007199254740991.0;

// Dates are kept as seconds since the start of 2001 (UTC), as the stored records have always been.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

bool isCookieOctet(char16_t c)
{
    return c >= 0x21 && c <= 0x7E && c != u'"' && c != u',' && c != u';' && c != u'\\';
}

qint64 effectivePort(const QUrl& url)
{
    if (url.port() != -1)
        return url.port();
    return url.scheme().toLower() == "https"_L1 ? 443 : 80;
}

// A claim label: 1 to 1,024 UTF-8 bytes and no control or format character.
bool validClaimLabel(const QString& text)
{
    const qsizetype bytes = text.toUtf8().size();
    if (bytes < 1 || bytes > maximumLabelBytes)
        return false;
    for (const char32_t codePoint : text.toUcs4()) {
        const QChar::Category category = QChar::category(codePoint);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return false;
    }
    return true;
}

// The account of the vault item; a reference that is not a UUID never reaches the keychain.
QString query(const QString& credentialID)
{
    static const QRegularExpression uuid(
        u"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"_s);
    if (!uuid.match(credentialID).hasMatch())
        throw TessikAuthenticationFailure::invalid(badReference);
    return credentialID;
}

QString serviceName()
{
    return QString::fromLatin1(TessikCookieVault::service);
}

} // namespace

const char* TessikAuthenticationFailure::what() const noexcept
{
    what_ = message_.toUtf8();
    return what_.constData();
}

std::optional<QByteArray> TessikHTTPReply::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QList<QByteArray> TessikHTTPReply::setCookieValues() const
{
    QList<QByteArray> values;
    for (const auto& [key, value] : headers) {
        if (key.compare("Set-Cookie", Qt::CaseInsensitive) != 0)
            continue;
        // The network layer joins repeated fields of this name with line feeds.
        for (const QByteArray& line : value.split('\n')) {
            if (!line.trimmed().isEmpty())
                values.append(line.trimmed());
        }
    }
    return values;
}

bool TessikStoredCookie::operator==(const TessikStoredCookie& other) const
{
    return origin == other.origin && value == other.value && expiresAt == other.expiresAt;
}

QJsonObject TessikStoredCookie::toJson() const
{
    QJsonObject json{{u"origin"_s, origin}, {u"value"_s, value}};
    if (expiresAt)
        json.insert(u"expiresAt"_s, double(referenceDate.msecsTo(*expiresAt)) / 1000.0);
    return json;
}

std::optional<TessikStoredCookie> TessikStoredCookie::fromJson(const QJsonValue& json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const QJsonValue origin = object.value(u"origin"_s);
    const QJsonValue value = object.value(u"value"_s);
    if (!origin.isString() || !value.isString())
        return std::nullopt;
    TessikStoredCookie cookie{origin.toString(), value.toString(), std::nullopt};
    const QJsonValue expires = object.value(u"expiresAt"_s);
    if (expires.isUndefined() || expires.isNull())
        return cookie;
    if (!expires.isDouble() || !std::isfinite(expires.toDouble()) || std::abs(expires.toDouble()) > 1e14)
        return std::nullopt;
    cookie.expiresAt = referenceDate.addMSecs(qint64(std::llround(expires.toDouble() * 1000.0)));
    return cookie;
}

QString TessikStoredCookie::originOf(const QUrl& address)
{
    if (!address.isValid() || address.isEmpty() || address.host().isEmpty())
        throw TessikAuthenticationFailure::invalid(addressRule);
    if (!address.userName().isEmpty() || !address.password().isEmpty() || address.hasQuery()
        || address.hasFragment())
        throw TessikAuthenticationFailure::invalid(addressRule);
    const QString path = address.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != "/"_L1)
        throw TessikAuthenticationFailure::invalid(addressRule);
    static const QStringList loopback{u"localhost"_s, u"127.0.0.1"_s, u"::1"_s, u"[::1]"_s};
    const QString scheme = address.scheme();
    if (scheme != "https"_L1 && !(scheme == "http"_L1 && loopback.contains(address.host().toLower())))
        throw TessikAuthenticationFailure::invalid(addressRule);
    QUrl bare = address;
    bare.setPath(QString());
    const QString text = bare.toString(QUrl::FullyEncoded);
    if (text.isEmpty() || !QUrl(text, QUrl::StrictMode).isValid())
        throw TessikAuthenticationFailure::invalid(addressInvalid);
    return text;
}

bool TessikStoredCookie::sameOrigin(const QUrl& first, const QUrl& second)
{
    // An absent part is an empty one: two absent ones match, one absent one does not.
    return first.scheme().toLower() == second.scheme().toLower() && first.host().toLower() == second.host().toLower()
        && effectivePort(first) == effectivePort(second);
}

QList<TessikStoredCookie> TessikStoredCookie::capture(const TessikHTTPReply& reply, const QUrl& endpoint,
                                                      const QDateTime& now)
{
    const QString endpointOrigin = originOf(endpoint);
    if (reply.url.isEmpty() || !sameOrigin(reply.url, endpoint) || endpoint.host().isEmpty())
        throw TessikAuthenticationFailure::invalid(otherServer);

    QList<QNetworkCookie> live;
    for (const auto& [name, value] : reply.headers) {
        if (name.compare("set-cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (QNetworkCookie cookie : QNetworkCookie::parseCookies(value)) {
            // The parser leaves an absent domain or path empty; the reply's address supplies them,
            // as a browser would.
            cookie.normalize(reply.url);
            if (cookie.name() != cookieName || cookie.value().isEmpty())
                continue;
            if (!cookie.isSessionCookie() && cookie.expirationDate() <= now)
                continue;
            live.append(cookie);
        }
    }
    if (live.size() != 1)
        throw TessikAuthenticationFailure::invalid(noSession);

    const QNetworkCookie& cookie = live.front();
    QString domain = cookie.domain().toLower();
    while (domain.startsWith(u'.'))
        domain.remove(0, 1);
    while (domain.endsWith(u'.'))
        domain.chop(1);
    const QString host = endpoint.host().toLower();
    const bool domainFits = !domain.isEmpty() && (host == domain || host.endsWith(u'.' + domain));
    const bool secureEnough = endpoint.scheme() != "https"_L1 || cookie.isSecure();
    if (!domainFits || cookie.path() != "/"_L1 || !secureEnough)
        throw TessikAuthenticationFailure::invalid(badPolicy);

    TessikStoredCookie stored;
    stored.origin = endpointOrigin;
    stored.value = QString::fromUtf8(cookie.value());
    stored.expiresAt = cookie.isSessionCookie() ? now.addSecs(sessionLifetimeSeconds) : cookie.expirationDate();
    const QList<TessikStoredCookie> captured{stored};
    requestHeader(captured, endpoint, now);
    return captured;
}

QString TessikStoredCookie::requestHeader(const QList<TessikStoredCookie>& cookies, const QUrl& endpoint,
                                          const QDateTime& now)
{
    const QString endpointOrigin = originOf(endpoint);
    if (cookies.size() != 1)
        throw TessikAuthenticationFailure::invalid(unusable);
    const TessikStoredCookie& cookie = cookies.front();
    if (cookie.origin != endpointOrigin || !cookie.expiresAt || !cookie.expiresAt->isValid()
        || *cookie.expiresAt <= now)
        throw TessikAuthenticationFailure::invalid(unusable);
    if (cookie.value.isEmpty() || cookie.value.size() > maximumValueBytes)
        throw TessikAuthenticationFailure::invalid(unusable);
    for (const QChar c : cookie.value) {
        if (!isCookieOctet(c.unicode()))
            throw TessikAuthenticationFailure::invalid(unusable);
    }
    return QString::fromLatin1(cookieName) + u'=' + cookie.value;
}

std::optional<QString> TessikStoredCookie::workspaceBinding(const QList<TessikStoredCookie>& cookies)
{
    if (cookies.size() != 1)
        return std::nullopt;
    const QString& value = cookies.front().value;
    if (value.toUtf8().size() > maximumValueBytes)
        return std::nullopt;
    const QStringList pieces = value.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() != 2 || pieces[0].isEmpty() || pieces[1].size() != 43)
        return std::nullopt;
    static const QRegularExpression base64url(u"^[A-Za-z0-9_-]+$"_s);
    if (!base64url.match(pieces[0]).hasMatch() || !base64url.match(pieces[1]).hasMatch())
        return std::nullopt;

    QByteArray claimsText = pieces[0].toLatin1();
    claimsText.replace('-', '+').replace('_', '/');
    while (claimsText.size() % 4 != 0)
        claimsText.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(claimsText, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > maximumClaimBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(decoded.decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject claims = document.object();

    const QJsonValue kind = claims.value(u"k"_s);
    if (!kind.isString() || kind.toString() != "session"_L1)
        return std::nullopt;
    for (const QString& label : {u"sub"_s, u"org"_s}) {
        const QJsonValue claim = claims.value(label);
        if (!claim.isString() || !validClaimLabel(claim.toString()))
            return std::nullopt;
    }
    // A JSON number only: true and false are their own type here.
    const QJsonValue expiry = claims.value(u"exp"_s);
    if (!expiry.isDouble())
        return std::nullopt;
    const double seconds = expiry.toDouble();
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > maximumExactInteger || std::trunc(seconds) != seconds)
        return std::nullopt;
    static const QRegularExpression lowerUUID(
        u"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_s);
    const QJsonValue workspace = claims.value(u"t"_s);
    if (!workspace.isString() || !lowerUUID.match(workspace.toString()).hasMatch())
        return std::nullopt;
    return workspace.toString();
}

namespace TessikCookieVault {

QCoro::Task<QList<TessikStoredCookie>> read(QString credentialID, bool allowInteraction)
{
    const QString account = query(credentialID);
    const std::shared_ptr<Keychain> keychain = Keychain::shared();
    // (No conditional expression around the two awaits: this compiler destroys its temporaries twice.)
    KeychainResult<std::optional<QString>> found;
    if (allowInteraction)
        found = co_await keychain->readAskingOwner(serviceName(), account);
    else
        found = co_await keychain->read(serviceName(), account);
    // Missing, refused or locked: the owner's way out is the same in every case.
    if (!found || !*found)
        throw TessikAuthenticationFailure::invalid(unavailable);
    const QByteArray data = (**found).toUtf8();
    if (data.size() > maximumItemBytes)
        throw TessikAuthenticationFailure::invalid(unavailable);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw TessikAuthenticationFailure::invalid(unavailable);
    QList<TessikStoredCookie> cookies;
    for (const QJsonValue& element : document.array()) {
        std::optional<TessikStoredCookie> cookie = TessikStoredCookie::fromJson(element);
        if (!cookie)
            throw TessikAuthenticationFailure::invalid(unavailable);
        cookies.append(std::move(*cookie));
    }
    co_return cookies;
}

QCoro::Task<> save(QList<TessikStoredCookie> cookies, QString credentialID, std::optional<QDateTime> now)
{
    if (cookies.isEmpty())
        throw TessikAuthenticationFailure::invalid(invalidSession);
    const QUrl endpoint(cookies.front().origin, QUrl::StrictMode);
    if (cookies.front().origin.isEmpty() || !endpoint.isValid())
        throw TessikAuthenticationFailure::invalid(invalidSession);
    TessikStoredCookie::requestHeader(cookies, endpoint, now.value_or(Date::now().toDateTime()));
    QJsonArray array;
    for (const TessikStoredCookie& cookie : cookies)
        array.append(cookie.toJson());
    const QString data = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    const QString account = query(credentialID);

    const std::shared_ptr<Keychain> keychain = Keychain::shared();
    // The keychain adds or replaces in one step; whether an item was there before only chooses the
    // sentence of a failure. Only a keychain that plainly holds none makes it a failed addition.
    const KeychainResult<std::optional<QString>> before = co_await keychain->read(serviceName(), account);
    const bool knownAbsent = before && !*before;
    const KeychainResult<void> saved =
        co_await keychain->save(serviceName(), account, data, KeychainAccess::afterFirstUnlockThisDeviceOnly);
    if (!saved)
        throw TessikAuthenticationFailure::invalid(knownAbsent ? notSaved : notUpdated);
}

QCoro::Task<> remove(QString credentialID)
{
    const QString account = query(credentialID);
    const std::shared_ptr<Keychain> keychain = Keychain::shared();
    const KeychainResult<void> removed = co_await keychain->remove(serviceName(), account);
    if (!removed)
        throw TessikAuthenticationFailure::invalid(notRemoved);
}

} // namespace TessikCookieVault

} // namespace lnh
