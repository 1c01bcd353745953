#include "extensions-runtime/ExtensionREST.h"

#include "model/OpenClawAddress.h"
#include "platform/EphemeralExchange.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace lnh::extensions {

using namespace Qt::StringLiterals;

namespace {

const QString outsideBase = u"Use a path within this API's configured base URL."_s;
const QString badEncoding = u"Invalid encoded API path."_s;
const QString otherService = u"The request must stay within this API connection."_s;
const QString escapesBase = u"API paths cannot escape the configured base path."_s;

ExtensionFailure invalid(const QString& message)
{
    return ExtensionFailure::invalid(message);
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// The bytes `text` percent-decodes to; nothing when a "%" is not followed by two hex digits.
std::optional<QByteArray> percentDecoded(const QString& text)
{
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes += utf8[i];
            continue;
        }
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int high = hexValue(QChar::fromLatin1(utf8[i + 1]));
        const int low = hexValue(QChar::fromLatin1(utf8[i + 2]));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    return bytes;
}

bool isControl(char32_t c)
{
    return c < 0x20 || c == 0x7f;
}

bool hasControl(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); });
}

// What a server could read as a step out of the base path once it has decoded the path.
bool encodesEscape(const QString& text)
{
    const std::optional<QByteArray> bytes = percentDecoded(text);
    if (!bytes)
        return true;
    static const QRegularExpression encoded(u"%(2[eEfF]|5[cC]|[01][0-9a-fA-F]|7[fF])"_s);
    return encoded.match(text).hasMatch();
}

bool validUTF8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

bool successful(int status)
{
    return status >= 200 && status <= 299;
}

// A body type that is plainly not text, whatever its bytes happen to be.
bool binaryType(const QByteArray& contentType)
{
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    return type.startsWith("image/") || type.startsWith("audio/") || type.startsWith("video/")
        || type.startsWith("font/") || type == "application/octet-stream" || type == "application/pdf"
        || type == "application/zip" || type == "application/gzip" || type == "application/x-protobuf"
        || type == "application/protobuf" || type == "application/msgpack";
}

bool jsonType(const QByteArray& contentType)
{
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    return type == "application/json" || type.endsWith("+json") || type == "text/json";
}

} // namespace

ExtensionExpected<QUrl> restAddress(const QString& baseText, const QString& path)
{
    const Expected<QUrl> checked = openclaw::baseURL(baseText);
    if (!checked)
        return std::unexpected(invalid(checked.error().message()));
    const QUrl base = *checked;

    const qsizetype question = path.indexOf(u'?');
    const QString pathPart = question < 0 ? path : path.left(question);
    const std::optional<QString> query = question < 0 ? std::nullopt : std::optional(path.mid(question + 1));

    static const QRegularExpression scheme(u"^[A-Za-z][A-Za-z0-9+.-]*:"_s);
    if (pathPart.startsWith(u"//"_s) || scheme.match(pathPart).hasMatch() || path.contains(u'#'))
        return std::unexpected(invalid(outsideBase));
    if (hasControl(path) || pathPart.contains(u'\\'))
        return std::unexpected(invalid(escapesBase));
    if (encodesEscape(pathPart) || (query && !percentDecoded(*query)))
        return std::unexpected(invalid(badEncoding));
    const QStringList segments = pathPart.split(u'/');
    if (std::any_of(segments.cbegin(), segments.cend(), [](const QString& s) { return s == u"."_s || s == u".."_s; }))
        return std::unexpected(invalid(escapesBase));

    QString basePath = base.path(QUrl::FullyEncoded);
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    QString relative = pathPart;
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);

    QUrl address = base;
    address.setPath(basePath + relative, QUrl::StrictMode);
    if (query)
        address.setQuery(*query, QUrl::StrictMode);
    if (!address.isValid())
        return std::unexpected(invalid(badEncoding));
    if (address.scheme() != base.scheme() || address.host() != base.host() || address.port() != base.port()
        || !address.userInfo().isEmpty())
        return std::unexpected(invalid(otherService));
    if (!address.path(QUrl::FullyEncoded).startsWith(basePath) && address.path(QUrl::FullyEncoded) + u'/' != basePath)
        return std::unexpected(invalid(escapesBase));
    return address;
}

ExtensionExpected<void> checkRESTMethod(const ManagedExtension& entry, const QString& method, bool hasBody)
{
    static const QStringList reads{u"GET"_s, u"HEAD"_s};
    static const QStringList writes{u"POST"_s, u"PUT"_s, u"PATCH"_s, u"DELETE"_s};
    const bool read = reads.contains(method);
    if (!read && !(writes.contains(method) && entry.connection.allowMutations))
        return std::unexpected(invalid(u"This API connection permits read requests only."_s));
    if (read && hasBody)
        return std::unexpected(invalid(u"Read requests cannot include a request body."_s));
    return {};
}

QCoro::Task<ExtensionExpected<QJsonObject>> sendREST(QUrl address, QByteArray method, std::optional<QJsonObject> body,
                                                     QList<std::pair<QByteArray, QByteArray>> headers,
                                                     QStringList secrets, RESTLimits limits, CancellationToken cancel)
{
    cancel.throwIfCancelled();
    platform::EphemeralExchange exchange;
    QNetworkRequest request(address);
    for (const auto& [name, value] : std::as_const(headers))
        request.setRawHeader(name, value);
    request.setRawHeader("Accept", "application/json");
    QByteArray payload;
    if (body) {
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.setRawHeader("Content-Type", "application/json");
    }
    QNetworkReply* reply = exchange.send(request, method, payload);
    const platform::BoundedReply progress = co_await exchange.read(limits.responseBytes, limits.time, cancel);

    const auto failure = [&secrets](const QString& text) {
        return std::unexpected(ExtensionFailure::unavailable(masked(text, secrets)));
    };
    if (progress.late)
        co_return failure(u"The service did not answer within "_s + QString::number(limits.time.count() / 1000)
                          + u" seconds."_s);
    if (progress.oversized)
        co_return failure(u"The service's answer exceeds the "_s
                          + QString::number(limits.responseBytes / (1024 * 1024)) + u" MB limit."_s);

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        co_return failure(u"The service could not be reached ("_s + reply->errorString() + u")."_s);
    const int status = statusAttribute.toInt();
    if (status == 401 || status == 403)
        co_return std::unexpected(ExtensionFailure::authentication(
            u"The service refused authentication or permission (HTTP "_s + QString::number(status)
            + u"). Sign in again or check its scopes."_s));
    if (status >= 300 && status <= 399)
        co_return failure(u"The service redirected the request. Redirects are blocked; configure its final HTTPS endpoint."_s);
    if (!successful(status))
        co_return failure(u"The service returned HTTP "_s + QString::number(status) + u'.');
    if (reply->error() != QNetworkReply::NoError)
        co_return failure(u"The service could not be reached ("_s + reply->errorString() + u")."_s);

    QJsonObject answer{{u"status"_s, status}};
    if (progress.body.isEmpty())
        co_return answer;
    const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QString binary = u"The API returned binary content; only JSON or UTF-8 text is supported."_s;
    if (binaryType(contentType) || progress.body.contains('\0') || !validUTF8(progress.body))
        co_return std::unexpected(ExtensionFailure::unavailable(binary));
    if (jsonType(contentType)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(progress.body, &error);
        if (error.error == QJsonParseError::NoError) {
            answer.insert(u"data"_s, document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
            co_return answer;
        }
    }
    answer.insert(u"text"_s, QString::fromUtf8(progress.body));
    co_return answer;
}

} // namespace lnh::extensions
