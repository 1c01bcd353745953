#pragma once

// Reads whether an account is signed in, and as whom, without asking the owner anything. Each
// provider family is read its own way: the Codex tool through a short read-only app-server
// session, Claude Code through `auth status`, any other engine through its own login check.

#include "base/Cancellation.h"
#include "engines/AgentEngine.h"
#include "model/AccountRecords.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lnh::AccountAuthentication {

// Receives the account's rate-limit usage once, or nothing when it could not be read; only ever
// called for an account that is signed in.
using UsageCallback = std::function<void(const std::optional<AccountUsage>&)>;

// How long a read-only Codex session may take, from the start of the child.
inline constexpr std::chrono::milliseconds codexReadLimit = std::chrono::seconds(15);

// The account's identity. Throws the start failure of the tool, RunFailure (execution) with the
// road's own sentence, the engine's failure, or Cancelled; cancelling stops a Codex child at once.
QCoro::Task<AccountIdentity> inspect(std::shared_ptr<const AgentEngine> engine, QString executable,
                                     UsageCallback usage = {}, CancellationToken cancellation = {});

// One read-only session with the Codex app-server of the engine's profile: "initialize", then
// "account/read", then, for a signed-in account and with a callback, "account/rateLimits/read".
// Only `limit` differs in tests.
QCoro::Task<AccountIdentity> codex(std::shared_ptr<const AgentEngine> engine, QString executable,
                                   UsageCallback usage = {}, CancellationToken cancellation = {},
                                   std::chrono::milliseconds limit = codexReadLimit);

} // namespace lnh::AccountAuthentication
