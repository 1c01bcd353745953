#pragma once

// The loopback listener that the browser returns to after sign-in: http://127.0.0.1:PORT/oauth/callback,
// bound to 127.0.0.1 only. It takes the first callback that carries the sign-in's own `state`
// and answers every other request with 400, waiting on.

#include "base/Async.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <optional>

class QTcpSocket;

namespace lnh::extensions {

// What the browser brought back: an authorization code, or the service's error code.
struct OAuthCallback {
    QString code;
    QString error; // e.g. "access_denied"; empty with a code
};

class ExtensionOAuthRedirect : public QObject {
public:
    explicit ExtensionOAuthRedirect(QByteArray state, QObject* parent = nullptr);

    // Listens on 127.0.0.1 at `port` (0: any free port). Answers the owner's sentence when the
    // port is taken or nothing can listen.
    std::optional<QString> listen(quint16 port);
    QUrl address() const;

    // Settled once, by the first callback whose state matches.
    Completion<OAuthCallback> callback;

private:
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, const QByteArray& page);

    QByteArray state_;
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// Whether `a` and `b` are equal, in a time that depends only on their lengths.
bool sameSecret(const QByteArray& a, const QByteArray& b);

} // namespace lnh::extensions
