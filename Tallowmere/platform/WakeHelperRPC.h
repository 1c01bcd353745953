#pragma once

// The application's road to the privileged wake helper, the only program that changes the
// computer's repeating wake: one connection to the helper's socket per call, one request and one
// reply, trusted only when root holds the other end. Reading the schedule needs no privilege: the
// application runs the power-schedule command itself, from its own installation.

#include "WakeWire.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>
#include <optional>

namespace lnh::WakeHelperRPC {

inline constexpr std::chrono::seconds replyTimeout {25};

// Where the helper's socket unit for the running user listens.
QString socketPath();

// One call: a ping without a request, else a change with the request's bytes. The reply is the
// helper's document, to be checked by its `validatedSnapshot()`. Fails without a helper at the
// socket, when root does not hold its end (`untrustedIdentity`), when the connection ends before
// the whole reply, without a reply within `replyTimeout` (`timeout`), with a reply over
// the wire's reply limit (`invalidRequest`) and with a reply that is not a reply (`unreadable`).
QCoro::Task<std::expected<WakeHelperReply, WakeFailure>> call(std::optional<QByteArray> request, QString socket = socketPath());

} // namespace lnh::WakeHelperRPC

namespace lnh::platform {

// The power-schedule command of the running installation, derived from the real path of the
// running executable: <bin>/../libexec/lanternhall/lnh-power-schedule for an installed app,
// <build>/lnh-power-schedule for a build tree. Empty when neither is an executable file.
QString powerScheduleProgram(const QString& runningExecutable);
QString powerScheduleProgram();

} // namespace lnh::platform
