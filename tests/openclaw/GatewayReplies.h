#pragma once

#include "base/Async.h"
#include "openclaw/RemoteResultChecks.h"

#include <QCoro/QCoroTask>
#include <QString>

// What the OpenClaw tests expect the app to say of a gateway's replies, and how they answer a
// result check when they like.
namespace lnh::test::gatewayText {

inline const QString notFullyReceived = QStringLiteral(
    "The response was not fully received. The task may still be running in the gateway; check it there before sending again.");
inline const QString limitReached = QStringLiteral("The gateway or its provider reported a limit. Try again later.");
inline const QString stillRunning = QStringLiteral("The remote task is still running.");

} // namespace lnh::test::gatewayText

namespace lnh::test {

inline QCoro::Task<openclaw::RemoteRecoveryResult> awaitAnswer(Completion<openclaw::RemoteRecoveryResult> answer)
{
    co_return co_await answer;
}

} // namespace lnh::test
