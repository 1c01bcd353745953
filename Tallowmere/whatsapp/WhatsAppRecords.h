#pragma once

// The records of the WhatsApp channel: the saved channel state (`WhatsApp/state.json` beside
// `office.json`), a setup's draft and its review, the installed connection, received messages and
// the handoffs that turn them into office jobs, messages refused for their size, link and
// delivery status, the login QR and the channel's error. Records that are saved read strictly:
// a missing required key, a wrong type or an unknown enumeration text makes the whole document
// unreadable.

#include "base/Failure.h"
#include "model/Date.h"
#include "model/Json.h"
#include "model/WorkRecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <optional>

namespace lnh {

// The remote host of a setup of the remote-host kind, which is no longer run: such a draft is
// only recognised, disabled and offered for removal. A local draft fills it with its office.
struct WhatsAppDirectSSH {
    QString hostname;
    QString user;
    int port = 0;
    QString identityFile;
    QString knownHostsFile;
    QString fingerprint;
    bool operator==(const WhatsAppDirectSSH&) const = default;
};
LNH_RECORD(WhatsAppDirectSSH, hostname, user, port, identityFile, knownHostsFile, fingerprint)

struct WhatsAppRelayHost {
    QUuid id;
    QString name;
    QString sshProfile;
    QString gateway;
    std::optional<WhatsAppDirectSSH> directSSH;
    bool operator==(const WhatsAppRelayHost&) const = default;
};
LNH_RECORD(WhatsAppRelayHost, id, name, sshProfile, gateway, directSSH)

// What the owner asks to set up.
struct WhatsAppSetupDraft {
    static inline const QString localTransportMode = QStringLiteral("local-linked-device-v1");

    WhatsAppRelayHost host;
    std::optional<QString> transportMode;
    QString relayID;
    QString accountID;
    QString remoteAgentID;
    QUuid officeID;
    QUuid directorID;
    QString directorName;
    QUuid clientID;
    QString ownerE164;
    bool operator==(const WhatsAppSetupDraft&) const = default;

    bool isLocal() const { return transportMode == localTransportMode; }
    // The draft of a local setup for an office and its managing director.
    static WhatsAppSetupDraft local(const QUuid& officeID, const QUuid& directorID, const QString& directorName,
                                    const QUuid& clientID, const QString& ownerE164);
    // Checks the draft and answers a copy with the owner's number trimmed. Throws WhatsAppSetupError.
    WhatsAppSetupDraft validated() const;
};
LNH_RECORD(WhatsAppSetupDraft, host, transportMode, relayID, accountID, remoteAgentID, officeID, directorID,
           directorName, clientID, ownerE164)

// How far the road from a message to its office job and back has come, in the only order it moves.
LNH_ENUM(WhatsAppHandoffPhase, held, acknowledged, released, replyQueued)

// One received message turned into an office job, and the state of its reply.
struct WhatsAppHandoff {
    using Phase = WhatsAppHandoffPhase;

    QString relayID;
    QString inboxID;
    QString leaseToken;
    QUuid jobID;
    Phase phase = Phase::held;
    std::optional<WhatsAppExternalResult> result;
    std::optional<QString> resultID;
    bool operator==(const WhatsAppHandoff&) const = default;

    // `relayID`:`inboxID`, the key the coordinator finds a handoff by.
    QString id() const { return relayID + u':' + inboxID; }
};
LNH_RECORD(WhatsAppHandoff, relayID, inboxID, leaseToken, jobID, phase, result, resultID)

// A received message refused for its size, waiting for the owner to discard it.
struct WhatsAppBlockedMessage {
    QString inboxID;
    QString leaseToken;
    QString reason;
    bool operator==(const WhatsAppBlockedMessage&) const = default;
};
LNH_RECORD(WhatsAppBlockedMessage, inboxID, leaseToken, reason)

// One installed setup, identified by its draft's relayID.
struct WhatsAppRelayConnection {
    WhatsAppSetupDraft draft;
    QString installedVersion;
    std::optional<Date> linkedAt;
    std::optional<Date> verifiedAt;
    bool enabled = true;
    QString verificationCode;
    std::optional<QString> verificationInboxID;
    std::optional<QUuid> verificationJobID;
    std::optional<WhatsAppHandoff> verificationHandoff;
    // The linked-identity chat ("…@lid") the verification code came from. Once verified, no
    // other linked-identity chat counts as the owner's; absent when the code came from the
    // owner's number itself.
    std::optional<QString> verifiedPeer;
    bool operator==(const WhatsAppRelayConnection&) const = default;

