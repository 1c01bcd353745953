#include "extensions-runtime/ExtensionOAuthRedirect.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

namespace lnh::extensions {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype maxRequestBytes = 16 * 1024;
const QString callbackPath = u"/oauth/callback"_s;

QByteArray page(const char* sentence)
{
    return QByteArray("<!doctype html><meta charset=\"utf-8\"><title>Lanternhall</title><p>") + sentence + "</p>\n";
}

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
    : QObject(parent), state_(std::move(state))
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] { buffers_.remove(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

std::optional<QString> ExtensionOAuthRedirect::listen(quint16 port)
{
    if (server_.listen(QHostAddress::LocalHost, port))
        return std::nullopt;
    if (server_.serverError() == QAbstractSocket::AddressInUseError)
        return u"Port "_s + QString::number(port)
            + u" on this computer is in use, and sign-in needs it for the browser's return. Close the program that uses it and try again."_s;
    return u"Sign-in could not listen for the browser's return on this computer."_s;
}

QUrl ExtensionOAuthRedirect::address() const
{
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(u"127.0.0.1"_s);
    url.setPort(server_.serverPort());
    url.setPath(callbackPath);
    return url;
}

void ExtensionOAuthRedirect::read(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->read(maxRequestBytes + 1 - buffer.size());
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > maxRequestBytes)
            answer(socket, 431, page("The request is too large."));
        return;
    }
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');

    const QUrl target(QString::fromLatin1(requestLine.value(1)), QUrl::StrictMode);
    const QUrlQuery query(target);
    const QByteArray state = query.queryItemValue(u"state"_s, QUrl::FullyDecoded).toUtf8();
    const QString code = query.queryItemValue(u"code"_s, QUrl::FullyDecoded);
    const QString error = query.queryItemValue(u"error"_s, QUrl::FullyDecoded);
    const bool matches = requestLine.size() == 3 && requestLine[0] == "GET" && target.isValid()
        && target.path() == callbackPath && sameSecret(state, state_) && (!code.isEmpty() || !error.isEmpty());
    if (!matches || callback.isDone()) {
        answer(socket, 400, page("This is not the sign-in that Lanternhall is waiting for."));
        return;
    }
    if (!error.isEmpty()) {
        // Only a plain error code reaches the owner's sentence.
        static const QRegularExpression plain(u"^[A-Za-z0-9_.-]{1,64}$"_s);
        callback.complete(OAuthCallback{{}, plain.match(error).hasMatch() ? error : u"invalid_response"_s});
        answer(socket, 200, page("Sign-in did not finish. You can close this window and return to Lanternhall."));
    } else {
        callback.complete(OAuthCallback{code, {}});
        answer(socket, 200, page("Sign-in complete. You can close this window and return to Lanternhall."));
    }
    server_.close();
}

void ExtensionOAuthRedirect::answer(QTcpSocket* socket, int status, const QByteArray& body)
{
    // One request per connection: whatever else arrives on it is not read.
    buffers_.remove(socket);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QByteArray reason = status == 200 ? "OK" : status == 400 ? "Bad Request" : "Request Header Fields Too Large";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                  + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                    "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // The answer may still be on its way when the sign-in ends and this listener goes: the socket
    // lives on until it has written it.
    socket->setParent(nullptr);
    socket->disconnectFromHost();
}

} // namespace lnh::extensions
