#pragma once

// Recovery of a gateway run whose reply stream was lost: instead of asking the gateway's chat
// endpoint again, which would start the work a second time, a short read-only program on the
// gateway's host asks the host's OpenClaw tool for the state and final text of exactly that run.

#include "base/Cancellation.h"
#include "model/RemoteRecords.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace lnh::openclaw {

// What looking up a recorded run found. Every case carries text for the owner.
struct RemoteRecoveryResult {
    enum class Kind {
        completed,  // `text`: the run's final reply, or an explanation for a run without visible text
        incomplete, // `text`: a bounded or partial reply, maybe empty; `explanation`
        pending,    // `explanation`: no terminal result yet
        failed,     // `explanation`: the run ended unsuccessfully
        unavailable // `explanation`: the result can't be looked up
    };
    Kind kind = Kind::unavailable;
    QString text;
    QString explanation;
    bool operator==(const RemoteRecoveryResult&) const = default;

    static RemoteRecoveryResult completed(QString text) { return {Kind::completed, std::move(text), {}}; }
    static RemoteRecoveryResult incomplete(QString text, QString explanation)
    {
        return {Kind::incomplete, std::move(text), std::move(explanation)};
    }
    static RemoteRecoveryResult pending(QString explanation) { return {Kind::pending, {}, std::move(explanation)}; }
    static RemoteRecoveryResult failed(QString explanation) { return {Kind::failed, {}, std::move(explanation)}; }
    static RemoteRecoveryResult unavailable(QString explanation)
    {
        return {Kind::unavailable, {}, std::move(explanation)};
    }
};

class RemoteRunRecovery {
public:
    static constexpr std::chrono::milliseconds watchdog = std::chrono::seconds(40);
    static constexpr qsizetype maxOutputBytes = 1'000'000;
    static constexpr qsizetype maxTextCharacters = 120'000;

    // `ssh` is the SSH client to run; tests put a stand-in in place of the system's.
    explicit RemoteRunRecovery(QString ssh = QStringLiteral("/usr/bin/ssh")) : ssh_(std::move(ssh)) {}

    // Looks up `recorded` on the host of `connection`'s SSH profile. A connection that no longer
    // matches the record, or has no profile, is `unavailable` without starting anything. Throws
    // RunFailure (blocked for a refused profile name, execution for an oversized, invalid or
    // mismatching reply), ProcessStartFailure, std::system_error (the program could not be
    // written) or Cancelled; the SSH client is stopped on every way out.
    QCoro::Task<RemoteRecoveryResult> recover(RemoteRunCorrelation recorded, OpenClawConnection connection,
                                              CancellationToken cancellation = {}) const;

    // The whole program for the remote host, without a final line break. It holds the run's
    // values only as hexadecimal digits of their JSON.
    static QString script(const RemoteRunCorrelation& recorded);

    // The result in the remote program's reply. Throws RunFailure (execution).
    static RemoteRecoveryResult decode(QByteArrayView reply, const RemoteRunCorrelation& recorded);

private:
    QString ssh_;
};

} // namespace lnh::openclaw
