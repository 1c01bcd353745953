#pragma once

// The identity of a run started on an OpenClaw gateway, recorded before any reply text so that a
// lost result can be looked up later over SSH instead of sending the work a second time.

#include "model/RemoteRecords.h"
#include "model/RunFailure.h"

namespace lnh::openclaw {

// Whether `runID` may be a gateway's run identity: 1 to 200 bytes of UTF-8, each an ASCII letter,
// an ASCII digit, a hyphen or an underscore. It reaches the remote host inside a program's text,
// so nothing else is let through.
bool isValidRunID(const QString& runID);

// The gateway session of a connection's conversation:
// "agent:<agent id, lowercased>:openai-user:lanternhall-<conversation id, lowercase>".
// Fails with the agent id rule's error.
Expected<QString> sessionKey(const OpenClawConnection& connection);

// The record of a run that the gateway named `runID`, started at `startedAt` for `connection`.
// Fails when the identity breaks the rule above, or with the error of the address or agent id rule.
Expected<RemoteRunCorrelation> correlation(const OpenClawConnection& connection, const QString& runID,
                                           Date startedAt);

// Whether `recorded` still belongs to `connection`: the same gateway, agent (in any letter case),
// conversation and SSH profile (white space around it aside).
bool matches(const RemoteRunCorrelation& recorded, const OpenClawConnection& connection);

} // namespace lnh::openclaw
