#pragma once

// What the extension centre asks of the runtime that runs the clients of MCP servers and REST
// connections: stop an entry's client, check an entry, sign in with OAuth, call a tool and send a
// request. The centre owns one runtime for its whole life; everything runs on the main thread.

#include "base/Cancellation.h"
#include "extensions/ExtensionRecords.h"
#include "platform/LinkOpener.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class ExtensionRuntime {
public:
    virtual ~ExtensionRuntime() = default;

    // Ends the entry's client, its pending start, requests and sign-in; late replies of the old
    // client are ignored. Harmless for an id without a client.
    virtual void stop(const QString& id) = 0;

    // Starts the entry afresh in `folder` and answers the tools it offers (none for a skill or a
    // REST connection). `authentication` failures mean the service refused the credentials.
    // Throws Cancelled when `cancel` is cancelled.
    virtual QCoro::Task<ExtensionExpected<QList<ExtensionTool>>> test(ManagedExtension entry, QString folder,
                                                                       CancellationToken cancel) = 0;
    // Signs in through the browser; answers secret name → reference of what it stored. The sign-in
    // page is told to `shown` while the sign-in waits for it; one that no browser took fails the
    // sign-in without `shown`.
    virtual QCoro::Task<ExtensionExpected<QMap<QString, QString>>> signIn(ManagedExtension entry,
                                                                          platform::SignInPageShown shown) = 0;
    // "tools/call" of one tool of an MCP entry; answers the result object as received.
    virtual QCoro::Task<ExtensionExpected<QJsonObject>> call(ManagedExtension entry, QString tool, QJsonObject arguments,
                                                             QString folder, CancellationToken cancel) = 0;
    // One request of a REST entry under its base address; answers {"status", "data" or "text"}.
    virtual QCoro::Task<ExtensionExpected<QJsonObject>> request(ManagedExtension entry, QString path, QString method,
                                                                std::optional<QJsonObject> body, QString folder,
                                                                CancellationToken cancel) = 0;
};

namespace extensions {

// The runtime of a build that cannot run MCP servers or REST connections yet: stopping does
// nothing, everything else fails `unavailable`.
std::shared_ptr<ExtensionRuntime> unavailableRuntime();

} // namespace extensions

} // namespace lnh
