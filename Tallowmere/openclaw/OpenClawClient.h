#pragma once

// The application's whole client of an OpenClaw gateway: the check of a gateway (its agent list),
// the streamed chat request that hands a message or a delegated task to the remote agent, and the
// texts the owner reads when the gateway answers with a failure. Nothing of a gateway call is
// repeated here: every call makes exactly one request, refuses redirects and leaves retrying to
// its callers, which never resend a chat request.

#include "base/Cancellation.h"
#include "model/Date.h"
#include "model/RemoteRecords.h"
#include "model/RunFailure.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace lnh {

// A request as the client builds it, before a network layer sends it.
struct GatewayRequest {
    QUrl url;
    QByteArray method; // "GET" or "POST"
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // How long the exchange may stay silent.
    std::chrono::milliseconds timeout{0};

    std::optional<QByteArray> header(QByteArrayView name) const;
};

class OpenClawClient {
public:
    // Reply lines accepted per chat call, line breaks not counted. An agent list may not be
    // longer either.
    static constexpr qint64 maximumReplyBytes = 2'000'000;
    // The whole of one call, a streamed reply included. The network layer's own time-out only
    // counts silence, so a reply that keeps trickling would never meet it.
    static constexpr std::chrono::milliseconds wholeCallLimit = std::chrono::seconds(900);
    static constexpr std::chrono::milliseconds agentListTimeout = std::chrono::seconds(20);

    // Called once with the run identity the gateway reports, before any text that follows it.
    using OnCorrelation = std::function<QCoro::Task<>(RemoteRunCorrelation)>;
    // Called with each piece of reply text, exactly as received.
    using OnText = std::function<QCoro::Task<>(QString)>;

    // The gateway address of a connection: the shared address rule, whose refusals the owner
    // answers by fixing the connection (RunFailure, blocked).
    static Expected<QUrl> baseURL(const QString& text);
    // The agent id trimmed of white space and line breaks: 1 to 100 characters, each a letter,
    // mark or digit of any script, a hyphen or an underscore; letter case kept.
    static Expected<QString> validateAgent(const QString& agent);

    // Success for a 2xx status (0 means no HTTP reply), else the owner's text for the status.
    static Expected<void> checkStatus(int status);

    // The chat request for `message`, or the agent list request without one.
    static Expected<GatewayRequest> request(const OpenClawConnection& connection, const std::optional<QString>& token,
                                            const std::optional<QString>& message);

    // The ids of the gateway's agents, in the order it lists them. Throws RunFailure,
    // json::DecodeError for a reply that is not JSON, APITransportError when no reply arrives,
    // and Cancelled.
    QCoro::Task<QStringList> probe(OpenClawConnection connection, std::optional<QString> token,
                                   CancellationToken cancel = {}) const;

    // Hands `message` to the gateway and passes the streamed reply on; returns once the reply has
    // been received completely. Throws like probe(); a failure after the run identity was
    // reported leaves the reply possibly still running on the gateway.
    QCoro::Task<> send(QString message, OpenClawConnection connection, std::optional<QString> token,
                       OnCorrelation onCorrelation, OnText onText, CancellationToken cancel = {}) const;

    // The sentence the owner reads for a call that did not end properly: what the failure says,
    // for a reply that is not JSON the decoder's message (without the path), and "Invalid gateway
    // response." where nothing has words of its own.
    static QString callFailureText(const std::exception_ptr& failure);
};

// The Keychain store of gateway tokens: generic passwords under `service`, the account being the
// connection's credential id. Items that older versions kept under `legacyService` are still read,
// and then copied to the current service; no item is ever deleted here. Every operation takes the
// keychain in turn, one at a time in the whole process, so that a read copying a legacy item and
// a save of the same account cannot cross. Reads ask the user nothing unless the owner asked for
// the read.
class GatewaySecret {
public:
    static inline const QString service = QStringLiteral("local.tallowmere.openclaw.apple");
    static inline const QString legacyService = QStringLiteral("local.tallowmere.openclaw");

    // Stores `token` under the account `id`, replacing what was there. Throws RunFailure
    // (execution) naming the keychain's status.
    static QCoro::Task<> save(QString token, QString id);
    // The token kept for `id`; nothing, without touching the keychain, when there is no id.
    // Throws RunFailure (blocked) when the keychain holds none or refuses. With `allowInteraction`
    // (only when the owner asks, "Authorize Keychain") the keychain may first ask them to unlock
    // it; every other read fails on a locked keychain without asking.
    static QCoro::Task<std::optional<QString>> read(std::optional<QString> id, bool allowInteraction = false);
};

} // namespace lnh
