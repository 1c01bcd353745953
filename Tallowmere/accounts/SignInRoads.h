#pragma once

// The ways an account of each provider family is signed in through the provider's own tool, run in
// the account's private profile: each drives the flow's phase, message and link while the owner
// finishes in the browser (or pastes a code), and ends with the identity the provider confirmed.
// A road throws for every failure; the flow turns it into the family's one failure line.

#include "accounts/AccountLoginFlow.h"

#include <chrono>

namespace lnh::signin {

// How long the Claude and Grok tools may wait for the owner, counted while the computer sleeps.
inline constexpr std::chrono::milliseconds toolLimit = std::chrono::seconds(300);

// The built-in road of a family: Codex through its app-server, Gemini and Antigravity through
// Google over the agent protocol, Grok through its device sign-in, Claude for every other family.
AccountLoginFlow::Road road(const QString& family);

QCoro::Task<std::optional<AccountIdentity>> codex(QPointer<AccountLoginFlow> flow,
                                                  std::shared_ptr<const AgentEngine> engine, QString executable);
// The agent protocol's own sign-in: the tool signs in with Google in the browser while the flow
// shows any link it prints on standard error. An engine that is no ACP engine signs in as Claude
// accounts do.
QCoro::Task<std::optional<AccountIdentity>> google(QPointer<AccountLoginFlow> flow,
                                                   std::shared_ptr<const AgentEngine> engine, QString executable);
QCoro::Task<std::optional<AccountIdentity>> claude(QPointer<AccountLoginFlow> flow,
                                                   std::shared_ptr<const AgentEngine> engine, QString executable);
QCoro::Task<std::optional<AccountIdentity>> grok(QPointer<AccountLoginFlow> flow,
                                                 std::shared_ptr<const AgentEngine> engine, QString executable);

} // namespace lnh::signin
