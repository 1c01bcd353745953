#pragma once

// The coordinator's two seams: the transport, which is everything that touches the WhatsApp
// client, its private storage and each setup's message journal; and the office side, the four
// things the channel needs of the office. The coordinator owns its transport and holds the office
// side weakly: the office may go away first, and delivery then stops.

#include "whatsapp/WhatsAppRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

class WhatsAppRelayTransport {
public:
    virtual ~WhatsAppRelayTransport() = default;

    // Every operation but suspend may throw; its errors carry sentences for the owner.
    virtual QCoro::Task<WhatsAppSetupReview> review(WhatsAppSetupDraft draft) = 0;
    virtual QCoro::Task<WhatsAppRelayConnection> provision(WhatsAppSetupReview review) = 0;
    virtual QCoro::Task<WhatsAppLoginQR> startLogin(WhatsAppRelayConnection connection) = 0;
    // True once the separate number is linked; false while still waiting for the scan.
    virtual QCoro::Task<bool> waitLogin(WhatsAppRelayConnection connection, WhatsAppLoginQR qr) = 0;
    virtual QCoro::Task<std::optional<WhatsAppLoginQR>> refreshedQR(WhatsAppRelayConnection connection) = 0;
    virtual QCoro::Task<WhatsAppRelayStatus> status(WhatsAppRelayConnection connection,
                                                   std::optional<QString> resultID) = 0;
    virtual QCoro::Task<QList<WhatsAppInboundMessage>> pull(WhatsAppRelayConnection connection,
                                                            std::optional<QString> verificationText) = 0;
    virtual QCoro::Task<void> acknowledge(WhatsAppRelayConnection connection, WhatsAppHandoff handoff) = 0;
    virtual QCoro::Task<void> complete(WhatsAppRelayConnection connection, WhatsAppHandoff handoff) = 0;
    virtual QCoro::Task<WhatsAppRelayStatus> flush(WhatsAppRelayConnection connection) = 0;
    virtual QCoro::Task<WhatsAppRelayStatus> reconnect(WhatsAppRelayConnection connection) = 0;
    virtual QCoro::Task<void> unlink(WhatsAppRelayConnection connection) = 0;
    virtual QCoro::Task<void> dismiss(WhatsAppRelayConnection connection, WhatsAppBlockedMessage blocked) = 0;
    // Stops and forgets the client sessions and commands of one setup, or of every setup.
    virtual void suspend(const std::optional<QString>& relayID) = 0;
};

// What the channel needs of the office; all on the main thread.
class WhatsAppOfficeJobs {
public:
    virtual ~WhatsAppOfficeJobs() = default;

    virtual bool isCurrentDirector(const QUuid& officeID, const QUuid& directorID) = 0;
    // The job once it is written; throws WhatsAppSetupError.
    virtual QCoro::Task<QUuid> prepareHeldExternalJob(QString key, QUuid agentID, QString title, QString prompt) = 0;
    // Ends once the release is written; throws WhatsAppSetupError.
    virtual QCoro::Task<void> releaseHeldExternalJob(QUuid jobID) = 0;
    virtual std::optional<WhatsAppExternalResult> externalWorkflowResult(const QUuid& jobID) = 0;
};

} // namespace lnh
