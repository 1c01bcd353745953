#pragma once

// Reads whether an account is signed in, and as whom, without asking the owner anything. Each
// provider family is read its own way: the Codex tool through a short read-only app-server
// session, the ACP tools through their own handshake, Claude Code through `auth status`, any other
// engine through its own login check. The Codex session also signs an account in, with the owner
// finishing in the browser.

#include "base/Cancellation.h"
#include "engines/AgentEngine.h"
#include "model/AccountRecords.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {
class ProcessTransport;
}

namespace lnh::AccountAuthentication {

// Receives the account's rate-limit usage once, or nothing when it could not be read; only ever
// called for an account that is signed in.
using UsageCallback = std::function<void(const std::optional<AccountUsage>&)>;

// How long a read-only Codex session may take, from the start of the child.
inline constexpr std::chrono::milliseconds codexReadLimit = std::chrono::seconds(15);
// How long a Codex sign-in may take, the owner's time in the browser included.
inline constexpr std::chrono::milliseconds codexSignInLimit = std::chrono::seconds(300);

// What a Codex sign-in reports while it runs.
struct SignInHooks {
    // Once, right after the child has started and before anything is written to it.
    std::function<void(const std::shared_ptr<ProcessTransport>&)> processStarted;
    // The sign-in link the tool returned, once it has passed the Codex link check.
    std::function<void(const QUrl&)> opened;
};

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

// One sign-in session with the Codex app-server of the engine's profile: "initialize", then
// "account/login/start" for a ChatGPT sign-in, whose link goes to `hooks.opened`; once the tool
// reports the sign-in completed, "account/read". The limits and failures are the read's, with
// "Codex did not return a valid sign-in link." for a link the check refuses.
QCoro::Task<AccountIdentity> codexSignIn(std::shared_ptr<const AgentEngine> engine, QString executable,
                                         SignInHooks hooks, CancellationToken cancellation = {},
                                         std::chrono::milliseconds limit = codexSignInLimit);

} // namespace lnh::AccountAuthentication
