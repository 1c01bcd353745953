#pragma once

// The loopback listener that the browser returns to after sign-in: http://127.0.0.1:PORT/oauth/callback,
// bound to 127.0.0.1 only. It takes the first callback that carries the sign-in's own `state`
// and answers every other request with 400, waiting on. Only the owner's own account may return
// there, and only a handful of connections are served at once (see LoopbackListener).

#include "base/Async.h"
#include "platform/LoopbackListener.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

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
    platform::LoopbackAnswer respond(const platform::LoopbackRequest& request);

    QByteArray state_;
    platform::LoopbackListener listener_;
};

// Whether `a` and `b` are equal, in a time that depends only on their lengths.
bool sameSecret(const QByteArray& a, const QByteArray& b);

} // namespace lnh::extensions
