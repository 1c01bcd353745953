// Before a number is linked, the transport reviews a proposed setup and provisions it once the
// owner confirmed the review; afterwards it reads whether the device is linked and keeps the sync
// client running, and pairs a new number by QR code.

#include "whatsapp-runtime/WhatsAppLocalTransport.h"

#include "whatsapp-runtime/WhatsAppClientSession.h"
#include "whatsapp-runtime/WhatsAppLocalQueue.h"

#include <QRegularExpression>

namespace lnh {

namespace {

const QString kNoValidNumber = QStringLiteral(
    "WhatsApp did not report a valid linked number. Reconnect before allowing this office to receive requests.");
const QString kPersonalNumberLinked = QStringLiteral(
    "You linked your personal sender number. Unlink it below, then link a different registered WhatsApp number for "
    "your Managing Director.");
const QString kDifferentNumberLinked = QStringLiteral(
    "A different WhatsApp number was linked. Unlink this setup first so unfinished replies cannot move to a "
    "different account.");

// A linked device's address, as a whole (not even a final line break may follow): the number (no
// leading zero, 8 to 15 digits), optionally the device's own number after a colon, then the
// user-address domain.
const QRegularExpression& linkedAddress()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([1-9][0-9]{7,14})(:[0-9]{1,5})?")
        + QRegularExpression::escape(WhatsAppInboundMessage::userAddressSuffix)));
    return pattern;
}

} // namespace

QCoro::Task<WhatsAppLocalTransport::LinkState> WhatsAppLocalTransport::auth(WhatsAppSetupDraft draft)
{
    const QStringList command{QStringLiteral("auth"), QStringLiteral("status")};
    const QJsonObject data = co_await run(command, draft, true, 20);
    // Only the boolean true counts; a missing flag, or the text "true", is not a link.
    const QJsonValue authenticated = data.value(QStringLiteral("authenticated"));
    if (!authenticated.isBool() || !authenticated.toBool())
        co_return LinkState{};
    const QJsonValue address = data.value(QStringLiteral("linked_jid"));
    const QRegularExpressionMatch match = linkedAddress().match(address.toString());
    if (!address.isString() || !match.hasMatch())
        throw WhatsAppSetupError::unavailable(kNoValidNumber);
    co_return LinkState{true, u'+' + match.captured(1)};
}

QCoro::Task<WhatsAppRelayStatus> WhatsAppLocalTransport::status(WhatsAppRelayConnection connection,
                                                               std::optional<QString> resultID)
{
    const QString relayID = connection.draft.relayID;
    queue(connection.draft);
    const std::shared_ptr<WhatsAppLocalQueue> journal = queues_.value(relayID);
    const qint64 before = generation(relayID);
    const LinkState link = co_await auth(connection.draft);
    // A suspend meanwhile (sleep, a new login, reconnect, unlink) must not start the client again.
    if (generation(relayID) != before)
        throw Cancelled();

    if (link.linked) {
        const WhatsAppLocalQueue::Snapshot& state = journal->state();
        std::optional<QString> refusal;
        if (link.number == state.draft.ownerE164)
            refusal = kPersonalNumberLinked;
        else if (state.linkedNumber && link.number != state.linkedNumber)
            refusal = kDifferentNumberLinked;
        if (refusal) {
            // The session stays the setup's, but no longer runs: nothing is received or sent.
            if (const auto session = sessions_.value(relayID))
                session->stop();
            co_return journal->status(false, false, refusal, resultID);
        }
        start(connection.draft, false);
    }

    const std::shared_ptr<WhatsAppWacliSession> session = sessions_.value(relayID);
    const bool connected = link.linked && session && session->connected();
    // Messages count from the moment this pairing first connected; a new login starts over.
    if (connected && !journal->state().admissionSince) {
        const Date now = Date::now();
        const QString number = *link.number;
        journal->change([&](WhatsAppLocalQueue::Snapshot& snapshot) {
            snapshot.admissionSince = now;
            snapshot.linkedNumber = number;
        });
    }
    co_return journal->status(link.linked, connected, session ? session->issue() : std::nullopt, resultID);
}

} // namespace lnh
