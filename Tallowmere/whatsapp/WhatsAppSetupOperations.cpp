#include "base/Cancellation.h"
#include "base/Failure.h"
#include "base/FunctionRef.h"
#include "whatsapp/WhatsAppCoordinator.h"

#include "model/Date.h"
#include "platform/BootTimer.h"

#include <QLoggingCategory>
#include <QPointer>

#include <chrono>
#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcWhatsAppCoordinator)

namespace lnh {

namespace {

using namespace std::chrono_literals;

// A review older than this must be made again before anything is installed from it.
constexpr double reviewLifetimeSeconds = 600;
// Lets the stopped client session end before the logout runs against the same store. Counted on
// the clock that keeps running while the computer sleeps.
constexpr std::chrono::milliseconds pauseBeforeLogout = 350ms;

const QString reviewExpiredText =
    QStringLiteral("The setup review expired. Review the local connection again before continuing.");
const QString differentIdentityText =
    QStringLiteral("The local connection returned a different identity. Setup has stopped.");
const QString alreadyLinkedText = QStringLiteral(
    "A number is already linked. Check the connection, or unlink it before pairing a different number.");
const QString resumeBeforeReconnectText = QStringLiteral("Resume this connection before reconnecting.");
const QString unexpectedFailureText =
    QStringLiteral("The local WhatsApp connection failed unexpectedly. Try again in this window.");
const QString linkedIdentitySuffix = QStringLiteral("@lid");

// The sentence the owner reads for a failed step of an owner operation. A stopped step says so; a
// failure without a sentence of its own goes to the log.
QString operationFailureText(const std::exception_ptr& failure)
{
    if (isCancellation(failure))
        return exceptionMessage(failure).value_or(QString());
    if (const QString sentence = failureText(failure, QString()); !sentence.isEmpty())
        return sentence;
    if (const std::optional<QString> message = exceptionMessage(failure))
        qCWarning(lcWhatsAppCoordinator) << "A WhatsApp operation failed:" << qUtf8Printable(*message);
    else
        qCWarning(lcWhatsAppCoordinator) << "A WhatsApp operation failed without an error text.";
    return unexpectedFailureText;
}

// "LNH-CONNECT-" and eight upper-case hexadecimal digits of a new random identity.
QString newVerificationCode()
{
    const QString digits = newID().toString(QUuid::Id128).toUpper();
    return QStringLiteral("LNH-CONNECT-") + digits.left(8);
}

std::optional<WhatsAppRelayConnection> savedConnection(const WhatsAppLocalState& state, const QString& relayID)
{
    for (const WhatsAppRelayConnection& connection : state.connections) {
        if (connection.id() == relayID)
            return connection;
    }
    return std::nullopt;
}

// Applies `change` to the first saved connection with `relayID`; without one nothing changes.
void changeConnection(WhatsAppLocalState& state, const QString& relayID,
                      FunctionRef<void(WhatsAppRelayConnection&)> change)
{
    for (WhatsAppRelayConnection& connection : state.connections) {
        if (connection.id() == relayID) {
            change(connection);
            return;
        }
    }
}

// WhatsApp confirmed every part of the reply, and the link is up.
bool confirmationDelivered(const WhatsAppRelayStatus& status)
{
    if (!status.ready || !status.linked || !status.connected || !status.scopeVerified || !status.delivery)
        return false;
    const WhatsAppDeliveryReceipt& delivery = *status.delivery;
    return delivery.state == QLatin1String("sent") && delivery.partCount >= 1
        && delivery.messageReceiptCount == delivery.partCount;
}

} // namespace

QCoro::Task<void> WhatsAppCoordinator::prepareReview(WhatsAppSetupDraft draft)
{
    if (busy_ || !readable_)
        co_return;
    setBusy(true);
    setIssue(std::nullopt);
    try {
        setReview(std::nullopt);
        setQR(std::nullopt);
        const WhatsAppSetupDraft validated = draft.validated();
        WhatsAppSetupReview review = co_await transport().review(validated);
        setReview(std::move(review));
    } catch (...) {
        setIssue(operationFailureText(std::current_exception()));
    }
    setBusy(false);
}

QCoro::Task<void> WhatsAppCoordinator::installReviewedSetup()
{
    if (busy_ || !review_ || !readable_)
        co_return;
    setBusy(true);
    setIssue(std::nullopt);
    try {
        const WhatsAppSetupReview review = *review_;
        // A review dated in the future is still valid.
        if (Date::now().secondsSince(review.created) >= reviewLifetimeSeconds)
            throw WhatsAppSetupError::invalid(reviewExpiredText);
        const WhatsAppRelayConnection installed = co_await transport().provision(review);
        if (installed.draft != review.draft)
            throw WhatsAppSetupError::unavailable(differentIdentityText);
        // An office has one setup: a new one replaces the office's previous one.
        mutate([&](WhatsAppLocalState& state) {
            state.connections.removeIf([&](const WhatsAppRelayConnection& connection) {
                return connection.draft.officeID == installed.draft.officeID;
            });
            state.connections.append(installed);
        });
        setReview(std::nullopt);
        WhatsAppRelayStatus status = co_await transport().status(installed, std::nullopt);
        setStatus(installed.id(), std::move(status));
    } catch (...) {
        setIssue(operationFailureText(std::current_exception()));
    }
    setBusy(false);
}

QCoro::Task<void> WhatsAppCoordinator::beginLogin(WhatsAppRelayConnection connection)
{
    if (busy_ || !readable_)
        co_return;
    setBusy(true);
    setIssue(std::nullopt);
    try {
        setQR(std::nullopt);
        // A linked setup refuses a new pairing; asking first keeps its link and its verification,
        // which the reset below would otherwise clear before the refusal.
        WhatsAppRelayStatus status = co_await transport().status(connection, std::nullopt);
        const bool linked = status.linked;
        setStatus(connection.id(), std::move(status));
        if (linked)
            throw WhatsAppSetupError::unavailable(alreadyLinkedText);

        const QString code = newVerificationCode();
        mutate([&](WhatsAppLocalState& state) {
            changeConnection(state, connection.id(), [&](WhatsAppRelayConnection& saved) {
                saved.linkedAt.reset();
                saved.verifiedAt.reset();
                saved.verificationCode = code;
                saved.verificationInboxID.reset();
                saved.verificationJobID.reset();
                saved.verificationHandoff.reset();
                saved.verifiedPeer.reset();
            });
        });
        WhatsAppLoginQR qr = co_await transport().startLogin(connection);
        setQR(std::move(qr));
    } catch (...) {
        setIssue(operationFailureText(std::current_exception()));
    }
    setBusy(false);
}

QCoro::Task<void> WhatsAppCoordinator::checkLogin(WhatsAppRelayConnection connection)
{
    if (busy_ || !qr_ || !readable_)
        co_return;
    setBusy(true);
    setIssue(std::nullopt);
    try {
        const WhatsAppLoginQR shown = *qr_;
        const bool linked = co_await transport().waitLogin(connection, shown);
        if (linked) {
            const Date now = Date::now();
            mutate([&](WhatsAppLocalState& state) {
                changeConnection(state, connection.id(), [&](WhatsAppRelayConnection& saved) { saved.linkedAt = now; });
            });
            setQR(std::nullopt);
        } else {
            // The session's latest code; none leaves the one on screen.
            std::optional<WhatsAppLoginQR> refreshed = co_await transport().refreshedQR(connection);
            if (refreshed)
                setQR(std::move(refreshed));
        }
        WhatsAppRelayStatus status = co_await transport().status(connection, std::nullopt);
        setStatus(connection.id(), std::move(status));
    } catch (...) {
        setIssue(operationFailureText(std::current_exception()));
    }
    setBusy(false);
}

QCoro::Task<void> WhatsAppCoordinator::checkConnection(WhatsAppRelayConnection connection)
{
    if (busy_)
        co_return;
    // A paused setup's session is stopped; asking the client would start it again.
    if (!connection.enabled) {
        markDisconnected(connection.id());
        co_return;
    }
    setBusy(true);
    setIssue(std::nullopt);
    try {
        WhatsAppRelayStatus status = co_await transport().status(connection, std::nullopt);
        setStatus(connection.id(), std::move(status));
    } catch (...) {
        setIssue(operationFailureText(std::current_exception()));
    }
    setBusy(false);
}

QCoro::Task<void> WhatsAppCoordinator::reconnect(WhatsAppRelayConnection connection)
{
    // A remote-host setup can only be removed.
    if (busy_ || !connection.isLocal())
        co_return;
    setBusy(true);
    setIssue(std::nullopt);
    setQR(std::nullopt);
    try {
        const std::optional<WhatsAppRelayConnection> saved = savedConnection(state_, connection.id());
        if (!saved || !saved->enabled)
            throw WhatsAppSetupError::invalid(resumeBeforeReconnectText);
        WhatsAppRelayStatus status = co_await transport().reconnect(connection);
        setStatus(connection.id(), std::move(status));
    } catch (...) {
        setIssue(operationFailureText(std::current_exception()));
    }
    setBusy(false);
}

QCoro::Task<void> WhatsAppCoordinator::unlink(WhatsAppRelayConnection connection)
{
    if (busy_ || !readable_)
        co_return;
    setBusy(true);
    setIssue(std::nullopt);
    setQR(std::nullopt);
    const QString relayID = connection.id();
    // Paused first, so that nothing is delivered while the logout runs. A pause that cannot be
    // saved shows its issue and the unlink goes on.
    setDeliveryEnabled(relayID, false);
    try {
        if (connection.isLocal()) {
            const QPointer<WhatsAppCoordinator> self(this);
            co_await platform::bootSleep(pauseBeforeLogout);
            if (!self)
                co_return;
            // A failed logout leaves the setup saved and paused, so the owner can try again.
            co_await transport().unlink(connection);
        }
        // Jobs made from the setup's messages stay; the setup's own records go with it.
        mutate([&](WhatsAppLocalState& state) {
            state.connections.removeIf(
                [&](const WhatsAppRelayConnection& saved) { return saved.id() == relayID; });
            if (state.blockedMessages)
                state.blockedMessages->remove(relayID);
            state.handoffs.removeIf([&](const WhatsAppHandoff& handoff) { return handoff.relayID == relayID; });
        });
        if (statuses_.remove(relayID) > 0)
            Q_EMIT statusesChanged();
    } catch (...) {
        setIssue(operationFailureText(std::current_exception()));
    }
    setBusy(false);
}

QCoro::Task<void> WhatsAppCoordinator::dismissBlockedMessage(WhatsAppRelayConnection connection)
{
    if (busy_ || !state_.blockedMessages || !state_.blockedMessages->contains(connection.id()))
        co_return;
    const WhatsAppBlockedMessage blocked = state_.blockedMessages->value(connection.id());
    setBusy(true);
    try {
        co_await transport().dismiss(connection, blocked);
        // Delivery stays paused: the owner resumes it.
        mutate([&](WhatsAppLocalState& state) {
            if (state.blockedMessages)
                state.blockedMessages->remove(connection.id());
        });
        setIssue(std::nullopt);
    } catch (...) {
        setIssue(operationFailureText(std::current_exception()));
    }
    setBusy(false);
}

bool WhatsAppCoordinator::canDeliver(const WhatsAppRelayConnection& connection) const
{
    if (!connection.isLocal() || passCancel_.isCancelled())
        return false;
    const std::optional<WhatsAppRelayConnection> saved = [&]() -> std::optional<WhatsAppRelayConnection> {
        for (const WhatsAppRelayConnection& candidate : state_.connections)
            if (candidate.id() == connection.id())
                return candidate;
        return std::nullopt;
    }();
    if (!saved || !saved->enabled)
        return false;
    const std::shared_ptr<WhatsAppOfficeJobs> office = jobs();
    return office && office->isCurrentDirector(connection.draft.officeID, connection.draft.directorID);
}

QCoro::Task<void> WhatsAppCoordinator::verify(WhatsAppRelayConnection connection, WhatsAppInboundMessage message)
{
    const QString relayID = connection.id();
    const std::optional<WhatsAppRelayConnection> saved = savedConnection(state_, relayID);
    // Another message started the verification already; this one changes nothing.
    if (saved && saved->verificationInboxID && *saved->verificationInboxID != message.id)
        co_return;

    // The job identity only names the confirmation reply in the journal; no office job exists.
    const QUuid jobID = saved && saved->verificationJobID ? *saved->verificationJobID : newID();
    WhatsAppHandoff handoff;
    handoff.relayID = relayID;
    handoff.inboxID = message.id;
    handoff.leaseToken = message.leaseToken;
    handoff.jobID = jobID;
    handoff.phase = WhatsAppHandoffPhase::held;
    handoff.result = WhatsAppExternalResult{
        WhatsAppExternalOutcome::done,
        connection.draft.directorName
            + QStringLiteral(" is connected to Lanternhall. Your messages are handled by your local office while the "
                             "app is running and this computer is awake.")};
    handoff.resultID = jobID.toString(QUuid::WithoutBraces).toLower() + QStringLiteral("-verification");
    // A linked-identity chat hides the number behind it: only the one the code came from may
    // speak for the owner later.
    std::optional<QString> peer;
    if (message.chat && message.chat->endsWith(linkedIdentitySuffix))
        peer = message.chat;

    mutate([&](WhatsAppLocalState& state) {
        changeConnection(state, relayID, [&](WhatsAppRelayConnection& target) {
            target.verificationInboxID = message.id;
            target.verificationJobID = jobID;
            target.verificationHandoff = handoff;
            target.verifiedPeer = peer;
        });
    });
    if (const std::optional<WhatsAppRelayConnection> updated = savedConnection(state_, relayID))
        co_await advanceVerification(*updated);
}

QCoro::Task<void> WhatsAppCoordinator::advanceVerification(WhatsAppRelayConnection connection)
{
    if (!canDeliver(connection))
        co_return;
    const std::optional<WhatsAppHandoff> handoff = connection.verificationHandoff;
    if (!handoff || !handoff->resultID)
        co_return;
    const QString relayID = connection.id();

    // Each step is repeatable: a later call goes on from what the journal holds. Delivery is
    // checked again after every wait, so a pause or a change of director stops at the next step.
    co_await transport().acknowledge(connection, *handoff);
    if (!canDeliver(connection))
        co_return;
    co_await transport().complete(connection, *handoff);
    if (!canDeliver(connection))
        co_return;
    co_await transport().flush(connection);
    if (!canDeliver(connection))
        co_return;
    WhatsAppRelayStatus status = co_await transport().status(connection, handoff->resultID);
    setStatus(relayID, status);
    if (!canDeliver(connection) || !confirmationDelivered(status))
        co_return;
    const Date now = Date::now();
    mutate([&](WhatsAppLocalState& state) {
        changeConnection(state, relayID, [&](WhatsAppRelayConnection& target) { target.verifiedAt = now; });
    });
}

} // namespace lnh
