#pragma once

// One team handoff that the managing director of a local office made through the team server: the
// durable intent, saved before anything is sent, with its progress and the job that finally
// carried the replies back to the director. The cloud office centre keeps the list of them in
// `cloud-office.json`.

#include "model/Json.h"

#include <optional>

namespace lnh {

struct TeamOfficeDispatch {
    // The receipt: the director's job id as canonical upper-case text, ":", the agent's requestID
    // exactly as given. It is the one identity under which the team server ever sees the handoff.
    QString id;
    QString endpoint; // the team server of the connection that made it
    QString memberID; // the local user's member id on that connection
    QUuid localOfficeID;
    QUuid localJobID;
    QString recipientID;
    QString recipientName; // as the team named the recipient when the handoff was made
    QString prompt;        // trimmed
    std::optional<QString> mailID;
    QString state; // "submitting", then the mail's state; "done" and "revoked" are final
    QString response;
    QString error; // the last delivery problem
    std::optional<QUuid> reportJobID;

    bool operator==(const TeamOfficeDispatch&) const = default;

    bool isFinal() const { return state == QLatin1StringView("done") || state == QLatin1StringView("revoked"); }

    // The receipt of a handoff that `jobID` makes under the agent's reference.
    static QString receiptID(const QUuid& jobID, QStringView requestID);
    // The agent's reference inside a receipt: everything after the job id and its colon.
    QString requestID() const;
};
LNH_RECORD(TeamOfficeDispatch, id, endpoint, memberID, localOfficeID, localJobID, recipientID, recipientName, prompt,
           mailID, state, response, error, reportJobID)

} // namespace lnh
