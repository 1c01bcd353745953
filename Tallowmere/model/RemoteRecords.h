#pragma once

// Records of remote offices (OpenClaw gateways, Tessik servers, the cloud office) that the office
// document carries on offices and jobs.

#include "model/Json.h"
#include "model/TessikRecords.h"

namespace lnh {

// The recorded identity of a run started on a remote office.
struct RemoteRunCorrelation {
    QString gateway;
    QString agent;
    QUuid conversationID;
    std::optional<QString> sshProfile;
    QString sessionKey;
    QString runID;
    Date startedAt;
    bool operator==(const RemoteRunCorrelation&) const = default;
};
LNH_RECORD(RemoteRunCorrelation, gateway, agent, conversationID, sshProfile, sessionKey, runID, startedAt)

struct OpenClawConnection {
    QString gateway;
    QString agent;
    std::optional<QString> credentialID;
    QUuid conversationID = newID();
    std::optional<QString> leadName;
    std::optional<QString> sshProfile;
    bool operator==(const OpenClawConnection&) const = default;
};
LNH_RECORD(OpenClawConnection, gateway, agent, credentialID, conversationID, leadName, sshProfile)

// One message of the conversation with a remote office's lead.
struct RemoteMessage {
    QUuid id = newID();
    QString role; // "user" or "assistant"
    QString text;
    Date date = Date::now();
    bool pending = false;
    bool failed = false;
    std::optional<RemoteRunCorrelation> remoteRun;
    std::optional<bool> recoveryPending;
    std::optional<qint64> recoveryAttempts;
    std::optional<bool> recoverySuppressed;
    bool operator==(const RemoteMessage&) const = default;
};
LNH_RECORD(RemoteMessage, id, role, text, date, pending, failed, remoteRun, recoveryPending, recoveryAttempts,
           recoverySuppressed)

// The receipt of one piece of work that a managing director handed to an agent of a cloud office.
// `id` is the director's job id (upper-case UUID text), a colon and the director's reference; it is
// also the request id the team server sees, so a retry never makes a second task. `endpoint` and
// `memberID` name the team connection it was prepared under: the store touches it only while the
// connection still matches. `status` is "submitting" until the server's first answer, then the
// server's task status; "done", "failed", "stopped" and "interrupted" are final.
struct CloudDelegation {
    QString id;
    QString endpoint;
    QString memberID;
    QString cloudOfficeID;
    QString cloudAgentID;
    QString prompt;
    std::optional<QString> taskID;
    QString status;
    QString output;
    QString error;
    std::optional<QUuid> reportJobID;
    bool operator==(const CloudDelegation&) const = default;
};
LNH_RECORD(CloudDelegation, id, endpoint, memberID, cloudOfficeID, cloudAgentID, prompt, taskID, status, output, error,
           reportJobID)

// Whether a cloud task has ended; a task in any other status is still going.
inline bool isFinalCloudStatus(const QString& status)
{
    return status == QLatin1StringView("done") || status == QLatin1StringView("failed")
           || status == QLatin1StringView("stopped") || status == QLatin1StringView("interrupted");
}

} // namespace lnh
