#pragma once

// One request of a REST connection: the path an agent names resolved inside the connection's base
// address, sent once with the connection's authentication headers, without redirects, and read
// within a byte and a time limit.

#include "base/Cancellation.h"
#include "extensions/ExtensionRecords.h"
#include "model/SecretMasking.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

namespace lnh::extensions {

struct RESTLimits {
    // The largest answer body read; a larger one fails.
    qint64 responseBytes = 8 * 1024 * 1024;
    // From sending to the end of the answer, on the monotonic clock (a BootTimer, so tests fire it).
    std::chrono::milliseconds time = std::chrono::seconds(60);
};

// The address of `path` under the connection address `base`. `base` must be https without
// credentials, query or fragment (plain http only on this computer). `path` is read relative to the
// base path, a leading "/" included, and may carry a query; it may not be an absolute address, hold
// "." or ".." segments, backslashes or control characters, or percent-encode ".", "/", "\" or a
// control character, so that the server cannot be led outside the base path by what it decodes.
ExtensionExpected<QUrl> restAddress(const QString& base, const QString& path);

// Checks the method and body of an agent's request against the connection's write policy.
ExtensionExpected<void> checkRESTMethod(const ManagedExtension& entry, const QString& method, bool hasBody);

// Sends one request to `address` with `headers` (the connection's authentication), "Accept:
// application/json" and, with a body, its JSON "Content-Type". Answers {"status", and with a body
// "data" (parsed JSON) or "text" (UTF-8)}. 401 and 403 fail `authentication`; a redirect, any other
// status outside 200-299, binary content, an answer over the byte limit or past the time limit fail
// `unavailable`. Texts of failures have every value of `secrets` masked. Throws Cancelled when
// `cancel` is cancelled.
QCoro::Task<ExtensionExpected<QJsonObject>> sendREST(QUrl address, QByteArray method, std::optional<QJsonObject> body,
                                                     QList<std::pair<QByteArray, QByteArray>> headers,
                                                     QStringList secrets, RESTLimits limits, CancellationToken cancel);

// Failure texts hide the connection's secrets, and whatever else looks like a credential, the way
// every stored text does.
using text::masked;

} // namespace lnh::extensions
