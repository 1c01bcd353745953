#pragma once

// Runs a fixed read-only program on an OpenClaw gateway's host: the system SSH client is started
// for the host's profile with `python3 -` as the remote command and the program on its standard
// input, and the program's standard output is collected. Shared by every remote lookup so that
// each one gets the same command line, watchdog, output limit and clean-up.

#include "base/Cancellation.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace lnh::openclaw {

// The SSH client's arguments for running a program on the host `profile` (already validated),
// probing the connection every `keepAliveSeconds`. Host keys are never accepted on the way: an
// unknown host fails like any other connection.
QStringList sshArguments(const QString& profile, int keepAliveSeconds);

struct RemoteRun {
    std::optional<int> exitStatus; // none: the client's output ended without an exit
    QByteArray output;             // standard output, its lines joined without a separator
};

struct RemoteRunLimits {
    int keepAliveSeconds = 5;
    std::chrono::milliseconds watchdog{0}; // counted on the boot-time clock, so sleep counts too
    qsizetype maxOutputBytes = 0;
    QString tooLarge; // the execution failure's text when the output breaks its limit
};

// Starts `ssh` for `profile`, writes `program` to it unchanged and closes its input, then collects
// its output until it exits. The client is stopped when the watchdog runs out, when `cancellation`
// is cancelled, and on every way out. Throws RunFailure (execution, `limits.tooLarge`),
// ProcessStartFailure, std::system_error (the program could not be written) or Cancelled.
QCoro::Task<RemoteRun> runRemoteProgram(QString ssh, QString profile, QString program, RemoteRunLimits limits,
                                        CancellationToken cancellation);

} // namespace lnh::openclaw
