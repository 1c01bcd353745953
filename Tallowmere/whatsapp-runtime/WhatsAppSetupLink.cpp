// Before a number is linked, the transport reviews a proposed setup and provisions it once the
// owner confirmed the review; afterwards it reads whether the device is linked and keeps the sync
// client running, and pairs a new number by QR code.

#include "whatsapp-runtime/WhatsAppLocalTransport.h"

#include "engines/ProcessTransport.h"
#include "model/Json.h"
#include "whatsapp-runtime/WhatsAppClientSession.h"
#include "whatsapp-runtime/WhatsAppLocalQueue.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace lnh {

namespace {

const QString kClientVersion = QStringLiteral("wacli ") + WhatsAppLocalTransport::clientVersion;
const QString kPackageVersion = QStringLiteral("1.0.0");
// The version check's time limit, and how long a review stays good for provisioning.
constexpr std::chrono::seconds kVersionLimit{10};
constexpr double kReviewSeconds = 600;

const QString kReviewAgain = QStringLiteral("Review the current local WhatsApp setup before continuing.");
const QString kAlreadyLinked =
    QStringLiteral("A number is already linked. Check the connection, or unlink it before pairing a different number.");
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

// The package description of the installed client, as a review fingerprints it: its text, not its
// meaning.
QString manifestText(const WhatsAppLocalTransport::Paths& paths)
{
    QFile file(paths.resources + QStringLiteral("/manifest.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw WhatsAppSetupError::unavailable(WhatsAppLocalTransport::clientManifestText(paths));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw WhatsAppSetupError::unavailable(WhatsAppLocalTransport::clientManifestText(paths));
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    if (decode.hasError())
        throw WhatsAppSetupError::unavailable(WhatsAppLocalTransport::clientManifestText(paths));
    return text;
}

} // namespace

QString WhatsAppLocalTransport::draftHash(const WhatsAppSetupDraft& draft)
{
    // Written with its keys sorted at every level (a JSON object keeps them so), so that the
    // fingerprint does not depend on the order the record declares its fields in.
    const QJsonObject sorted = toJson(draft).toObject();
    return WhatsAppLocalQueue::hash(QString::fromUtf8(encodeJson(sorted)));
}

QCoro::Task<WhatsAppSetupReview> WhatsAppLocalTransport::review(WhatsAppSetupDraft draft)
{
    draft.validated();
    requireRuntime();
    // The version check is the one run of the client without the supervisor: it belongs to no
    // setup yet, ends by itself, and its time limit stops it otherwise.
    const QStringList arguments{QStringLiteral("--version")};
    const std::shared_ptr<ProcessTransport> process = ProcessTransport::start(
        paths_.executable, arguments, paths_.resources, environment(paths_.storage), QStringLiteral("WhatsApp"));
    const std::weak_ptr<int> alive = alive_;
    const QByteArray output = co_await capture(process, kVersionLimit, false, QString());
    throwIfGone(alive);
    if (QString::fromUtf8(output).trimmed() != kClientVersion)
        throw WhatsAppSetupError::unavailable(clientVersionText(paths_));

    WhatsAppSetupReview review;
    review.id = QUuid::createUuid();
    review.draft = draft;
    review.gatewayVersion = kClientVersion;
    review.configurationHash = draftHash(draft);
    review.packageHash = WhatsAppLocalQueue::hash(manifestText(paths_));
    review.packageVersion = kPackageVersion;
    review.accountAlreadyOwned = false;
    review.pluginInstalled = true;
    review.changes = QStringList{
        QStringLiteral("Run the wacli linked-device connection installed on this computer."),
        QStringLiteral("Keep session keys and message history in private local app storage."),
        QStringLiteral("Accept text requests only from ") + draft.ownerE164 + QStringLiteral(". Group chats are disabled."),
        QStringLiteral("Return completed office results to your approved conversation."),
    };
    review.created = Date::now();
    co_return review;
}

QCoro::Task<WhatsAppRelayConnection> WhatsAppLocalTransport::provision(WhatsAppSetupReview review)
{
    requireRuntime();
    // What the owner confirmed must still be what is set up: the same draft, the same client
    // package, and seen less than ten minutes ago. The client's version is not run again.
    const bool current = review.configurationHash == draftHash(review.draft)
                         && review.packageHash == WhatsAppLocalQueue::hash(manifestText(paths_))
                         && Date::now().secondsSince(review.created) < kReviewSeconds;
    if (!current)
        throw WhatsAppSetupError::invalid(kReviewAgain);
    queue(review.draft);

    WhatsAppRelayConnection connection;
    connection.draft = review.draft;
    connection.installedVersion = kPackageVersion;
    connection.enabled = true;
    // The code the owner sends from the personal number to prove the link.
    const QString code = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    connection.verificationCode = QStringLiteral("LNH-CONNECT-") + code.left(8);
    co_return connection;
}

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
    const std::weak_ptr<int> alive = alive_;
    const LinkState link = co_await auth(connection.draft);
    throwIfGone(alive);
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

QCoro::Task<WhatsAppLoginQR> WhatsAppLocalTransport::startLogin(WhatsAppRelayConnection connection)
{
    const WhatsAppSetupDraft draft = connection.draft;
    const QString relayID = draft.relayID;
    queue(draft);
    const std::shared_ptr<WhatsAppLocalQueue> journal = queues_.value(relayID);
    const qint64 before = generation(relayID);
    const std::weak_ptr<int> alive = alive_;
    const LinkState link = co_await auth(draft);
    throwIfGone(alive);
    if (generation(relayID) != before)
        throw Cancelled();
    // Pairing discards the linked device's keys: a linked number is refused before anything
    // changes.
    if (link.linked)
        throw WhatsAppSetupError::unavailable(kAlreadyLinked);

    co_await clearForPairing(draft);
    throwIfGone(alive);
    // The new store's messages are read from its beginning, and none is admitted before the new
    // link has connected. The number recorded stays, so that a different one is noticed.
    journal->change([](WhatsAppLocalQueue::Snapshot& snapshot) {
        snapshot.checkpoint = QStringLiteral("beginning");
        snapshot.storeID.reset();
        snapshot.admissionSince.reset();
    });
    const std::shared_ptr<WhatsAppWacliSession> login = start(draft, true);
    co_return co_await firstCode(login);
}

QCoro::Task<bool> WhatsAppLocalTransport::waitLogin(WhatsAppRelayConnection connection, WhatsAppLoginQR)
{
    const WhatsAppRelayStatus current = co_await status(std::move(connection), std::nullopt);
    co_return current.linked && current.connected;
}

} // namespace lnh
