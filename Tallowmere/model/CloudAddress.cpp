#include "model/CloudAddress.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace lnh {

using namespace Qt::StringLiterals;

const char* CloudOfficeFailure::what() const noexcept
{
    what_ = message_.toUtf8();
    return what_.constData();
}

namespace cloud {

namespace {

// The scheme and the host of an address exactly as typed, letter case included: the URL parser
// lower-cases both, and the address rule compares them as they stand.
struct TypedAuthority {
    QString scheme;
    QString host;
    bool hasUserInfo = false;
};

std::optional<TypedAuthority> typedAuthority(const QString& text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0 || text.mid(colon + 1, 2) != "//"_L1)
        return std::nullopt;
    TypedAuthority typed;
    typed.scheme = text.left(colon);
    QString authority = text.mid(colon + 3);
    if (const qsizetype end = authority.indexOf(QRegularExpression(u"[/?#]"_s)); end >= 0)
        authority.truncate(end);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        typed.hasUserInfo = true;
        authority.remove(0, at + 1);
    }
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        typed.host = close < 0 ? authority : authority.left(close + 1);
    } else {
        const qsizetype port = authority.lastIndexOf(u':');
        typed.host = port < 0 ? authority : authority.left(port);
    }
    return typed;
}

CloudOfficeFailure refused()
{
    return CloudOfficeFailure::invalid(QString::fromUtf16(invalidAddressText));
}

} // namespace

QUrl endpoint(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    const std::optional<TypedAuthority> typed = typedAuthority(trimmed);
    if (!url.isValid() || !typed || url.host().isEmpty() || typed->host.isEmpty())
        throw refused();
    if (typed->hasUserInfo || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        throw refused();
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != "/"_L1)
        throw refused();
    if (typed->scheme == "https"_L1)
        return url;
    static const QStringList loopback{u"127.0.0.1"_s, u"localhost"_s, u"::1"_s, u"[::1]"_s};
    if (typed->scheme == "http"_L1 && loopback.contains(typed->host))
        return url;
    throw refused();
}

} // namespace cloud

} // namespace lnh
