#pragma once

#include "cloud/CloudRecords.h"
#include "cloud/TeamOfficeDispatch.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace lnh {

// The cloud office centre as the office store and the office's tools use it: the client of the
// self-hosted team server. The store creates it on first use and owns it for the rest of its life;
// everything here runs on the main thread.
class CloudOffice {
public:
    virtual ~CloudOffice() = default;
    // True while a team handoff dispatched for one of these jobs is still outstanding.
    virtual bool hasOutstandingTeamHandoffs(const QSet<QUuid>& jobIDs) const = 0;

    // ---- The connection -----------------------------------------------------------------------
    // The refresh loop, which the office runtime starts while it starts and stops first when it
    // stops. A centre without one has nothing to do.
    virtual void start() {}
    virtual void stop() {}
    // The team server's address as saved at sign-in; empty before the first one.
    virtual QString teamEndpoint() const = 0;
    // The local user's member id in the last team state; nothing while there is no team state.
    virtual std::optional<QString> teamMemberID() const = 0;
    // The status text of the team connection, as the owner reads it.
    virtual QString status() const = 0;
    // Reads the team state from the server and keeps it; whether that worked.
    virtual QCoro::Task<bool> refresh() = 0;
    // The last team state read from the server; nothing before one was read.
    virtual std::optional<CloudTeamSnapshot> snapshot() const = 0;

    // ---- Team handoffs --------------------------------------------------------------------------
    // The members of the last team state whom the owner approved as recipients of handoffs from
    // that local office, in the team's order; empty while the connection is not usable.
    virtual QList<CloudTeamMember> approvedTeamRecipients(const QUuid& localOfficeID) const = 0;
    // The member ids the owner approved for that local office as saved, whatever the connection.
    virtual QStringList allowedTeamRecipients(const QUuid& localOfficeID) const = 0;
    // Checks a handoff and saves it as a new record, or returns the record saved before under the
    // same receipt when the request is unchanged. Sends nothing. Fails with the owner-facing
    // sentence of the refusal, or with the save's error when the record could not be kept.
    virtual Expected<TeamOfficeDispatch> prepareTeamHandoff(const QUuid& localOfficeID, const QUuid& jobID,
                                                            const QString& reference, const QString& recipientID,
                                                            const QString& prompt) = 0;
    // Posts a saved handoff as team mail once, when it may be sent, and records the outcome on the
    // record (the mail, or the delivery problem). Never fails.
    virtual QCoro::Task<void> submitTeamHandoff(QString id) = 0;
    // The saved handoff with this receipt.
    virtual std::optional<TeamOfficeDispatch> teamDispatch(const QString& id) const = 0;

    // ---- What the store installs ----------------------------------------------------------------
    // Called after every good read of the team state: the store then checks its open cloud work.
    std::function<void()> didRefresh;
    // Asked before a handoff is submitted: whether the director's job may still send. Unset: no
    // handoff is sent.
    std::function<bool(const QUuid& jobID)> teamOriginMaySend;
    // Given the final handoffs of one job: the job that carries their replies to the director, or
    // nothing while it cannot be made yet; an error when it could not be saved.
    // The outcome comes once the job is written.
    std::function<QCoro::Task<Expected<std::optional<QUuid>>>(const QList<TeamOfficeDispatch>& handoffs)>
        teamReplyDelivery;
};

} // namespace lnh
