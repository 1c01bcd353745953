#pragma once

// The working core of the wake helper: the runner of the system's power-schedule command, and the
// engine that reads the repeating wake and changes it as one compare-and-set transaction. Both
// block the calling thread until the command has finished or has been given up on.

#include "WakeSchedule.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>

namespace lnh {

struct WakeCommandResult {
    qint32 exitCode = 0;
    QString output; // standard output and standard error, interleaved
};

using WakeCommandRunner = std::function<std::expected<WakeCommandResult, WakeFailure>(const QStringList&)>;

// How long the command may take and how much it may print.
struct WakeCommandLimits {
    std::chrono::milliseconds finish {5000};         // for the command to end
    std::chrono::milliseconds afterTerminate {1000}; // after SIGTERM, before SIGKILL
    std::chrono::milliseconds afterKill {1000};      // after SIGKILL
    std::chrono::milliseconds drain {1000};          // for the output to end once it has ended
    qsizetype maximumOutput = 1024 * 1024;
};

// Runs the power-schedule command with a fixed environment, a time limit and an output cap. A
// command that outlives its time is asked to stop, then killed; output over the cap is drained and
// dropped so the command never blocks on a full pipe.
class WakeSystemCommand {
public:
    using Limits = WakeCommandLimits;

    explicit WakeSystemCommand(QString program = defaultProgram(), Limits limits = {});

    // `lnh-power-schedule` beside the running executable.
    static QString defaultProgram();

    std::expected<WakeCommandResult, WakeFailure> run(const QStringList& arguments) const;

private:
    QString m_program;
    Limits m_limits;
};

class WakeScheduleEngine {
public:
    explicit WakeScheduleEngine(WakeCommandRunner run = defaultRunner());

    static WakeCommandRunner defaultRunner();

    std::expected<WakeSnapshot, WakeFailure> read();
    // Applies the bytes of a change request: the schedule must be what the request expects, and
    // is read again afterwards to confirm the change.
    std::expected<WakeSnapshot, WakeFailure> apply(QByteArrayView request);

private:
    std::expected<WakeSnapshot, WakeFailure> readUnlocked();

    WakeCommandRunner m_run;
    // Held for the whole of every read and apply, so that no read sees the schedule between a
    // change and its verification and no two applies interleave.
    std::mutex m_transactionLock;
};

} // namespace lnh
