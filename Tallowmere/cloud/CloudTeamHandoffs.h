#pragma once

// The outgoing team handoffs of the cloud office centre: the saved records in cloud-office.json,
// their submission as team mail, the server's answers and the one consolidation per director job.

#include "cloud/CloudRecords.h"
#include "cloud/TeamOfficeDispatch.h"
#include "model/CloudAddress.h"
#include "model/RunFailure.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <expected>
#include <optional>

namespace lnh {

class CloudConnection;

class CloudTeamHandoffs {
public:
    explicit CloudTeamHandoffs(CloudConnection& centre) : centre_(centre) {}

    static inline const QString handoffRefused = QStringLiteral(
        "Approve this teammate for outbound handoffs in Team & cloud. Supply a requestID up to 100 bytes and a scoped "
        "prompt up to 16 KB.");

    // What the centre answers as the store's cloud office (see CloudOffice).
    bool hasOutstandingTeamHandoffs(const QSet<QUuid>& jobIDs) const;
    Expected<TeamOfficeDispatch> prepareTeamHandoff(const QUuid& localOfficeID, const QUuid& jobID,
                                                    const QString& reference, const QString& recipientID,
                                                    const QString& prompt);
    QCoro::Task<void> submitTeamHandoff(QString id);
    std::optional<TeamOfficeDispatch> teamDispatch(const QString& id) const;
    // Takes the server's copy of the mail of the handoff `receiptID` and stores its state.
    std::expected<void, CloudOfficeFailure> acceptTeamReply(const CloudTeamMail& mail, const QString& receiptID);
    // The handoff pass of the refresh loop; never fails.
    QCoro::Task<void> reconcileTeamHandoffs();

private:
    // Whether a saved handoff belongs to the current connection, server, member and approvals.
    bool ownsTeamDispatch(const TeamOfficeDispatch& handoff) const;

    CloudConnection& centre_;
    // True only while a handoff pass runs, so that a second one does not start meanwhile.
    bool processingTeam_ = false;
};

} // namespace lnh
