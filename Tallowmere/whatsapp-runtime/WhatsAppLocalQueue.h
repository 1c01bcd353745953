#pragma once

// The message journal of one linked WhatsApp setup, `queue.json` in the setup's private folder.
// It holds every admitted message of the owner as a row that moves from queued through leased and
// accepted to completed (or dismissed), which job took the message and which result answered it,
// and that answer as numbered reply parts, each with its own delivery state. It also keeps the
// transport's sync bookkeeping.
//
// Every change rewrites the whole file atomically before it becomes the journal's state, so no
// caller ever sees a state that is not on disk, and a crash leaves the old file or the new one.
// Used on the main thread only; no file stays open between operations.

#include "base/FunctionRef.h"
#include "model/Date.h"
#include "model/Json.h"
#include "whatsapp/WhatsAppRecords.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

LNH_ENUM(WhatsAppQueuePhase, queued, leased, accepted, completed, dismissed)
LNH_ENUM(WhatsAppDeliveryState, ready, sending, sent, unknown)

class WhatsAppLocalQueue final {
public:
    using Phase = WhatsAppQueuePhase;
    using DeliveryState = WhatsAppDeliveryState;

    // One admitted message; its message's id identifies the row, and its lease token and expiry
    // carry the current lease.
    struct Row {
        WhatsAppInboundMessage message;
        Phase phase = Phase::queued;
        std::optional<QUuid> jobID;
        std::optional<Date> completed;
        std::optional<QString> resultID;
        std::optional<WhatsAppExternalResult> result;
        bool operator==(const Row&) const = default;

        bool isOpen() const { return phase != Phase::completed && phase != Phase::dismissed; }
    };

    // One part of a reply.
    struct Delivery {
        QString id;
        QString inboxID;
        int part = 0;
        QString text;
        DeliveryState state = DeliveryState::ready;
        std::optional<QString> messageID;
        bool operator==(const Delivery&) const = default;
    };

    // The whole content of the file.
    struct Snapshot {
        int version = 1;
        WhatsAppSetupDraft draft;
        Date created;
        std::optional<Date> admissionSince;
        std::optional<QString> linkedNumber;
        QString checkpoint = QStringLiteral("beginning");
        std::optional<QString> storeID;
        QList<Row> rows;
        QList<Delivery> deliveries;
        bool operator==(const Snapshot&) const = default;
    };

    static constexpr qsizetype storageLimit = 40'000'000;
    static constexpr int openRowLimit = 1'000;
    static constexpr int unsentDeliveryLimit = 1'000;
    static constexpr int pullLimit = 10;
    static constexpr double leaseSeconds = 60;
    static constexpr double retentionSeconds = 172'800;
    static constexpr qsizetype partScalars = 3'500;
    static constexpr qsizetype resultLimit = 16'000;

    // Opens the journal at `file` for `draft`, making it when it does not exist yet. A part that
    // was being sent when the program stopped is recorded as uncertain and never sent again.
    // Throws WhatsAppSetupError.
    WhatsAppLocalQueue(QString file, const WhatsAppSetupDraft& draft);

    const QString& file() const { return file_; }
    // The snapshot last written successfully.
    const Snapshot& state() const { return state_; }

    // Applies `mutation` to a copy of the state, writes the copy and only then makes it the state.
    // A copy equal to the state is not written again while the file exists. Throws what the
    // mutation throws, or WhatsAppSetupError; the state then stays as it was.
    void change(FunctionRef<void(Snapshot&)> mutation);

    // Admits a message of the approved sender; a message already held is ignored.
    void ingest(const WhatsAppInboundMessage& message, Date now);
    // Leases up to ten waiting messages, in arrival order. With `verificationText`, only messages
    // whose trimmed text is that code. With `receivedAfter`, a waiting message received at or
    // before that moment is never handed out: it is dismissed instead, so that a message sent
    // before the channel was verified cannot become work afterwards.
    QList<WhatsAppInboundMessage> pull(const std::optional<QString>& verificationText, Date now,
                                       const std::optional<Date>& receivedAfter = std::nullopt);
    // Records the handoff's job as the owner of its leased message.
    void acknowledge(const WhatsAppHandoff& handoff, Date now);
    // Stores the handoff's result as the message's reply parts.
    void complete(const WhatsAppHandoff& handoff);
    // Marks the first part that may go out as being sent and answers it.
    std::optional<Delivery> claimDelivery(const std::optional<QString>& onlyInboxID);
    // Records how the send of a claimed part ended: sent with a receipt, uncertain without one.
    void settle(const QString& deliveryID, const std::optional<QString>& receipt);
    // Discards a leased message that no job took, keeping no text of it.
    void dismiss(const WhatsAppBlockedMessage& blocked);

    WhatsAppRelayStatus status(bool linked, bool connected, const std::optional<QString>& issue,
                               const std::optional<QString>& resultID) const;

    // SHA-256 of the text's UTF-8 bytes in 64 lower-case hexadecimal digits.
    static QString hash(const QString& text);
    // The id of reply part `part` of a message's result.
    static QString deliveryID(const QString& inboxID, const QString& resultID, int part);

private:
    void write(const Snapshot& next);

    QString file_;
    Snapshot state_;
};

LNH_RECORD(WhatsAppLocalQueue::Row, message, phase, jobID, completed, resultID, result)
LNH_RECORD(WhatsAppLocalQueue::Delivery, id, inboxID, part, text, state, messageID)
LNH_RECORD(WhatsAppLocalQueue::Snapshot, version, draft, created, admissionSince, linkedNumber, checkpoint, storeID,
           rows, deliveries)

} // namespace lnh
