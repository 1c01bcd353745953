#pragma once

// A raw HTTP client for the broker's wire, driven from a test body with the event loop running,
// so that malformed and partial requests can be sent byte for byte.

#include "support/EventLoop.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace lnh::test {

struct RawAnswer {
    QByteArray bytes;   // everything the broker sent before it closed
    bool closed = false; // the broker closed the connection within the wait
    int status() const { return bytes.startsWith("HTTP/1.1 ") ? bytes.mid(9, 3).toInt() : 0; }
    QByteArray body() const { return bytes.mid(bytes.indexOf("\r\n\r\n") + 4); }
};

inline std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    waitUntil([&] { return socket->state() != QAbstractSocket::ConnectingState && socket->state() != QAbstractSocket::HostLookupState; }, kGenerousWaitMs);
    return socket;
}

// Reads until the broker closes or `timeoutMs` passes.
inline RawAnswer collect(QTcpSocket& socket, int timeoutMs = kGenerousWaitMs)
{
    RawAnswer answer;
    answer.closed = waitUntil([&] {
        answer.bytes += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, timeoutMs);
    answer.bytes += socket.readAll();
    return answer;
}

// Sends `bytes` in chunks of `chunk` bytes (all at once when 0) and collects the answer.
inline RawAnswer exchange(quint16 port, const QByteArray& bytes, qsizetype chunk = 0, int timeoutMs = kGenerousWaitMs)
{
    const auto socket = connectTo(port);
    if (chunk <= 0) {
        socket->write(bytes);
    } else {
        for (qsizetype i = 0; i < bytes.size(); i += chunk) {
            socket->write(bytes.mid(i, chunk));
            socket->flush();
            spin(1);
        }
    }
    return collect(*socket, timeoutMs);
}

inline QByteArray request(const QString& token, const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nAuthorization: Bearer " + token.toLatin1() + "\r\n" + extraHeaders + "\r\n" + body;
}

inline QByteArray rpc(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace lnh::test
