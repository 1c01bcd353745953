#pragma once

// Records of remote offices (OpenClaw gateways, Tessik servers, the cloud office) that the office
// document carries on offices and jobs.

#include "model/Json.h"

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

// Kept whole until the Tessik and cloud office clients own them.
struct TessikConnection : StoredObject {};
struct TessikTask : StoredObject {};
struct CloudDelegation : StoredObject {};

} // namespace lnh