    const QString& id() const { return draft.relayID; }
    // A connection of the remote-host kind is only recognised, kept disabled and offered for removal.
    bool isLocal() const { return draft.isLocal(); }
};
LNH_RECORD(WhatsAppRelayConnection, draft, installedVersion, linkedAt, verifiedAt, enabled, verificationCode,
           verificationInboxID, verificationJobID, verificationHandoff, verifiedPeer)

// The document `WhatsApp/state.json`.
struct WhatsAppLocalState {
    int version = 1;
    std::optional<QUuid> clientID;
    QList<WhatsAppRelayConnection> connections;
    QList<WhatsAppHandoff> handoffs;
    // At most one per setup, keyed by relayID; unset and empty both mean none.
    std::optional<QMap<QString, WhatsAppBlockedMessage>> blockedMessages;

    static constexpr int currentVersion = 1;
};
LNH_RECORD(WhatsAppLocalState, version, clientID, connections, handoffs, blockedMessages)

// The result of checking a draft, shown to the owner before installing. Never saved.
struct WhatsAppSetupReview {
    QUuid id;
    WhatsAppSetupDraft draft;
    QString gatewayVersion;
    QString configurationHash;
    QString packageHash;
    QString packageVersion;
    bool accountAlreadyOwned = false;
    bool pluginInstalled = true;
    QStringList changes;
    Date created;
    std::optional<QString> capabilityReviewToken;
    bool acknowledgeInstallWarning = false;
    std::optional<QString> additionalReview;
    bool operator==(const WhatsAppSetupReview&) const = default;
};

// Delivery of one reply. Never saved.
struct WhatsAppDeliveryReceipt {
    QString state; // "sent", "pending", "unknown" or "not_found"
    int messageReceiptCount = 0;
    int partCount = 0;
    bool operator==(const WhatsAppDeliveryReceipt&) const = default;
};

// One setup's link and journal status at one moment. Never saved.
struct WhatsAppRelayStatus {
    QString version;
    bool ready = true;
    bool linked = false;
    bool connected = false;
    QString accountID;
    QMap<QString, int> counts;
    int deliveryUnknown = 0;
    bool scopeVerified = true;
    Date checkedAt;
    std::optional<WhatsAppDeliveryReceipt> delivery;
    std::optional<QString> issue;
    bool operator==(const WhatsAppRelayStatus&) const = default;
};

// One received message as the journal hands it out. Times are milliseconds since 1970.
struct WhatsAppInboundMessage {
    // How an ordinary WhatsApp user's chat address ends: the number's digits, then this.
    static inline const QString userAddressSuffix = QStringLiteral("@s.whatsapp.net");
    // The longest request text the channel takes, in UTF-8 bytes.
    static constexpr qsizetype maximumTextBytes = 28'000;

    QString id;
    QString accountId;
    QString peer;
    QString messageId;
    QString text;
    double receivedAt = 0;
    QString leaseToken;
    double leaseExpiresAt = 0;
    // The chat the message was written in, as the client names it. A linked-identity chat
    // ("…@lid") hides the number, so verification keeps the one the code came from and later
    // admits no other.
    std::optional<QString> chat;
    bool operator==(const WhatsAppInboundMessage&) const = default;

    // Whether this leased message may be acted on for the setup. Throws WhatsAppSetupError.
    void validate(const WhatsAppSetupDraft& draft) const;
};
LNH_RECORD(WhatsAppInboundMessage, id, accountId, peer, messageId, text, receivedAt, leaseToken, leaseExpiresAt, chat)

// The QR code offered for linking; made only through `make`, which checks it.
struct WhatsAppLoginQR {
    QString sessionKey;
    QByteArray png;
    QString dataURL;
    Date created;
    bool operator==(const WhatsAppLoginQR&) const = default;

    // Throws WhatsAppSetupError.
    static WhatsAppLoginQR make(const QString& sessionKey, const QString& dataURL, Date created);
};

// The channel's error: a complete sentence for the owner.
class WhatsAppSetupError : public std::exception, public Failure {
public:
    enum class Kind { invalid, unavailable };

    static WhatsAppSetupError invalid(QString text) { return {Kind::invalid, std::move(text)}; }
    static WhatsAppSetupError unavailable(QString text) { return {Kind::unavailable, std::move(text)}; }

    Kind kind() const { return kind_; }
    const QString& errorDescription() const { return text_; }
    QString localizedDescription() const override { return text_; }
    const char* what() const noexcept override { return "WhatsApp setup error"; }

private:
    WhatsAppSetupError(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    QString text_;
};

} // namespace lnh
